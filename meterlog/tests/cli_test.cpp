// meterlog-cli run as a child process against simulated counters over VXI-11 on loopback; the
// workbook it writes is read back with unzip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "sim_support.h"
#include "test_support.h"

namespace meterlog {
namespace {

using testing::shell;

// The program with standard input from /dev/null (not a terminal), standard output on a pipe
// read line by line, standard error into a file.
class Cli {
 public:
  // `fileSizeLimit` (bytes, 0: none) is set in the child: every file it writes is cut there,
  // as on a full disk.
  explicit Cli(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
    errPath_ = std::filesystem::temp_directory_path() /
               ("meterlog-cli-err-" + std::to_string(getpid()) + "-" + std::to_string(serial_++));
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int in = open("/dev/null", O_RDONLY);
      int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out[1], 1);
      dup2(err, 2);
      close(out[0]);
      if (fileSizeLimit != 0) {
        rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      std::string program = METERLOG_CLI_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Cli() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    std::filesystem::remove(errPath_);
  }

  // Reads output until a line matches (true) or the output ends or time runs out (false).
  bool waitForLine(const std::regex& pattern, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::size_t nl;
      while ((nl = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        lines.push_back(line);
        if (std::regex_search(line, pattern)) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        if (!pending_.empty()) lines.push_back(pending_);
        pending_.clear();
        return false;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Waits for the end (at most 60 s); the exit status, or -1 when killed.
  int wait() {
    waitForLine(std::regex("$^"), 60000);  // drains the output up to its end
    int st = 0;
    // A program still running after that is stuck: it is killed and counts as failed.
    pid_t ended = 0;
    for (int i = 0; i < 50 && (ended = waitpid(pid_, &st, WNOHANG)) == 0; ++i) usleep(100000);
    if (ended == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
    }
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }
  void signal(int sig) { kill(pid_, sig); }
  // Killed without a chance to clean up; waits for the end.
  void killNow() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    status_ = -1;
    pid_ = -1;
  }
  std::string errors() const {
    std::ifstream in(errPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int readingLines() const {
    static const std::regex reading(R"(^ +\d+  \d{4}/\d\d/\d\d \d\d:\d\d:\d\d  [0-9.e+]+$)");
    int n = 0;
    for (const auto& l : lines) n += std::regex_search(l, reading) ? 1 : 0;
    return n;
  }

  std::vector<std::string> lines;

 private:
  static inline int serial_ = 0;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string pending_;
  std::filesystem::path errPath_;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
    base_ = std::filesystem::temp_directory_path() / ("meterlog-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(base_);
    resources_ = base_ / "resources.conf";
    std::ofstream(resources_) << "";
    setenv("MODEL6284_VISA_RESOURCES", resources_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MODEL6284_VISA_RESOURCES");
    std::filesystem::remove_all(base_);
  }
  std::string output(const char* name) { return (base_ / name).string(); }
  // Rows of the data sheet holding a number (not text) in column B.
  static int dataRows(const std::string& sheetXml, int& lastRow) {
    static const std::regex cell(R"re(<c r="B(\d+)"(?: s="\d+")?><v>)re");
    int n = 0;
    lastRow = 0;
    for (auto it = std::sregex_iterator(sheetXml.begin(), sheetXml.end(), cell);
         it != std::sregex_iterator(); ++it) {
      ++n;
      lastRow = std::stoi((*it)[1]);
    }
    return n;
  }
  static std::size_t countOf(const std::vector<std::string>& v, const std::string& what) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), what));
  }

  testing::SharedDocuments docs_{"cli"};
  std::filesystem::path base_, resources_;
  bool socket_ = false;  // the test's counters are raw SCPI sockets only
};

class SocketCliTest : public CliTest {
 protected:
  SocketCliTest() { socket_ = true; }
};

TEST_F(CliTest, LogsFiftyReadingsWithBothChartsIntoTheWorkbook) {
  testing::SimulatedCounter counter("127.0.12.61");
  const std::string file = output("fifty.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.61::inst0::INSTR", "--interval", "20", "--count", "50",
           "--chart", "both", "--points", "20", "--bins", "8", "--output", file});
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  EXPECT_EQ(cli.readingLines(), 50);
  EXPECT_EQ(cli.lines.back(), "50 readings written to " + file);
  EXPECT_EQ(countOf(counter.messages(), "fetch?"), 50u);
  EXPECT_EQ(counter.messages().back(), "*esr?");

