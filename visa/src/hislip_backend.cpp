// TCPIP::host::hislipN[,port]::INSTR: HiSLIP 1.0, used in synchronized mode. The synchronous
// channel carries program messages and replies; the asynchronous channel is used for the
// maximum message size and device clear. Message layout: hislip_message.h.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hislip_message.h"
#include "instrument_io.h"
#include "message_stream.h"

namespace visa {
namespace {

using hislip::Action;
using hislip::Header;
using hislip::kHeaderSize;
using hislip::Type;

constexpr std::uint32_t kProtocolVersion = 0x0100;  // 1.0
constexpr std::uint32_t kVendorId = 'M' << 8 | '6';
constexpr std::uint32_t kFirstMessageId = 0xffffff00u;
// Control code of the first Data/DataEnd after a reply was read to its end ("RMT delivered").
constexpr std::uint8_t kRmtDelivered = 1;
// The largest message we take, header included, as told to the server. It bounds our input
// buffer; it is also the most we put in one outgoing message.
constexpr std::uint64_t kMaxMessage = 1u << 20;

// One of the two connections.
class Channel {
 public:
  ViStatus connect(const std::string& host, std::uint16_t port, Deadline deadline) {
    return stream_.connect(host, port, deadline);
  }

  void close() { stream_.close(); }
  bool setOptions(bool noDelay, bool keepAlive) { return stream_.setOptions(noDelay, keepAlive); }

  ViStatus send(Type type, std::uint8_t control, std::uint32_t parameter, const void* payload,
                std::size_t length, Deadline deadline) {
    // Header and payload in one send, so the peer gets them in one segment.
    out_.resize(std::max(out_.size(), kHeaderSize + length));
    hislip::putHeader(out_.data(), {type, control, parameter, length});
    if (length > 0) std::memcpy(out_.data() + kHeaderSize, payload, length);
    return stream_.send(out_.data(), kHeaderSize + length, deadline);
  }

  // The next message. On VI_SUCCESS its header is consumed and its whole payload is buffered at
  // payload(); the caller consumes it.
  ViStatus receive(Header& header, Deadline deadline) {
    ViStatus s = stream_.fill(kHeaderSize, deadline);
    if (s != VI_SUCCESS) return s;
    if (!hislip::parseHeader(stream_.data(), kMaxMessage, header)) return protocolError();
    s = stream_.fill(kHeaderSize + header.length, deadline);
    if (s != VI_SUCCESS) return s;
    stream_.consume(kHeaderSize);
    return VI_SUCCESS;
  }

  // Receives until a message of type `expected` arrives, dropping others (service requests,
  // stale data). Error and FatalError from the server give VI_ERROR_IO; after FatalError the
  // server closes the session, so the channel is closed too.
  ViStatus await(Type expected, Header& header, Deadline deadline) {
    for (;;) {
      ViStatus s = receive(header, deadline);
      if (s != VI_SUCCESS) return s;
      Action action = hislip::controlAction(header, expected);
      if (action == Action::Take) return VI_SUCCESS;
      consume(header.length);
      if (header.type == Type::AsyncServiceRequest && onServiceRequest_) onServiceRequest_();
      if (action == Action::Fatal) close();
      if (action != Action::Skip) return VI_ERROR_IO;
      if (passed(deadline)) return VI_ERROR_TMO;
    }
  }

  const std::uint8_t* payload() const { return stream_.data(); }
  void consume(std::uint64_t count) { stream_.consume(static_cast<std::size_t>(count)); }

  int fd() const { return stream_.fd(); }
  std::size_t buffered() const { return stream_.buffered(); }
  bool isOpen() const { return stream_.isOpen(); }
  // Called for each AsyncServiceRequest this channel receives while awaiting something else.
  void setServiceRequestHandler(std::function<void()> handler) {
    onServiceRequest_ = std::move(handler);
  }
  void serviceRequest() {
    if (onServiceRequest_) onServiceRequest_();
  }

 private:
  std::function<void()> onServiceRequest_;

  ViStatus protocolError() {
    close();
    return VI_ERROR_IO;
  }

  MessageStream stream_;
  std::vector<std::uint8_t> out_;
};

class HislipIo : public InstrumentIo {
 public:
  ~HislipIo() override { stopServiceRequestWatch(); }

