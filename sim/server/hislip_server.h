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

// Splits a byte stream into messages as the server reads them. It asks for no more bytes than
// the current message still needs, so a reader never takes bytes of the next one, and it stores a
// payload only as its bytes come in. A header not starting with "HS" ends the stream; a payload
// larger than `maxPayload` is reported at once and then read past without being stored.
class MessageDecoder {
 public:
  enum class Status {
    NeedMore,   // feed wanted() more bytes
    Message,    // header() and takePayload() hold a whole message
    BadHeader,  // not a HiSLIP header: nothing after it can be framed
    TooLarge,   // header() announces more than maxPayload; its payload will be skipped
    Skipped,    // the refused payload has been read past
  };

  explicit MessageDecoder(std::uint64_t maxPayload) : maxPayload_(maxPayload) {}

  // How many bytes the decoder takes next: at least one, never past the current message.
  std::size_t wanted() const;
  // `bytes` may be shorter than wanted(), never longer. After BadHeader nothing more is taken.
  Status feed(std::string_view bytes);
  const Header& header() const { return header_; }
  std::string takePayload();

 private:
  enum class State { Header, Payload, Skip, Broken };
  std::uint64_t maxPayload_;
  State state_ = State::Header;
  unsigned char headerBytes_[kHeaderSize] = {};
  std::size_t headerHave_ = 0;
  Header header_;
  std::string payload_;
  std::uint64_t left_ = 0;  // payload bytes still to come (Payload, Skip)
};

enum class ReadStatus { Ok, Closed, BadHeader };
ReadStatus readHeader(int fd, Header& header);
// Reads `length` payload bytes (the caller has bounded `length`), storing them as they arrive.
// False when the peer is gone.
bool readPayload(int fd, std::uint64_t length, std::string& payload);
// Reads and drops `length` bytes through a small buffer, without allocating them.
bool skipPayload(int fd, std::uint64_t length);
// Sends header and payload in one write. False when the peer is gone.
bool writeMessage(int fd, Type type, std::uint8_t control, std::uint32_t parameter,
                  std::string_view payload = {});

}  // namespace sim::hislip
