// The HiSLIP server, run on loopback and driven by the protocol-level test client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/server/hislip_server.h"
#include "sim/server/server.h"
#include "sim/server/socket_util.h"
#include "sim/tests/hislip_client.h"

namespace {

using namespace std::chrono_literals;
using sim::hislip::Type;
using simtest::HislipClient;
using Channel = HislipClient::Channel;

// Any 127.x.x.x address reaches loopback; IdnRoundTripEchoesMessageIds expects this exact address
// in the server's description.
constexpr const char* kAddress = "127.0.0.52";
constexpr const char* kIdnPrefix = "VELTRANO LABS,6284,";

// Polls `condition` every 10 ms and returns true as soon as it holds, or false once five seconds
// have passed with it still false. It is used where the server acts on its own thread after the
// test's last call.
bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Expects `m` to be an Error or FatalError with the given code.
void expectError(const std::optional<simtest::HislipMessage>& m, Type type, std::uint8_t code) {
  // An ASSERT inside a helper only returns from the helper, so the calling test keeps running
  // after a missing message; the failure is still recorded.
  ASSERT_TRUE(m.has_value()) << "no error message";
  EXPECT_EQ(m->type(), type) << m->payload;
  EXPECT_EQ(m->header.control, code) << m->payload;
}

class HislipServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which port() reads back. Every test gets a new
  // simulator and server.
  void SetUp() override { server = sim::startHislipServer(simulator, kAddress, 0); }
  // Stopping here ends the server and its sessions before the next test's fixture starts another
  // one.
  void TearDown() override { server->stop(); }

  std::uint16_t port() const { return server->port(); }
  std::unique_ptr<HislipClient> connect() {
    return std::make_unique<HislipClient>(kAddress, port());
  }

  // Opens a brand-new session and asks *IDN?, to show that whatever a test did to other
  // connections left the server serving.
  void expectServed() {
    auto client = connect();
    auto reply = client->query("*IDN?\n");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->starts_with(kIdnPrefix)) << *reply;
  }

  // Only event entries of the hislip transport count, and their text must match exactly.
  bool hasEvent(std::string_view what) {
    for (auto& e : simulator.transcript().snapshot()) {
      if (e.event && e.transport == "hislip" && e.bytes == what) return true;
    }
    return false;
  }

  // A raw synchronous channel that has done Initialize and nothing else.
  int initializedSyncChannel() {
    // The caller owns and must close the returned descriptor. No asynchronous channel is opened,
    // which is the state the first ChannelSetupErrorsAreFatal case needs.
    int fd = simtest::connectTcp(kAddress, port());
    simtest::sendMessage(fd, Type::Initialize, 0, 0x01000000, "hislip0");
    auto response = simtest::receiveMessage(fd, 5s);
    // EXPECT rather than ASSERT, because a function returning int cannot use ASSERT; the
    // descriptor is returned either way.
    EXPECT_TRUE(response && response->type() == Type::InitializeResponse);
    return fd;
  }

  sim::Simulator simulator;
  std::unique_ptr<sim::Server> server;
};

TEST_F(HislipServerTest, InitializeResponseOnTheWire) {
  int fd = simtest::connectTcp(kAddress, port());
  // A hand-built header followed by the 7-byte sub-address, whose length is the last header byte.
  // The check then runs on raw bytes rather than on the client's encoder.
  const unsigned char request[] = {'H', 'S', 0, 0, 0x01, 0x00, 'T', 'E', 0,   0,   0,  0,
                                   0,   0,   0, 7, 'h',  'i',  's', 'l', 'i', 'p', '0'};
  ASSERT_TRUE(sim::net::writeAll(fd, request, sizeof request));
  // Waits up to 5000 ms for the response; readExact then takes exactly the 16 header bytes.
  ASSERT_EQ(sim::net::waitReadable(fd, 5000), 1);
  unsigned char response[16];
  ASSERT_TRUE(sim::net::readExact(fd, response, sizeof response));
  ::close(fd);
  EXPECT_EQ(response[0], 'H');
  EXPECT_EQ(response[1], 'S');
  EXPECT_EQ(response[2], 1);     // InitializeResponse
  EXPECT_EQ(response[3], 0);     // synchronized mode
  EXPECT_EQ(response[4], 0x01);  // protocol 1.0
  EXPECT_EQ(response[5], 0x00);
  // Bytes 6 and 7 hold the session id, high byte first; any non-zero value passes.
  EXPECT_NE(response[6] << 8 | response[7], 0);  // session id
  // Bytes 8 to 15 are the payload length, so all zeros means the response has no payload.
  for (int i = 8; i < 16; ++i) EXPECT_EQ(response[i], 0) << "payload length byte " << i;
}

