// meterlog-cli: logs a counter into an .xlsx workbook (or CSV) from the command line. It drives
// the library exactly as the spreadsheet add-in does (device search, the run setters, AddChart,
// StartTimer ... StopTimer) on the in-memory spreadsheet host with the real-time ticker, keeps
// every reading in a journal on disk as it arrives, then saves the workbook.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "meterlog/application.h"
#include "meterlog/cli/journal.h"
#include "meterlog/memory_host.h"
#include "meterlog/module1.h"
#include "meterlog/xlsx_writer.h"

namespace {

using meterlog::host::CellValue;

// Exit status for runtime failures: fail() returns it, and run() returns it when the prompter
// counted errors.
constexpr int kRuntime = 1;

const char* const kHelp =
    R"(Usage: meterlog-cli [--resource R | --search [--device N]] [--interval MS]
                    [--count N | --duration HH:MM:SS]
                    [--begin now | --begin "yyyy/mm/dd hh:nn:ss" | --begin trigger]
                    [--chart none|strip|histogram|both] [--points N] [--bins N]
                    [--min X] [--max X] [--sheet NAME] [--csv FILE.csv] [--force]
                    --output FILE.xlsx|FILE.csv
       meterlog-cli --search
       meterlog-cli --recover JOURNAL --output FILE.xlsx|FILE.csv [--sheet NAME] [--force]

Logs readings of a model 6284 counter into a new workbook (or CSV file).
  --resource R   open the VISA resource R
                   e.g. --resource TCPIP::192.168.1.20::inst0::INSTR
  --search       search as the add-in does (GPIB, the TCP/IP resources of the VISA
                 resource list, USB) and print one numbered line per counter found:
                 its number, a tab, its *IDN? reply, a tab, its resource. Without
                 --output only the list is printed. This is the default.
                   e.g. meterlog-cli --search
  --device N     log from the Nth counter of the search list (default 1)
                   e.g. --device 2
  --interval MS  time between readings in milliseconds (default 1000)
                   e.g. --interval 200
  --count N      stop after N readings
                   e.g. --count 500
  --duration T   stop after the readings of T (hours:minutes:seconds) at the interval
                 (hours up to 546); without --count or --duration logging runs until
                 interrupted
                   e.g. --duration 01:30:00
  --begin        now (default), at a local date and time, or on the counter's
                 external trigger
                   e.g. --begin "2027/01/31 08:00:00"   --begin trigger
  --chart        none (default), strip, histogram or both, on chart sheets
                   e.g. --chart both
  --points N     strip-chart window in readings (default 100)
                   e.g. --points 50
  --bins N       histogram bins, 3 to 10000 (default 10)
                   e.g. --bins 20
  --min X        fixed lower histogram limit (settings SetAutoMin=False, MiniLimit=X);
                 without it the lower limit follows the readings (SetAutoMin=True)
                   e.g. --min 9.99995e6
  --max X        fixed upper histogram limit (SetAutoMax=False, MaxLimit=X); likewise
                   e.g. --max 1.00005e7
  --sheet NAME   the data sheet's name (default Data): letters, digits and _, not
                 starting with a digit and not looking like a cell (A1, R1C1)
                   e.g. --sheet Oven_A
  --csv FILE     also write the readings with their time stamps as CSV, each line
                 written as it arrives ("Time,Reading", local time)
                   e.g. --csv run.csv
  --output FILE  the file to write: FILE.xlsx a workbook, FILE.csv CSV only (then
                 no charts); an existing file or symbolic link is refused
                   e.g. --output run.xlsx
  --force        replace an existing --output or --csv file (a symbolic link is
                 replaced, never written through)
                   e.g. --output run.xlsx --force
  --recover J    rebuild the readings of the journal J (see below) into --output:
                 the data sheet (time, reading) without charts, or CSV
                   e.g. --recover run.xlsx.journal --output run.xlsx
  --help         this text
  --version      the program's name and version

An option's value may also be given as --option=VALUE; -- ends the options.

Nothing is lost: every reading is appended to the journal FILE.journal beside the
output (e.g. run.xlsx.journal) as it arrives, synced to disk at least once a second,
so a killed process or a crashed system loses at most the last second. The workbook is
written under a temporary name in the same folder and renamed into place; only then is
the journal removed. When the output cannot be written (folder gone, disk full) the
run ends with status 1 and one line saying where the readings are kept. If the
journal's folder disappears or fills during the run, the journal moves to
$XDG_STATE_HOME/meterlog-cli (else ~/.local/state/meterlog-cli, else the current
folder) and a line says so. A journal left by an earlier run blocks a new run with the
same output until it is recovered or removed.

Progress: on a terminal, a status line on standard error (readings n of N or the time
so far, last value, min/max/mean, time left); when standard output is not a terminal,
one line per reading (number, time, value) and the waiting states.

Stopping: Ctrl-C (SIGINT) or SIGTERM ends the run as the STOP button does and the
files are still written; a counter that does not answer is given up a second after
the signal (TCP/IP; USB and GPIB finish their read). While waiting for the external
trigger, SIGINT on a terminal asks whether the counter has been released on its front
panel (answer y to stop; Enter keeps waiting); SIGTERM, or SIGINT when standard input
is not a terminal, stops at once: the counter gets a device clear and its arming
source back to immediate. A second signal quits at once without writing the workbook
(exit status 130); the readings stay in the journal and the line says where.

The run options are saved in the settings file Tevra/Counter/6284/Tevra6284.ini under
$MODEL6284_SHARED_DOCUMENTS, else $XDG_DATA_HOME, else ~/.local/share, as the add-in
does; a missing file is created with an empty [Information] section, and a folder that
cannot be used ends the run before the counter is touched. The TCP/IP search list is
$MODEL6284_VISA_RESOURCES, else ~/.config/model6284/visa-resources.conf.

Exit status: 0 success; 1 runtime error (no counter, an existing output, an instrument
error during the run, a file that cannot be written; one line on standard error, and
the readings are kept); 2 bad usage.
)";