  std::string workbook = shell("unzip -p " + file + " xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"Data\" sheetId=\"1\""), std::string::npos) << workbook;
  for (const char* name : {"CtrCount", "CtrPoints", "CtryAxis", "CtrxAxis", "CtrisStripChart",
                           "CtrxHistoAxis", "CtryHisto1Axis", "CtryHisto2Axis"})
    EXPECT_NE(workbook.find("name=\"" + std::string(name) + "\" localSheetId=\"0\""),
              std::string::npos)
        << name;
  EXPECT_EQ(workbook.find("#REF!"), std::string::npos);
  std::string sheet = shell("unzip -p " + file + " xl/worksheets/sheet1.xml");
  int last = 0;
  EXPECT_EQ(dataRows(sheet, last), 50);
  EXPECT_EQ(last, 51);
  EXPECT_NE(sheet.find("<c r=\"G4\"><v>50</v>"), std::string::npos);
  EXPECT_NE(sheet.find("t=\"array\" ref=\"D2:D9\""), std::string::npos);  // 8 bins
  std::string list = shell("unzip -l " + file);
  EXPECT_NE(list.find("xl/charts/chart2.xml"), std::string::npos);
  // The run options are saved as the add-in saves them.
  std::string ini = docs_.read();
  EXPECT_NE(ini.find("ReadPoints=50\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("NumPoints=20\n"), std::string::npos);
  EXPECT_NE(ini.find("Add_Chart=3\n"), std::string::npos);
}

TEST_F(CliTest, SearchListsTheCountersFoundAndLogsFromTheFirst) {
  testing::SimulatedCounter ours("127.0.12.62");
  testing::SimulatedCounter other("127.0.12.63", "OTHER CO", "6284");
  testing::SimulatedCounter second("127.0.12.64");
  std::ofstream(resources_) << "TCPIP::127.0.12.63::inst0::INSTR\n"
                               "TCPIP::127.0.12.62::inst0::INSTR\n"
                               "TCPIP::127.0.12.64::inst0::INSTR\n";
  const std::string file = output("search.xlsx");
  Cli cli({"--search", "--interval", "10", "--count", "3", "--output", file});
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  ASSERT_GE(cli.lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(cli.lines[0], std::regex("1\tVELTRANO LABS,6284,[^\t]*\t"
                                                        "TCPIP::127\\.0\\.12\\.62::inst0::INSTR")))
      << cli.lines[0];
  EXPECT_TRUE(std::regex_search(cli.lines[1], std::regex("^2\t.*\tTCPIP::127\\.0\\.12\\.64::")))
      << cli.lines[1];
  EXPECT_EQ(cli.readingLines(), 3);
  EXPECT_EQ(countOf(ours.messages(), "fetch?"), 3u);
  EXPECT_EQ(countOf(second.messages(), "fetch?"), 0u);
  EXPECT_EQ(countOf(other.messages(), "fetch?"), 0u);
  int last = 0;
  EXPECT_EQ(dataRows(shell("unzip -p " + file + " xl/worksheets/sheet1.xml"), last), 3);
}

// A raw-socket counter found by the search, or named, logs like an INSTR one.
TEST_F(SocketCliTest, SearchesAndLogsASocketCounter) {
  testing::SimulatedCounter counter("127.0.12.80", "VELTRANO LABS", "6284",
                                    testing::Transport::Socket);
  std::ofstream(resources_) << counter.resource() << "\n";
  {
    Cli cli({"--search", "--interval", "10", "--count", "2", "--output", output("found.xlsx")});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    ASSERT_FALSE(cli.lines.empty());
    EXPECT_NE(cli.lines[0].find("\t" + counter.resource()), std::string::npos) << cli.lines[0];
    EXPECT_EQ(cli.readingLines(), 2);
  }
  {
    Cli cli({"--resource", counter.resource(), "--interval", "10", "--count", "2", "--output",
             output("named.xlsx")});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    EXPECT_EQ(cli.readingLines(), 2);
  }
  EXPECT_EQ(countOf(counter.messages(), "fetch?\n"), 4u);
}

TEST_F(CliTest, InterruptStopsThroughStopAndStillWritesTheWorkbook) {
  testing::SimulatedCounter counter("127.0.12.65");
  const std::string file = output("interrupted.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.65::inst0::INSTR", "--interval", "20", "--chart", "strip",
           "--output", file});
  ASSERT_TRUE(cli.waitForLine(std::regex(R"(^ +4  )"))) << cli.errors();
  cli.signal(SIGINT);
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  int n = cli.readingLines();
  EXPECT_GE(n, 4);
  auto m = counter.messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(m.end() - 2, m.end()),
            (std::vector<std::string>{"init:cont off", "*esr?"}));
  int last = 0;
  EXPECT_EQ(dataRows(shell("unzip -p " + file + " xl/worksheets/sheet1.xml"), last), n);
  EXPECT_NE(shell("unzip -p " + file + " xl/workbook.xml").find("name=\"CtryAxis\""),
            std::string::npos);
}

// SIGTERM (a service manager, `timeout`), or SIGINT with no terminal to answer the stop
// question on, ends a run that waits for its trigger at once: no question, the counter's
// arming goes back to immediate, and the (empty) workbook is written.
TEST_F(CliTest, SignalWhileWaitingForTheTriggerEndsTheRunAndWritesTheWorkbook) {
  testing::SimulatedCounter counter("127.0.12.66");
  for (int sig : {SIGTERM, SIGINT}) {
    counter.simulator->transcript().clear();
    const std::string file = output(sig == SIGTERM ? "term.xlsx" : "int.xlsx");
    Cli cli({"--resource", "TCPIP::127.0.12.66::inst0::INSTR", "--interval", "20", "--count", "2",
             "--begin", "trigger", "--output", file});
    ASSERT_TRUE(cli.waitForLine(std::regex("^Waiting for External Trigger\\.\\.\\.$")))
        << cli.errors();
    auto signalled = std::chrono::steady_clock::now();
    cli.signal(sig);
    ASSERT_EQ(cli.wait(), 0) << sig << cli.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(8)) << sig;
    EXPECT_EQ(cli.errors().find("Stop now?"), std::string::npos) << cli.errors();
    auto m = counter.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "freq:arm:sour imm"), m.end()) << sig;
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(m.end() - 2, m.end()),
              (std::vector<std::string>{"init:cont off", "*esr?"}));
    int last = 0;
    EXPECT_EQ(dataRows(shell("unzip -p " + file + " xl/worksheets/sheet1.xml"), last), 0);
    EXPECT_FALSE(std::filesystem::exists(file + ".journal"));
  }
}