TEST_F(HislipServerTest, SubAddresses) {
  // Each temporary client connects both channels and is destroyed at once, closing them; only the
  // constructor's outcome is tested.
  for (const char* good : {"hislip0", "", "hislip12"}) {
    EXPECT_NO_THROW(HislipClient(kAddress, port(), good)) << good;
  }
  // A bare prefix, a non-numeric suffix or another name is refused; the refusal reaches the test
  // as the constructor's exception.
  for (const char* bad : {"inst0", "hislip", "hislipX"}) {
    EXPECT_THROW(HislipClient(kAddress, port(), bad), std::runtime_error) << bad;
  }
}

TEST_F(HislipServerTest, IdnRoundTripEchoesMessageIds) {
  EXPECT_EQ(server->description(), "hislip 127.0.0.52:" + std::to_string(port()));
  auto client = connect();
  EXPECT_EQ(client->serverVersion(), sim::hislip::kProtocolVersion);
  EXPECT_EQ(client->serverVendor(), sim::hislip::kServerVendorId);
  // Three rounds give three different message ids. Every Data and DataEnd of each reply must carry
  // the id of the message it answers.
  for (int i = 0; i < 3; ++i) {
    std::uint32_t id = client->write("*IDN?\n");
    auto reply = client->read(5s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->bytes.starts_with(kIdnPrefix)) << reply->bytes;
    for (std::uint32_t pieceId : reply->pieceIds) EXPECT_EQ(pieceId, id);
  }
}

TEST_F(HislipServerTest, PipelinedQueriesKeepTheirOwnIds) {
  // The first reply is still due when the later messages arrive.
  simulator.setFault({sim::FaultKind::Delay, 300, 300, 1});
  auto client = connect();
  // *CLS gets no reply, so only two reads follow. The second must be the *OPC? answer with its own
  // id.
  std::uint32_t idn = client->write("*IDN?\n");
  client->write("*CLS\n");
  std::uint32_t opc = client->write("*OPC?\n");
  auto first = client->read(5s);
  auto second = client->read(5s);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->bytes.starts_with(kIdnPrefix));
  EXPECT_EQ(first->pieceIds.back(), idn);
  EXPECT_EQ(second->bytes, "1\n");
  EXPECT_EQ(second->pieceIds.back(), opc);
}

TEST_F(HislipServerTest, DataPiecesMakeOneMessage) {
  auto client = connect();
  // A piece size of 1 sends the six bytes of "*IDN?\n" one byte per message.
  client->write("*IDN?\n", 1);
  auto reply = client->read(5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->bytes.starts_with(kIdnPrefix));
  // The transcript's non-event hislip entries are the program messages the server received. A
  // single entry shows that the pieces were joined before parsing.
  std::vector<std::string> messages;
  for (auto& e : simulator.transcript().snapshot()) {
    if (!e.event && e.transport == "hislip") messages.push_back(e.bytes);
  }
  EXPECT_EQ(messages, std::vector<std::string>{"*IDN?\n"});
}

