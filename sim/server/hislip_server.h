// HiSLIP 1.0 framing, shared by the HiSLIP server and the protocol-level test client.
//
// Every message is a 16-byte header followed by the payload, all fields big-endian:
//   "HS" | type (1) | control code (1) | message parameter (4) | payload length (8)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::hislip {

enum class Type : std::uint8_t {
  Initialize = 0,
  InitializeResponse = 1,
  FatalError = 2,
  Error = 3,
  AsyncLock = 4,
  AsyncLockResponse = 5,
  Data = 6,
  DataEnd = 7,
  DeviceClearComplete = 8,
  DeviceClearAcknowledge = 9,
  AsyncRemoteLocalControl = 10,
  AsyncRemoteLocalResponse = 11,
  Trigger = 12,
  Interrupted = 13,
  AsyncInterrupted = 14,
  AsyncMaximumMessageSize = 15,
  AsyncMaximumMessageSizeResponse = 16,
  AsyncInitialize = 17,
  AsyncInitializeResponse = 18,
  AsyncDeviceClear = 19,
  AsyncServiceRequest = 20,
  AsyncStatusQuery = 21,
  AsyncStatusResponse = 22,
  AsyncDeviceClearAcknowledge = 23,
  AsyncLockInfo = 24,
  AsyncLockInfoResponse = 25,
};

// Control codes of FatalError.
enum class Fatal : std::uint8_t {
  Unidentified = 0,
  PoorlyFormedHeader = 1,
  ChannelsNotEstablished = 2,
  InvalidInitialization = 3,
  TooManyClients = 4,
};

// Control codes of Error (non-fatal).
enum class NonFatal : std::uint8_t {
  Unidentified = 0,
  UnrecognizedType = 1,
  UnrecognizedControl = 2,
  UnrecognizedVendorMessage = 3,
  MessageTooLarge = 4,
};

// AsyncLockResponse control codes.
inline constexpr std::uint8_t kLockFailure = 0;         // request timed out
inline constexpr std::uint8_t kLockSuccess = 1;         // request granted, exclusive released
inline constexpr std::uint8_t kLockSharedReleased = 2;  // release of a shared lock
inline constexpr std::uint8_t kLockError = 3;           // request or release not valid

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::uint16_t kProtocolVersion = 0x0100;  // 1.0: major in the upper byte
inline constexpr std::uint32_t kFirstMessageId = 0xffffff00;
// "VL" as the two-character vendor id of the simulated instrument.
inline constexpr std::uint16_t kServerVendorId = 0x564c;
// Largest message, header included, the server accepts; clients learn it through
// AsyncMaximumMessageSize.
inline constexpr std::uint64_t kServerMaxMessageSize = std::uint64_t{1} << 20;

struct Header {
  std::uint8_t type = 0;  // raw, so that an unknown type survives decoding
  std::uint8_t control = 0;
  std::uint32_t parameter = 0;
  std::uint64_t length = 0;
};

std::string encodeHeader(const Header& header);
// Nullopt when the bytes do not start with "HS".
std::optional<Header> decodeHeader(const unsigned char* bytes);

std::string encodeU64(std::uint64_t value);
std::uint64_t decodeU64(std::string_view bytes);  // the first eight bytes

enum class ReadStatus { Ok, Closed, BadHeader };
ReadStatus readHeader(int fd, Header& header);
// Reads `length` payload bytes (the caller has bounded `length`). False when the peer is gone.
bool readPayload(int fd, std::uint64_t length, std::string& payload);
// Reads and drops `length` bytes through a small buffer, without allocating them.
bool skipPayload(int fd, std::uint64_t length);
// Sends header and payload in one write. False when the peer is gone.
bool writeMessage(int fd, Type type, std::uint8_t control, std::uint32_t parameter,
                  std::string_view payload = {});

}  // namespace sim::hislip