// A counter that stops answering: the first SIGTERM gives its reply up a second later, the stop
// does not wait for the time-outs of its own queries either, and the workbook is written.
TEST_F(CliTest, SigtermWithASilentCounterEndsWithinSecondsAndWritesTheWorkbook) {
  testing::SimulatedCounter counter("127.0.12.68");
  const std::string file = output("silent.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.68::inst0::INSTR", "--interval", "20", "--chart", "strip",
           "--output", file});
  ASSERT_TRUE(cli.waitForLine(std::regex(R"(^ +5  )"))) << cli.errors();
  sim::ControlClient(counter.controlPath).command("fault silence");
  usleep(300000);
  auto signalled = std::chrono::steady_clock::now();
  cli.signal(SIGTERM);
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(8));
  EXPECT_NE(cli.errors().find("did not answer within a second of the stop"), std::string::npos)
      << cli.errors();
  int last = 0;
  EXPECT_EQ(dataRows(shell("unzip -p " + file + " xl/worksheets/sheet1.xml"), last),
            cli.readingLines());
  EXPECT_GE(cli.readingLines(), 5);
}

// Replies slower than a read slice still arrive whole: the sliced reads that let a stop give a
// reply up must not lose or split one (VXI-11 and a raw socket).
TEST_F(CliTest, SlowRepliesAreReadWholeAcrossSlices) {
  for (auto transport : {testing::Transport::Vxi11, testing::Transport::Socket}) {
    testing::SimulatedCounter counter(
        transport == testing::Transport::Vxi11 ? "127.0.12.83" : "127.0.12.84", "VELTRANO LABS",
        "6284", transport);
    sim::ControlClient(counter.controlPath).command("fault delay 650");
    const std::string file =
        output(transport == testing::Transport::Vxi11 ? "slow.xlsx" : "slow-socket.xlsx");
    Cli cli(
        {"--resource", counter.resource(), "--interval", "10", "--count", "3", "--output", file});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    EXPECT_EQ(cli.errors(), "");
    EXPECT_EQ(cli.readingLines(), 3);
    // Whole replies: the simulated 10 MHz, not a fragment of one.
    static const std::regex reading(R"(^ +\d+  \S+ \S+  ([0-9.e+]+)$)");
    int plausible = 0;
    for (const auto& l : cli.lines) {
      std::smatch m;
      if (std::regex_match(l, m, reading) && std::abs(std::stod(m[1].str()) - 1e7) < 1) ++plausible;
    }
    EXPECT_EQ(plausible, 3) << ::testing::PrintToString(cli.lines);
  }
}

