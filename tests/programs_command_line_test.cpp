// Every program run as a process without a display: --help and --version on standard output with
// exit status 0, an unknown option named on one line of standard error with exit status 2,
// --option=VALUE reaching the program's own checks, and -- ending the options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// execve is handed the process's own environment, so the child runs with the variables it removed
// and added just before the call.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Test parameter: `name` is what each program is expected to print and what the test names are
// built from, and `path` is the executable that is run.
struct Program {
  const char* name;
  const char* path;  // empty when this build does not make it
};

// Lets googletest print a parameter as the program's name.
void PrintTo(const Program& program, std::ostream* os) {
  *os << program.name;
}

// Each path comes from a macro the build defines; an empty string makes the tests for that program
// skip.
const Program kPrograms[] = {
    {"model6284-ap", PROGRAM_MODEL6284_AP},   {"counter-sim", PROGRAM_COUNTER_SIM},
    {"visa-query", PROGRAM_VISA_QUERY},       {"model6284-records", PROGRAM_MODEL6284_RECORDS},
    {"meterlog-cli", PROGRAM_METERLOG_CLI},   {"model6284-load", PROGRAM_MODEL6284_LOAD},
    {"scanlist-demo", PROGRAM_SCANLIST_DEMO},
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, because
// nothing is extracted.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Result {
  // Left at -1 when the wait fails, when the timeout kills the program, or when a signal ends it.
  int status = -1;  // -1: did not exit by itself
  std::string out, err;
};

// Temporary directory named after the process id, so every Scratch made in one run shares a
// directory, and destroying any of them removes it.
class Scratch {
 public:
  Scratch() {
    path_ = fs::temp_directory_path() / ("cli-test-" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  // The error_code overload keeps remove_all from throwing out of the destructor.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `path` with `args` in `dir` with no display in its environment and `extraEnv` added.
// With `stopAfterFirstLine` the program is sent SIGTERM once it has printed a line; a program
// still running after 30 s is killed.
Result run(const std::string& path, const std::vector<std::string>& args, const fs::path& dir,
           const std::vector<std::string>& extraEnv = {}, bool stopAfterFirstLine = false) {
  // Each run truncates these two files, so a Result holds only that run's output.
  const fs::path outFile = dir / "stdout", errFile = dir / "stderr";
  pid_t child = ::fork();
  if (child == 0) {
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Setup failures exit with 127, the same status as a failed execve, so the parent reports them
    // as status 127.
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    // putenv keeps the pointer rather than a copy, which works because the strings in extraEnv
    // outlive the execve in the child's copy of memory.
    for (const std::string& e : extraEnv) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  Result result;
  int status = 0;
  bool signalled = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    // WNOHANG polls without blocking, so the loop can also check the deadline and the output every
    // 10 ms.
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    // When the wait itself fails, the Result keeps status -1 and empty output.
    if (done < 0) return result;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return result;
    }
    // Rereads the whole stdout file on each pass until a newline appears, then sends SIGTERM only
    // once; the program must still exit on its own for the status to be set.
    if (stopAfterFirstLine && !signalled && readFile(outFile).find('\n') != std::string::npos) {
      ::kill(child, SIGTERM);
      signalled = true;
    }
    std::this_thread::sleep_for(10ms);
  }
  // A program ended by the signal instead of by exiting keeps status -1, so a program that does
  // not handle SIGTERM fails a status-0 check.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = readFile(outFile);
  result.err = readFile(errFile);
  return result;
}

class Conventions : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    // Skips before the test body runs, so `run` is never reached with an empty path.
    if (*GetParam().path == '\0') GTEST_SKIP() << GetParam().name << " is not built here";
  }
  // Hides the free function `run` and fills in this program's path and the fixture's directory.
  Result run(const std::vector<std::string>& args) {
    return ::run(GetParam().path, args, scratch_.path());
  }
  std::string usageError(const std::string& message) const {
    const std::string name = GetParam().name;
    // For name "visa-query" and message "unknown option '-q'", this gives "visa-query: unknown
    // option '-q' (see visa-query --help)\n".
    return name + ": " + message + " (see " + name + " --help)\n";
  }
  Scratch scratch_;
};