  ViStatus connect(const ResourceName& name, Deadline deadline) {
    ViStatus s = sync_.connect(name.host, name.port, deadline);
    if (s != VI_SUCCESS) return s;
    // Resource names are case-insensitive; sub-addresses are given in lower case.
    std::string subAddress = name.deviceName;
    for (char& c : subAddress) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s = sync_.send(Type::Initialize, 0, kProtocolVersion << 16 | kVendorId, subAddress.data(),
                   subAddress.size(), deadline);
    Header header;
    if (s == VI_SUCCESS) s = sync_.await(Type::InitializeResponse, header, deadline);
    if (s != VI_SUCCESS) return s;
    sync_.consume(header.length);
    std::uint16_t sessionId = header.parameter & 0xffff;

    s = async_.connect(name.host, name.port, deadline);
    if (s == VI_SUCCESS) {
      s = async_.send(Type::AsyncInitialize, 0, sessionId, nullptr, 0, deadline);
    }
    if (s == VI_SUCCESS) s = async_.await(Type::AsyncInitializeResponse, header, deadline);
    if (s != VI_SUCCESS) return s;
    async_.consume(header.length);

    std::uint8_t size[8];
    putBig64(size, kMaxMessage);
    s = async_.send(Type::AsyncMaximumMessageSize, 0, 0, size, sizeof size, deadline);
    if (s == VI_SUCCESS) s = async_.await(Type::AsyncMaximumMessageSizeResponse, header, deadline);
    if (s != VI_SUCCESS) return s;
    if (header.length != 8) return VI_ERROR_IO;
    // Whether a server counts the header in its maximum or not, payloads this small fit.
    std::uint64_t serverMax = getBig64(async_.payload());
    async_.consume(header.length);
    maxPayload_ = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(serverMax, kHeaderSize + 1, kMaxMessage) - kHeaderSize);
    return VI_SUCCESS;
  }

  ViStatus write(const ViByte* data, std::size_t count, std::size_t& written,
                 Milliseconds timeout) override {
    return writePart(data, count, written, timeout, true);
  }

  ViStatus writePart(const ViByte* data, std::size_t count, std::size_t& written,
                     Milliseconds timeout, bool end) override {
    written = 0;
    if (count == 0 && !end) return VI_SUCCESS;
    Deadline deadline = deadlineAfter(timeout);
    // A new message makes whatever is left of the previous reply stale.
    dropReplyRemainder();
    do {
      std::size_t piece = std::min(count - written, maxPayload_);
      bool last = end && written + piece == count;
      ViStatus s = sync_.send(last ? Type::DataEnd : Type::Data, rmtDelivered_ ? kRmtDelivered : 0,
                              nextId_, data + written, piece, deadline);
      if (s != VI_SUCCESS) return s;
      rmtDelivered_ = false;
      lastSentId_ = nextId_;
      nextId_ += 2;
      written += piece;
    } while (written < count);
    return VI_SUCCESS;
  }

  ViStatus read(ViByte* data, std::size_t count, std::size_t& got, Milliseconds timeout) override {
    got = 0;
    if (count == 0) return VI_SUCCESS_MAX_CNT;
    Deadline deadline = deadlineAfter(timeout);
    for (;;) {
      if (inPayload_) {
        std::size_t take = std::min(unread_, count - got);
        // HiSLIP has no termination character on the wire: the read stops at it here, and the
        // rest of the payload stays buffered for the next read.
        bool terminated = false;
        if (termination_.enabled) {
          if (const void* hit = std::memchr(sync_.payload(), termination_.character, take)) {
            take =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - sync_.payload()) +
                1;
            terminated = true;
          }
        }
        std::memcpy(data + got, sync_.payload(), take);
        sync_.consume(take);
        got += take;
        unread_ -= take;
        if (unread_ == 0) {
          inPayload_ = false;
          if (payloadEnds_) {
            rmtDelivered_ = true;
            return VI_SUCCESS;
          }
        }
        if (terminated) return VI_SUCCESS_TERM_CHAR;
        if (got == count) return VI_SUCCESS_MAX_CNT;
      }
      Header header;
      ViStatus s = sync_.receive(header, deadline);
      if (s != VI_SUCCESS) return s;
      // Data for an earlier message answers one whose reply was abandoned (a read that timed
      // out, then a new query).
      Action action = hislip::replyAction(header, lastSentId_);
      if (action == Action::Take) {
        inPayload_ = true;
        unread_ = static_cast<std::size_t>(header.length);
        payloadEnds_ = header.type == Type::DataEnd;
        continue;
      }
      sync_.consume(header.length);
      if (action == Action::Fatal) sync_.close();
      if (action != Action::Skip) return VI_ERROR_IO;
      if (passed(deadline)) return VI_ERROR_TMO;
    }
  }