// A second signal while the first is still waiting for a silent counter quits at once; the
// line says where the readings are, and they are there.
TEST_F(CliTest, SecondSignalQuitsAndSaysWhereTheReadingsAre) {
  testing::SimulatedCounter counter("127.0.12.81");
  const std::string file = output("twice.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.81::inst0::INSTR", "--interval", "20", "--output", file});
  ASSERT_TRUE(cli.waitForLine(std::regex(R"(^ +4  )"))) << cli.errors();
  sim::ControlClient(counter.controlPath).command("fault silence");
  usleep(200000);
  cli.signal(SIGTERM);
  usleep(200000);  // the first stop gives the silent counter a second
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 130);
  EXPECT_EQ(cli.errors(),
            "meterlog-cli: interrupted again, quitting without writing the workbook; the "
            "readings are kept in " +
                file + ".journal\n");
  EXPECT_FALSE(std::filesystem::exists(file));
  std::ifstream in(file + ".journal");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') - 4, cli.readingLines()) << text;
}

// On a terminal the progress is one status line rewritten in place, not a line per reading.
TEST_F(CliTest, TerminalGetsALiveStatusLine) {
  testing::SimulatedCounter counter("127.0.12.82");
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty";
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    execl(METERLOG_CLI_PATH, METERLOG_CLI_PATH, "--resource", "TCPIP::127.0.12.82::inst0::INSTR",
          "--interval", "20", "--count", "5", "--output", output("tty.xlsx").c_str(), nullptr);
    _exit(127);
  }
  close(slave);
  std::string seen;
  char buffer[4096];
  for (int i = 0; i < 300; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_TRUE(
      std::regex_search(seen, std::regex(R"(\rreading 5 of 5  last [0-9.e+]+  min [0-9.e+]+  )"
                                         R"(max [0-9.e+]+  mean [0-9.e+]+  left 00:00:00)")))
      << seen;
  EXPECT_FALSE(std::regex_search(seen, std::regex(R"((^|\n) +\d+  \d{4}/\d\d/\d\d )"))) << seen;
  EXPECT_NE(seen.find("5 readings written to "), std::string::npos) << seen;
}

// A connection that drops mid-run is reported once, not again by each command of the stop; the
// readings taken are written.
TEST_F(CliTest, LostConnectionIsOneErrorLine) {
  testing::SimulatedCounter counter("127.0.12.70");
  const std::string file = output("lost.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.70::inst0::INSTR", "--interval", "20", "--output", file});
  ASSERT_TRUE(cli.waitForLine(std::regex(R"(^ +3  )"))) << cli.errors();
  sim::ControlClient(counter.controlPath).command("fault drop 0");
  EXPECT_EQ(cli.wait(), 1);
  std::string err = cli.errors();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("meterlog-cli: Error status description: ", 0), 0u) << err;
  int last = 0;
  EXPECT_EQ(dataRows(shell("unzip -p " + file + " xl/worksheets/sheet1.xml"), last),
            cli.readingLines());
}

