/*
 * A test client for the HiSLIP protocol, which talks to the server over two TCP connections: a
 * synchronous channel for data and an asynchronous channel for control transactions. The
 * constructor opens the synchronous channel first and sends Initialize. It takes the session id
 * from the reply and uses it to open the asynchronous channel, so no other call is valid until
 * construction succeeds. write splits a message into Data pieces that end with DataEnd. Each piece
 * carries a message id that grows by two, and the last id sent is reused by unlock, statusByte and
 * remoteLocal. Every asynchronous request goes through asyncTransaction, which accepts only the
 * one response type it expects.
 */
#include "sim/tests/hislip_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/server/socket_util.h"

namespace simtest {

using sim::hislip::Type;

namespace {

// Replies in tests are small; anything bigger means a broken length field.
constexpr std::uint64_t kMaxPayload = std::uint64_t{64} << 20;

std::runtime_error protocolError(const std::string& what) {
  return std::runtime_error("HiSLIP client: " + what);
}

// Used only in error texts, so a failed handshake or transaction shows the message type, control
// byte and payload it actually got.
std::string describe(const HislipMessage& m) {
  return "type " + std::to_string(m.header.type) + " control " + std::to_string(m.header.control) +
         " \"" + m.payload + "\"";
}

}  // namespace

// Accepts only a dotted IPv4 address. The socket is closed on a connect failure so a throwing call
// leaks no descriptor. No-delay is set so small HiSLIP messages go out at once.
int connectTcp(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // errno is saved before close, because close may overwrite it before strerror reads it.
    int err = errno;
    ::close(fd);
    throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port) + ": " +
                             std::strerror(err));
  }
  sim::net::setNoDelay(fd);
  return fd;
}

bool sendMessage(int fd, Type type, std::uint8_t control, std::uint32_t parameter,
                 std::string_view payload) {
  return sim::hislip::writeMessage(fd, type, control, parameter, payload);
}