  void setTermination(Termination termination) override { termination_ = termination; }

  ViStatus setTcpOptions(bool noDelay, bool keepAlive) override {
    bool ok = sync_.setOptions(noDelay, keepAlive);
    std::lock_guard lock(asyncMutex_);
    return ok && async_.setOptions(noDelay, keepAlive) ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR;
  }

  // Device clear: AsyncDeviceClear, its acknowledgement, then DeviceClearComplete on the
  // synchronous channel, whose acknowledgement follows every reply data sent before it.
  ViStatus clear(Milliseconds timeout) override {
    Deadline deadline = deadlineAfter(timeout);
    dropReplyRemainder();
    std::lock_guard asyncLock(asyncMutex_);
    Header header;
    ViStatus s = async_.send(Type::AsyncDeviceClear, 0, 0, nullptr, 0, deadline);
    if (s == VI_SUCCESS) s = async_.await(Type::AsyncDeviceClearAcknowledge, header, deadline);
    if (s != VI_SUCCESS) return s;
    async_.consume(header.length);
    // Control code 0: we keep to synchronized mode.
    s = sync_.send(Type::DeviceClearComplete, 0, 0, nullptr, 0, deadline);
    if (s == VI_SUCCESS) s = sync_.await(Type::DeviceClearAcknowledge, header, deadline);
    if (s != VI_SUCCESS) return s;
    sync_.consume(header.length);
    nextId_ = kFirstMessageId;
    lastSentId_ = kFirstMessageId - 2;
    rmtDelivered_ = false;
    return VI_SUCCESS;
  }

  ViStatus readStb(ViUInt16& stb, Milliseconds timeout) override {
    Header header;
    ViStatus s =
        asyncExchange(Type::AsyncStatusQuery, rmtDelivered_ ? kRmtDelivered : 0, lastSentId_, {},
                      Type::AsyncStatusResponse, deadlineAfter(timeout), header);
    if (s == VI_SUCCESS) stb = header.control;
    return s;
  }

  // Trigger takes a message id on the synchronous channel, like a program message.
  ViStatus assertTrigger(Milliseconds timeout) override {
    dropReplyRemainder();
    ViStatus s = sync_.send(Type::Trigger, rmtDelivered_ ? kRmtDelivered : 0, nextId_, nullptr, 0,
                            deadlineAfter(timeout));
    if (s != VI_SUCCESS) return s;
    rmtDelivered_ = false;
    lastSentId_ = nextId_;
    nextId_ += 2;
    return VI_SUCCESS;
  }

  // The request codes of AsyncRemoteLocalControl are VISA's VI_GPIB_REN_* modes, in order.
  ViStatus gpibControlRen(ViUInt16 mode) override {
    Header header;
    return asyncExchange(Type::AsyncRemoteLocalControl, static_cast<std::uint8_t>(mode),
                         lastSentId_, {}, Type::AsyncRemoteLocalResponse,
                         deadlineAfter(kControlTimeout), header);
  }

  // AsyncLock: an empty lock string asks for the exclusive lock, any other for the shared lock
  // of that name. The server waits up to the time-out we send; we wait a little longer.
  ViStatus lockInstrument(bool exclusive, const std::string& key, Milliseconds timeout) override {
    Header header;
    std::string name = exclusive ? std::string() : key;
    ViStatus s =
        asyncExchange(Type::AsyncLock, 1, static_cast<std::uint32_t>(timeout.count()), name,
                      Type::AsyncLockResponse, deadlineAfter(timeout + kControlTimeout), header);
    if (s != VI_SUCCESS) return s;
    switch (header.control) {
      case 1:
        return VI_SUCCESS;
      case 0:
        return VI_ERROR_TMO;
      default:
        return VI_ERROR_IO;
    }
  }