TEST_P(Conventions, VersionAndHelpGoToStandardOutputWithoutADisplay) {
  Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Adjacent string literals join, so the expected text is the name, a space, the project version
  // and a newline.
  EXPECT_EQ(version.out, std::string(GetParam().name) + " " MODEL6284_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");

  for (const char* help : {"--help", "-h"}) {
    Result r = run({help});
    EXPECT_EQ(r.status, 0) << help << ": " << r.err;
    // rfind starting at position 0 is a starts-with test: the help text has to begin with "Usage:
    // NAME ".
    EXPECT_EQ(r.out.rfind(std::string("Usage: ") + GetParam().name + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

TEST_P(Conventions, BadOptionsAreNamedWithExitStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-q"}, "unknown option '-q'"},
      {{"--version=1"}, "option '--version' takes no value"},
      {{"--help=yes"}, "option '--help' takes no value"},
  };
  for (const Case& c : cases) {
    Result r = run(c.args);
    // Only the first argument is named on failure, since each case here has exactly one.
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, usageError(c.message));
    EXPECT_EQ(r.out, "");
  }
}

// Parameter names may not contain '-', so "model6284-ap" becomes the test name "model6284_ap".
INSTANTIATE_TEST_SUITE_P(Programs, Conventions, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// Each program's own options given as --option=VALUE, and "--" before an operand that looks like
// an option. Exit status 2 cases name what was wrong; the others show the value arrived.
struct OwnCase {
  const char* program;
  std::vector<std::string> args;
  int status;
  std::string err = {};  // the start of standard error
  std::string out = {};  // standard output, exactly
  // Entries are NAME=VALUE strings that are given to putenv in the child.
  std::vector<std::string> env = {};
};

TEST(OwnOptions, ValuesAfterAnEqualsSignAndTheEndOfOptions) {
  Scratch scratch;
  const fs::path db = scratch.path() / "DB";
  fs::create_directories(db);
  const std::string resources = (scratch.path() / "resources").string();
  // Creates an empty resources file, so the variable below points the program at a list with no
  // resources.
  std::ofstream(resources) << "";
  const std::string noResources = "MODEL6284_VISA_RESOURCES=" + resources;
  const OwnCase cases[] = {
      {"counter-sim", {"--socket-port=x"}, 2, "counter-sim: bad port for --socket-port: 'x'"},
      {"counter-sim", {"--dc-offset=-200"}, 2, "counter-sim: bad value for --dc-offset: '-200'"},
      {"counter-sim", {"--address"}, 2, "counter-sim: option '--address' needs a value"},
      {"counter-sim", {"--", "--no-vxi11"}, 2, "counter-sim: unexpected argument '--no-vxi11'"},
      {"visa-query", {"--timeout=x", "R"}, 2, "visa-query: --timeout needs milliseconds"},
      {"visa-query", {"--max-bytes=0", "R"}, 2, "visa-query: --max-bytes needs a positive"},
      {"visa-query", {"--timeout=100", "--", "-odd"}, 1, "visa-query: cannot open -odd: "},
      {"visa-query", {"--json", "R"}, 2, "visa-query: --json applies to --list only"},
      {"visa-query", {"--list", "a", "b"}, 2, "visa-query: unexpected argument 'b'"},
      {"visa-query", {"--list", "--timeout=5"}, 2, "visa-query: --timeout does not apply"},
      {"visa-query", {}, 2, "visa-query: missing RESOURCE"},
      {"model6284-records", {"--folder=" + db.string(), "list", "--json"}, 0, "", "[]\n"},
      {"model6284-records", {"--folder=" + db.string(), "--", "list"}, 0, "", ""},
      {"model6284-records",
       {"--folder=" + (scratch.path() / "none").string(), "list"},
       1,
       "model6284-records: Database working folder not found."},
      {"model6284-records", {"--json", "page", "1", "0"}, 2, "model6284-records: --json applies"},
      {"model6284-records", {"frob"}, 2, "model6284-records: unknown command 'frob'"},
      {"model6284-records", {"--", "--json"}, 2, "model6284-records: unknown command '--json'"},
      {"model6284-records", {}, 2, "model6284-records: missing COMMAND"},
      {"meterlog-cli",
       {"--chart=pie", "--output=x.xlsx"},
       2,
       "meterlog-cli: --chart needs none, strip, histogram or both, not 'pie'"},
      {"meterlog-cli", {"--output", "x", "--", "y"}, 2, "meterlog-cli: unexpected argument 'y'"},
      {"model6284-ap", {"--quit-after=x"}, 2, "model6284-ap: --quit-after needs seconds"},
      {"model6284-ap", {"--", "--auto-run"}, 2, "model6284-ap: unexpected argument '--auto-run'"},
      // Qt's own options are left to Qt.
      {"model6284-ap",
       {"-platform", "offscreen", "-reverse", "--version"},
       0,
       "",
       "model6284-ap " MODEL6284_PROJECT_VERSION "\n"},
      {"scanlist-demo", {"--connect=0"}, 2, "scanlist-demo: --connect needs a row number"},
      {"scanlist-demo", {"--", "x"}, 2, "scanlist-demo: unexpected argument 'x'"},
      {"scanlist-demo",
       {"-platform", "offscreen", "--quit-after=0.2"},
       0,
       "",
       "mark_Address=\n",
       {noResources}},
  };
  for (const OwnCase& c : cases) {
    std::string path;
    for (const Program& p : kPrograms)
      if (c.program == std::string(p.name)) path = p.path;
    if (path.empty()) continue;  // not built here
    std::string joined = c.program;
    for (const std::string& a : c.args) joined += " " + a;
    Result r = run(path, c.args, scratch.path(), c.env);
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    // Compares only a prefix; when stderr is shorter than the expected start, substr returns all
    // of it and the comparison fails.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << joined;
    if (c.status == 2) {
      // One line means the first newline is the last character; an empty stderr also matches,
      // because find returns npos and size() - 1 wraps to the same value.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << joined << ": one line";
    }
    // Status-1 cases leave stdout unchecked.
    if (c.status != 1) {
      EXPECT_EQ(r.out, c.out) << joined;
    }
  }
}

TEST(OwnOptions, CounterSimRunsWithValuesAfterEqualsSignsAndNegativeValues) {
  if (*PROGRAM_COUNTER_SIM == '\0') GTEST_SKIP() << "counter-sim is not built here";
  Scratch scratch;
  const std::string control = (scratch.path() / "control").string();
  // Mixes --option=VALUE with separate values such as "-0.5", which must be taken as the value of
  // --dc-offset and not as an option; the run stops once the program has printed its first line.
  Result r = run(PROGRAM_COUNTER_SIM,
                 {"--address=127.0.8.1", "--no-vxi11", "--hislip-port=0", "--socket-port", "5025",
                  "--control=" + control, "--dc-offset", "-0.5", "--phase=-90"},
                 scratch.path(), {}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The first line of output has to show both the address and the control path that were given.
  EXPECT_NE(r.out.find("127.0.8.1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(control), std::string::npos) << r.out;
}

}  // namespace