// The journal beside the output holds every reading as it arrives: a killed run loses nothing
// that was printed, and the readings rebuild a workbook or CSV.
TEST_F(CliTest, KilledRunKeepsItsReadingsInTheJournal) {
  testing::SimulatedCounter counter("127.0.12.71");
  const std::string file = output("killed.xlsx");
  const std::string journal = file + ".journal";
  Cli cli({"--resource", "TCPIP::127.0.12.71::inst0::INSTR", "--interval", "20", "--chart", "both",
           "--output", file});
  ASSERT_TRUE(cli.waitForLine(std::regex(R"(^ +19  )"))) << cli.errors();
  cli.killNow();
  EXPECT_FALSE(std::filesystem::exists(file));
  std::ifstream in(journal);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("# meterlog-cli journal 1\n", 0), 0u) << text;
  static const std::regex line(
      R"((?:^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\t[0-9.e+]+\t\d+\.\d+)");
  auto n =
      std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
  EXPECT_GE(n, 19) << text;  // every reading printed, and at most the one being printed more
  EXPECT_LE(n, 21) << text;

  // The leftover journal blocks a new run with that output until it is dealt with.
  {
    Cli again({"--resource", "TCPIP::127.0.12.71::inst0::INSTR", "--count", "1", "--output", file});
    EXPECT_EQ(again.wait(), 1);
    EXPECT_NE(again.errors().find("--recover"), std::string::npos) << again.errors();
  }
  Cli csv({"--recover", journal, "--output", output("killed.csv")});
  ASSERT_EQ(csv.wait(), 0) << csv.errors();
  std::ifstream back(output("killed.csv"));
  std::string csvText((std::istreambuf_iterator<char>(back)), {});
  EXPECT_EQ(csvText.rfind("Time,Reading\n", 0), 0u);
  EXPECT_EQ(std::count(csvText.begin(), csvText.end(), '\n'), n + 1) << csvText;
  Cli book({"--recover", journal, "--output", output("rebuilt.xlsx"), "--sheet", "Kept"});
  ASSERT_EQ(book.wait(), 0) << book.errors();
  int last = 0;
  EXPECT_EQ(
      dataRows(shell("unzip -p " + output("rebuilt.xlsx") + " xl/worksheets/sheet1.xml"), last), n);
  EXPECT_NE(
      shell("unzip -p " + output("rebuilt.xlsx") + " xl/workbook.xml").find("<sheet name=\"Kept\""),
      std::string::npos);
}

// The output's folder is removed during the run: the journal moves to the state folder at
// once, and the end says where the readings are.
TEST_F(CliTest, VanishedOutputFolderKeepsTheReadingsAndSaysWhere) {
  testing::SimulatedCounter counter("127.0.12.72");
  const auto folder = base_ / "gone";
  std::filesystem::create_directories(folder);
  const auto state = base_ / "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  Cli cli({"--resource", "TCPIP::127.0.12.72::inst0::INSTR", "--interval", "20", "--output",
           (folder / "run.xlsx").string()});
  unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(cli.waitForLine(std::regex(R"(^ +5  )"))) << cli.errors();
  std::filesystem::remove_all(folder);
  const std::string moved = (state / "meterlog-cli" / "run.xlsx.journal").string();
  for (int i = 0; i < 50 && !std::filesystem::exists(moved); ++i) usleep(100000);
  ASSERT_TRUE(std::filesystem::exists(moved)) << cli.errors();
  cli.signal(SIGINT);
  EXPECT_EQ(cli.wait(), 1);
  const std::string err = cli.errors();
  EXPECT_NE(err.find("the readings are now kept in " + moved), std::string::npos) << err;
  const std::string tail =
      "the " + std::to_string(cli.readingLines()) + " readings are kept in " + moved + "\n";
  EXPECT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), tail.size())), tail) << err;
  std::ifstream in(moved);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  int lines = 0;
  for (std::size_t at = 0; (at = text.find("\n20", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, cli.readingLines()) << text;
}

// A full disk at the end (every file cut at 6000 bytes): the workbook cannot be written, the
// journal keeps all readings and the line says where.
TEST_F(CliTest, FullDiskKeepsTheReadingsInTheJournal) {
  testing::SimulatedCounter counter("127.0.12.73");
  const std::string file = output("full.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.73::inst0::INSTR", "--interval", "10", "--count", "40",
           "--chart", "both", "--output", file},
          6000);
  EXPECT_EQ(cli.wait(), 1);
  const std::string err = cli.errors();
  EXPECT_NE(err.find("meterlog-cli: cannot write " + file), std::string::npos) << err;
  EXPECT_NE(err.find("; the 40 readings are kept in " + file + ".journal\n"), std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(file));
  std::vector<std::string> leftovers;
  for (const auto& e : std::filesystem::directory_iterator(base_))
    if (e.path().filename().string().find(".part-") != std::string::npos)
      leftovers.push_back(e.path().string());
  EXPECT_TRUE(leftovers.empty()) << leftovers.front();
  Cli csv({"--recover", file + ".journal", "--output", output("full.csv")});
  ASSERT_EQ(csv.wait(), 0) << csv.errors();
  EXPECT_EQ(csv.lines.back(),
            "40 readings recovered from " + file + ".journal into " + output("full.csv"));
}

