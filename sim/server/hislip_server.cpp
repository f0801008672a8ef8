#include "sim/server/hislip_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "sim/server/server.h"
#include "sim/server/socket_server.h"
#include "sim/server/socket_util.h"

namespace sim::hislip {
namespace {

void putBigEndian(char* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

std::uint64_t getBigEndian(const unsigned char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

std::string encodeHeader(const Header& header) {
  std::string out(kHeaderSize, '\0');
  out[0] = 'H';
  out[1] = 'S';
  out[2] = static_cast<char>(header.type);
  out[3] = static_cast<char>(header.control);
  putBigEndian(&out[4], header.parameter, 4);
  putBigEndian(&out[8], header.length, 8);
  return out;
}

std::optional<Header> decodeHeader(const unsigned char* bytes) {
  if (bytes[0] != 'H' || bytes[1] != 'S') return std::nullopt;
  Header header;
  header.type = bytes[2];
  header.control = bytes[3];
  header.parameter = static_cast<std::uint32_t>(getBigEndian(bytes + 4, 4));
  header.length = getBigEndian(bytes + 8, 8);
  return header;
}

std::string encodeU64(std::uint64_t value) {
  std::string out(8, '\0');
  putBigEndian(out.data(), value, 8);
  return out;
}

std::uint64_t decodeU64(std::string_view bytes) {
  return getBigEndian(reinterpret_cast<const unsigned char*>(bytes.data()), 8);
}

ReadStatus readHeader(int fd, Header& header) {
  unsigned char bytes[kHeaderSize];
  if (!net::readExact(fd, bytes, sizeof bytes)) return ReadStatus::Closed;
  std::optional<Header> decoded = decodeHeader(bytes);
  if (!decoded) return ReadStatus::BadHeader;
  header = *decoded;
  return ReadStatus::Ok;
}

bool readPayload(int fd, std::uint64_t length, std::string& payload) {
  payload.clear();
  if (length > payload.max_size()) return false;
  return net::appendExact(fd, payload, static_cast<std::size_t>(length));
}

std::size_t MessageDecoder::wanted() const {
  constexpr std::uint64_t kPiece = 16 * 1024;
  switch (state_) {
    case State::Header:
      return kHeaderSize - headerHave_;
    case State::Payload:
    case State::Skip:
      return static_cast<std::size_t>(std::min(left_, kPiece));
    case State::Broken:
      break;
  }
  return 0;
}

MessageDecoder::Status MessageDecoder::feed(std::string_view bytes) {
  if (state_ == State::Broken) return Status::BadHeader;
  bytes = bytes.substr(0, wanted());
  if (state_ == State::Header) {
    std::memcpy(headerBytes_ + headerHave_, bytes.data(), bytes.size());
    headerHave_ += bytes.size();
    if (headerHave_ < kHeaderSize) return Status::NeedMore;
    headerHave_ = 0;
    std::optional<Header> decoded = decodeHeader(headerBytes_);
    if (!decoded) {
      state_ = State::Broken;
      return Status::BadHeader;
    }
    header_ = *decoded;
    left_ = header_.length;
    payload_.clear();
    if (left_ > maxPayload_) {
      state_ = State::Skip;
      return Status::TooLarge;
    }
    state_ = State::Payload;
  } else if (state_ == State::Payload) {
    payload_.append(bytes);
    left_ -= bytes.size();
  } else {
    left_ -= bytes.size();
  }
  if (left_ > 0) return Status::NeedMore;
  Status done = state_ == State::Skip ? Status::Skipped : Status::Message;
  state_ = State::Header;
  return done;
}

std::string MessageDecoder::takePayload() {
  return std::exchange(payload_, {});
}

bool skipPayload(int fd, std::uint64_t length) {
  char buffer[16 * 1024];
  while (length > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof buffer));
    if (!net::readExact(fd, buffer, n)) return false;
    length -= n;
  }
  return true;
}

bool writeMessage(int fd, Type type, std::uint8_t control, std::uint32_t parameter,
                  std::string_view payload) {
  std::string message =
      encodeHeader({static_cast<std::uint8_t>(type), control, parameter, payload.size()});
  message.append(payload);
  return net::writeAll(fd, message);
}

}  // namespace sim::hislip

namespace sim {
namespace {

using namespace hislip;

// Control code bit of Data, DataEnd, Trigger and AsyncStatusQuery: the client has read the
// previous reply to its end.
constexpr std::uint8_t kRmtDeliveredBit = 0x01;

// Largest reply piece sent in one Data message when the client has not asked for less.
constexpr std::size_t kMaxReplyPiece = 1 << 20;

const char* const kRemoteLocalEvents[] = {
    "remote-local: disable remote",
    "remote-local: enable remote",
    "remote-local: disable remote, go to local",
    "remote-local: enable remote, go to remote",
    "remote-local: enable remote, lock out local",
    "remote-local: enable remote, go to remote, lock out local",
    "remote-local: go to local",
};

void sendFatal(int fd, Fatal code, std::string_view text) {
  writeMessage(fd, Type::FatalError, static_cast<std::uint8_t>(code), 0, text);
}

bool sendError(int fd, NonFatal code, std::string_view text) {
  return writeMessage(fd, Type::Error, static_cast<std::uint8_t>(code), 0, text);
}

// A type this channel does not take; 128 and up are vendor-defined messages.
bool rejectType(int fd, std::uint8_t type, std::string_view channel) {
  NonFatal code = type >= 128 ? NonFatal::UnrecognizedVendorMessage : NonFatal::UnrecognizedType;
  return sendError(fd, code,
                   "message type " + std::to_string(type) + " is not accepted on the " +
                       std::string(channel) + " channel");
}

enum class Next { Handle, Skip, End };

// Reads the next message, answering the faults every channel treats alike: a bad header ends the
// connection, an oversized payload is refused and read past without being stored, and a message
// that stops arriving half-way for `idleMs` ends the connection (the stream cannot be re-framed).
Next readMessage(int fd, int idleMs, Header& header, std::string& payload) {
  MessageDecoder decoder(kServerMaxMessageSize - kHeaderSize);
  char buffer[16 * 1024];
  for (;;) {
    std::size_t n = std::min(decoder.wanted(), sizeof buffer);
    if (!net::readExact(fd, buffer, n, idleMs)) return Next::End;
    switch (decoder.feed(std::string_view(buffer, n))) {
      case MessageDecoder::Status::NeedMore:
        break;
      case MessageDecoder::Status::Message:
        header = decoder.header();
        payload = decoder.takePayload();
        return Next::Handle;
      case MessageDecoder::Status::BadHeader:
        sendFatal(fd, Fatal::PoorlyFormedHeader, "message header does not start with HS");
        return Next::End;
      case MessageDecoder::Status::TooLarge:
        if (!sendError(fd, NonFatal::MessageTooLarge, "message too large")) return Next::End;
        break;
      case MessageDecoder::Status::Skipped:
        return Next::Skip;
    }
  }
}

bool isSubAddress(std::string_view name) {
  if (name.empty()) return true;
  constexpr std::string_view kPrefix = "hislip";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// One HiSLIP session: the engine session plus the state its two channels share.
struct Link {
  Link(std::uint16_t sessionId, std::unique_ptr<Session> engineSession, int fd)
      : id(sessionId), session(std::move(engineSession)), syncFd_(fd) {}

  const std::uint16_t id;
  const std::unique_ptr<Session> session;
  // The client's maximum message size, header included; replies are split to fit it.
  std::atomic<std::uint64_t> clientMaxMessage{UINT64_MAX};
  std::atomic<bool> asyncReady{false};
  // From AsyncDeviceClear to DeviceClearComplete the synchronous channel drops its input and
  // sends nothing.
  std::atomic<bool> clearing{false};
  // Held around receive() and deviceClear() so that no reply is queued behind a device clear.
  std::mutex inputMutex;

  // A message on the asynchronous channel from any thread (answers, and service requests raised
  // while another link is being served). False when the channel is gone.
  bool writeAsync(Type type, std::uint8_t control, std::uint32_t parameter,
                  std::string_view payload = {}) {
    std::lock_guard lock(fdMutex_);
    if (asyncFd_ < 0) return false;
    return writeMessage(asyncFd_, type, control, parameter, payload);
  }

  // What AsyncStatusQuery needs from the synchronous channel: which message it has processed
  // (a query waits for the one it names, so the status follows what the client sent before),
  // and whether a reply went out that the client has not yet reported read (RMT-delivered):
  // that reply still counts as message available.
  void markProcessed(std::uint32_t messageId) {
    {
      std::lock_guard lock(statusMutex_);
      processedId_ = messageId;
    }
    statusChanged_.notify_all();
  }
  // Takes the next piece of the reply; the piece that ends it counts as unread from the same
  // moment, so a status query never falls between the two and misses the message available.
  std::optional<Session::Output> takeReply(std::size_t maxBytes) {
    std::lock_guard lock(statusMutex_);
    std::optional<Session::Output> out = session->takeReady(maxBytes);
    if (out && out->endOfMessage) replyUnread_ = true;
    return out;
  }
  void acknowledgeReply() {
    std::lock_guard lock(statusMutex_);
    replyUnread_ = false;
  }
  std::uint8_t statusFor(std::uint32_t messageId, bool rmtDelivered) {
    std::unique_lock lock(statusMutex_);
    if (rmtDelivered) replyUnread_ = false;
    // Ids advance by 2 and wrap: "processed at or after" in serial-number arithmetic.
    statusChanged_.wait_for(lock, std::chrono::seconds(1), [&] {
      return static_cast<std::int32_t>(processedId_ - messageId) >= 0;
    });
    return session->statusByte(replyUnread_);
  }

  void serviceRequest() {
    std::lock_guard lock(fdMutex_);
    if (!announced_) {
      requestPending_ = true;
      return;
    }
    if (asyncFd_ >= 0) {
      writeMessage(asyncFd_, Type::AsyncServiceRequest, session->statusByte(), 0);
    }
  }

  // AsyncInitializeResponse, then a service request raised meanwhile.
  bool announceAsync(std::uint32_t vendorId) {
    std::lock_guard lock(fdMutex_);
    if (asyncFd_ < 0 || !writeMessage(asyncFd_, Type::AsyncInitializeResponse, 0, vendorId)) {
      return false;
    }
    announced_ = true;
    if (std::exchange(requestPending_, false)) {
      return writeMessage(asyncFd_, Type::AsyncServiceRequest, session->statusByte(), 0);
    }
    return true;
  }

  bool attachAsync(int fd) {
    std::lock_guard lock(fdMutex_);
    if (closed_ || asyncFd_ >= 0) return false;
    asyncFd_ = fd;
    asyncReady = true;
    return true;
  }

  // A channel thread on its way out: shuts the other channel down, as losing either channel ends
  // the session, and forgets `fd`, which its service closes next.
  void detach(int fd) {
    std::lock_guard lock(fdMutex_);
    closed_ = true;
    for (int* slot : {&syncFd_, &asyncFd_}) {
      if (*slot == fd) {
        *slot = -1;
      } else if (*slot >= 0) {
        ::shutdown(*slot, SHUT_RDWR);
      }
    }
  }

 private:
  std::mutex statusMutex_;
  std::condition_variable statusChanged_;
  std::uint32_t processedId_ = kFirstMessageId - 2;
  bool replyUnread_ = false;
  std::mutex fdMutex_;
  bool announced_ = false;
  bool requestPending_ = false;
  int syncFd_;
  int asyncFd_ = -1;
  bool closed_ = false;
};

// Waits up to `timeoutMs` for the peer to hang up (1) or the server to stop (-2); 0 otherwise.
// Unlike a wait for readable data it ignores input the peer has already sent.
int waitHangUp(int fd, int timeoutMs, int wakeFd) {
  pollfd fds[2] = {{fd, POLLRDHUP, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return 0;
  return fds[1].revents != 0 ? -2 : 1;
}

// The synchronous channel of one session: program messages in, replies out.
//
// Messages are taken one at a time: while a reply is queued the next message stays unread, so
// every reply carries the id of the message that asked for it even when replies are delayed.
// Pipelined queries are still answered, in order.
class SyncChannel {
 public:
  SyncChannel(Link& link, int fd, int idleMs) : link_(link), fd_(fd), idleMs_(idleMs) {}

  void run(int wakeFd) {
    wakeFd_ = wakeFd;
    for (;;) {
      if (!sendReplies()) return;
      if (!link_.clearing && link_.session->hasPendingOutput()) {
        // Short naps: a device clear on the other channel may empty the queue at any time.
        int nap = std::min(replyWaitMs(*link_.session), kClearPollMs);
        if (deferred_) {
          if (waitHangUp(fd_, nap, wakeFd) != 0) return;
          continue;
        }
        // A Trigger is taken while a reply waits (it may be what the reply waits for, as with
        // *OPC? on an externally armed measurement); the next program message waits its turn.
        int ready = net::waitReadable(fd_, nap, wakeFd);
        if (ready == 0) continue;
        if (ready != 1) return;
        Header header;
        std::string payload;
        Next next = readMessage(fd_, idleMs_, header, payload);
        if (next == Next::End) return;
        if (next != Next::Handle) continue;
        if (static_cast<Type>(header.type) == Type::Trigger) {
          if (!handle(header, payload)) return;
        } else {
          deferred_.emplace(header, std::move(payload));
        }
        continue;
      }
      if (deferred_) {
        auto [header, payload] = std::move(*deferred_);
        deferred_.reset();
        if (!handle(header, payload)) return;
        continue;
      }
      // Data without DataEnd is dropped once the client has been idle that long.
      int ready = net::waitReadable(fd_, input_.empty() ? -1 : idleMs_, wakeFd);
      if (ready == 0) {
        input_.clear();
        link_.session->recordEvent("incomplete message dropped");
        continue;
      }
      if (ready != 1) return;
      Header header;
      std::string payload;
      Next next = readMessage(fd_, idleMs_, header, payload);
      if (next == Next::End) return;
      if (next == Next::Handle && !handle(header, payload)) return;
    }
  }

 private:
  static constexpr int kClearPollMs = 10;

  // False ends the session.
  bool handle(const Header& header, const std::string& payload) {
    const auto type = static_cast<Type>(header.type);
    switch (type) {
      case Type::Data:
      case Type::DataEnd:
      case Type::Trigger:
        if (!link_.asyncReady) {
          sendFatal(fd_, Fatal::ChannelsNotEstablished, "the asynchronous channel is not open");
          return false;
        }
        if (link_.clearing) return true;
        messageId_ = header.parameter;
        if (header.control & kRmtDeliveredBit) link_.acknowledgeReply();
        if (type == Type::Trigger) {
          if (!awaitAccess()) return false;
          link_.session->trigger();
          link_.markProcessed(messageId_);
          return true;
        }
        input_ += payload;
        // A message without end is bounded as on the socket server.
        if (type == Type::DataEnd || input_.size() >= kSocketMessageCap) return deliver();
        return true;
      case Type::DeviceClearComplete:
        input_.clear();
        deferred_.reset();
        messageId_ = kFirstMessageId - 2;
        link_.acknowledgeReply();
        link_.markProcessed(messageId_);
        link_.clearing = false;
        return writeMessage(fd_, Type::DeviceClearAcknowledge, 0 /* synchronized mode */, 0);
      default:
        return rejectType(fd_, header.type, "synchronous");
    }
  }

  // While another session holds the lock, this one's messages wait for it (the client's own
  // time-out bounds its read). False when the server stops or the client hangs up meanwhile.
  bool awaitAccess() {
    while (!link_.session->waitForAccess(Clock::now() + std::chrono::milliseconds(kClearPollMs))) {
      if (waitHangUp(fd_, 0, wakeFd_) != 0) return false;
    }
    return true;
  }

  bool deliver() {
    if (!awaitAccess()) return false;
    std::string message;
    message.swap(input_);
    std::lock_guard lock(link_.inputMutex);
    if (link_.clearing) return true;
    bool keep = link_.session->receive(message) == Session::Disposition::Continue;
    link_.markProcessed(messageId_);
    return keep;
  }

  // Sends what is ready of the reply, in pieces that fit the client's maximum message size.
  bool sendReplies() {
    while (!link_.clearing) {
      std::optional<Session::Output> out = link_.takeReply(replyPieceSize());
      if (!out) return true;
      if (out->bytes.empty() && !out->endOfMessage) return true;
      Type type = out->endOfMessage ? Type::DataEnd : Type::Data;
      if (!writeMessage(fd_, type, 0, messageId_, out->bytes)) return false;
    }
    return true;
  }

  std::size_t replyPieceSize() const {
    std::uint64_t max = link_.clientMaxMessage;
    std::uint64_t piece = max > kHeaderSize ? max - kHeaderSize : 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(piece, kMaxReplyPiece));
  }

  Link& link_;
  const int fd_;
  const int idleMs_;
  std::string input_;
  std::uint32_t messageId_ = kFirstMessageId - 2;  // of the latest Data, DataEnd or Trigger
  int wakeFd_ = -1;
  std::optional<std::pair<Header, std::string>> deferred_;  // read while a reply was pending
};

class HislipServer final : public Server {
 public:
  HislipServer(Simulator& sim, const std::string& address, std::uint16_t port)
      : sim_(sim),
        address_(address),
        service_(address, port, [this](int fd, int wakeFd) { serve(fd, wakeFd); }) {}
  ~HislipServer() override { stop(); }

  std::string description() const override {
    return "hislip " + address_ + ":" + std::to_string(service_.port());
  }
  std::uint16_t port() const override { return service_.port(); }
  void stop() override { service_.stop(); }

 private:
  // A new connection is a synchronous or an asynchronous channel, as its first message says.
  void serve(int fd, int wakeFd) {
    if (net::waitReadable(fd, -1, wakeFd) != 1) return;
    Header header;
    std::string payload;
    if (readMessage(fd, sim_.idleMessageTimeoutMs(), header, payload) != Next::Handle) return;
    switch (static_cast<Type>(header.type)) {
      case Type::Initialize:
        serveSync(fd, wakeFd, payload);
        break;
      case Type::AsyncInitialize:
        serveAsync(fd, wakeFd, static_cast<std::uint16_t>(header.parameter & 0xffff));
        break;
      default:
        sendFatal(fd, Fatal::InvalidInitialization,
                  "a connection starts with Initialize or AsyncInitialize");
    }
  }

  void serveSync(int fd, int wakeFd, const std::string& subAddress) {
    if (!isSubAddress(subAddress)) {
      sendFatal(fd, Fatal::Unidentified, "unknown sub-address " + subAddress);
      return;
    }
    std::shared_ptr<Link> link = openLink(fd);
    if (!link) {
      sendFatal(fd, Fatal::TooManyClients, "no free session id");
      return;
    }
    try {
      // Overlap bit 0: synchronized mode.
      if (writeMessage(fd, Type::InitializeResponse, 0,
                       (std::uint32_t{kProtocolVersion} << 16) | link->id)) {
        SyncChannel(*link, fd, sim_.idleMessageTimeoutMs()).run(wakeFd);
      }
    } catch (...) {  // out of memory: the session goes, the server stays
      closeLink(link, fd);
      throw;
    }
    closeLink(link, fd);
  }

  void serveAsync(int fd, int wakeFd, std::uint16_t sessionId) {
    std::shared_ptr<Link> link = findLink(sessionId);
    if (!link || !link->attachAsync(fd)) {
      sendFatal(fd, Fatal::InvalidInitialization, "no session waits for this asynchronous channel");
      return;
    }
    try {
      // Service requests go out on this channel, with the status byte as control code; one
      // raised before the channel is announced follows the announcement.
      std::weak_ptr<Link> weak = link;
      link->session->setServiceRequestHandler([weak] {
        if (auto l = weak.lock()) l->serviceRequest();
      });
      if (link->announceAsync(kServerVendorId)) {
        for (;;) {
          if (net::waitReadable(fd, -1, wakeFd) != 1) break;
          Header header;
          std::string payload;
          Next next = readMessage(fd, sim_.idleMessageTimeoutMs(), header, payload);
          if (next == Next::End) break;
          if (next == Next::Handle && !handleAsync(*link, fd, header, payload)) break;
        }
      }
    } catch (...) {  // out of memory: the session goes, the server stays
      closeLink(link, fd);
      throw;
    }
    closeLink(link, fd);
  }

  // False ends the session.
  bool handleAsync(Link& link, int fd, const Header& header, const std::string& payload) {
    switch (static_cast<Type>(header.type)) {
      case Type::AsyncMaximumMessageSize:
        if (payload.size() != 8) {
          return sendError(fd, NonFatal::Unidentified, "the maximum message size takes 8 bytes");
        }
        link.clientMaxMessage = decodeU64(payload);
        return link.writeAsync(Type::AsyncMaximumMessageSizeResponse, 0, 0,
                               encodeU64(kServerMaxMessageSize));
      case Type::AsyncDeviceClear: {
        std::lock_guard lock(link.inputMutex);
        link.clearing = true;
        link.session->deviceClear();
      }
        return link.writeAsync(Type::AsyncDeviceClearAcknowledge, 0 /* synchronized mode */, 0);
      case Type::AsyncLock: {
        std::uint8_t result = 0;
        if (header.control == 1) {
          // An empty lock string asks for the exclusive lock, any other the shared lock of that
          // name: the instrument's one lock, which VXI-11 and socket clients also respect.
          Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(header.parameter);
          switch (link.session->lock(payload.empty(), payload, deadline)) {
            case LockResult::Granted:
              result = kLockSuccess;
              break;
            case LockResult::TimedOut:
              result = kLockFailure;
              break;
            default:
              result = kLockError;
              break;
          }
        } else if (header.control == 0) {
          switch (link.session->unlock()) {
            case LockResult::Released:
              result = kLockSuccess;
              break;
            case LockResult::SharedReleased:
              result = kLockSharedReleased;
              break;
            default:
              result = kLockError;
              break;
          }
        } else {
          return sendError(fd, NonFatal::UnrecognizedControl,
                           "AsyncLock takes control code 0 or 1");
        }
        return link.writeAsync(Type::AsyncLockResponse, result, 0);
      }
      case Type::AsyncLockInfo: {
        LockInfo info = link.session->lockInfo();
        return link.writeAsync(Type::AsyncLockInfoResponse, info.exclusive ? 1 : 0, info.holders);
      }
      case Type::AsyncRemoteLocalControl:
        if (header.control >= std::size(kRemoteLocalEvents)) {
          return sendError(fd, NonFatal::UnrecognizedControl, "unknown remote/local request");
        }
        link.session->recordEvent(kRemoteLocalEvents[header.control]);
        return link.writeAsync(Type::AsyncRemoteLocalResponse, 0, 0);
      case Type::AsyncStatusQuery:
        return link.writeAsync(Type::AsyncStatusResponse,
                               link.statusFor(header.parameter, header.control & kRmtDeliveredBit),
                               0);
      default:
        return rejectType(fd, header.type, "asynchronous");
    }
  }

  std::shared_ptr<Link> openLink(int fd) {
    std::lock_guard lock(linksMutex_);
    for (int tries = 0; tries < 0xffff; ++tries) {
      if (++lastId_ == 0) continue;
      if (links_.count(lastId_) != 0) continue;
      auto link = std::make_shared<Link>(lastId_, sim_.openSession("hislip"), fd);
      links_.emplace(lastId_, link);
      return link;
    }
    return nullptr;
  }

  std::shared_ptr<Link> findLink(std::uint16_t id) {
    std::lock_guard lock(linksMutex_);
    auto it = links_.find(id);
    return it == links_.end() ? nullptr : it->second;
  }

  // Each channel thread calls this on its way out; the engine session goes with the last one.
  void closeLink(const std::shared_ptr<Link>& link, int fd) {
    link->detach(fd);
    std::lock_guard lock(linksMutex_);
    auto it = links_.find(link->id);
    if (it != links_.end() && it->second == link) links_.erase(it);
  }

  Simulator& sim_;
  std::string address_;
  std::mutex linksMutex_;
  std::map<std::uint16_t, std::shared_ptr<Link>> links_;
  std::uint16_t lastId_ = 0;
  TcpService service_;  // last: its threads use the members above
};

}  // namespace

std::unique_ptr<Server> startHislipServer(Simulator& sim, const std::string& address,
                                          std::uint16_t port) {
  return std::make_unique<HislipServer>(sim, address, port);
}

}  // namespace sim
