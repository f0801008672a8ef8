// A small HiSLIP 1.0 client for protocol-level tests of the simulator: both channels, message ids,
// replies with a time-out, device clear, locks and the maximum message size. Protocol violations
// by the server throw std::runtime_error, which a test reports as a failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/server/hislip_server.h"

namespace simtest {

// A blocking TCP connection to address:port; throws std::runtime_error on failure.
int connectTcp(const std::string& address, std::uint16_t port);

struct HislipMessage {
  sim::hislip::Header header;
  std::string payload;
  sim::hislip::Type type() const { return static_cast<sim::hislip::Type>(header.type); }
};

// Sends one message. False when the peer is gone.
bool sendMessage(int fd, sim::hislip::Type type, std::uint8_t control, std::uint32_t parameter,
                 std::string_view payload = {});
// The next message on `fd`, or nullopt on time-out, end of stream or a malformed header.
std::optional<HislipMessage> receiveMessage(int fd, std::chrono::milliseconds timeout);
// True when the peer closes `fd` (end of stream) within the time-out, skipping what it sends first.
bool closedByPeer(int fd, std::chrono::milliseconds timeout);

class HislipClient {
 public:
  enum class Channel { Sync, Async };

  // Opens the synchronous channel with Initialize and the asynchronous one with AsyncInitialize.
  HislipClient(const std::string& address, std::uint16_t port,
               std::string_view subAddress = "hislip0");
  ~HislipClient();
  HislipClient(const HislipClient&) = delete;
  HislipClient& operator=(const HislipClient&) = delete;

  std::uint16_t sessionId() const { return sessionId_; }
  std::uint16_t serverVersion() const { return serverVersion_; }
  std::uint16_t serverVendor() const { return serverVendor_; }
  int fd(Channel channel) const { return channel == Channel::Sync ? sync_ : async_; }
  // Closes one channel, as a client that goes away half-way.
  void close(Channel channel);

  // Sends `message` as Data pieces of at most `pieceSize` bytes and a final DataEnd; returns the
  // message id of the DataEnd.
  std::uint32_t write(std::string_view message, std::size_t pieceSize = SIZE_MAX);

  struct Reply {
    std::string bytes;
    std::vector<std::uint32_t> pieceIds;  // message id of every Data/DataEnd
    std::vector<std::size_t> pieceSizes;  // payload size of every Data/DataEnd
  };
  // Reads one reply message (Data... DataEnd). Nullopt when it is not complete within `timeout`.
  std::optional<Reply> read(std::chrono::milliseconds timeout);
  // write + read; the reply bytes, or nullopt on time-out.
  std::optional<std::string> query(std::string_view message,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The whole device clear: AsyncDeviceClear, then DeviceClearComplete on the synchronous
  // channel; message ids start over.
  void deviceClear();
  // AsyncLock: an empty name asks for the exclusive lock. Returns the response control code.
  std::uint8_t lock(std::string_view name, std::uint32_t timeoutMs);
  std::uint8_t unlock();
  // (exclusive lock held, number of sessions holding locks)
  std::pair<bool, std::uint32_t> lockInfo();
  // Tells the server our maximum message size; returns the server's.
  std::uint64_t setMaxMessageSize(std::uint64_t size);
  // `rmtDelivered`: the last reply has been read to its end (it stops counting as MAV).
  std::uint8_t statusByte(bool rmtDelivered = false);
  void remoteLocal(std::uint8_t request);

  // One request on the asynchronous channel and its response, which must be of type `expected`.
  HislipMessage asyncTransaction(sim::hislip::Type type, std::uint8_t control,
                                 std::uint32_t parameter, std::string_view payload,
                                 sim::hislip::Type expected);

 private:
  int sync_ = -1;
  int async_ = -1;
  std::uint16_t sessionId_ = 0;
  std::uint16_t serverVersion_ = 0;
  std::uint16_t serverVendor_ = 0;
  std::uint32_t nextMessageId_ = sim::hislip::kFirstMessageId;
  std::uint32_t lastSentId_ = sim::hislip::kFirstMessageId - 2;
};

}  // namespace simtest