// Thrown by parse and its helpers; main turns its text into a usage error.
struct UsageError {
  std::string text;
};

enum class OutputKind { Workbook, Csv };

struct Options {
  std::string resource;
  bool search = false;
  int device = 1;
  int interval = 1000;
  int terminating = 0;  // 0: until stopped; 1: count; 2: duration
  int count = 0;
  std::string hh, nn, ss;
  // 1 is now, 2 the date in at, 3 the external trigger; passed to SetBegin as is.
  int begin = 1;
  std::string at;
  // 0 none, 1 strip, 2 histogram, 3 both: the index of the --chart word.
  std::int16_t chart = 0;
  int points = 100;
  int bins = 10;
  // Kept as the text given, since they are saved as setting strings.
  std::optional<std::string> minLimit, maxLimit;
  std::string sheet = "Data";
  std::string output;
  OutputKind kind = OutputKind::Workbook;
  std::string csv;
  bool force = false;
  std::string recover;
};

// Rejects empty text, trailing characters, overflow and values outside low..high; --bins 2 fails
// because its low is 3.
int parseNumber(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    throw UsageError{option + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'"};
  return static_cast<int>(v);
}

std::string parseLimit(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // Hexadecimal and hex-float forms, which strtod accepts, are refused by the x and p check, and
  // inf and nan fail isfinite.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) ||
      text.find_first_of("xXpP") != std::string::npos)
    throw UsageError{option + " needs a number, not '" + text + "'"};
  return text;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // Compares case-insensitively and needs something before the tail, so '.csv' alone does not
  // count but 'RUN.CSV' does; tail must be given in lower case.
  return s.size() > tail.size() && lower(s).compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The sheet's name goes unquoted into every name formula, so it must be a plain word that no
// formula reads as a cell (A1, XFD9, R1C1, RC).
bool plainSheetName(const std::string& n) {
  // word caps names at 31 characters; a1 catches 1 to 3 letters then digits, as in XFD9; r1c1
  // matches R, C, RC, R1C1 and the empty string. Oven_A passes, and so does ABCD1, since four
  // letters are not a cell.
  static const std::regex word("[A-Za-z_][A-Za-z0-9_]{0,30}");
  static const std::regex a1("[A-Za-z]{1,3}[0-9]+");
  static const std::regex r1c1("([Rr][0-9]*)?([Cc][0-9]*)?");
  return std::regex_match(n, word) && !std::regex_match(n, a1) && !std::regex_match(n, r1c1);
}

// Only --search and --force take no value; every other option requires one.
common::CommandLine commandLine() {
  common::CommandLine cli("meterlog-cli", kHelp);
  cli.option("--search");
  cli.option("--force");
  for (const char* name :
       {"--resource", "--device", "--interval", "--count", "--duration", "--begin", "--chart",
        "--points", "--bins", "--min", "--max", "--sheet", "--csv", "--output", "--recover"})
    cli.option(name, common::CommandLine::Value::Required);
  return cli;
}

Options parse(const common::CommandLine::Parsed& parsed) {
  Options o;
  bool counted = false, timed = false, haveResource = false, haveDevice = false;
  bool runOption = false;  // an option that only a logging run uses
  if (!parsed.operands.empty())
    throw UsageError{"unexpected argument '" + parsed.operands.front() + "'"};
  for (const auto& [a, given] : parsed.options) {
    // A missing value reads as empty text, which the checks below refuse where it matters.
    auto value = [&given = given] { return given.value_or(""); };
    // Anything besides --output, --force, --sheet and --recover marks a logging run, which
    // --recover refuses.
    if (a != "--output" && a != "--force" && a != "--sheet" && a != "--recover") runOption = true;
    if (a == "--resource") {
      o.resource = value();
      haveResource = true;
      if (o.resource.empty()) throw UsageError{"--resource needs a resource name"};
    } else if (a == "--search") {
      o.search = true;
    } else if (a == "--device") {
      o.device = parseNumber(a, value(), 1, 256);
      haveDevice = true;
    } else if (a == "--interval") {
      o.interval = parseNumber(a, value(), 1, 86400000);
    } else if (a == "--count") {
      o.count = parseNumber(a, value(), 1, 1048576);
      counted = true;
    } else if (a == "--duration") {
      std::string t = value();
      unsigned h = 0, m = 0, s = 0;
      char extra = 0;
      // sscanf must fill exactly three fields with nothing after them, and the character check
      // refuses signs and spaces that %u would accept. 01:30:00 gives hh 1, nn 30, ss 0; 1:60:00
      // fails on the minutes.
      if (std::sscanf(t.c_str(), "%u:%u:%u%c", &h, &m, &s, &extra) != 3 || m > 59 || s > 59 ||
          h > 546 || t.find_first_not_of("0123456789:") != std::string::npos)
        throw UsageError{"--duration needs HH:MM:SS (hours up to 546), not '" + t + "'"};
      o.hh = std::to_string(h);
      o.nn = std::to_string(m);
      o.ss = std::to_string(s);
      timed = true;
    } else if (a == "--begin") {
      std::string b = value();
      if (b == "now") {
        o.begin = 1;
      } else if (b == "trigger") {
        o.begin = 3;
      } else {
        double date = 0;
        // The date is parsed only to check it; the text itself is stored and handed to SetAtTime.
        if (!meterlog::parseDateTime(b, date))
          throw UsageError{"--begin needs now, trigger or \"yyyy/mm/dd hh:nn:ss\", not '" + b +
                           "'"};
        o.begin = 2;
        o.at = b;
      }
    } else if (a == "--chart") {
      std::string c = value();
      static const char* const kinds[] = {"none", "strip", "histogram", "both"};
      int k = -1;
      for (int j = 0; j < 4; ++j)
        if (c == kinds[j]) k = j;
      if (k < 0) throw UsageError{"--chart needs none, strip, histogram or both, not '" + c + "'"};
      o.chart = static_cast<std::int16_t>(k);
    } else if (a == "--points") {
      o.points = parseNumber(a, value(), 1, 1048576);
    } else if (a == "--bins") {
      o.bins = parseNumber(a, value(), 3, 10000);
    } else if (a == "--min") {
      o.minLimit = parseLimit(a, value());
    } else if (a == "--max") {
      o.maxLimit = parseLimit(a, value());
    } else if (a == "--sheet") {
      o.sheet = value();
      if (!plainSheetName(o.sheet))
        throw UsageError{"--sheet needs a plain name (letters, digits, _; not like a cell), not '" +
                         o.sheet + "'"};
    } else if (a == "--csv") {
      o.csv = value();
      if (!endsWith(o.csv, ".csv")) throw UsageError{"--csv needs a file name ending in .csv"};
    } else if (a == "--output") {
      o.output = value();
      if (o.output.empty()) throw UsageError{"--output needs a file name"};
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--recover") {
      o.recover = value();
      if (o.recover.empty()) throw UsageError{"--recover needs a journal file"};
    }
  }
  // The kind follows the extension: .csv is tried first, and anything else must end in .xlsx.
  if (!o.output.empty()) {
    if (endsWith(o.output, ".csv"))
      o.kind = OutputKind::Csv;
    else if (!endsWith(o.output, ".xlsx"))
      throw UsageError{"--output needs a name ending in .xlsx or .csv, not '" + o.output + "'"};
  }
  if (!o.recover.empty()) {
    // A recovery run ends the checks here, and the logging rules below do not apply.
    if (runOption) throw UsageError{"--recover takes only --output, --sheet and --force"};
    if (o.output.empty()) throw UsageError{"--recover needs --output FILE.xlsx or FILE.csv"};
    return o;
  }
  if (haveResource && o.search) throw UsageError{"give --resource or --search, not both"};
  if (haveResource && haveDevice)
    throw UsageError{"--device chooses from --search, not --resource"};
  // Without --resource the counter comes from the search list.
  if (!haveResource) o.search = true;
  if (counted && timed) throw UsageError{"give --count or --duration, not both"};
  // --count gives 1, --duration gives 2, and neither gives 0, meaning until stopped.
  o.terminating = counted ? 1 : timed ? 2 : 0;
  const bool histogram = o.chart == 2 || o.chart == 3;
  if ((o.minLimit || o.maxLimit) && !histogram)
    throw UsageError{"--min and --max are histogram limits: give --chart histogram or both"};
  // Compared as numbers though kept as text, so --min 5 --max 5 is refused.
  if (o.minLimit && o.maxLimit &&
      std::strtod(o.minLimit->c_str(), nullptr) >= std::strtod(o.maxLimit->c_str(), nullptr))
    throw UsageError{"--min must be below --max"};
  if (o.kind == OutputKind::Csv && o.chart != 0)
    throw UsageError{"charts need a workbook: --output FILE.xlsx (and --csv FILE.csv)"};
  if (!o.csv.empty() && o.kind == OutputKind::Csv)
    throw UsageError{"--output is already a CSV file; --csv adds one to a workbook"};
  // --search alone only lists the counters.
  if (o.output.empty() && !(parsed.options.size() == 1 && parsed.has("--search")))
    throw UsageError{"--output FILE.xlsx is required"};
  return o;
}

// One line of a message box's text: its lines joined, a heading ending in ':' by a blank.
std::string oneLine(const std::string& text) {
  std::string out, line;
  // Appends the current line, joined by a blank after a heading ending in ':' and by '; '
  // otherwise, and skips empty lines: "Error:\r\nTimeout\r\n\r\nRetry" gives "Error: Timeout;
  // Retry".
  auto flush = [&] {
    if (line.empty()) return;
    if (!out.empty()) out += out.back() == ':' ? " " : "; ";
    out += line;
    line.clear();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n')
      flush();
    else
      line += c;
  }
  flush();
  return out;
}

// ---- Signals ----

// Interrupts are taken by a thread of their own (signals are blocked everywhere else); the
// run's thread sees them between ticks, and a read that waits for a reply gives it up a
// second after the signal (abandonReply below).
std::atomic<bool> g_stopPending{false};
// The signal that started the stop, read by forcedStop.
std::atomic<int> g_stopSignal{0};
// Steady-clock time of that signal, from which abandonReply counts its second.
std::atomic<std::int64_t> g_stopAtMs{0};
// What a second signal says on its way out. Written into one of a few static slots in turn
// (the watcher may be reading the previous one), so nothing is allocated for it.
std::atomic<const char*> g_quitText{"meterlog-cli: interrupted again, quitting\n"};

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void setQuitText(const std::string& text) {
  // Four slots taken in turn, so the slot the watcher may be printing is not rewritten by the next
  // call; text longer than a slot is cut by snprintf.
  static char slots[4][4096];
  static unsigned next = 0;
  char* slot = slots[next++ % 4];
  std::snprintf(slot, sizeof slots[0], "meterlog-cli: interrupted again, %s\n", text.c_str());
  g_quitText = slot;
}

// Runs on its own detached thread and takes signals with sigwait, so no signal handler runs code.
// A first signal marks the stop and stamps its time; a signal while a stop is still pending prints
// the quit text and leaves at once with status 130, without destructors or the workbook.
void watchSignals(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (g_stopPending.exchange(true)) {
      const char* text = g_quitText.load();
      ssize_t n = write(STDERR_FILENO, text, std::strlen(text));
      (void)n;
      _exit(130);
    }
    g_stopSignal = sig;
    g_stopAtMs = steadyMs();
  }
}