// The disk fills during the run (every file cut at 1000 bytes, the journal's copy too): the
// end does not claim more than the journal holds.
TEST_F(CliTest, JournalThatFillsUpSaysHowManyReadingsItKept) {
  testing::SimulatedCounter counter("127.0.12.73");
  const std::string file = output("filled.xlsx");
  setenv("XDG_STATE_HOME", (base_ / "state").c_str(), 1);
  Cli cli({"--resource", "TCPIP::127.0.12.73::inst0::INSTR", "--interval", "10", "--count", "40",
           "--output", file},
          1000);
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(cli.wait(), 1);
  EXPECT_EQ(cli.readingLines(), 40);
  const std::string err = cli.errors();
  EXPECT_NE(err.find("cannot write " + file + ".journal: File too large; no copy could be made"),
            std::string::npos)
      << err;
  Cli csv({"--recover", file + ".journal", "--output", output("filled.csv")});
  ASSERT_EQ(csv.wait(), 0) << csv.errors();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(csv.lines.back(), m, std::regex(R"((\d+) readings recovered .*)")));
  const int kept = std::stoi(m[1].str());
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 40);
  EXPECT_NE(err.find("; only " + std::to_string(kept) + " of the 40 readings are kept, in " + file +
                     ".journal\n"),
            std::string::npos)
      << err;
}

TEST_F(CliTest, ExistingOutputsAndSymlinksAreRefusedUnlessForced) {
  testing::SimulatedCounter counter("127.0.12.74");
  const std::string resource = "TCPIP::127.0.12.74::inst0::INSTR";
  const std::string target = output("target.txt");
  auto contents = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  struct Case {
    const char* name;
    bool symlink;
    bool force;
    bool csv;
  } cases[] = {
      {"file.xlsx", false, false, false},   {"link.xlsx", true, false, false},
      {"file.csv", false, false, true},     {"link.csv", true, false, true},
      {"forced.xlsx", false, true, false},  {"forcedlink.xlsx", true, true, false},
      {"forcedlink.csv", true, true, true},
  };
  for (const Case& c : cases) {
    std::ofstream(target) << "precious\n";
    const std::string path = output(c.name);
    if (c.symlink)
      std::filesystem::create_symlink(target, path);
    else
      std::ofstream(path) << "old\n";
    std::vector<std::string> args = {"--resource", resource, "--interval", "10",
                                     "--count",    "2",      "--output",   path};
    if (c.force) args.push_back("--force");
    counter.simulator->transcript().clear();
    Cli cli(args);
    int status = cli.wait();
    EXPECT_EQ(contents(target), "precious\n") << c.name;
    if (!c.force) {
      EXPECT_EQ(status, 1) << c.name;
      EXPECT_NE(cli.errors().find("(--force replaces it)"), std::string::npos) << cli.errors();
      EXPECT_TRUE(counter.messages().empty()) << c.name;  // refused before the counter
      EXPECT_EQ(std::filesystem::is_symlink(path), c.symlink) << c.name;
    } else {
      EXPECT_EQ(status, 0) << c.name << cli.errors();
      EXPECT_FALSE(std::filesystem::is_symlink(path)) << c.name;
      std::string written = contents(path);
      if (c.csv)
        EXPECT_EQ(written.rfind("Time,Reading\n", 0), 0u) << c.name;
      else
        EXPECT_EQ(written.rfind("PK", 0), 0u) << c.name;
    }
    std::filesystem::remove(path);
  }
}

