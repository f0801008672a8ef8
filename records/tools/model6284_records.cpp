// model6284-records: the record slots from the command line, with the same texts and files as the
// front panel's record dialogs, for scripts and checks.
//
//   model6284-records [--folder DIR] list [--json]    the used slots, as View Record lists them
//   model6284-records [--folder DIR] stats SLOT [--json]  count, MAX, MIN and AVG, one per line
//   model6284-records [--folder DIR] page SLOT K      the rows of range entry K (from 0)
//   model6284-records [--folder DIR] search SLOT HI LO  the readings from LO to HI
//   model6284-records [--folder DIR] export SLOT FILE the CSV file of the slot, into FILE
//                                                     (never a record file; relative to the
//                                                     current directory)
//   model6284-records [--folder DIR] delete SLOT      deletes the slot's file
//   model6284-records [--folder DIR] adev SLOT [--kind K] [--tau0 S] [--nominal HZ]
//                     [--taus octave|all] [--range FIRST LAST]
//                                                     frequency stability as CSV
//
// Rows are tab-separated: number, reading, time. Without --folder the record folder is the
// current directory when its path contains "DB", else its subfolder DB. --json prints list and
// stats as JSON for scripts.
// Exit status: 0 done, 1 a user error (one line on standard error), 2 bad usage.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/json_writer.h"
#include "records/browse.h"
#include "records/slot_files.h"
#include "records/slot_reader.h"
#include "records/stability_slot.h"
#include "records/texts.h"