  ViStatus unlockInstrument(Milliseconds timeout) override {
    Header header;
    ViStatus s = asyncExchange(Type::AsyncLock, 0, lastSentId_, {}, Type::AsyncLockResponse,
                               deadlineAfter(timeout), header);
    if (s != VI_SUCCESS) return s;
    return header.control == 1 || header.control == 2 ? VI_SUCCESS : VI_ERROR_SESN_NLOCKED;
  }

  // Service requests come as AsyncServiceRequest on the asynchronous channel at any time: a
  // thread watches the channel between our own exchanges on it.
  ViStatus enableServiceRequests(std::function<void()> notify, Milliseconds /*timeout*/) override {
    stopServiceRequestWatch();
    std::lock_guard lock(asyncMutex_);
    async_.setServiceRequestHandler(notify);
    if (!notify) return VI_SUCCESS;
    watching_ = true;
    try {
      watcher_ = std::thread([this] { watchServiceRequests(); });
    } catch (const std::system_error&) {
      watching_ = false;
      return VI_ERROR_SYSTEM_ERROR;
    }
    return VI_SUCCESS;
  }

 private:
  static constexpr Milliseconds kControlTimeout{2000};
  static constexpr int kWatchSliceMs = 20;

  ViStatus asyncExchange(Type type, std::uint8_t control, std::uint32_t parameter,
                         const std::string& payload, Type expected, Deadline deadline,
                         Header& header) {
    std::lock_guard lock(asyncMutex_);
    ViStatus s = async_.send(type, control, parameter, payload.data(), payload.size(), deadline);
    if (s == VI_SUCCESS) s = async_.await(expected, header, deadline);
    if (s != VI_SUCCESS) return s;
    async_.consume(header.length);
    return VI_SUCCESS;
  }

  void watchServiceRequests() {
    int fd = -1;
    while (watching_) {
      {
        std::lock_guard lock(asyncMutex_);
        if (!async_.isOpen()) return;
        for (;;) {
          pollfd p{async_.fd(), POLLIN, 0};
          bool waiting = async_.buffered() >= kHeaderSize || ::poll(&p, 1, 0) > 0;
          if (!waiting) break;
          Header header;
          if (async_.receive(header, deadlineAfter(Milliseconds(kWatchSliceMs * 10))) !=
              VI_SUCCESS) {
            break;
          }
          async_.consume(header.length);
          if (header.type == Type::AsyncServiceRequest) async_.serviceRequest();
        }
        fd = async_.fd();
      }
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, kWatchSliceMs);
    }
  }

  void stopServiceRequestWatch() {
    watching_ = false;
    if (watcher_.joinable()) watcher_.join();
  }

  void dropReplyRemainder() {
    if (inPayload_) sync_.consume(unread_);
    inPayload_ = false;
  }

  Channel sync_;
  Channel async_;
  std::mutex asyncMutex_;  // the asynchronous channel: our exchanges and the watcher take turns
  std::atomic<bool> watching_{false};
  std::thread watcher_;
  std::size_t maxPayload_ = 1;
  std::uint32_t nextId_ = kFirstMessageId;
  std::uint32_t lastSentId_ = kFirstMessageId - 2;
  bool rmtDelivered_ = false;
  Termination termination_;
  // A reply message partly delivered: `unread_` payload bytes are still buffered in sync_.
  bool inPayload_ = false;
  bool payloadEnds_ = false;
  std::size_t unread_ = 0;
};

}  // namespace

OpenResult openHislip(const ResourceName& name, Milliseconds timeout) {
  auto io = std::make_unique<HislipIo>();
  ViStatus s = io->connect(name, deadlineAfter(timeout));
  // A refused Initialize (FatalError), a peer that hangs up or one that does not speak HiSLIP:
  // there is no such instrument there.
  if (s == VI_ERROR_IO || s == VI_ERROR_CONN_LOST) s = VI_ERROR_RSRC_NFOUND;
  if (s != VI_SUCCESS) return {s, nullptr};
  return {VI_SUCCESS, std::move(io)};
}

}  // namespace visa