// --csv writes the readings beside the workbook; --output x.csv writes CSV only.
TEST_F(CliTest, CsvHoldsTheReadingsWithTheirTimes) {
  testing::SimulatedCounter counter("127.0.12.75");
  const std::string resource = "TCPIP::127.0.12.75::inst0::INSTR";
  for (bool only : {false, true}) {
    const std::string csv = output(only ? "only.csv" : "also.csv");
    std::vector<std::string> args = {"--resource", resource, "--interval", "10", "--count", "5"};
    if (only) {
      args.insert(args.end(), {"--output", csv});
    } else {
      args.insert(args.end(), {"--output", output("also.xlsx"), "--csv", csv});
    }
    Cli cli(args);
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    std::ifstream in(csv);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u) << only;
    EXPECT_EQ(lines[0], "Time,Reading");
    static const std::regex row(R"(\d{4}-\d\d-\d\d (\d\d:\d\d:\d\d\.\d{3}),([0-9.e+]+))");
    int n = 0;
    for (const std::string& printed : cli.lines) {
      std::smatch p;
      if (!std::regex_match(printed, p, std::regex(R"( +\d+  \d{4}/\d\d/\d\d (\S+)  (\S+))")))
        continue;
      std::smatch c;
      ASSERT_TRUE(std::regex_match(lines.at(static_cast<std::size_t>(n) + 1), c, row)) << lines[1];
      // The printed time is rounded to the second.
      auto seconds = [](const std::string& t) {
        return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
               std::stod(t.substr(6));
      };
      EXPECT_NEAR(seconds(c[1].str()), seconds(p[1].str()), 0.5);
      EXPECT_DOUBLE_EQ(std::stod(c[2].str()), std::stod(p[2].str()));
      ++n;
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::filesystem::exists(output("also.xlsx")), true);
  }
}

TEST_F(CliTest, DeviceChoosesFromTheNumberedSearchList) {
  testing::SimulatedCounter first("127.0.12.76");
  testing::SimulatedCounter second("127.0.12.77");
  std::ofstream(resources_) << "TCPIP::127.0.12.76::inst0::INSTR\n"
                               "TCPIP::127.0.12.77::inst0::INSTR\n";
  {
    Cli list({"--search"});
    ASSERT_EQ(list.wait(), 0) << list.errors();
    ASSERT_EQ(list.lines.size(), 2u);
    EXPECT_EQ(list.lines[0].rfind("1\t", 0), 0u);
    EXPECT_NE(list.lines[1].find("\tTCPIP::127.0.12.77::inst0::INSTR"), std::string::npos);
  }
  {
    Cli cli(
        {"--device", "2", "--interval", "10", "--count", "2", "--output", output("second.xlsx")});
    ASSERT_EQ(cli.wait(), 0) << cli.errors();
    EXPECT_EQ(first.count("fetch?"), 0);
    EXPECT_EQ(second.count("fetch?"), 2);
  }
  Cli none({"--device", "3", "--count", "1", "--output", output("third.xlsx")});
  EXPECT_EQ(none.wait(), 1);
  EXPECT_NE(none.errors().find("--device 3: only 2 counters found"), std::string::npos)
      << none.errors();
  EXPECT_FALSE(std::filesystem::exists(output("third.xlsx.journal")));
}

// --min/--max are the histogram's fixed limits, the same settings the add-in's chart form
// writes; --sheet names the data sheet in the workbook and its names.
TEST_F(CliTest, LimitsReachTheSettingsAndTheSheetIsNamed) {
  testing::SimulatedCounter counter("127.0.12.78");
  const std::string file = output("limits.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.12.78::inst0::INSTR", "--interval", "10", "--count", "3",
           "--chart", "histogram", "--min", "9e6", "--max", "1.1e7", "--sheet", "Oven_A",
           "--output", file});
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  std::string ini = docs_.read();
  for (const char* line :
       {"SetAutoMin=False\n", "MiniLimit=9e6\n", "SetAutoMax=False\n", "MaxLimit=1.1e7\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  std::string workbook = shell("unzip -p " + file + " xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"Oven_A\""), std::string::npos) << workbook;
  EXPECT_NE(workbook.find(">Oven_A!$G$8<"), std::string::npos) << workbook;
  std::string sheet = shell("unzip -p " + file + " xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("Oven_A!CtrMaxlimit"), std::string::npos) << sheet;

  Cli automatic({"--resource", "TCPIP::127.0.12.78::inst0::INSTR", "--interval", "10", "--count",
                 "1", "--chart", "both", "--output", output("auto.xlsx")});
  ASSERT_EQ(automatic.wait(), 0) << automatic.errors();
  ini = docs_.read();
  EXPECT_NE(ini.find("SetAutoMin=True\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SetAutoMax=True\n"), std::string::npos) << ini;
}

