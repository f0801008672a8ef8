// model6284-records run as a program on real slot files: outputs, files and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "record_test_support.h"
#include "records/browse.h"
#include "records/stability_slot.h"
#include "records/view_record.h"

namespace records {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A day count plus 14:03:27 as a fraction of a day, since (14*3600 + 3*60 + 27) / 86400 is about
// 0.5857; every slot written with this stamp must list with the same entry text.
constexpr double kStamp = 40490 + (14 * 3600 + 3 * 60 + 27) / 86400.0;

// Status stays -1 unless the child exited normally, so a crash by signal or a failed fork never
// looks like exit 0.
struct Result {
  int status = -1;
  std::string out, err;
};

Result runTool(const std::vector<std::string>& args, const fs::path& workDir,
               const fs::path& scratch) {
  // Both files are truncated on each run, so a run never sees output left by the previous one.
  const fs::path outFile = scratch / "stdout", errFile = scratch / "stderr";
  pid_t child = ::fork();
  if (child == 0) {
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 127 marks a failed setup in the child; the test then fails on the status rather than on
    // output from another directory.
    if (out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // argv[0] is the tool path; the casts are needed because execv takes non-const strings, and
    // the strings in args live until exec replaces the process.
    std::vector<char*> argv{const_cast<char*>(MODEL6284_RECORDS_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null pointer to end the argument list.
    argv.push_back(nullptr);
    ::execv(MODEL6284_RECORDS_TOOL, argv.data());
    ::_exit(127);
  }
  Result result;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  // The files are read whatever the status, so a failing run still shows its messages in the test
  // output.
  result.out = testing::fileBytes(outFile);
  result.err = testing::fileBytes(errFile);
  return result;
}

class Tool : public ::testing::Test {
 protected:
  // Each test gets its own record folder "DB" and a "scratch" folder for captured output, both
  // under a fresh temporary folder.
  Tool() {
    fs::create_directory(temp.path() / "DB");
    fs::create_directory(temp.path() / "scratch");
  }
  fs::path folder() const { return temp.path() / "DB"; }
  fs::path slot(int n) const { return testing::slotFile(folder(), n); }
  // --folder comes first so the slot files are found from any working directory; the tool itself
  // runs in the temporary folder's root.
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--folder", folder().string()});
    return runTool(args, temp.path(), temp.path() / "scratch");
  }
  // Counts newlines, so a single message ending in '\n' counts as 1; the tests use this to demand
  // one-line errors.
  std::size_t lines(const std::string& text) const {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  TempFolder temp;
};

TEST_F(Tool, ListAndStats) {
  // Three readings give count 3, maximum 100, minimum -0.0000152587890625 and average (12.5 + 100
  // - 0.0000152587890625) / 3, about 37.49999491.
  testing::writeSlot(slot(10), {kStamp}, {{12.5, 0}, {100, 0}, {-0.0000152587890625, 0}});
  // Slot 2 is stamped but holds no readings, slot 3 has no stamp (so it counts as unused), and
  // slot 4 is not a database at all.
  testing::writeSlot(slot(2), {kStamp}, {});
  testing::writeSlot(slot(3), {}, {});
  testing::writeBytes(slot(4), "not a database at all");
  Result list = run({"list"});
  EXPECT_EQ(list.status, 0);
  // Only the stamped slots are listed, in slot order (2 before 10); the bad file is reported on
  // stderr without making the exit status non-zero.
  EXPECT_EQ(list.out, viewRecordEntry(2, kStamp) + "\n" + viewRecordEntry(10, kStamp) + "\n");
  EXPECT_EQ(list.err, "DBfile_DB4.mdb: file is not a database\n");

  Result stats = run({"stats", "10"});
  EXPECT_EQ(stats.status, 0);
  EXPECT_EQ(stats.out, "3\n100\n-0.0000152587890625\n37.4999949137369767981909\n");
  // An empty slot prints count 0 and leaves the maximum, minimum and average lines empty.
  EXPECT_EQ(run({"stats", "2"}).out, "0\n\n\n\n");

  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // the start of standard error
  } errors[] = {
      {{"stats", "3"}, 1, "model6284-records: Database 3 is not used\n"},
      {{"stats", "5"}, 1, "model6284-records: Database 5 is not used\n"},
      {{"stats", "4"}, 1, "model6284-records: DBfile_DB4.mdb: file is not a database\n"},
      {{"stats", "11"}, 1, "model6284-records: bad slot number \"11\" (1 to 10)\n"},
      {{"stats", "x"}, 1, "model6284-records: bad slot number \"x\" (1 to 10)\n"},
      {{"stats"}, 2, "model6284-records: stats takes 1 argument(s), not 0 (see "},
      {{"stats", "1", "2"}, 2, "model6284-records: stats takes 1 argument(s), not 2 (see "},
      {{"chart", "1"}, 2, "model6284-records: unknown command 'chart' (see "},
      {{"--json", "delete", "2"}, 2, "model6284-records: --json applies to list and stats only"},
  };
  // Only the start of stderr is compared, so the usage hint after "(see " may change freely; usage
  // errors exit 2 and data errors exit 1.
  for (const auto& e : errors) {
    Result r = run(e.args);
    EXPECT_EQ(r.status, e.status) << e.args[0];
    EXPECT_EQ(r.err.substr(0, std::string(e.err).size()), e.err) << r.err;
    EXPECT_EQ(lines(r.err), 1u);
  }
  EXPECT_TRUE(fs::exists(slot(2)));  // not deleted by the refused command
}

// True when python3 reads `json` and `check` (Python, with the value as `d`) holds.
bool pythonAgrees(const std::string& json, const std::string& check, const fs::path& scratch) {
  testing::writeBytes(scratch / "out.json", json);
  // The check is placed inside single shell quotes, so checks must use escaped double quotes and
  // never contain a single quote.
  const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); " +
                              check + "' " + (scratch / "out.json").string();
  // python3 exits non-zero when the assert fails or the JSON does not parse, which makes this
  // false.
  return std::system(command.c_str()) == 0;
}

TEST_F(Tool, ListAndStatsAsJson) {
  testing::writeSlot(slot(10), {kStamp}, {{12.5, 0}, {100, 0}, {-0.0000152587890625, 0}});
  testing::writeSlot(slot(2), {kStamp}, {});
  testing::writeBytes(slot(4), "not a database at all");

  Result list = run({"list", "--json"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "[{\"slot\":2,\"entry\":\"" + viewRecordEntry(2, kStamp) +
                          "\"},{\"slot\":10,\"entry\":\"" + viewRecordEntry(10, kStamp) + "\"}]\n");
  EXPECT_EQ(list.err, "DBfile_DB4.mdb: file is not a database\n");  // as without --json

  Result empty = run({"--json", "stats", "2"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out,
            "{\"slot\":2,\"count\":0,\"maximum\":null,\"minimum\":null,\"average\":null}\n");

  Result stats = run({"stats", "10", "--json"});
  EXPECT_EQ(stats.status, 0);
  // The skip comes after the exact string checks, so those still run on machines without python3.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  EXPECT_TRUE(pythonAgrees(list.out, "assert [e[\"slot\"] for e in d] == [2, 10]",
                           temp.path() / "scratch"));
  // The average is compared within 1e-12 rather than exactly, because its digits in the JSON
  // depend on how the number is formatted.
  EXPECT_TRUE(pythonAgrees(stats.out,
                           "assert d == {\"slot\": 10, \"count\": 3, \"maximum\": 100, "
                           "\"minimum\": -0.0000152587890625, \"average\": d[\"average\"]} "
                           "and abs(d[\"average\"] - 37.4999949137369767981909) < 1e-12",
                           temp.path() / "scratch"))
      << stats.out;
}

TEST_F(Tool, PagesAndSearch) {
  testing::writeSlot(slot(1), {kStamp}, testing::countingReadings(25000));
  testing::writeSlot(slot(2), {kStamp}, testing::countingReadings(20000));
  Result page = run({"page", "1", "2"});
  EXPECT_EQ(page.status, 0);
  // With 25000 readings, entry 2 starts at reading 20000 and holds the last 5000.
  EXPECT_EQ(lines(page.out), 5000u);
  // 20000 seconds is 5 h 33 min 20 s, which matches the time column.
  EXPECT_EQ(page.out.substr(0, page.out.find('\n')), "1\t20000.50000000000000000\t05:33:20");
  EXPECT_EQ(run({"page", "2", "2"}).out, "");
  Result beyond = run({"page", "1", "3"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err, "model6284-records: no range entry 3 (Database 1 has 3)\n");
  // A negative entry number is refused just like one past the end.
  EXPECT_EQ(run({"page", "1", "-1"}).status, 1);

  // Searching slot 1 between 3 and 1 returns only the readings 1.5 and 2.5; the search prints
  // times with spaced colons, unlike page.
  Result found = run({"search", "1", "3", "1"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out,
            "1\t1.50000000000000000000\t00 : 00 : 01\n2\t2.50000000000000000000\t00 : 00 : 02\n");
  // Every one of the 25000 readings matches, but output stops at 10000 lines with a note on
  // stderr, and the run still succeeds.
  Result many = run({"search", "1", "1e9", "0"});
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(lines(many.out), 10000u);
  EXPECT_EQ(many.err, "Please narrow the searching range.\n");
  Result refused = run({"search", "1", "abc", "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "model6284-records: Please re-enter a valid range.\n");
  EXPECT_EQ(run({"search", "1", "", "1"}).err, "model6284-records: Please input a valid value.\n");
  Result none = run({"search", "1", "abc", "-1"});  // from -1 to 0: no reading there
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out + none.err, "");
}

TEST_F(Tool, ExportWritesTheDialogsBytesUnderTheNameGiven) {
  testing::writeSlot(slot(7), {kStamp}, testing::countingReadings(3000));
  Result exported = run({"export", "7", (temp.path() / "scratch" / "tool.csv").string()});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.out + exported.err, "");

  common::testing::RecordingPrompter prompter;
  ViewRecordModel dialog(fixedFolder(folder()), prompter);
  dialog.open();
  dialog.selectEntry(0);
  // The dialog is given a name without an extension and adds ".csv"; the tool must write the same
  // bytes under exactly the name it receives.
  dialog.exportCsv(temp.path() / "scratch" / "dialog");
  EXPECT_EQ(testing::fileBytes(temp.path() / "scratch" / "tool.csv"),
            testing::fileBytes(temp.path() / "scratch" / "dialog.csv"));
  EXPECT_FALSE(fs::exists(temp.path() / "scratch" / "tool.csv.csv"));

  Result failed = run({"export", "7", (temp.path() / "none" / "x.csv").string()});
  EXPECT_EQ(failed.status, 1);
  // 33 is the length of "model6284-records: Save As Error.", which is 19 + 14 characters.
  EXPECT_EQ(failed.err.substr(0, 33), "model6284-records: Save As Error.");
  EXPECT_EQ(lines(failed.err), 1u);

  testing::writeSlot(slot(8), {kStamp}, {});
  Result empty = run({"export", "8", (temp.path() / "scratch" / "empty.csv").string()});
  EXPECT_EQ(empty.status, 0);
  // An empty slot is only a note: the exit status is still 0.
  EXPECT_EQ(empty.err, "No data in file\n");
}

TEST_F(Tool, ExportNeverWritesOverARecordFile) {
  testing::writeSlot(slot(1), {kStamp}, testing::countingReadings(5));
  testing::writeSlot(slot(2), {kStamp}, testing::countingReadings(3));
  const std::string one = testing::fileBytes(slot(1)), two = testing::fileBytes(slot(2));
  // A symlink to slot 2 checks that a record file is still recognised when reached through a link.
  fs::create_symlink(slot(2), temp.path() / "scratch" / "link.csv");
  // Run from inside the record folder, so the slot files' plain names reach them.
  const std::vector<std::string> targets = {
      "DBfile_DB2.mdb",       "DBfile_DB1.mdb",      "./DBfile_DB2.mdb",
      "../DB/DBfile_DB1.mdb", "DBfile_DB1.mdb-wal",  "DBfile_DB1.mdb-shm",
      "DBfile_DB9.mdb",       "../scratch/link.csv", (folder() / "DBfile_DB2.mdb").string(),
  };
  for (const std::string& target : targets) {
    // Runs inside the record folder without --folder, so relative names such as "DBfile_DB2.mdb"
    // name the slot files themselves.
    Result r = runTool({"export", "1", target}, folder(), temp.path() / "scratch");
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find("is a record file"), std::string::npos) << target << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
  EXPECT_EQ(testing::fileBytes(slot(1)), one);
  EXPECT_EQ(testing::fileBytes(slot(2)), two);
  EXPECT_TRUE(fs::is_symlink(temp.path() / "scratch" / "link.csv"));
  // Slot 9 did not exist, and refusing it must not create it.
  EXPECT_FALSE(fs::exists(slot(9)));
  for (const char* log : {"-wal", "-shm"}) {
    // The -wal and -shm companions of slot 1 must not receive the CSV header.
    EXPECT_EQ(testing::fileBytes(slot(1).string() + log).find("Time,Value"), std::string::npos);
  }
  // Slot 2 is still readable and still holds its 3 readings.
  EXPECT_EQ(run({"stats", "2"}).out.substr(0, 2), "3\n");
  // Nothing half-written is left behind either.
  for (const auto& entry : fs::directory_iterator(folder())) {
    // rfind with position 0 tests for a prefix, so every file left in the folder must be named
    // like a slot file.
    EXPECT_EQ(entry.path().filename().string().rfind("DBfile_DB", 0), 0u) << entry.path();
  }
}

TEST_F(Tool, ExportToARelativeNameWritesIntoTheCurrentDirectory) {
  testing::writeSlot(slot(1), {kStamp}, testing::countingReadings(2));
  // The record folder is the DB subfolder of the current directory; the file is not put there.
  Result r = runTool({"export", "1", "out.csv"}, temp.path(), temp.path() / "scratch");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(folder() / "out.csv"));
  // The first 24 bytes are the CSV header that every export begins with.
  EXPECT_EQ(testing::fileBytes(temp.path() / "out.csv").substr(0, 24), "Time,Value, ,DateTime : ");

  // With --folder the name was already taken from the current directory.
  r = runTool({"--folder", "DB", "export", "1", "again.csv"}, temp.path(), temp.path() / "scratch");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::fileBytes(temp.path() / "again.csv"),
            testing::fileBytes(temp.path() / "out.csv"));
}

TEST_F(Tool, DeleteAndTheFolderRule) {
  testing::writeSlot(slot(5), {kStamp}, testing::countingReadings(2));
  // No --folder: the current directory has no "DB", so its DB subfolder is used.
  Result list = runTool({"list"}, temp.path(), temp.path() / "scratch");
  EXPECT_EQ(list.out, viewRecordEntry(5, kStamp) + "\n");
  // The tool also works when started inside the record folder itself, and lists the same entries.
  EXPECT_EQ(runTool({"list"}, folder(), temp.path() / "scratch").out, list.out);

  EXPECT_EQ(run({"delete", "5"}).status, 0);
  EXPECT_FALSE(fs::exists(slot(5)));
  // Deleting a slot that is already gone fails with status 1.
  EXPECT_EQ(run({"delete", "5"}).status, 1);

  // The scratch folder is not a record folder and has no "DB" below it, so the folder lookup
  // fails.
  Result missing = runTool({"list"}, temp.path() / "scratch", temp.path() / "scratch");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "model6284-records: Database working folder not found.\n");
  EXPECT_EQ(
      runTool({"--folder", "/nonexistent/DB", "list"}, temp.path(), temp.path() / "scratch").status,
      1);
}

TEST_F(Tool, AdevPrintsTheStabilityOfASlot) {
  // 400 readings near 10 MHz, two a second from 23:59:00 on (across midnight), one without a
  // signal; slot 4 holds a single reading.
  std::vector<Reading> rows;
  std::uint64_t state = 6284;
  for (int i = 0; i < 400; ++i) {
    // A fixed 64-bit linear congruential step, so every run produces the same noise.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits scaled by 2^-53 give a value in [0, 1); subtracting 0.5 centres the noise on
    // zero.
    const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    const double value = i == 123 ? 9.91e37 : 10e6 + 0.01 * noise;
    // At i = 120 the second count (86340 + 60) reaches 86400 and wraps to 0, which crosses
    // midnight; i / 2 gives two readings per second.
    rows.push_back({value, ((86340 + i / 2) % 86400) / 86400.0});
  }
  testing::writeSlot(slot(3), {kStamp}, rows);
  testing::writeSlot(slot(4), {kStamp}, {{10e6, 0.5}});

  // The library's analysis of the same file, to compare the printed lines with.
  auto expected = [&](const stability::Request& request) {
    stability::Result result;
    EXPECT_TRUE(stability::analyseSlot(slot(3), request, result));
    std::string text = stability::csvHeader() + "\n";
    for (const stability::Point& p : result.points) text += stability::csvLine(p) + "\n";
    return text;
  };
  stability::Request request;
  Result r = run({"adev", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected(request));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "tau,deviation,n,low,high");
  // tau0 from the stamps: 199 s over 399 intervals; the gap is reported.
  EXPECT_EQ(r.out.substr(25, r.out.find(',', 25) - 25), "0.49874686716791977");
  EXPECT_NE(r.err.find("readings without a frequency left out: 1 (2 gap-free segments)"),
            std::string::npos);

  request.kind = stability::Kind::Tdev;
  request.taus = stability::Taus::All;
  request.tau0 = 0.5;
  request.nominal = 10e6;
  // "--range 200 300" is 1-based and inclusive: it starts at index 199 and covers 101 readings.
  request.first = 199;
  request.count = 101;
  r = run({"adev", "--kind", "tdev", "3", "--taus=all", "--tau0", "0.5", "--nominal", "1e7",
           "--range", "200", "300"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected(request));
  EXPECT_EQ(lines(r.out), 1u + 34u);  // 102 phase points: m up to 34

  // Too few readings: the header alone and a note.
  r = run({"adev", "4"});
  EXPECT_EQ(r.status, 1);  // one reading: no tau0 from the stamps
  EXPECT_NE(r.err.find("--tau0"), std::string::npos);
  r = run({"adev", "4", "--tau0", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tau,deviation,n,low,high\n");

  // Usage errors exit 2, user errors 1, each with one line.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"adev", "3", "--kind", "allan"},
        {"adev", "3", "--taus", "some"},
        {"adev", "3", "--tau0", "0"},
        {"adev", "3", "--tau0", "1s"},
        {"adev", "3", "--nominal", "-5"},
        {"adev", "3", "--range", "9"},
        {"adev", "3", "--range", "9", "2"},
        {"adev", "3", "--range", "0", "2"},
        {"adev"},
        {"stats", "3", "--kind", "mdev"}}) {
    // Each of these is a usage error (bad option value, range with a missing or bad bound, missing
    // slot, or an adev option given to stats): exit 2, one line on stderr, nothing on stdout.
    r = run(bad);
    EXPECT_EQ(r.status, 2) << bad.back();
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // These are well-formed but fail on the data: slot 5 is empty, 11 is not a slot, and reading 401
  // is past the 400 that are stored.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"adev", "5"},
                                              {"adev", "11"},
                                              {"adev", "3", "--range", "1", "401"}}) {
    r = run(bad);
    EXPECT_EQ(r.status, 1) << bad.back();
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
}

}  // namespace
}  // namespace records