// Returns nullopt on time-out, on a short or failed header, or on a short payload. It throws only
// when the length field exceeds kMaxPayload, before any payload is read.
std::optional<HislipMessage> receiveMessage(int fd, std::chrono::milliseconds timeout) {
  if (sim::net::waitReadable(fd, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  HislipMessage m;
  if (sim::hislip::readHeader(fd, m.header) != sim::hislip::ReadStatus::Ok) return std::nullopt;
  if (m.header.length > kMaxPayload)
    throw protocolError("payload length " + std::to_string(m.header.length));
  if (!sim::hislip::readPayload(fd, m.header.length, m.payload)) return std::nullopt;
  return m;
}

// Drains and discards any data until end of stream or a connection reset, both of which count as
// closed. Any other receive error, or the deadline, counts as not closed.
bool closedByPeer(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    if (sim::net::waitReadable(fd, sim::net::millisUntil(deadline)) != 1) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

HislipClient::HislipClient(const std::string& address, std::uint16_t port,
                           std::string_view subAddress) {
  constexpr auto kTimeout = std::chrono::seconds(5);
  sync_ = connectTcp(address, port);
  std::uint32_t clientVersionAndVendor =
      (std::uint32_t{sim::hislip::kProtocolVersion} << 16) | 0x5445;  // vendor "TE"
  sendMessage(sync_, Type::Initialize, 0, clientVersionAndVendor, subAddress);
  auto init = receiveMessage(sync_, kTimeout);
  // The constructor throws here, so the destructor will not run; the socket must be closed by hand
  // first.
  if (!init || init->type() != Type::InitializeResponse) {
    ::close(sync_);
    throw protocolError(init ? "Initialize answered with " + describe(*init)
                             : "no InitializeResponse");
  }
  // The InitializeResponse parameter packs the server's version in the upper half and the session
  // id in the lower half.
  serverVersion_ = static_cast<std::uint16_t>(init->header.parameter >> 16);
  sessionId_ = static_cast<std::uint16_t>(init->header.parameter & 0xffff);

  async_ = connectTcp(address, port);
  // The session id ties this second connection to the synchronous one opened above.
  sendMessage(async_, Type::AsyncInitialize, 0, sessionId_);
  auto asyncInit = receiveMessage(async_, kTimeout);
  if (!asyncInit || asyncInit->type() != Type::AsyncInitializeResponse) {
    ::close(sync_);
    ::close(async_);
    throw protocolError(asyncInit ? "AsyncInitialize answered with " + describe(*asyncInit)
                                  : "no AsyncInitializeResponse");
  }
  serverVendor_ = static_cast<std::uint16_t>(asyncInit->header.parameter & 0xffff);
}

HislipClient::~HislipClient() {
  close(Channel::Sync);
  close(Channel::Async);
}

// Setting the descriptor to -1 makes a second close, or the destructor after an explicit close, do
// nothing.
void HislipClient::close(Channel channel) {
  int& fd = channel == Channel::Sync ? sync_ : async_;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::uint32_t HislipClient::write(std::string_view message, std::size_t pieceSize) {
  // A piece size of zero would never shrink the message and would loop forever. Example with size
  // 4 and 10 bytes: Data of 4 bytes (id n), Data of 4 (n+2), DataEnd of 2 (n+4), and n+4 is
  // returned. An empty message sends one empty DataEnd.
  pieceSize = std::max<std::size_t>(pieceSize, 1);
  for (;;) {
    bool last = message.size() <= pieceSize;
    std::uint32_t id = nextMessageId_;
    nextMessageId_ += 2;
    lastSentId_ = id;
    if (!sendMessage(sync_, last ? Type::DataEnd : Type::Data, 0, id,
                     message.substr(0, std::min(pieceSize, message.size())))) {
      throw protocolError("synchronous channel closed while writing");
    }
    if (last) return id;
    message.remove_prefix(pieceSize);
  }
}

// One deadline covers all pieces, not each one. The id and size of each piece are kept so tests
// can check how the server numbered and split its reply. A message other than Data or DataEnd on
// the synchronous channel throws.
std::optional<HislipClient::Reply> HislipClient::read(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Reply reply;
  for (;;) {
    auto left = std::chrono::milliseconds(sim::net::millisUntil(deadline));
    std::optional<HislipMessage> m = receiveMessage(sync_, left);
    if (!m) return std::nullopt;
    if (m->type() != Type::Data && m->type() != Type::DataEnd) {
      throw protocolError("expected a reply, got " + describe(*m));
    }
    reply.bytes += m->payload;
    reply.pieceIds.push_back(m->header.parameter);
    reply.pieceSizes.push_back(m->payload.size());
    if (m->type() == Type::DataEnd) return reply;
  }
}

std::optional<std::string> HislipClient::query(std::string_view message,
                                               std::chrono::milliseconds timeout) {
  write(message);
  std::optional<Reply> reply = read(timeout);
  if (!reply) return std::nullopt;
  return reply->bytes;
}

// The clear runs in two steps: the asynchronous clear and its acknowledgement, then
// DeviceClearComplete on the synchronous channel, which must be acknowledged. Message ids then
// restart, with lastSentId_ two below the first id, so the next write starts as it did after
// initialization.
void HislipClient::deviceClear() {
  asyncTransaction(Type::AsyncDeviceClear, 0, 0, {}, Type::AsyncDeviceClearAcknowledge);
  sendMessage(sync_, Type::DeviceClearComplete, 0, 0);
  // Whatever the server sent before it saw the clear is stale.
  for (;;) {
    std::optional<HislipMessage> m = receiveMessage(sync_, std::chrono::seconds(5));
    if (!m) throw protocolError("no DeviceClearAcknowledge");
    if (m->type() == Type::DeviceClearAcknowledge) break;
  }
  nextMessageId_ = sim::hislip::kFirstMessageId;
  lastSentId_ = sim::hislip::kFirstMessageId - 2;
}

// Control 1 makes this a lock request, with the time-out in the parameter and the lock name as the
// payload. The response's control byte is returned unchanged.
std::uint8_t HislipClient::lock(std::string_view name, std::uint32_t timeoutMs) {
  return asyncTransaction(Type::AsyncLock, 1, timeoutMs, name, Type::AsyncLockResponse)
      .header.control;
}

std::uint8_t HislipClient::unlock() {
  // Control 0 makes this a release. It carries the id of the last message written.
  return asyncTransaction(Type::AsyncLock, 0, lastSentId_, {}, Type::AsyncLockResponse)
      .header.control;
}

std::pair<bool, std::uint32_t> HislipClient::lockInfo() {
  HislipMessage m = asyncTransaction(Type::AsyncLockInfo, 0, 0, {}, Type::AsyncLockInfoResponse);
  // Gives whether the response's control byte is non-zero, together with its parameter.
  return {m.header.control != 0, m.header.parameter};
}

// The size travels as an 8-byte payload both ways, so a reply of any other length throws rather
// than being decoded.
std::uint64_t HislipClient::setMaxMessageSize(std::uint64_t size) {
  HislipMessage m =
      asyncTransaction(Type::AsyncMaximumMessageSize, 0, 0, sim::hislip::encodeU64(size),
                       Type::AsyncMaximumMessageSizeResponse);
  if (m.payload.size() != 8) throw protocolError("maximum message size response of wrong size");
  return sim::hislip::decodeU64(m.payload);
}

// Control 1 reports that an RMT was delivered, and the last written id is sent with it. The status
// byte comes back in the response's control byte.
std::uint8_t HislipClient::statusByte(bool rmtDelivered) {
  return asyncTransaction(Type::AsyncStatusQuery, rmtDelivered ? 1 : 0, lastSentId_, {},
                          Type::AsyncStatusResponse)
      .header.control;
}

void HislipClient::remoteLocal(std::uint8_t request) {
  asyncTransaction(Type::AsyncRemoteLocalControl, request, lastSentId_, {},
                   Type::AsyncRemoteLocalResponse);
}

HislipMessage HislipClient::asyncTransaction(Type type, std::uint8_t control,
                                             std::uint32_t parameter, std::string_view payload,
                                             Type expected) {
  if (!sendMessage(async_, type, control, parameter, payload)) {
    throw protocolError("asynchronous channel closed");
  }
  // Long enough for a lock request that waits its full time-out.
  auto timeout = std::chrono::milliseconds(5000);
  // Example: a lock request with a 2000 ms time-out waits up to 7000 ms for its response.
  if (type == Type::AsyncLock && control == 1) timeout += std::chrono::milliseconds(parameter);
  std::optional<HislipMessage> m = receiveMessage(async_, timeout);
  if (!m) throw protocolError("no response to message type " + std::to_string(int(type)));
  // Any response other than the expected type throws, so a stray message on the asynchronous
  // channel fails the calling test.
  if (m->type() != expected) throw protocolError("unexpected response " + describe(*m));
  return *std::move(m);
}

}  // namespace simtest
