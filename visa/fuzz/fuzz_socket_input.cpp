// Arbitrary arrivals and reads on a raw socket's input: every byte received is handed out once,
// in order, and a read ends at the first termination character when that is enabled and nowhere
// else before its buffer is full.
//
// Input: flags (bit 0: termination enabled), the termination character, then operations: a byte
// with bit 0 clear receives the next (byte >> 1) input bytes; with bit 0 set, reads into a buffer
// of (byte >> 1) bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "socket_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  visa::Termination termination{(data[0] & 1) != 0, data[1]};
  visa::SocketInput input;
  std::string received;
  std::string delivered;
  std::size_t at = 2;
  while (at < size) {
    std::uint8_t op = data[at++];
    std::size_t n = op >> 1;
    if ((op & 1) == 0) {
      n = std::min(n, size - at);
      if (n > 0) std::memcpy(input.prepare(n), data + at, n);
      input.commit(n);
      received.append(reinterpret_cast<const char*>(data + at), n);
      at += n;
      continue;
    }
    std::vector<std::uint8_t> buffer(n);
    std::size_t before = input.buffered();
    visa::SocketInput::Taken taken = input.take(buffer.data(), n, termination);
    if (taken.count > n || taken.count > before || input.buffered() != before - taken.count) {
      std::abort();
    }
    const void* hit =
        taken.count > 0 ? std::memchr(buffer.data(), termination.character, taken.count) : nullptr;
    if (taken.terminated) {
      if (!termination.enabled || taken.count == 0 ||
          buffer[taken.count - 1] != termination.character ||
          hit != buffer.data() + taken.count - 1) {
        std::abort();
      }
    } else if (termination.enabled && hit != nullptr) {
      std::abort();
    } else if (taken.count < n && input.buffered() != 0) {
      std::abort();  // stopped early with bytes left and no reason to
    }
    if (taken.count > 0)
      delivered.append(reinterpret_cast<const char*>(buffer.data()), taken.count);
  }
  if (received.compare(0, delivered.size(), delivered) != 0 ||
      received.size() - delivered.size() != input.buffered()) {
    std::abort();
  }
  return 0;
}
