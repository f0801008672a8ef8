// The input side of a raw SCPI socket: bytes received and not yet handed to a read, and the rule
// for where a read ends. No I/O, so the fuzzer drives it directly; socket_backend.cpp fills it
// from the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace visa {

// How a read on a byte stream ends besides a full buffer: at the first `character` when
// `enabled`, otherwise only when the buffer is full (a raw socket has no END of its own).
struct Termination {
  bool enabled = false;
  std::uint8_t character = '\n';
};

class SocketInput {
 public:
  struct Taken {
    std::size_t count = 0;    // bytes copied out
    bool terminated = false;  // the last of them is the termination character
  };

  // Copies buffered bytes to `out`, at most `room`, and up to and including the first termination
  // character when that is enabled. What is not taken stays for the next call.
  Taken take(std::uint8_t* out, std::size_t room, Termination termination) {
    Taken taken;
    std::size_t available = end_ - start_;
    std::size_t limit = available < room ? available : room;
    if (limit == 0) return taken;
    const std::uint8_t* from = buffer_.data() + start_;
    if (termination.enabled) {
      if (const void* hit = std::memchr(from, termination.character, limit)) {
        limit = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - from) + 1;
        taken.terminated = true;
      }
    }
    std::memcpy(out, from, limit);
    taken.count = limit;
    start_ += limit;
    if (start_ == end_) start_ = end_ = 0;
    return taken;
  }

  // Room for at least `size` more bytes at the end of the buffer; commit() what was written there.
  std::uint8_t* prepare(std::size_t size) {
    if (start_ > 0 && start_ == end_) start_ = end_ = 0;
    if (buffer_.size() - end_ < size) {
      if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (buffer_.size() - end_ < size) buffer_.resize(end_ + size);
    }
    return buffer_.data() + end_;
  }
  void commit(std::size_t size) { end_ += size; }

  std::size_t buffered() const { return end_ - start_; }
  void clear() { start_ = end_ = 0; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace visa
