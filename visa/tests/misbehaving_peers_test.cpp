// The TCP/IP backends against peers that misbehave in ways the simulator does not: binary replies
// that contain line feeds, replies that come late, a peer that never reads, one that hangs up,
// one that never accepts, and a VXI-11 server that never answers a read. Each peer is a small
// server in this process on 127.0.3.x.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "loopback_peer.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using visa_test::Peer;

// What a client reads in one go: a binary block with a line feed inside, then more.
const std::string kBinaryReply = "#16ab\ncd;x\n";

// Waits (bounded) until the peer has taken `count` connections: the accepting thread may lag the
// kernel, which completes a connection by itself.
int acceptedSoon(const Peer& peer, int count) {
  auto until = Clock::now() + 5s;
  while (peer.accepted() < count && Clock::now() < until) std::this_thread::sleep_for(5ms);
  return peer.accepted();
}

std::string socketResource(const char* host, std::uint16_t port) {
  return std::string("TCPIP::") + host + "::" + std::to_string(port) + "::SOCKET";
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
  void TearDown() override { viClose(rm_); }

  ViSession open(const std::string& resource, ViUInt32 timeoutMs) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, VI_NULL, &vi), VI_SUCCESS) << resource;
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs), VI_SUCCESS);
    return vi;
  }

  static ViStatus write(ViSession vi, const std::string& text, ViUInt32* count = nullptr) {
    ViUInt32 n = 0;
    ViStatus s = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                         static_cast<ViUInt32>(text.size()), &n);
    if (count != nullptr) *count = n;
    return s;
  }

  struct ReadResult {
    ViStatus status;
    std::string bytes;
  };
  static ReadResult read(ViSession vi, std::size_t count = 256) {
    std::string buffer(count, '\0');
    ViUInt32 n = 0;
    ViStatus s =
        viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), static_cast<ViUInt32>(count), &n);
    buffer.resize(n);
    return {s, buffer};
  }

  ViSession rm_ = VI_NULL;
};

// ---- SOCKET reads end where the termination attributes say ----

TEST_F(PeerTest, SocketReadsEndAtTheTerminationCharacterOnlyWhenEnabled) {
  Peer peer("127.0.3.1", 0, [](int fd, const std::atomic<bool>&) {
    std::string line;
    while (visa_test::receiveLine(fd, line)) visa_test::sendText(fd, kBinaryReply);
  });
  ASSERT_TRUE(peer.listening());

  struct Read {
    std::size_t count;
    ViStatus status;
    std::string bytes;
  };
  struct Case {
    const char* what;
    bool enabled;
    char termChar;
    std::vector<Read> reads;
  };
  const Case cases[] = {
      // Off (the default): a line feed inside a binary block does not cut it.
      {"off, buffer of the reply's size", false, '\n', {{11, VI_SUCCESS_MAX_CNT, kBinaryReply}}},
      {"off, larger buffer", false, '\n', {{64, VI_ERROR_TMO, kBinaryReply}}},
      {"line feed",
       true,
       '\n',
       {{64, VI_SUCCESS_TERM_CHAR, "#16ab\n"}, {64, VI_SUCCESS_TERM_CHAR, "cd;x\n"}}},
      {"semicolon",
       true,
       ';',
       {{64, VI_SUCCESS_TERM_CHAR, "#16ab\ncd;"}, {64, VI_ERROR_TMO, "x\n"}}},
      {"buffer fills first",
       true,
       '\n',
       {{3, VI_SUCCESS_MAX_CNT, "#16"},
        {64, VI_SUCCESS_TERM_CHAR, "ab\n"},
        {64, VI_SUCCESS_TERM_CHAR, "cd;x\n"}}},
  };
  ViSession vi = open(socketResource("127.0.3.1", peer.port()), 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, static_cast<ViUInt8>(c.termChar)), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, c.enabled ? VI_TRUE : VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(write(vi, "DATA?\n"), VI_SUCCESS);
    for (const Read& r : c.reads) {
      ReadResult got = read(vi, r.count);
      EXPECT_EQ(got.status, r.status);
      EXPECT_EQ(got.bytes, r.bytes);
    }
  }
}

// ---- SOCKET: a late reply never answers the next query ----