namespace {

using namespace records;

// Passed to the CommandLine with the program name in main; the options and commands described here
// should match those main registers and checks.
constexpr const char* kUsage =
    "Usage: model6284-records [--folder DIR] [--json] COMMAND\n"
    "  list                 the used slots\n"
    "  stats SLOT           record count, MAX, MIN and AVG\n"
    "  page SLOT K          the rows of range entry K (0 is 1 - 10000)\n"
    "  search SLOT HI LO    the readings from LO to HI (at most 10000)\n"
    "  export SLOT FILE     the slot's CSV file, written to FILE\n"
    "  delete SLOT          deletes the slot\n"
    "  adev SLOT            frequency stability of the slot's readings, as CSV lines\n"
    "                       tau,deviation,n,low,high (one per averaging time tau)\n"
    "options (before or after the command):\n"
    "  --folder DIR         the record folder (default: the current directory when its path\n"
    "                       contains DB, else its subfolder DB)\n"
    "  --json               list: a JSON array of {\"slot\": N, \"entry\": TEXT}; stats: a JSON\n"
    "                       object {\"slot\", \"count\", \"maximum\", \"minimum\", \"average\"}\n"
    "                       with numbers (null for a slot without readings)\n"
    "adev options:\n"
    "  --kind KIND          adev (Allan), oadev (overlapping Allan, the default), mdev\n"
    "                       (modified Allan), tdev (time deviation, in seconds) or hdev\n"
    "                       (overlapping Hadamard)\n"
    "  --tau0 SECONDS       the reading interval (default: the span of the readings' time\n"
    "                       stamps over their number, to one second)\n"
    "  --nominal HZ         f0 of the fractional frequency y = (f - f0) / f0 (default: the\n"
    "                       mean of the readings)\n"
    "  --taus octave|all    tau = m tau0 for m = 1, 2, 4, ... (default) or every m (each\n"
    "                       tau is a pass over the readings: all is for short records)\n"
    "  --range FIRST LAST   only the records FIRST to LAST (numbered from 1)\n"
    "  Readings without a frequency (no signal 9.91E+37, 0, empty) are gaps: no term spans\n"
    "  one. n is the number of terms in the sum; low and high bound a 68 % chi-squared\n"
    "  interval whose degrees of freedom are those of white frequency noise.\n"
    "  Example: model6284-records adev 3 --kind mdev --range 1 100000 > slot3-mdev.csv\n"
    "  --help               this text\n"
    "  --version            the program's name and version\n"
    "An option's value may also be given as --folder=DIR; -- ends the options.\n"
    "Rows are tab-separated: number, reading, time.\n"
    "Exit status: 0 done, 1 a user error (one line on standard error), 2 bad usage.\n";

// Thrown by run and its helpers for any failure meant for the user; main catches it, prints the
// message after the program name on standard error and exits with status 1.
struct UserError {
  std::string message;
};

// A whole decimal number in [low, high], or nullopt.
std::optional<long long> parseNumber(const std::string& text, long long low, long long high) {
  // At most 18 digits keeps the value below 10^18, inside long long while the loop accumulates; an
  // empty text is refused rather than read as 0.
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    // Any other character, including a sign or a space, makes the whole text invalid.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Example: parseNumber("07", 1, 10) gives 7, while "11" with the same bounds gives nullopt.
  if (value < low || value > high) return std::nullopt;
  return value;
}

int parseSlot(const std::string& text) {
  std::optional<long long> slot = parseNumber(text, 1, kSlotCount);
  // The message quotes the word as typed, so "0" and "x" are both reported as they were given.
  if (!slot) throw UserError{"bad slot number \"" + text + "\" (1 to 10)"};
  return static_cast<int>(*slot);
}

// The used slot's entry as View Record lists it; a user error for any other slot.
SlotEntry usedSlot(const SlotFolder& folder, int slot) {
  // The slot's starting stamp decides its state; only a Used slot yields an entry, with the text
  // the View Record list shows for it.
  SlotStamp stamp = folder.slotStartStamp(slot);
  switch (stamp.state) {
    case SlotState::Used:
      return SlotEntry{slot, viewRecordEntry(slot, stamp.stamp)};
    // An unreadable slot reports the reader's own error text instead of "not used".
    case SlotState::Unreadable:
      throw UserError{stamp.error};
    // Free and Created slots both fall through to the "not used" error after the switch.
    case SlotState::Free:
    case SlotState::Created:
      break;
  }
  throw UserError{"Database " + std::to_string(slot) + " is not used"};
}

// On return the reader is open; a failing Status becomes a UserError, so callers never go on with
// a closed reader.
void openReader(const SlotFolder& folder, int slot, SlotReader& reader) {
  if (Status status = reader.open(folder.slotPath(slot)); !status)
    throw UserError{status.message()};
}

// Turns any failing Status into a UserError, which ends the command with exit status 1.
void check(const Status& status) {
  if (!status) throw UserError{status.message()};
}

// One tab-separated line per row; an empty vector prints nothing.
void printRows(const std::vector<GridRow>& rows) {
  for (const GridRow& row : rows) {
    std::printf("%s\t%s\t%s\n", row.number.c_str(), row.reading.c_str(), row.time.c_str());
  }
}

// A missing statistic, such as the maximum of a slot without readings, becomes JSON null.
void jsonNumberOrNull(common::JsonWriter& json, const std::optional<double>& value) {
  if (value)
    json.value(*value);
  else
    json.null();
}

// A number that is all of the text, finite and above 0.
std::optional<double> parsePositive(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ptr != end refuses trailing characters, so "5s" fails while "1e-3" gives 0.001; infinity, NaN,
  // 0 and negatives are refused too.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

// The adev command's options, checked by main before anything is read.
struct StabilityOptions {
  // Starts from Request's defaults; stabilityOptions overwrites only the fields whose options were
  // given.
  stability::Request request;
  // Inclusive and 1-based with first <= last; checked against the slot's record count only in
  // stabilityCommand, after the file is opened.
  std::optional<std::pair<long long, long long>> range;  // record numbers, from 1
};

int stabilityCommand(const SlotFolder& folder, const std::vector<std::string>& args,
                     const StabilityOptions& options) {
  int slot = parseSlot(args[1]);
  // Called only for its errors: an unused or unreadable slot stops here, before the analysis.
  usedSlot(folder, slot);
  stability::Request request = options.request;
  if (options.range) {
    SlotReader reader;
    openReader(folder, slot, reader);
    std::int64_t rows = 0;
    check(reader.rowCount(rows));
    // Only LAST is compared with the row count; stabilityOptions already ensured 1 <= FIRST <=
    // LAST, so FIRST is within the rows too.
    if (options.range->second > rows) {
      throw UserError{"--range " + std::to_string(options.range->first) + " " +
                      std::to_string(options.range->second) + " is beyond the " +
                      std::to_string(rows) + " records of Database " + args[1]};
    }
    // Example: --range 1 100000 gives first 0 and count 100000; --range 5 5 gives first 4 and
    // count 1.
    request.first = options.range->first - 1;
    request.count = options.range->second - options.range->first + 1;
  }
  stability::Result result;
  // The analysis opens the slot file by path itself; the reader used for the range check is not
  // passed on.
  check(stability::analyseSlot(folder.slotPath(slot), request, result));
  // The header is printed even when no point follows, so successful output has at least one line.
  std::printf("%s\n", stability::csvHeader().c_str());
  for (const stability::Point& point : result.points)
    std::printf("%s\n", stability::csvLine(point).c_str());
  // Gap and too-few notes go to standard error so standard output stays CSV; neither changes the
  // exit status.
  if (result.gaps > 0) {
    std::fprintf(stderr,
                 "model6284-records: readings without a frequency left out: %zu (%zu gap-free "
                 "segments)\n",
                 result.gaps, result.segments);
  }
  if (result.points.empty())
    std::fprintf(stderr, "model6284-records: too few readings for any averaging time\n");
  return 0;
}

// Returns 0 on success and raises UserError on failure; each branch tests the command together
// with its word count.
int run(const SlotFolder& folder, const std::vector<std::string>& args, bool asJson,
        const StabilityOptions& stabilityOptions) {
  const std::string& command = args[0];
  if (command == "list" && args.size() == 1) {
    // Listing problems are collected instead of thrown, so readable slots are still listed and the
    // command exits 0.
    std::vector<std::string> problems;
    // The JSON array is built in both modes but printed only with --json; in text mode each
    // entry's text is printed as it is reached.
    common::JsonWriter json;
    json.beginArray();
    for (const SlotEntry& entry : viewRecordEntries(folder, &problems)) {
      if (asJson)
        json.beginObject().key("slot").value(entry.slot).key("entry").value(entry.text).endObject();
      else
        std::printf("%s\n", entry.text.c_str());
    }
    json.endArray();
    if (asJson) std::printf("%s\n", json.text().c_str());
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    return 0;
  }
  if (command == "stats" && args.size() == 2) {
    int slot = parseSlot(args[1]);
    // Checked before opening, so a free slot gives "not used" rather than a file error.
    usedSlot(folder, slot);
    SlotReader reader;
    openReader(folder, slot, reader);
    Statistics statistics;
    check(reader.statistics(statistics));
    // JSON holds the raw numbers; the text form uses statisticTexts, the four strings the dialog
    // shows.
    if (asJson) {
      common::JsonWriter json;
      json.beginObject().key("slot").value(slot).key("count").value(statistics.count);
      jsonNumberOrNull(json.key("maximum"), statistics.maximum);
      jsonNumberOrNull(json.key("minimum"), statistics.minimum);
      jsonNumberOrNull(json.key("average"), statistics.average);
      std::printf("%s\n", json.endObject().text().c_str());
      return 0;
    }
    StatisticTexts texts = statisticTexts(statistics);
    std::printf("%s\n%s\n%s\n%s\n", texts.count.c_str(), texts.maximum.c_str(),
                texts.minimum.c_str(), texts.average.c_str());
    return 0;
  }
  if (command == "page" && args.size() == 3) {
    int slot = parseSlot(args[1]);
    // Only a loose bound here; the real limit, the slot's number of range entries, is known once
    // the file is open.
    std::optional<long long> range = parseNumber(args[2], 0, 1000000000);
    if (!range) throw UserError{"bad range number \"" + args[2] + "\""};
    usedSlot(folder, slot);
    SlotReader reader;
    openReader(folder, slot, reader);
    std::int64_t count = 0;
    check(reader.valueCount(count));
    const auto entries = static_cast<long long>(rangeEntries(count).size());
    // K is compared with the number of range entries, so the int cast below receives a value under
    // that count.
    if (*range >= entries) {
      throw UserError{"no range entry " + args[2] + " (Database " + args[1] + " has " +
                      std::to_string(entries) + ")"};
    }
    std::vector<GridRow> rows;
    check(pageRows(reader, static_cast<int>(*range), rows));
    printRows(rows);
    return 0;
  }
  if (command == "search" && args.size() == 4) {
    int slot = parseSlot(args[1]);
    double high = 0, low = 0;
    // Limits are checked before the slot, so a bad HI or LO is reported even for an unused slot;
    // the parsed values come back in high and low.
    SearchOutcome outcome = checkSearchLimits(args[2], args[3], high, low);
    if (outcome == SearchOutcome::EmptyLimit) throw UserError{text::kInvalidValue.english};
    if (outcome == SearchOutcome::BadRange) throw UserError{text::kInvalidRange.english};
    usedSlot(folder, slot);
    SlotReader reader;
    openReader(folder, slot, reader);
    std::vector<GridRow> rows;
    // searchRows may set outcome to Capped, which is why it is tested again after printing.
    check(searchRows(reader, high, low, rows, outcome));
    printRows(rows);
    // The rows are still printed and the exit status stays 0; only the hint goes to standard
    // error.
    if (outcome == SearchOutcome::Capped) std::fprintf(stderr, "%s\n", text::kNarrowSearch.english);
    return 0;
  }
  if (command == "export" && args.size() == 3) {
    int slot = parseSlot(args[1]);
    SlotEntry entry = usedSlot(folder, slot);
    Status error;
    // FILE was made absolute in main before the record folder was entered, so it still names the
    // place seen from the starting directory.
    switch (exportCsv(folder.slotPath(slot), entry.text, args[2], error)) {
      case CsvOutcome::CannotCreate:
        throw UserError{std::string(text::kSaveAsError) + " " + error.message()};
      case CsvOutcome::RecordFile:
        throw UserError{error.message()};
      // No data counts as a warning: a message on standard error and exit status 0.
      case CsvOutcome::NoData:
        std::fprintf(stderr, "%s\n", text::kNoData.english);
        return 0;
      case CsvOutcome::Completed:
        return 0;
      // usedSlot saw the slot as used, but exportCsv did not find its file.
      case CsvOutcome::SlotMissing:
        throw UserError{"Database " + args[1] + " is not used"};
      case CsvOutcome::Unreadable:
      case CsvOutcome::WriteFailed:
        throw UserError{error.message()};
    }
    return 0;
  }
  if (command == "delete" && args.size() == 2) {
    int slot = parseSlot(args[1]);
    usedSlot(folder, slot);
    folder.deleteSlot(slot);
    // deleteSlot's own result is not read; whether the file still exists decides if the deletion
    // is reported as failed.
    if (folder.slotExists(slot)) {
      throw UserError{folder.slotPath(slot).filename().string() + ": could not be deleted"};
    }
    return 0;
  }
  if (command == "adev" && args.size() == 2)
    return stabilityCommand(folder, args, stabilityOptions);
  return 2;  // main checked the command and its words
}

// "--range FIRST LAST" takes two words; the common parser takes one, so they are joined first.
std::vector<std::string> joinRangeWords(int argc, char** argv) {
  // A copy of argv that still holds the program name, which main removes afterwards.
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Words after -- are operands and are left as they are.
    if (args[i] == "--") break;
    // Only the spaced form with two words after it is joined: "--range 1 100000" becomes
    // "--range=1,100000"; a --range with fewer words after it is left for the parser.
    if (args[i] == "--range" && i + 2 < args.size()) {
      args[i] = "--range=" + args[i + 1] + "," + args[i + 2];
      // Removes the two value words; the loop then continues with the word after them.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    }
  }
  return args;
}

// The adev options from the parsed command line; a usage error text when one is wrong.
std::optional<std::string> stabilityOptions(const common::CommandLine::Parsed& parsed,
                                            StabilityOptions& out) {
  // Each option is applied only when given; the first wrong value returns its message, and later
  // options are not examined.
  if (std::optional<std::string> kind = parsed.value("--kind")) {
    std::optional<stability::Kind> k = stability::kindFromName(*kind);
    if (!k) return "--kind must be adev, oadev, mdev, tdev or hdev, not '" + *kind + "'";
    out.request.kind = *k;
  }
  if (std::optional<std::string> taus = parsed.value("--taus")) {
    if (*taus == "octave")
      out.request.taus = stability::Taus::Octave;
    else if (*taus == "all")
      out.request.taus = stability::Taus::All;
    else
      return "--taus must be octave or all, not '" + *taus + "'";
  }
  if (std::optional<std::string> tau0 = parsed.value("--tau0")) {
    out.request.tau0 = parsePositive(*tau0);
    if (!out.request.tau0) return "--tau0 needs a number of seconds above 0, not '" + *tau0 + "'";
  }
  if (std::optional<std::string> nominal = parsed.value("--nominal")) {
    out.request.nominal = parsePositive(*nominal);
    if (!out.request.nominal)
      return "--nominal needs a frequency in Hz above 0, not '" + *nominal + "'";
  }
  if (std::optional<std::string> range = parsed.value("--range")) {
    // The value arrives as FIRST,LAST, joined by joinRangeWords or typed so; without a comma both
    // stay nullopt and the message below results. Example: "3,2" is refused since FIRST > LAST.
    const std::size_t comma = range->find(',');
    std::optional<long long> first, last;
    if (comma != std::string::npos) {
      first = parseNumber(range->substr(0, comma), 1, 1000000000000LL);
      last = parseNumber(range->substr(comma + 1), 1, 1000000000000LL);
    }
    if (!first || !last || *first > *last)
      return "--range needs two record numbers FIRST <= LAST, from 1";
    out.range = std::make_pair(*first, *last);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  common::CommandLine cli("model6284-records", kUsage);
  // Every option of any command is registered; which command may use which is checked after
  // parsing.
  cli.option("--folder", common::CommandLine::Value::Required).option("--json");
  for (const char* name : {"--kind", "--tau0", "--nominal", "--taus", "--range"})
    cli.option(name, common::CommandLine::Value::Required);
  // The --range words must be joined before parsing, since the parser takes one value per option.
  std::vector<std::string> words = joinRangeWords(argc, argv);
  words.erase(words.begin());
  const common::CommandLine::Parsed parsed = cli.parse(words);
  // When answer yields a status, main returns it without running a command.
  if (std::optional<int> status = cli.answer(parsed)) return *status;
  std::optional<std::string> folderOption = parsed.value("--folder");
  const bool asJson = parsed.has("--json");
  std::vector<std::string> args = parsed.operands;
  if (args.empty()) return cli.usageError("missing COMMAND");
  // Each command with its number of words, the command included.
  static const std::pair<const char*, std::size_t> kCommands[] = {
      {"list", 1},   {"stats", 2},  {"page", 3}, {"search", 4},
      {"export", 3}, {"delete", 2}, {"adev", 2}};
  const std::pair<const char*, std::size_t>* known = nullptr;
  // known->second counts the command word too, so "stats 3" has 2 words and the message below
  // reports 1 argument.
  for (const auto& command : kCommands)
    if (args[0] == command.first) known = &command;
  if (!known) return cli.usageError("unknown command '" + args[0] + "'");
  if (args.size() != known->second) {
    return cli.usageError(args[0] + " takes " + std::to_string(known->second - 1) +
                          " argument(s), not " + std::to_string(args.size() - 1));
  }
  // --json with another command is bad usage (exit 2), not ignored.
  if (asJson && args[0] != "list" && args[0] != "stats")
    return cli.usageError("--json applies to list and stats only");
  StabilityOptions adevOptions;
  for (const char* name : {"--kind", "--tau0", "--nominal", "--taus", "--range"}) {
    if (parsed.has(name) && args[0] != "adev")
      return cli.usageError(std::string(name) + " applies to adev only");
  }
  // Called for every command; with no adev options given it returns nullopt and changes nothing.
  if (std::optional<std::string> error = stabilityOptions(parsed, adevOptions))
    return cli.usageError(*error);

  // Finding the record folder may enter it; FILE names a place seen from where the tool started.
  if (args[0] == "export" && !args[2].empty()) args[2] = std::filesystem::absolute(args[2]);
  std::optional<std::filesystem::path> folder =
      folderOption ? fixedFolder(*folderOption)() : enterRecordFolder();
  try {
    // Raised inside the try so a missing folder gets the same one-line message and exit status 1.
    if (!folder) throw UserError{text::kFolderNotFound};
    int status = run(SlotFolder(*folder), args, asJson, adevOptions);
    // Buffered output may only fail at this flush; then the command counts as failed even though
    // run returned normally.
    if (std::fflush(stdout) != 0) throw UserError{"cannot write the output"};
    return status;
  } catch (const UserError& error) {
    // What was printed before the error is flushed first, so it comes out ahead of the error line
    // on a shared terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "model6284-records: %s\n", error.message.c_str());
    return 1;
  }
}
