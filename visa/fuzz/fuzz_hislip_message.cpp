// Arbitrary bytes as what a HiSLIP server sends on the synchronous channel: headers are parsed,
// written back identically, and a read takes only the payloads of replies to the awaited
// message, never reading outside the input or the caller's buffer.
//
// Input: the awaited message id (4 bytes), the caller's buffer size (1 byte), then messages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hislip_message.h"

using namespace visa::hislip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint32_t awaited = visa::getBig32(data);
  std::vector<std::uint8_t> caller(data[4] + 1u);
  std::vector<std::uint8_t> stream(data + 5, data + size);
  constexpr std::uint64_t kMaxLength = 1u << 20;

  std::size_t at = 0;
  std::size_t delivered = 0;
  while (stream.size() - at >= kHeaderSize) {
    Header header;
    if (!parseHeader(stream.data() + at, kMaxLength, header)) {
      // Only a bad prefix or a length over the limit is refused.
      if (stream[at] == 'H' && stream[at + 1] == 'S' &&
          visa::getBig64(stream.data() + at + 8) <= kMaxLength) {
        std::abort();
      }
      break;
    }
    std::uint8_t again[kHeaderSize];
    putHeader(again, header);
    if (std::memcmp(again, stream.data() + at, kHeaderSize) != 0) std::abort();
    at += kHeaderSize;
    if (header.length > stream.size() - at) break;  // the rest has not arrived
    Action control = controlAction(header, Type::AsyncDeviceClearAcknowledge);
    if ((control == Action::Take) != (header.type == Type::AsyncDeviceClearAcknowledge)) {
      std::abort();
    }
    switch (replyAction(header, awaited)) {
      case Action::Take: {
        if (header.parameter != awaited) std::abort();
        // The payload goes to the caller in buffer-sized pieces, as successive reads take it.
        std::size_t left = static_cast<std::size_t>(header.length);
        while (left > 0) {
          std::size_t piece = std::min(left, caller.size());
          std::memcpy(caller.data(), stream.data() + at + (header.length - left), piece);
          left -= piece;
          delivered += piece;
        }
        break;
      }
      case Action::Skip:
        break;
      case Action::Error:
      case Action::Fatal:
        return 0;
    }
    at += static_cast<std::size_t>(header.length);
  }
  if (delivered > stream.size()) std::abort();
  return 0;
}