// "SLOW?" is answered after 300 ms, "FAST?" at once; the instrument works through its queries
// one after the other, as a raw socket instrument does.
void serveSlowAndFast(int fd, const std::atomic<bool>& stopping) {
  std::string line;
  while (visa_test::receiveLine(fd, line)) {
    if (line == "SLOW?") {
      for (int i = 0; i < 30 && !stopping; ++i) std::this_thread::sleep_for(10ms);
      visa_test::sendText(fd, "slow\n");
    } else if (line == "FAST?") {
      visa_test::sendText(fd, "fast\n");
    }
  }
}

TEST_F(PeerTest, SocketLateReplyIsNotReadAfterATimeOutOrAClear) {
  Peer peer("127.0.3.2", 0, serveSlowAndFast);
  ASSERT_TRUE(peer.listening());
  const std::string resource = socketResource("127.0.3.2", peer.port());

  // A clear with the reply still on its way.
  ViSession vi = open(resource, 2000);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(write(vi, "SLOW?\n"), VI_SUCCESS);
  EXPECT_EQ(viClear(vi), VI_SUCCESS);
  ASSERT_EQ(write(vi, "FAST?\n"), VI_SUCCESS);
  ReadResult r = read(vi);
  EXPECT_EQ(r.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(r.bytes, "fast\n");

  // A read that timed out, then the next query.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
  ASSERT_EQ(write(vi, "SLOW?\n"), VI_SUCCESS);
  EXPECT_EQ(read(vi).status, VI_ERROR_TMO);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
  ASSERT_EQ(write(vi, "FAST?\n"), VI_SUCCESS);
  r = read(vi);
  EXPECT_EQ(r.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(r.bytes, "fast\n");
  EXPECT_EQ(acceptedSoon(peer, 3), 3);
  ASSERT_EQ(viClose(vi), VI_SUCCESS);

  // Reading again after a time-out still gets the reply, and keeps the connection.
  ViSession again = open(resource, 100);
  ASSERT_EQ(viSetAttribute(again, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(write(again, "SLOW?\n"), VI_SUCCESS);
  EXPECT_EQ(read(again).status, VI_ERROR_TMO);
  ASSERT_EQ(viSetAttribute(again, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
  EXPECT_EQ(read(again).bytes, "slow\n");
  ASSERT_EQ(write(again, "FAST?\n"), VI_SUCCESS);
  EXPECT_EQ(read(again).bytes, "fast\n");
  EXPECT_EQ(acceptedSoon(peer, 4), 4);
}

// ---- SOCKET: failures are reported as what they are ----

TEST_F(PeerTest, SocketWriteThatTimesOutCountsWhatWentOut) {
  // Never reads, with a small receive buffer: a long message stalls.
  Peer peer(
      "127.0.3.3", 0,
      [](int, const std::atomic<bool>& stopping) {
        while (!stopping) std::this_thread::sleep_for(10ms);
      },
      4096);
  ASSERT_TRUE(peer.listening());
  ViSession vi = open(socketResource("127.0.3.3", peer.port()), 300);
  const std::string message(64u << 20, 'x');
  ViUInt32 written = 0;
  EXPECT_EQ(write(vi, message, &written), VI_ERROR_TMO);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, message.size());
  // The instrument holds half a message: the next one goes over a new connection.
  EXPECT_EQ(write(vi, "*CLS\n"), VI_SUCCESS);
  EXPECT_EQ(acceptedSoon(peer, 2), 2);
}

TEST_F(PeerTest, SocketClearOnAPeerThatHungUpReportsIt) {
  Peer peer("127.0.3.4", 0, [](int fd, const std::atomic<bool>&) { ::shutdown(fd, SHUT_RDWR); });
  ASSERT_TRUE(peer.listening());
  ViSession vi = open(socketResource("127.0.3.4", peer.port()), 1000);
  // Once the hang-up has arrived, a clear reports it rather than hiding it behind a new connection.
  acceptedSoon(peer, 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(viClear(vi), VI_ERROR_CONN_LOST);
  EXPECT_EQ(write(vi, "*IDN?\n"), VI_ERROR_CONN_LOST);
  EXPECT_EQ(read(vi).status, VI_ERROR_CONN_LOST);
  EXPECT_EQ(viClear(vi), VI_ERROR_CONN_LOST);
  EXPECT_EQ(peer.accepted(), 1);
}

// ---- Open time-out ----

TEST_F(PeerTest, OpenGivesUpAfterTheOpenTimeOut) {
  visa_test::Unanswering nobody("127.0.3.5", 0);
  ASSERT_TRUE(nobody.ready());
  const std::string port = std::to_string(nobody.port());
  for (const std::string& resource : {"TCPIP::127.0.3.5::" + port + "::SOCKET",
                                      "TCPIP::127.0.3.5::hislip0," + port + "::INSTR"}) {
    SCOPED_TRACE(resource);
    ViSession vi = 7;
    auto start = Clock::now();
    EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, 200, &vi), VI_ERROR_TMO);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(vi, VI_NULL);
    EXPECT_GE(elapsed, 150ms);
    // Not the fixed two seconds of old; loose enough for a loaded machine.
    EXPECT_LT(elapsed, 1500ms);
  }
}

// ---- VXI-11 against a server that never answers a read ----

std::uint32_t big32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void putWords(std::string& out, std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t w : words) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((w >> shift) & 0xff);
  }
}

// Serves ONC RPC calls on one connection: `answer(procedure, arguments, results)` fills the
// results of an accepted call, or returns false to leave the call unanswered.
void serveRpc(int fd,
              const std::function<bool(std::uint32_t, const std::string&, std::string&)>& answer) {
  for (;;) {
    unsigned char mark[4];
    if (!visa_test::receiveExactly(fd, mark, 4)) return;
    std::string call(big32(mark) & 0x7fffffffu, '\0');
    if (!visa_test::receiveExactly(fd, call.data(), call.size()) || call.size() < 40) return;
    auto* p = reinterpret_cast<const unsigned char*>(call.data());
    std::string results;
    if (!answer(big32(p + 20), call.substr(40), results)) continue;
    std::string body;
    putWords(body, {big32(p), 1, 0, 0, 0, 0});  // xid, REPLY, accepted, AUTH_NONE, SUCCESS
    body += results;
    std::string reply;
    putWords(reply, {0x80000000u | static_cast<std::uint32_t>(body.size())});
    reply += body;
    visa_test::sendText(fd, reply);
  }
}

TEST_F(PeerTest, Vxi11ReadFromAServerThatNeverAnswersEndsSoonAfterTheTimeOut) {
  // The core channel: links and writes are answered, reads never are.
  Peer core("127.0.3.6", 0, [](int fd, const std::atomic<bool>&) {
    serveRpc(fd, [](std::uint32_t procedure, const std::string& args, std::string& results) {
      switch (procedure) {
        case 10:  // create_link: error, lid, abort port, maxRecvSize
          putWords(results, {0, 1, 0, 65536});
          return true;
        case 11: {  // device_write: error, size (the data length is the fifth argument)
          auto* a = reinterpret_cast<const unsigned char*>(args.data());
          putWords(results, {0, args.size() >= 20 ? big32(a + 16) : 0});
          return true;
        }
        case 23:  // destroy_link
          putWords(results, {0});
          return true;
        default:
          return false;
      }
    });
  });
  ASSERT_TRUE(core.listening());
  const std::uint16_t corePort = core.port();
  Peer portmapper("127.0.3.6", sim::testing::testPortmapperPort(),
                  [corePort](int fd, const std::atomic<bool>&) {
                    serveRpc(fd,
                             [corePort](std::uint32_t, const std::string&, std::string& results) {
                               putWords(results, {corePort});
                               return true;
                             });
                  });
  ASSERT_TRUE(portmapper.listening());

  ViSession vi = open("TCPIP::127.0.3.6::inst0::INSTR", 300);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  auto start = Clock::now();
  EXPECT_EQ(read(vi).status, VI_ERROR_TMO);
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 280ms);
  // The time-out plus a margin for the server's own time-out reply, well short of a second more.
  EXPECT_LT(elapsed, 1000ms);
}

TEST_F(PeerTest, Vxi11OpenGivesUpAfterTheOpenTimeOut) {
  visa_test::Unanswering portmapper("127.0.3.7", sim::testing::testPortmapperPort());
  ASSERT_TRUE(portmapper.ready());
  ViSession vi = 7;
  auto start = Clock::now();
  EXPECT_EQ(viOpen(rm_, "TCPIP::127.0.3.7::inst0::INSTR", VI_NULL, 200, &vi), VI_ERROR_TMO);
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 1500ms);
}

}  // namespace
