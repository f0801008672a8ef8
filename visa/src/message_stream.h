// A TCP connection that carries framed messages (ONC RPC records for VXI-11, HiSLIP messages):
// buffered input, so that one system call usually brings a whole reply, big-endian fields, and
// the rule that a broken stream is closed for good. Shared by the VXI-11 and HiSLIP backends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "big_endian.h"
#include "tcp_connection.h"
#include "visa.h"

namespace visa {

// Whole milliseconds left until `deadline` (0 once it has passed), for time-outs that travel to
// the instrument.
inline std::uint32_t millisLeft(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  return static_cast<std::uint32_t>(std::clamp<decltype(left)>(left, 0, UINT32_MAX));
}

inline bool passed(Deadline deadline) {
  return std::chrono::steady_clock::now() >= deadline;
}

class MessageStream {
 public:
  ViStatus connect(const std::string& host, std::uint16_t port, Deadline deadline) {
    discardInput();
    return tcp_.connect(host, port, deadline);
  }

  bool isOpen() const { return tcp_.isOpen(); }
  int fd() const { return tcp_.fd(); }
  bool setOptions(bool noDelay, bool keepAlive) { return tcp_.setOptions(noDelay, keepAlive); }

  // Closes the connection, e.g. after the peer broke the framing; later calls report
  // VI_ERROR_CONN_LOST.
  void close() {
    tcp_.close();
    discardInput();
  }

  // Sends every byte. A send cut off by the deadline may leave half a frame on the wire, after
  // which the peer cannot find the next one, so the connection is closed then too.
  ViStatus send(const void* data, std::size_t size, Deadline deadline) {
    ViStatus s = tcp_.sendAll(data, size, deadline);
    if (s != VI_SUCCESS) tcp_.close();
    return s;
  }

  // Makes at least `count` bytes available at data(), reading whatever more has arrived. On
  // VI_ERROR_TMO what did arrive stays buffered, so the framing survives a time-out.
  ViStatus fill(std::size_t count, Deadline deadline) {
    while (end_ - start_ < count) {
      if (start_ + count > buffer_.size()) {
        if (start_ > 0) {
          std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
          end_ -= start_;
          start_ = 0;
        }
        if (count > buffer_.size()) buffer_.resize(std::max(count, kMinBuffer));
      }
      std::size_t got = 0;
      ViStatus s = tcp_.receiveSome(buffer_.data() + end_, buffer_.size() - end_, got, deadline);
      if (s == VI_ERROR_CONN_LOST) close();
      if (s != VI_SUCCESS) return s;
      end_ += got;
    }
    return VI_SUCCESS;
  }

  // The buffered input; valid until the next fill().
  const std::uint8_t* data() const { return buffer_.data() + start_; }
  std::size_t buffered() const { return end_ - start_; }

  void consume(std::size_t count) {
    start_ += std::min(count, end_ - start_);
    if (start_ == end_) start_ = end_ = 0;
  }

  void discardInput() { start_ = end_ = 0; }

 private:
  static constexpr std::size_t kMinBuffer = 64 * 1024;

  TcpConnection tcp_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace visa