// A settings folder that cannot be made is named with the reason, before the counter is asked
// anything (it used to end every run with "Type mismatch").
TEST_F(CliTest, UnusableSettingsFolderIsNamedWithTheCause) {
  testing::SimulatedCounter counter("127.0.12.79");
  const auto blocker = base_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  const char* saved = std::getenv("MODEL6284_SHARED_DOCUMENTS");
  std::string restore = saved ? saved : "";
  setenv("MODEL6284_SHARED_DOCUMENTS", blocker.c_str(), 1);
  Cli cli({"--resource", "TCPIP::127.0.12.79::inst0::INSTR", "--count", "1", "--output",
           output("x.xlsx")});
  setenv("MODEL6284_SHARED_DOCUMENTS", restore.c_str(), 1);
  EXPECT_EQ(cli.wait(), 1);
  EXPECT_EQ(cli.errors(), "meterlog-cli: cannot use the settings folder " + blocker.string() +
                              "/Tevra/Counter/6284: Not a directory\n");
  EXPECT_TRUE(counter.messages().empty());
}

TEST_F(CliTest, ExitStatusIsTwoForBadUsageAndOneForRuntimeErrors) {
  const std::string file = output("never.xlsx");
  const std::vector<std::vector<std::string>> usage = {
      {"--output"},
      {"--count", "5"},
      {"--count", "0", "--output", file},
      {"--count", "5", "--duration", "00:01:00", "--output", file},
      {"--resource", "x", "--search", "--output", file},
      {"--chart", "pie", "--output", file},
      {"--begin", "2030/13/01 00:00:00", "--output", file},
      {"--duration", "547:00:00", "--output", file},
      {"--bins", "2", "--output", file},
      {"--colour", "--output", file},
      {"--output", output("x.txt")},
      {"--csv", "x.txt", "--output", file},
      {"--chart", "strip", "--output", output("x.csv")},
      {"--min", "5", "--output", file},
      {"--chart", "histogram", "--min", "5", "--max", "4", "--output", file},
      {"--chart", "histogram", "--max", "abc", "--output", file},
      {"--sheet", "A1", "--output", file},
      {"--sheet", "R2C3", "--output", file},
      {"--sheet", "two words", "--output", file},
      {"--resource", "x", "--device", "2", "--output", file},
      {"--device", "0", "--output", file},
      {"--recover", "j", "--count", "3", "--output", file},
      {"--recover", "j"},
      {},
  };
  for (const auto& args : usage) {
    Cli cli(args);
    EXPECT_EQ(cli.wait(), 2) << (args.empty() ? "(none)" : args[0]);
    std::string err = cli.errors();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  {  // nothing listens at that address
    Cli cli({"--resource", "TCPIP::127.0.12.69::inst0::INSTR", "--output", file});
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(cli.errors(), "meterlog-cli: cannot open TCPIP::127.0.12.69::inst0::INSTR\n");
  }
  {
    Cli cli({"--search", "--output", file});
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(cli.errors(), "meterlog-cli: no model 6284 counter found\n");
  }
  {
    testing::SimulatedCounter counter("127.0.12.67");
    Cli cli({"--resource", "TCPIP::127.0.12.67::inst0::INSTR", "--count", "1", "--output",
             output("no/such/folder/x.xlsx")});
    EXPECT_EQ(cli.wait(), 1);
    std::string err = cli.errors();
    EXPECT_EQ(err.rfind("meterlog-cli: cannot write ", 0), 0u) << err;
    EXPECT_TRUE(counter.messages().empty());  // refused before the counter was touched
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  Cli help({"--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_EQ(help.lines.at(0).rfind("Usage: meterlog-cli [--resource R | --search [--device N]]", 0),
            0u);
}

}  // namespace
}  // namespace meterlog
