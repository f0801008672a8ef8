// visa-query as a program, against small servers on 127.0.3.x: a reply ends at its line feed on
// a SOCKET resource, and an endless reply ends at --max-bytes or at the time-out for the whole
// reply, with an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loopback_peer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using visa_test::Peer;

struct Outcome {
  int exitCode = -1;  // -1: killed by the watchdog
  std::string out;
  std::string err;
  Clock::duration elapsed{};
};

// Runs visa-query with `args`; kills it if it is still running after `limit`.
Outcome runVisaQuery(const std::vector<std::string>& args, Clock::duration limit = 15s) {
  int out[2];
  int err[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> all{VISA_QUERY_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome run;
  auto start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, VISA_QUERY_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  EXPECT_EQ(spawned, 0);
  bool killed = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (!killed && Clock::now() - start > limit) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        // Only the start matters; an endless reply printed by mistake must not fill memory.
        if (sinks[i]->size() < 65536) sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.elapsed = Clock::now() - start;
  run.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string socketResource(const char* host, std::uint16_t port) {
  return std::string("TCPIP::") + host + "::" + std::to_string(port) + "::SOCKET";
}

// After the first line, sends `chunk` bytes (no line feed) every `pause` until the client leaves.
Peer::Serve endless(std::size_t chunk, std::chrono::milliseconds pause) {
  return [chunk, pause](int fd, const std::atomic<bool>& stopping) {
    std::string line;
    if (!visa_test::receiveLine(fd, line)) return;
    const std::string data(chunk, 'A');
    while (!stopping && visa_test::sendText(fd, data)) std::this_thread::sleep_for(pause);
  };
}

TEST(VisaQuery, PrintsASocketReplyThatEndsAtItsLineFeed) {
  Peer peer("127.0.3.10", 0, [](int fd, const std::atomic<bool>& stopping) {
    std::string line;
    while (visa_test::receiveLine(fd, line)) visa_test::sendText(fd, "reply to " + line + "\n");
    while (!stopping) std::this_thread::sleep_for(10ms);
  });
  ASSERT_TRUE(peer.listening());
  Outcome run = runVisaQuery({socketResource("127.0.3.10", peer.port()), "A?", "B?"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "reply to A?\nreply to B?\n");
  // Well within the 2 s time-out: the reads ended at the line feeds.
  EXPECT_LT(run.elapsed, 1500ms);
}

TEST(VisaQuery, EndlessReplyStopsAtTheSizeLimit) {
  Peer peer("127.0.3.11", 0, endless(65536, 1ms));
  ASSERT_TRUE(peer.listening());
  Outcome run = runVisaQuery({"--timeout", "8000", "--max-bytes", "100000",
                              socketResource("127.0.3.11", peer.port()), "DATA?"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("longer than 100000 bytes"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(VisaQuery, EndlessReplyStopsAtTheTimeOutForTheWholeReply) {
  // Each 64 KiB read fills well within the time-out, but the reply never ends.
  Peer peer("127.0.3.12", 0, endless(65536, 50ms));
  ASSERT_TRUE(peer.listening());
  // The default size limit is far beyond what arrives in the time-out.
  Outcome run =
      runVisaQuery({"--timeout", "500", socketResource("127.0.3.12", peer.port()), "DATA?"}, 10s);
  EXPECT_EQ(run.exitCode, 1) << "-1: still running after 10 s";
  EXPECT_NE(run.err.find("Timeout"), std::string::npos) << run.err;
  EXPECT_LT(run.elapsed, 5s);
}

TEST(VisaQuery, RefusesABadSizeLimit) {
  for (const char* bad : {"0", "-5", "12x", ""}) {
    Outcome run = runVisaQuery({"--max-bytes", bad, "TCPIP::127.0.3.13::5025::SOCKET"});
    EXPECT_EQ(run.exitCode, 2) << bad;
  }
}

// Each of these stops at the command line, before any search: nothing is ever broadcast here.
TEST(VisaQuery, RefusesBadDiscoveryOptions) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--discover", "--budget", "5"},
        std::vector<std::string>{"--discover", "--budget", "60001"},
        std::vector<std::string>{"--discover", "--budget=1s"},
        std::vector<std::string>{"--list", "--budget", "100"},
        std::vector<std::string>{"--list", "--discover"},
        std::vector<std::string>{"--discover", "--timeout", "100"}}) {
    Outcome run = runVisaQuery(args);
    EXPECT_EQ(run.exitCode, 2) << args[1];
  }
  Outcome help = runVisaQuery({"--help"});
  EXPECT_EQ(help.out.rfind("Usage:", 0), 0u);
  EXPECT_NE(help.out.find("visa-query --discover [--budget MS]"), std::string::npos);
}

TEST(VisaQuery, OptionValuesAfterAnEqualsSign) {
  Peer peer("127.0.8.10", 0, endless(64, 1ms));
  ASSERT_TRUE(peer.listening());
  Outcome run = runVisaQuery(
      {"--timeout=8000", "--max-bytes=100", socketResource("127.0.8.10", peer.port()), "DATA?"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("longer than 100 bytes"), std::string::npos) << run.err;
}

// The search list of the TCP/IP resources holds names that need escaping in JSON, and one that
// is no resource name at all (left out, and told on standard error).
class VisaQueryList : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = "/tmp/visa-query-list-" + std::to_string(::getpid());
    FILE* f = std::fopen(list_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "TCPIP::127.0.8.1::inst0::INSTR\n"
        "TCPIP1::127.0.8.2::5025::socket\n"
        "TCPIP::q\"uote\\back\x01\xff::INSTR\n"
        "TCPIP::q\"uote\\back::INSTR\n",
        f);
    std::fclose(f);
    ::setenv("MODEL6284_VISA_RESOURCES", list_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("MODEL6284_VISA_RESOURCES");
    std::remove(list_.c_str());
  }
  std::string list_;
};

TEST_F(VisaQueryList, ListsTheSameResourcesAsTextOrJson) {
  Outcome text = runVisaQuery({"--list", "TCPIP?*"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out,
            "TCPIP::127.0.8.1::inst0::INSTR\n"
            "TCPIP1::127.0.8.2::5025::socket\n"
            "TCPIP::q\"uote\\back::INSTR\n");
  EXPECT_NE(
      text.err.find(R"(line 3: TCPIP::q"uote\back\x01\xFF::INSTR: not a valid resource name)"),
      std::string::npos)
      << text.err;
  const std::string expected =
      R"([{"resource":"TCPIP::127.0.8.1::inst0::INSTR","interface":"TCPIP","board":0,)"
      R"("class":"INSTR"},)"
      R"({"resource":"TCPIP1::127.0.8.2::5025::socket","interface":"TCPIP","board":1,)"
      R"("class":"SOCKET"},)"
      R"({"resource":"TCPIP::q\"uote\\back::INSTR","interface":"TCPIP","board":0,)"
      R"("class":"INSTR"}])"
      "\n";
  // The options of a search may come before or after its pattern.
  for (const auto& args : {std::vector<std::string>{"--list", "--json", "TCPIP?*"},
                           std::vector<std::string>{"--list", "TCPIP?*", "--json"}}) {
    Outcome json = runVisaQuery(args);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, expected);
  }
  Outcome none = runVisaQuery({"--list", "--json", "GPIB7::?*"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "[]\n");
}

}  // namespace