TEST_F(HislipServerTest, ReplyIsSplitToTheNegotiatedMaximum) {
  auto client = connect();
  // Asking for kHeaderSize + 8 leaves 8 payload bytes per reply message; the answer is the
  // server's own maximum, not ours.
  EXPECT_EQ(client->setMaxMessageSize(sim::hislip::kHeaderSize + 8),
            sim::hislip::kServerMaxMessageSize);
  std::uint32_t id = client->write("*IDN?\n");
  auto reply = client->read(5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->bytes.starts_with(kIdnPrefix)) << reply->bytes;
  // The piece count is the reply length divided by 8, rounded up: a 30-byte reply gives (30 + 7) /
  // 8 = 4 pieces.
  EXPECT_EQ(reply->pieceSizes.size(), (reply->bytes.size() + 7) / 8);
  for (std::size_t size : reply->pieceSizes) EXPECT_LE(size, 8u);
  for (std::uint32_t pieceId : reply->pieceIds) EXPECT_EQ(pieceId, id);
}

TEST_F(HislipServerTest, DeviceClearDropsAPendingReply) {
  // The delay keeps the *IDN? reply pending when the clear arrives, so there is a reply to drop.
  simulator.setFault({sim::FaultKind::Delay, 400, 300, 1});
  auto client = connect();
  client->write("*IDN?\n");
  client->deviceClear();
  EXPECT_TRUE(hasEvent("device clear"));

  std::uint32_t id = client->write("*OPC?\n");
  EXPECT_EQ(id, sim::hislip::kFirstMessageId);  // ids start over after a clear
  auto reply = client->read(5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->bytes, "1\n");
  EXPECT_EQ(reply->pieceIds.back(), id);
  // Waiting 700 ms outlasts the delay, so a reply that survived the clear would show up here.
  EXPECT_FALSE(client->read(700ms).has_value()) << "the cleared reply came after all";
}

