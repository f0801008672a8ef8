// The raw SCPI socket server, run on loopback and driven over real sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/server/server.h"
#include "sim/server/socket_server.h"
#include "sim/server/socket_util.h"
#include "sim/tests/hislip_client.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAddress = "127.0.0.51";
constexpr const char* kIdnPrefix = "VELTRANO LABS,6284,";

class LineClient {
 public:
  explicit LineClient(std::uint16_t port) : fd_(simtest::connectTcp(kAddress, port)) {}
  ~LineClient() { ::close(fd_); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  int fd() const { return fd_; }
  bool send(std::string_view bytes) { return sim::net::writeAll(fd_, bytes); }

  // The next line, line feed included; nullopt on time-out or end of stream.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto lf = buffered_.find('\n'); lf != std::string::npos) {
        std::string line = buffered_.substr(0, lf + 1);
        buffered_.erase(0, lf + 1);
        return line;
      }
      if (sim::net::waitReadable(fd_, sim::net::millisUntil(deadline)) != 1) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::optional<std::string> query(std::string_view message) {
    if (!send(message)) return std::nullopt;
    return readLine();
  }

 private:
  int fd_;
  std::string buffered_;
};

class SocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override { server = sim::startSocketServer(simulator, kAddress, 0); }
  void TearDown() override { server->stop(); }

  std::uint16_t port() const { return server->port(); }

  // Messages the socket server passed to the engine, in order.
  std::vector<sim::TranscriptEntry> messages() {
    std::vector<sim::TranscriptEntry> out;
    for (auto& e : simulator.transcript().snapshot()) {
      if (!e.event && e.transport == "socket") out.push_back(e);
    }
    return out;
  }

  void expectServed() {
    LineClient client(port());
    auto reply = client.query("*IDN?\n");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->starts_with(kIdnPrefix)) << *reply;
  }

  sim::Simulator simulator;
  std::unique_ptr<sim::Server> server;
};

TEST_F(SocketServerTest, IdnRoundTripWithEitherTerminator) {
  EXPECT_EQ(server->description(), "socket 127.0.0.51:" + std::to_string(port()));
  LineClient client(port());
  for (std::string message : {"*IDN?\n", "*IDN?\r\n"}) {
    auto reply = client.query(message);
    ASSERT_TRUE(reply.has_value()) << message;
    EXPECT_TRUE(reply->starts_with(kIdnPrefix)) << *reply;
  }
  auto sent = messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, "*IDN?\n");
  EXPECT_EQ(sent[1].bytes, "*IDN?\r\n");
}

TEST_F(SocketServerTest, SplitsTheStreamAtLineFeedsWhateverTheWrites) {
  LineClient client(port());
  ASSERT_TRUE(client.send("*ID"));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(client.send("N?\n*OPC?\n"));
  auto idn = client.readLine();
  auto opc = client.readLine();
  ASSERT_TRUE(idn && opc);
  EXPECT_TRUE(idn->starts_with(kIdnPrefix)) << *idn;
  EXPECT_EQ(*opc, "1\n");
  auto sent = messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, "*IDN?\n");
  EXPECT_EQ(sent[1].bytes, "*OPC?\n");
  EXPECT_EQ(sent[0].connection, sent[1].connection);
}

TEST_F(SocketServerTest, ServesSeveralClientsAtOnce) {
  constexpr int kClients = 4;
  constexpr int kQueries = 25;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&] {
      LineClient client(port());
      for (int q = 0; q < kQueries; ++q) {
        auto reply = client.query("*IDN?\n");
        if (reply && reply->starts_with(kIdnPrefix)) ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, kClients * kQueries);
}

TEST_F(SocketServerTest, PassesAOneMebibyteMessageWhole) {
  LineClient client(port());
  std::string big(std::size_t{1} << 20, 'A');
  big += '\n';
  ASSERT_TRUE(client.send(big));
  auto reply = client.query("*IDN?\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with(kIdnPrefix));
  auto sent = messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes.size(), big.size());
}

TEST_F(SocketServerTest, PassesOnAMessageWithoutLineFeedAtTheCap) {
  LineClient client(port());
  const std::size_t flood = sim::kSocketMessageCap + 512 * 1024;
  ASSERT_TRUE(client.send(std::string(flood, 'B')));
  auto reply = client.query("\n*IDN?\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with(kIdnPrefix));
  auto sent = messages();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_GE(sent[0].bytes.size(), sim::kSocketMessageCap);
  EXPECT_LT(sent[0].bytes.size(), flood);
  EXPECT_EQ(sent[0].bytes.find('\n'), std::string::npos);
  std::size_t total = 0;
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) total += sent[i].bytes.size();
  EXPECT_EQ(total, flood + 1);
  EXPECT_EQ(sent.back().bytes, "*IDN?\n");
}

TEST_F(SocketServerTest, RandomBytesDoNotStopTheServer) {
  std::mt19937 random(6284);
  for (int round = 0; round < 3; ++round) {
    LineClient client(port());
    std::string noise(256 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xff);
    client.send(noise);
  }
  expectServed();
}

TEST_F(SocketServerTest, ClosingAClientFreesItsSession) {
  {
    LineClient client(port());
    ASSERT_TRUE(client.send("*IDN?\n"));  // a reply the client never reads
  }
  auto closed = [&] {
    auto sent = messages();
    if (sent.empty()) return false;
    for (auto& e : simulator.transcript().snapshot()) {
      if (e.event && e.bytes == "close" && e.connection == sent[0].connection) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!closed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(closed());
}

TEST_F(SocketServerTest, ReplyWaitingForAnExternalTriggerIsSentWhenItComes) {
  LineClient client(port());
  ASSERT_TRUE(client.send(":FREQ:ARM:SOUR EXT\n:READ?\n"));
  EXPECT_FALSE(client.readLine(300ms).has_value());
  simulator.fireExternalTrigger();
  auto reading = client.readLine();
  ASSERT_TRUE(reading.has_value());
  EXPECT_NO_THROW(std::stod(*reading)) << *reading;
}

TEST_F(SocketServerTest, DelayedReplyTimesTheClientOutWithoutBlockingOthers) {
  simulator.setFault({sim::FaultKind::Delay, 1500, 300, 1});
  LineClient slow(port());
  ASSERT_TRUE(slow.send("*IDN?\n"));
  EXPECT_FALSE(slow.readLine(200ms).has_value());

  auto start = std::chrono::steady_clock::now();
  expectServed();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);

  auto late = slow.readLine();  // the delayed reply still arrives
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->starts_with(kIdnPrefix));
}

TEST_F(SocketServerTest, DropFaultClosesTheConnectionAndTheNextClientIsServed) {
  simulator.setFault({sim::FaultKind::Drop, 0, 300, 1});
  LineClient dropped(port());
  ASSERT_TRUE(dropped.send("*IDN?\n"));
  EXPECT_TRUE(simtest::closedByPeer(dropped.fd(), 5s));
  expectServed();
}

TEST_F(SocketServerTest, StopClosesConnectedClients) {
  LineClient client(port());
  ASSERT_TRUE(client.query("*IDN?\n").has_value());
  server->stop();
  EXPECT_TRUE(simtest::closedByPeer(client.fd(), 5s));
  EXPECT_THROW(LineClient late(port()), std::runtime_error);
}

}  // namespace
