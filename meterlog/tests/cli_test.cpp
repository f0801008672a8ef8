// meterlog-cli run as a child process against simulated counters over VXI-11 on loopback; the
// workbook it writes is read back with unzip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "sim_support.h"
#include "test_support.h"

namespace meterlog {
namespace {

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  pclose(p);
  return out;
}

// The program with standard input from /dev/null (not a terminal), standard output on a pipe
// read line by line, standard error into a file.
class Cli {
 public:
  explicit Cli(const std::vector<std::string>& args) {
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
    waitpid(pid_, &st, 0);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }
  void signal(int sig) { kill(pid_, sig); }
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
  testing::SimulatedCounter counter("127.0.0.161");
  const std::string file = output("fifty.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.0.161::inst0::INSTR", "--interval", "20", "--count", "50",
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
  testing::SimulatedCounter ours("127.0.0.162");
  testing::SimulatedCounter other("127.0.0.163", "OTHER CO", "6284");
  testing::SimulatedCounter second("127.0.0.164");
  std::ofstream(resources_) << "TCPIP::127.0.0.163::inst0::INSTR\n"
                               "TCPIP::127.0.0.162::inst0::INSTR\n"
                               "TCPIP::127.0.0.164::inst0::INSTR\n";
  const std::string file = output("search.xlsx");
  Cli cli({"--search", "--interval", "10", "--count", "3", "--output", file});
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  ASSERT_GE(cli.lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(cli.lines[0], std::regex("VELTRANO LABS,6284,[^\t]*\t"
                                                        "TCPIP::127\\.0\\.0\\.162::inst0::INSTR")))
      << cli.lines[0];
  EXPECT_TRUE(std::regex_search(cli.lines[1], std::regex("\tTCPIP::127\\.0\\.0\\.164::")))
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
  testing::SimulatedCounter counter("127.0.2.80", "VELTRANO LABS", "6284",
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
  testing::SimulatedCounter counter("127.0.0.165");
  const std::string file = output("interrupted.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.0.165::inst0::INSTR", "--interval", "20", "--chart", "strip",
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

// Standard input is not a terminal: the stop question is answered Yes, and No when the counter
// is still locked, so the run keeps waiting for its trigger and logs once it comes.
TEST_F(CliTest, InterruptWhileWaitingForTheTriggerAnswersTheQuestionWithoutATerminal) {
  testing::SimulatedCounter counter("127.0.0.166");
  const std::string file = output("trigger.xlsx");
  Cli cli({"--resource", "TCPIP::127.0.0.166::inst0::INSTR", "--interval", "20", "--count", "2",
           "--begin", "trigger", "--output", file});
  ASSERT_TRUE(cli.waitForLine(std::regex("^Waiting for External Trigger\\.\\.\\.$")))
      << cli.errors();
  cli.signal(SIGINT);
  // The *OPC? of the stop times out after 3 s, as the counter is still locked.
  for (int i = 0; i < 100 && cli.errors().find("waiting goes on") == std::string::npos; ++i)
    usleep(100000);
  std::string err = cli.errors();
  EXPECT_NE(err.find("Waiting for an External Trigger:\nThe instrument is locked"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Stop now? [y/N] y (standard input is not a terminal)"), std::string::npos);
  EXPECT_NE(err.find("Stop now? [y/N] n (standard input is not a terminal)"), std::string::npos);
  sim::ControlClient(counter.controlPath).command("trigger");
  ASSERT_EQ(cli.wait(), 0) << cli.errors();
  EXPECT_EQ(cli.readingLines(), 2);
  int last = 0;
  EXPECT_EQ(dataRows(shell("unzip -p " + file + " xl/worksheets/sheet1.xml"), last), 2);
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
  };
  for (const auto& args : usage) {
    Cli cli(args);
    EXPECT_EQ(cli.wait(), 2) << args[0];
    std::string err = cli.errors();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  {  // nothing listens at that address
    Cli cli({"--resource", "TCPIP::127.0.0.169::inst0::INSTR", "--output", file});
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(cli.errors(), "meterlog-cli: cannot open TCPIP::127.0.0.169::inst0::INSTR\n");
  }
  {
    Cli cli({"--search", "--output", file});
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(cli.errors(), "meterlog-cli: no model 6284 counter found\n");
  }
  {
    testing::SimulatedCounter counter("127.0.0.167");
    Cli cli({"--resource", "TCPIP::127.0.0.167::inst0::INSTR", "--count", "1", "--output",
             output("no/such/folder/x.xlsx")});
    EXPECT_EQ(cli.wait(), 1);
    std::string err = cli.errors();
    EXPECT_EQ(err.rfind("meterlog-cli: cannot write ", 0), 0u) << err;
    EXPECT_TRUE(counter.messages().empty());  // refused before the counter was touched
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  Cli help({"--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_EQ(help.lines.at(0).rfind("Usage: meterlog-cli [--resource R | --search]", 0), 0u);
}

}  // namespace
}  // namespace meterlog