TEST_F(HislipServerTest, BadHeaderIsFatalAndClosesTheSession) {
  auto client = connect();
  // A full 16-byte header whose prologue starts with 'X' instead of 'H'.
  ASSERT_TRUE(
      sim::net::writeAll(client->fd(Channel::Sync), "XS\x06\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  expectError(simtest::receiveMessage(client->fd(Channel::Sync), 5s), Type::FatalError, 1);
  // After the fatal error the server closes both channels of the session, not only the one that
  // broke the rule.
  EXPECT_TRUE(simtest::closedByPeer(client->fd(Channel::Sync), 5s));
  EXPECT_TRUE(simtest::closedByPeer(client->fd(Channel::Async), 5s));

  // A connection speaking another protocol gets the same fatal error and is closed.
  int stranger = simtest::connectTcp(kAddress, port());
  ASSERT_TRUE(sim::net::writeAll(stranger, "GET / HTTP/1.0\r\n\r\n"));
  expectError(simtest::receiveMessage(stranger, 5s), Type::FatalError, 1);
  EXPECT_TRUE(simtest::closedByPeer(stranger, 5s));
  ::close(stranger);
  expectServed();
}

TEST_F(HislipServerTest, UnknownMessageTypeIsANonFatalError) {
  auto client = connect();
  // Both channels with two types each make four errors, each answered on the channel it came in
  // on. The query after the loops shows the session survived them.
  for (Channel channel : {Channel::Sync, Channel::Async}) {
    // (type, error code): unknown, vendor-defined
    for (auto [type, code] : {std::pair{99, 1}, std::pair{200, 3}}) {
      int fd = client->fd(channel);
      simtest::sendMessage(fd, static_cast<Type>(type), 0, 0, "abc");
      expectError(simtest::receiveMessage(fd, 5s), Type::Error, static_cast<std::uint8_t>(code));
    }
  }
  auto reply = client->query("*IDN?\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with(kIdnPrefix));
}

TEST_F(HislipServerTest, OversizedPayloadIsRefusedAndSkipped) {
  auto client = connect();
  int sync = client->fd(Channel::Sync);
  // Just too large, with the payload sent: it is read past and the session goes on.
  std::string payload(sim::hislip::kServerMaxMessageSize, 'x');
  simtest::sendMessage(sync, Type::DataEnd, 0, 0, payload);
  // The query that follows succeeds only if the server read past the whole payload rather than
  // taking its bytes as the next header.
  auto error = simtest::receiveMessage(sync, 5s);
  expectError(error, Type::Error, 4);
  EXPECT_EQ(error->payload, "message too large");
  auto reply = client->query("*IDN?\n");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with(kIdnPrefix));

  // A terabyte announced: refused at once, nothing allocated.
  auto greedy = connect();
  // Only the header goes out, announcing 2^40 payload bytes that never follow.
  sim::hislip::Header header{static_cast<std::uint8_t>(Type::DataEnd), 0, 0,
                             std::uint64_t{1} << 40};
  ASSERT_TRUE(sim::net::writeAll(greedy->fd(Channel::Sync), sim::hislip::encodeHeader(header)));
  // The error arrives although no payload was sent, so the size was refused from the header alone.
  expectError(simtest::receiveMessage(greedy->fd(Channel::Sync), 5s), Type::Error, 4);
  expectServed();
}

TEST_F(HislipServerTest, ExclusiveLockBetweenTwoSessions) {
  auto a = connect();
  auto b = connect();
  // Asking again for a lock already held gives kLockError, not success.
  EXPECT_EQ(a->lock("", 0), sim::hislip::kLockSuccess);
  EXPECT_EQ(a->lock("", 0), sim::hislip::kLockError);  // already held
  EXPECT_EQ(b->lock("", 0), sim::hislip::kLockFailure);
  // Even a shared request with a 100 ms wait fails while another session holds the exclusive lock.
  EXPECT_EQ(b->lock("shared", 100), sim::hislip::kLockFailure);
  // (true, 1): the exclusive lock is held and one session holds locks.
  EXPECT_EQ(b->lockInfo(), std::make_pair(true, std::uint32_t{1}));

  // The releaser gives up a's lock 100 ms later while b blocks in a 5000 ms lock request. It must
  // be joined before a or b is used again here.
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(a->unlock(), sim::hislip::kLockSuccess);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(b->lock("", 5000), sim::hislip::kLockSuccess);  // granted when a lets go
  // Well under the 5000 ms time-out, so b got the lock soon after the release rather than near its
  // time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  releaser.join();

  EXPECT_EQ(a->unlock(), sim::hislip::kLockError);  // holds nothing
  EXPECT_EQ(b->unlock(), sim::hislip::kLockSuccess);
  EXPECT_EQ(a->lockInfo(), std::make_pair(false, std::uint32_t{0}));
}

TEST_F(HislipServerTest, SharedLockIsSharedByName) {
  auto a = connect();
  auto b = connect();
  auto c = connect();
  EXPECT_EQ(a->lock("bench", 0), sim::hislip::kLockSuccess);
  EXPECT_EQ(b->lock("bench", 0), sim::hislip::kLockSuccess);
  EXPECT_EQ(c->lock("other", 0), sim::hislip::kLockFailure);
  EXPECT_EQ(c->lock("", 0), sim::hislip::kLockFailure);
  // With only shared locks there is no exclusive holder, and two sessions are counted.
  EXPECT_EQ(c->lockInfo(), std::make_pair(false, std::uint32_t{2}));
  // Each holder of the shared lock gets kLockSharedReleased; only after both let go can c lock
  // another name.
  EXPECT_EQ(a->unlock(), sim::hislip::kLockSharedReleased);
  EXPECT_EQ(b->unlock(), sim::hislip::kLockSharedReleased);
  EXPECT_EQ(c->lock("other", 0), sim::hislip::kLockSuccess);
}

TEST_F(HislipServerTest, LockOfAVanishedSessionIsReleased) {
  auto a = connect();
  auto b = connect();
  EXPECT_EQ(a->lock("", 0), sim::hislip::kLockSuccess);
  // Destroying the client closes both its channels; the server must then free the lock for b's
  // waiting request.
  a.reset();
  EXPECT_EQ(b->lock("", 5000), sim::hislip::kLockSuccess);
}

TEST_F(HislipServerTest, StatusByteShowsAPendingReply) {
  simulator.setFault({sim::FaultKind::Delay, 500, 300, 1});
  auto client = connect();
  // 0x10 is the bit that statusByte(true) clears, the one the client header calls MAV.
  EXPECT_EQ(client->statusByte() & 0x10, 0);
  client->write("*IDN?\n");
  // Polled, because the delayed reply is queued some time after the write.
  EXPECT_TRUE(eventually([&] { return (client->statusByte() & 0x10) != 0; }));
  ASSERT_TRUE(client->read(5s).has_value());
  // A reply sent counts as available until the client reports it read.
  EXPECT_EQ(client->statusByte() & 0x10, 0x10);
  EXPECT_EQ(client->statusByte(true) & 0x10, 0);
}

// A reply queued with *SRE 16 raises a service request on the asynchronous channel, carrying the
// status byte; a Trigger sent while *OPC? waits on external arming is taken and releases it.
TEST_F(HislipServerTest, ServiceRequestAndTriggerWhileAReplyWaits) {
  auto client = connect();
  // *SRE 16 enables the 0x10 bit that the queued *IDN? reply sets, so the reply raises a service
  // request.
  client->write("*SRE 16;*IDN?\n");
  auto srq = simtest::receiveMessage(client->fd(Channel::Async), 5s);
  ASSERT_TRUE(srq.has_value());
  EXPECT_EQ(srq->type(), Type::AsyncServiceRequest);
  // Both 0x10 and 0x40 must be set in the status byte carried in the control code.
  EXPECT_EQ(srq->header.control & 0x50, 0x50);
  ASSERT_TRUE(client->read(5s).has_value());

  std::uint32_t id = client->write("FREQ:ARM:SOUR EXT;:INIT;*OPC?\n");
  // While it waits on external arming, *OPC? answers nothing; 200 ms without a reply shows it is
  // waiting.
  EXPECT_FALSE(client->read(200ms).has_value());
  // Message ids advance by two, so id + 2 is the next id, which the trigger carries: a write with
  // id 10 gives a trigger with 12.
  simtest::sendMessage(client->fd(Channel::Sync), Type::Trigger, 0, id + 2);
  auto reply = client->read(5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->bytes, "1\n");
  // The reply carries the id of the latest message, the trigger.
  EXPECT_EQ(reply->pieceIds.back(), id + 2);
}

TEST_F(HislipServerTest, RemoteLocalAndTriggerAreRecorded) {
  auto client = connect();
  // Request 1 shows up in the transcript as enabling remote.
  client->remoteLocal(1);
  EXPECT_TRUE(hasEvent("remote-local: enable remote"));
  // Control code 9 is answered with an Error of code 2 on the asynchronous channel.
  simtest::sendMessage(client->fd(Channel::Async), Type::AsyncRemoteLocalControl, 9, 0);
  expectError(simtest::receiveMessage(client->fd(Channel::Async), 5s), Type::Error, 2);

  // A trigger is recorded as an event even when no command waits on it; eventually covers the
  // server's own thread.
  simtest::sendMessage(client->fd(Channel::Sync), Type::Trigger, 0, sim::hislip::kFirstMessageId);
  EXPECT_TRUE(eventually([&] { return hasEvent("trigger"); }));
}

TEST_F(HislipServerTest, DelayedReplyTimesTheClientOutWithoutBlockingOthers) {
  // A long delay on the first reply: the slow client gives up after 200 ms, and its reply is still
  // owed.
  simulator.setFault({sim::FaultKind::Delay, 1500, 300, 1});
  auto slow = connect();
  std::uint32_t id = slow->write("*IDN?\n");
  EXPECT_FALSE(slow->read(200ms).has_value());

  auto start = std::chrono::steady_clock::now();
  expectServed();
  // A second client is served in under a second while the slow reply is still held back, so the
  // delay stays within one session.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);

  auto late = slow->read(5s);  // the delayed reply still arrives, with its id
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->bytes.starts_with(kIdnPrefix));
  EXPECT_EQ(late->pieceIds.back(), id);
}

TEST_F(HislipServerTest, DropFaultClosesBothChannels) {
  // With a drop fault set, the write makes the server close the session instead of answering.
  simulator.setFault({sim::FaultKind::Drop, 0, 300, 1});
  auto dropped = connect();
  dropped->write("*IDN?\n");
  EXPECT_TRUE(simtest::closedByPeer(dropped->fd(Channel::Sync), 5s));
  EXPECT_TRUE(simtest::closedByPeer(dropped->fd(Channel::Async), 5s));
  EXPECT_TRUE(eventually([&] { return hasEvent("close"); }));
  expectServed();
}

TEST_F(HislipServerTest, ClosingEitherChannelEndsTheSession) {
  // Closing either channel alone must make the server close the other one.
  for (Channel gone : {Channel::Sync, Channel::Async}) {
    auto client = connect();
    client->close(gone);
    Channel other = gone == Channel::Sync ? Channel::Async : Channel::Sync;
    EXPECT_TRUE(simtest::closedByPeer(client->fd(other), 5s));
  }
  auto closes = [&] {
    int n = 0;
    // Each close event adds one; the two sessions must give two.
    for (auto& e : simulator.transcript().snapshot()) n += e.event && e.bytes == "close";
    return n;
  };
  EXPECT_TRUE(eventually([&] { return closes() == 2; }));
}

TEST_F(HislipServerTest, ChannelSetupErrorsAreFatal) {
  {  // data before the asynchronous channel is open
    int fd = initializedSyncChannel();
    // Data with the first message id, sent before any AsyncInitialize, gets a fatal error with
    // code 2, and the channel is closed.
    simtest::sendMessage(fd, Type::DataEnd, 0, sim::hislip::kFirstMessageId, "*IDN?\n");
    expectError(simtest::receiveMessage(fd, 5s), Type::FatalError, 2);
    EXPECT_TRUE(simtest::closedByPeer(fd, 5s));
    ::close(fd);
  }
  {  // an asynchronous channel for a session nobody opened
    int fd = simtest::connectTcp(kAddress, port());
    // A session id this test never received from an Initialize.
    simtest::sendMessage(fd, Type::AsyncInitialize, 0, 0x7777);
    expectError(simtest::receiveMessage(fd, 5s), Type::FatalError, 3);
    ::close(fd);
  }
  {  // a second asynchronous channel for a session that has one
    auto client = connect();
    int fd = simtest::connectTcp(kAddress, port());
    // The real session id, whose asynchronous channel is already open.
    simtest::sendMessage(fd, Type::AsyncInitialize, 0, client->sessionId());
    expectError(simtest::receiveMessage(fd, 5s), Type::FatalError, 3);
    ::close(fd);
    auto reply = client->query("*IDN?\n");  // the session it tried to join is unharmed
    ASSERT_TRUE(reply.has_value());
  }
  {  // a connection that starts with neither Initialize nor AsyncInitialize
    int fd = simtest::connectTcp(kAddress, port());
    // The first message on a connection has to be Initialize or AsyncInitialize; anything else
    // gets code 3, like the two cases above.
    simtest::sendMessage(fd, Type::DataEnd, 0, 0, "*IDN?\n");
    expectError(simtest::receiveMessage(fd, 5s), Type::FatalError, 3);
    ::close(fd);
  }
}

}  // namespace