// A stop that asks nothing: SIGTERM, or SIGINT without a terminal to answer on.
bool forcedStop() {
  return g_stopSignal.load() == SIGTERM || !isatty(STDIN_FILENO);
}

// Handed to the library as logState().abandonReply: true once a second has passed since the stop
// signal, or since the last Yes.
bool abandonReply() {
  return g_stopPending.load() && steadyMs() - g_stopAtMs.load() >= 1000;
}

// ---- Terminal ----

// Message boxes on the terminal. Reports (OK boxes) are errors of the run: one line each on
// standard error. The Yes/No question of a stop while waiting for the trigger is asked on the
// terminal (forced stops do not ask).
class TerminalPrompter : public common::Prompter {
 public:
  explicit TerminalPrompter(std::function<void()> beforeLine)
      : beforeLine_(std::move(beforeLine)) {}
  // OK and OK/Cancel boxes are reports; any other buttons are taken as the stop question.
  int message(const std::string& text, const std::string&, Icon, Buttons buttons) override {
    beforeLine_();
    if (buttons == Buttons::Ok || buttons == Buttons::OkCancel) {
      // After a stop, a message naming VI_ERROR_ABORT is taken as the reply given up a second
      // after the signal; it gets its own line and is not counted.
      if (g_stopPending && text.find("VI_ERROR_ABORT") != std::string::npos) {
        std::fprintf(stderr,
                     "meterlog-cli: the counter did not answer within a second of the stop; "
                     "its reply was given up\n");
        return kOk;
      }
      // Counted so that run() ends with kRuntime after an instrument or spreadsheet error.
      ++errors;
      std::fprintf(stderr, "meterlog-cli: %s\n", oneLine(text).c_str());
      return kOk;
    }
    std::string shown;
    for (char c : text)
      if (c != '\r') shown += c;
    std::fprintf(stderr, "%s\nStop now? [y/N] ", shown.c_str());
    std::fflush(stderr);
    std::string line;
    // Without a terminal, or at end of input, the answer is No and the wait goes on.
    if (!isatty(STDIN_FILENO) || !std::getline(std::cin, line)) return kNo;
    bool yes = line == "y" || line == "Y" || line == "yes" || line == "Yes";
    // Restarting the one-second clock keeps abandonReply from giving up a reply at once after a
    // slow answer.
    if (yes) g_stopAtMs = steadyMs();  // the check that follows gets its second again
    return yes ? kYes : kNo;
  }
  int errors = 0;

