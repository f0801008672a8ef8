// HiSLIP message headers and what a read does with each message, without I/O: the HiSLIP
// backend calls these on every message it receives, and the fuzzer on arbitrary bytes.
//
// Every message is a 16-byte header and its payload, all fields big-endian:
//   "HS" | type (1) | control code (1) | message parameter (4) | payload length (8)
#pragma once

#include <cstddef>
#include <cstdint>

#include "big_endian.h"

namespace visa::hislip {

enum class Type : std::uint8_t {
  Initialize = 0,
  InitializeResponse = 1,
  FatalError = 2,
  Error = 3,
  Data = 6,
  DataEnd = 7,
  DeviceClearComplete = 8,
  DeviceClearAcknowledge = 9,
  AsyncMaximumMessageSize = 15,
  AsyncMaximumMessageSizeResponse = 16,
  AsyncInitialize = 17,
  AsyncInitializeResponse = 18,
  AsyncDeviceClear = 19,
  AsyncDeviceClearAcknowledge = 23,
  // status byte, triggers, locks, remote/local and service requests
  AsyncLock = 4,
  AsyncLockResponse = 5,
  AsyncRemoteLocalControl = 10,
  AsyncRemoteLocalResponse = 11,
  Trigger = 12,
  AsyncServiceRequest = 20,
  AsyncStatusQuery = 21,
  AsyncStatusResponse = 22,
};

constexpr std::size_t kHeaderSize = 16;

struct Header {
  Type type{};
  std::uint8_t control = 0;
  std::uint32_t parameter = 0;
  std::uint64_t length = 0;
};

inline void putHeader(std::uint8_t* out, const Header& header) {
  out[0] = 'H';
  out[1] = 'S';
  out[2] = static_cast<std::uint8_t>(header.type);
  out[3] = header.control;
  putBig32(out + 4, header.parameter);
  putBig64(out + 8, header.length);
}

// The header in the 16 bytes at `in`. False when they do not start with "HS" or announce a
// payload longer than `maxLength`: the stream is then out of step for good.
inline bool parseHeader(const std::uint8_t* in, std::uint64_t maxLength, Header& header) {
  if (in[0] != 'H' || in[1] != 'S') return false;
  header = {static_cast<Type>(in[2]), in[3], getBig32(in + 4), getBig64(in + 8)};
  return header.length <= maxLength;
}

enum class Action {
  Take,   // the awaited message: its payload is for the caller
  Skip,   // something else (a stale reply, a service request): drop its payload, keep waiting
  Error,  // the server reports an error: VI_ERROR_IO
  Fatal,  // the server gives up the session: VI_ERROR_IO, and the channel is closed
};

// For a read waiting for the reply to message `awaitedId`: replies carry the id of the message
// they answer, so data for an earlier message (one whose reply was abandoned) is skipped.
inline Action replyAction(const Header& header, std::uint32_t awaitedId) {
  bool isReply = header.type == Type::Data || header.type == Type::DataEnd;
  if (isReply && header.parameter == awaitedId) return Action::Take;
  if (header.type == Type::FatalError) return Action::Fatal;
  if (header.type == Type::Error) return Action::Error;
  return Action::Skip;
}

// For a control exchange waiting for a message of type `expected`.
inline Action controlAction(const Header& header, Type expected) {
  if (header.type == expected) return Action::Take;
  if (header.type == Type::FatalError) return Action::Fatal;
  if (header.type == Type::Error) return Action::Error;
  return Action::Skip;
}

}  // namespace visa::hislip