 private:
  std::function<void()> beforeLine_;
};

// The in-memory host, printing the waiting states as they change.
class TerminalHost : public meterlog::memory::MemoryApplication {
 public:
  explicit TerminalHost(std::function<void()> beforeLine) : beforeLine_(std::move(beforeLine)) {}
  void setStatusBar(const std::string& text) override {
    MemoryApplication::setStatusBar(text);
    // Prints each new waiting state once; the per-reading texts Reading... and Ready are never
    // printed.
    if (text != shown_ && text != "Reading..." && text != "Ready") {
      beforeLine_();
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
    }
    // Recorded even when not printed, so a state that returns after Reading... is printed again.
    shown_ = text;
  }

 private:
  std::function<void()> beforeLine_;
  std::string shown_;
};

// Hours are not wrapped: 90000 seconds give 25:00:00.
std::string clockText(std::int64_t seconds) {
  char t[32];
  std::snprintf(t, sizeof t, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return t;
}

// Progress of the run: a status line rewritten in place on a terminal (standard error), or one
// plain line per reading on standard output when that is not a terminal.
class Progress {
 public:
  // The status line needs standard error on a terminal and plain lines need standard output off
  // one, so both can be on at once.
  Progress(std::int64_t expected, int intervalMs)
      : expected_(expected),
        intervalMs_(intervalMs),
        statusLine_(isatty(STDERR_FILENO) != 0),
        plainLines_(isatty(STDOUT_FILENO) == 0),
        start_(steadyMs()) {}

  void reading(std::int64_t n, double date, double value) {
    last_ = value;
    // The first reading seeds min and max, so their starting zeros never take part.
    min_ = n == 1 ? value : std::min(min_, value);
    max_ = n == 1 ? value : std::max(max_, value);
    sum_ += value;
    n_ = n;
    // Ends a drawn status line first so the plain line does not land after it.
    if (plainLines_) {
      clear();
      std::printf("%6lld  %s  %.12g\n", static_cast<long long>(n),
                  meterlog::formatDateTime(date).c_str(), value);
      std::fflush(stdout);
    }
    show();
  }
  void show() {
    // Nothing is drawn before the first reading.
    if (!statusLine_ || n_ == 0) return;
    std::string line = "reading " + std::to_string(n_);
    if (expected_ > 0) line += " of " + std::to_string(expected_);
    char values[160];
    std::snprintf(values, sizeof values, "  last %.12g  min %.12g  max %.12g  mean %.12g", last_,
                  min_, max_, sum_ / static_cast<double>(n_));
    line += values;
    std::int64_t elapsed = (steadyMs() - start_) / 1000;
    // With a known total, the time left is readings left times the interval: 300 left at 1000 ms
    // gives 00:05:00. Otherwise it is the time since construction.
    if (expected_ > 0)
      line += "  left " + clockText((expected_ - n_) * intervalMs_ / 1000);
    else
      line += "  elapsed " + clockText(elapsed);
    // Carriage return and erase-to-end-of-line redraw the line in place.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  // Ends the status line before another line is printed.
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\n");
    shown_ = false;
  }

 private:
  std::int64_t expected_;
  int intervalMs_;
  bool statusLine_, plainLines_;
  std::int64_t start_;
  std::int64_t n_ = 0;
  double last_ = 0, min_ = 0, max_ = 0, sum_ = 0;
  bool shown_ = false;
};

std::string trimmed(const std::string& s) {
  auto a = s.find_first_not_of(" \t\r\n");
  auto b = s.find_last_not_of(" \t\r\n");
  // All-blank text gives an empty string.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "meterlog-cli: %s\n", text.c_str());
  return kRuntime;
}

// The add-in is installed with its settings file; without it every member that saves or loads
// a setting would complain, so the command line creates an empty one. A folder that cannot be
// used is named with the reason, before the counter is touched.
std::string prepareSettingsFile() {
  // Returns empty when the settings file is ready, else the reason.
  std::string folder = meterlog::sharedDocumentsFolder();
  if (folder.empty())
    return "no settings folder: set MODEL6284_SHARED_DOCUMENTS, XDG_DATA_HOME or HOME";
  std::filesystem::path ini = folder + meterlog::kIniRelPath;
  const std::string dir = ini.parent_path().string();
  std::error_code ec;
  std::filesystem::create_directories(ini.parent_path(), ec);
  if (ec) return "cannot use the settings folder " + dir + ": " + ec.message();
  struct stat st {};
  // An existing file is only checked for being a regular, readable and writable file; its contents
  // are kept.
  if (stat(ini.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "the settings file " + ini.string() + " is not a file";
    if (access(ini.c_str(), R_OK | W_OK) != 0)
      return "cannot use the settings file " + ini.string() + ": " + std::strerror(errno);
    return {};
  }
  // Only a missing file is created, holding just the empty [Information] section.
  std::ofstream out(ini, std::ios::binary);
  if (out) out << "[Information]\n";
  if (!out || !out.flush())
    return "cannot use the settings folder " + dir + ": " + std::strerror(errno);
  return {};
}

// Writes the readings as CSV lines.
std::string csvHeader() {
  return "Time,Reading\n";
}
std::string csvLine(double date, double value) {
  char v[40];
  // 15 significant digits in the CSV, against 17 in the journal.
  std::snprintf(v, sizeof v, ",%.15g\n", value);
  return meterlog::cli::isoTime(date) + v;
}

// Writes the workbook under a temporary name beside `path` and renames it into place.
std::string saveWorkbook(const meterlog::memory::MemoryWorkbook& book, const std::string& path,
                         bool replace) {
  // The temporary name sits beside path so publish renames within one folder; a failed save
  // removes it.
  const std::string temporary = meterlog::cli::temporaryNameFor(path);
  std::string error;
  if (!meterlog::saveXlsx(book, temporary, &error)) {
    ::unlink(temporary.c_str());
    return error.empty() ? "the workbook could not be written" : error;
  }
  return meterlog::cli::publish(temporary, path, replace);
}

// --recover: the readings of a journal into a CSV file or a workbook's data sheet.
int recover(const Options& o) {
  // Only lines that parse become readings; the header, the counter line and a cut line are
  // skipped.
  std::vector<meterlog::cli::JournalReading> readings;
  std::string error;
  if (!meterlog::cli::readJournal(o.recover, readings, error)) return fail(error);
  // Checked before anything is written, so an existing output without --force is never touched.
  if (std::string refusal = meterlog::cli::outputRefusal(o.output, o.force); !refusal.empty())
    return fail(refusal);
  if (o.kind == OutputKind::Csv) {
    const std::string temporary = meterlog::cli::temporaryNameFor(o.output);
    meterlog::cli::StreamFile csv;
    // replace is true for the temporary name only, clearing a stale one; the real output is
    // guarded by publish.
    if (!csv.create(temporary, true, error)) return fail(error);
    csv.write(csvHeader());
    for (const auto& r : readings) csv.write(csvLine(r.date, r.value));
    csv.close();
    // close() syncs, so a failure on the way to the disk also shows here.
    if (csv.failed()) {
      ::unlink(temporary.c_str());
      return fail("cannot write " + o.output + ": " + csv.error());
    }
    if (std::string why = meterlog::cli::publish(temporary, o.output, o.force); !why.empty())
      return fail("cannot write " + o.output + ": " + why);
  } else {
    meterlog::memory::MemoryWorkbook book;
    auto& sheet = book.addSheet(o.sheet);
    sheet.range("A1").setValue(CellValue::of(std::string("Time")));
    sheet.range("B1").setValue(CellValue::of(std::string("Reading")));
    int row = 2;
    for (const auto& r : readings) {
      // Rows start at 2 under the headers; each date is a date cell with a time format.
      sheet.cells(row, 1).setNumberFormat("hh:mm:ss.0");
      sheet.cells(row, 1).setValue(CellValue::date(r.date));
      sheet.cells(row, 2).setValue(CellValue::of(r.value));
      ++row;
    }
    sheet.range("F4").setValue(CellValue::of(static_cast<double>(readings.size())));
    if (std::string why = saveWorkbook(book, o.output, o.force); !why.empty())
      return fail("cannot write " + o.output + ": " + why);
  }
  std::printf("%zu readings recovered from %s into %s\n", readings.size(), o.recover.c_str(),
              o.output.c_str());
  return 0;
}

// Stops a run that waits for the external trigger without asking: the counter holds the *OPC?
// of the wait, which a device clear ends; then the arming source goes back to immediate and the
// run ends as usual.
void stopWhileWaitingForTheTrigger() {
  meterlog::LogState& s = meterlog::logState();
  s.m_Running = false;
  viClear(s.m_Session);
  meterlog::module1::SendScpi(s.m_FuncPrefix + ":arm:sour imm");
  viSetAttribute(s.m_Session, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(s.m_SavedTmo));
  meterlog::module1::StopLogging();
}

int run(const Options& o) {
  const bool listOnly = o.output.empty();
  // run.xlsx gives run.xlsx.journal, the name a later run with the same output finds and refuses.
  const std::string journalPath = o.output + ".journal";
  if (!listOnly) {
    // Both outputs are checked before the settings file or journal is made, so a refusal leaves
    // nothing behind.
    for (const std::string& f : {o.output, o.csv})
      if (!f.empty())
        if (std::string refusal = meterlog::cli::outputRefusal(f, o.force); !refusal.empty())
          return fail(refusal);
    if (std::string why = prepareSettingsFile(); !why.empty()) return fail(why);
  }

  // The journal first: it also proves the output's folder can be written, before the counter
  // is touched.
  meterlog::cli::Journal journal;
  if (!listOnly) {
    std::string error;
    if (!journal.create(journalPath,
                        "# meterlog-cli journal 1\n# output: " + o.output +
                            "\n# columns: local time, reading, spreadsheet date\n",
                        error))
      return fail(error);
    // From here a second signal says where the readings are.
    setQuitText("quitting without writing the workbook; the readings are kept in " +
                journal.path());
  }
  // Used on each failure before logging starts, when the journal holds no readings yet.
  auto discardJournal = [&] {
    if (!listOnly) journal.remove();
  };

  // Set only while logging, so prompts and waiting states end the status line before they print.
  Progress* progressShown = nullptr;
  auto beforeLine = [&] {
    if (progressShown) progressShown->clear();
  };
  TerminalPrompter prompter(beforeLine);
  meterlog::LoopTicker ticker;
  meterlog::Application app(meterlog::Platform{&prompter, &ticker, nullptr, {}});
  // Lets a blocked read give up a second after a stop signal.
  meterlog::logState().abandonReply = abandonReply;

  // The counter.
  if (o.search) {
    app.FindDevice();
  } else {
    std::string failed = app.FindRsrc2(o.resource);
    if (!failed.empty()) {
      discardJournal();
      return fail("cannot open " + o.resource);
    }
  }
  int chosen = -1, found = 0;
  // Scans all 256 device rows, skipping rows with an empty resource; found numbers the counters
  // from 1, so --device 2 picks the second filled row.
  for (int row = 0; row < 256; ++row) {
    const auto& info = app.devInfo(row);
    if (info[1].empty()) continue;
    ++found;
    if (o.search) std::printf("%d\t%s\t%s\n", found, trimmed(info[0]).c_str(), info[1].c_str());
    if (found == o.device) chosen = row;
  }
  std::fflush(stdout);
  // A listing needs no journal and ends here, with 0 when a counter was found.
  if (listOnly) return found > 0 ? 0 : fail("no model 6284 counter found");
  if (chosen < 0) {
    discardJournal();
    if (found == 0)
      return fail(o.search ? "no model 6284 counter found"
                           : "no model 6284 counter at " + o.resource);
    return fail("--device " + std::to_string(o.device) + ": only " + std::to_string(found) +
                " counter" + (found == 1 ? "" : "s") + " found");
  }
  app.GetIDN(static_cast<std::int16_t>(chosen));
  app.put_m_wkSesn(app.get_m_IDNSesn());
  prompter.errors = 0;  // search reports (addresses that failed) are not errors of the run
  // Records which counter the readings came from; parseJournalLine skips this '#' line.
  journal.append("# counter: " + trimmed(app.get_m_IDNbuff()) + " at " + app.get_m_IDNAddr() +
                 "\n");

  meterlog::cli::StreamFile csv;
  // With a CSV --output the stream file is the output itself; with a workbook it is the optional
  // --csv file.
  const std::string csvPath = o.kind == OutputKind::Csv ? o.output : o.csv;
  if (!csvPath.empty()) {
    std::string error;
    // Created once the counter is chosen and before logging, so a bad CSV path ends the run with
    // no readings taken.
    if (!csv.create(csvPath, o.force, error)) {
      discardJournal();
      return fail(error);
    }
    csv.write(csvHeader());
  }

  // The workbook and the run, in the add-in's order.
  TerminalHost excel(beforeLine);
  excel.addCommandBar(meterlog::kTitle);
  auto& sheet = excel.workbook.addSheet(o.sheet);
  meterlog::host::Application* host = &excel;
  app.SetApp(host);
  meterlog::host::Worksheet* target = &sheet;
  app.SetSheet(target);
  app.SetWorkbooksName(o.output);
  sheet.range("A1").setValue(CellValue::of(std::string("Time")));
  sheet.range("B1").setValue(CellValue::of(std::string("Reading")));
  const bool histogram = o.chart == 2 || o.chart == 3;
  if (histogram) {
    sheet.range("C1").setValue(CellValue::of(std::string("Bin")));
    sheet.range("D1").setValue(CellValue::of(std::string("Samples")));
    sheet.range("E1").setValue(CellValue::of(std::string("Cumulative")));
  }
  // The IDN goes in G1 when a histogram is drawn and in F1 otherwise; the window size goes to F8
  // or G8 and the bin count to G10 or G14, by chart kind.
  sheet.range(o.chart == 3 || o.chart == 2 ? "G1" : "F1")
      .setValue(CellValue::of(trimmed(app.get_m_IDNbuff())));
  if (o.chart == 1 || o.chart == 3)
    sheet.range(o.chart == 1 ? "F8" : "G8").setValue(CellValue::of(double(o.points)));
  if (histogram) sheet.range(o.chart == 2 ? "G10" : "G14").setValue(CellValue::of(double(o.bins)));

  try {
    auto save = [&](const char* key, const std::string& value) {
      std::string k = key, v = value;
      app.SaveSetting(k, v);
    };
    if (histogram) {
      // The histogram's limits are settings the chart layout reads.
      save("SetAutoMin", o.minLimit ? "False" : "True");
      if (o.minLimit) save("MiniLimit", *o.minLimit);
      save("SetAutoMax", o.maxLimit ? "False" : "True");
      if (o.maxLimit) save("MaxLimit", *o.maxLimit);
    }
    app.SetBegin(o.begin);
    if (o.begin == 2) app.SetAtTime(o.at);
    app.SetTerimnatingUpon(o.terminating);
    app.SetNumberOfReading(o.count);
    // SetStopTime gets the interval with the duration; logState().m_StopCount is read afterwards
    // as the expected count.
    if (o.terminating == 2) app.SetStopTime(o.hh, o.nn, o.ss, o.interval);
    std::int16_t kind = o.chart;
    bool inSheet = false;
    app.AddChart(kind, inSheet);
  } catch (const std::exception& e) {
    discardJournal();
    return fail(std::string("cannot set up the run: ") + e.what());
  }

  // The expected count drives "n of N" and the time left; 0 means open-ended, shown as elapsed
  // time.
  std::int64_t expected = o.terminating == 1   ? o.count
                          : o.terminating == 2 ? meterlog::logState().m_StopCount
                                               : 0;
  Progress progress(expected, o.interval);
  progressShown = &progress;
  beforeLine();
  std::printf("Logging %s every %d ms into %s\n", app.get_m_IDNAddr().c_str(), o.interval,
              o.output.c_str());
  std::fflush(stdout);

  // readings counts rows taken from the sheet and journaled those the journal kept, so a gap
  // between them can be reported at the end.
  std::int64_t readings = 0, journaled = 0;
  bool csvReported = false;
  // Prints a notice on its own line and refreshes the quit text, since a notice may mean the
  // journal moved.
  auto notice = [&](const std::string& text) {
    if (text.empty()) return;
    beforeLine();
    std::fprintf(stderr, "meterlog-cli: %s\n", text.c_str());
    setQuitText("quitting without writing the workbook; the readings are kept in " +
                journal.path());
  };
  auto collect = [&] {
    for (;;) {
      // readings doubles as a row cursor, with reading n in row n+1, so the next candidate is
      // B(readings+2): from 0 it checks B2, and after the increment the date comes from A2.
      const meterlog::memory::Cell* b = sheet.cell("B" + std::to_string(readings + 2));
      // Stops at the first cell that is missing or not yet a number.
      if (!b || b->value.kind != CellValue::Kind::Number) break;
      ++readings;
      double date = sheet.valueAt("A" + std::to_string(readings + 1)).number;
      double value = b->value.number;
      if (journal.append(meterlog::cli::journalLine(date, value))) ++journaled;
      notice(journal.takeNotice());
      // After the first CSV failure the stream refuses every write, so csvReported lets only one
      // notice through.
      if (!csvPath.empty() && !csv.write(csvLine(date, value)) && !csvReported) {
        csvReported = true;
        notice("cannot write " + csvPath + ": " + csv.error() + "; the CSV stops here");
      }
      progress.reading(readings, date, value);
    }
    // Called on every pass so the journal syncs once a second and a removed folder is caught.
    journal.tick();
    notice(journal.takeNotice());
  };

  std::int32_t interval = o.interval;
  app.StartTimer(interval);
  // Runs until the ticker has nothing left; each pass collects readings, redraws progress and
  // returns whether a stop is pending.
  while (!ticker.empty()) {
    ticker.runUntil([&] {
      collect();
      progress.show();
      return g_stopPending.load();
    });
    // A stop while the ticker still has work is handed to the library as the STOP button would be.
    if (g_stopPending && !ticker.empty()) {
      meterlog::LogState& s = meterlog::logState();
      // A forced stop during the trigger wait skips the question and breaks the pending wait
      // directly.
      if (forcedStop() && s.m_Begin == 3 && s.m_Waiting)
        stopWhileWaitingForTheTrigger();
      else
        app.StopTimer();
      // Clearing it lets the next signal start a new stop instead of quitting.
      if (!ticker.empty()) g_stopPending = false;  // the question was answered No
    }
  }
  // A last pass takes readings written by the final tick.
  collect();
  beforeLine();
  progressShown = nullptr;

  // The journal's folder may have gone since the last check.
  journal.tick(true);
  notice(journal.takeNotice());
  // Added to each failure line below so the user knows where the readings are, including how many
  // the journal lost.
  const std::string kept =
      journaled == readings
          ? "; the " + std::to_string(readings) + " readings are kept in " + journal.path()
          : "; only " + std::to_string(journaled) + " of the " + std::to_string(readings) +
                " readings are kept, in " + journal.path();
  if (o.kind == OutputKind::Workbook) {
    // On failure the journal is closed, not removed, and stays as the only full copy.
    if (std::string why = saveWorkbook(excel.workbook, o.output, o.force); !why.empty()) {
      journal.close();
      return fail("cannot write " + o.output + ": " + why + kept);
    }
    // The workbook is in place now, so a second signal no longer points to the journal.
    setQuitText("quitting; the workbook " + o.output + " is written");
  }
  if (!csvPath.empty()) {
    csv.close();
    if (csv.failed()) {
      // A failed side CSV loses nothing, since the workbook holds every reading.
      if (o.kind == OutputKind::Workbook) {
        // Every reading is in the workbook.
        journal.remove();
        return fail("cannot write " + csvPath + ": " + csv.error() + "; the " +
                    std::to_string(readings) + " readings are in " + o.output);
      }
      journal.close();
      return fail("cannot write " + csvPath + ": " + csv.error() + kept);
    }
  }
  // The outputs hold every reading (a journal that failed on the way was reported then).
  journal.remove();
  std::printf("%lld readings written to %s\n", static_cast<long long>(readings), o.output.c_str());
  // An instrument or spreadsheet error ended the run: reported above, readings kept.
  return prompter.errors > 0 ? kRuntime : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const common::CommandLine cli = commandLine();
  const common::CommandLine::Parsed parsed = cli.parse(argc, argv);
  // When answer returns a status, main returns it without parsing further.
  if (std::optional<int> status = cli.answer(parsed)) return *status;
  Options options;
  try {
    options = parse(parsed);
  } catch (const UsageError& e) {
    return cli.usageError(e.text);
  }
  // A file-size limit makes writes fail (and the readings are then kept elsewhere) instead of
  // killing the process.
  signal(SIGXFSZ, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before the watcher thread exists, so the thread inherits the mask; sigwait then takes
  // SIGINT and SIGTERM instead of their default action ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Detached: it lives until the process exits, which may be through its own _exit.
  std::thread(watchSignals, set).detach();
  try {
    // An exception escaping either mode ends with one error line and status 1.
    return options.recover.empty() ? run(options) : recover(options);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
