// A connected TCP socket with deadlines, shared by the TCP/IP backends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "visa.h"

namespace visa {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadlineAfter(std::chrono::milliseconds timeout) {
  return std::chrono::steady_clock::now() + timeout;
}

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;

  // Connects with the options below (TCP_NODELAY on by default). VI_ERROR_RSRC_NFOUND when the host
  // cannot be resolved or refuses, VI_ERROR_TMO when it does not answer in time.
  ViStatus connect(const std::string& host, std::uint16_t port, Deadline deadline);

  // Sends every byte before the deadline: VI_SUCCESS, VI_ERROR_TMO or VI_ERROR_CONN_LOST.
  // `sent` counts the bytes the kernel took, also when the send stopped part way.
  ViStatus sendAll(const void* data, std::size_t size, Deadline deadline, std::size_t& sent);
  ViStatus sendAll(const void* data, std::size_t size, Deadline deadline) {
    std::size_t sent = 0;
    return sendAll(data, size, deadline, sent);
  }

  // Receives at least one byte (up to `size`) before the deadline: VI_SUCCESS with `got` > 0,
  // VI_ERROR_TMO, or VI_ERROR_CONN_LOST when the peer closed or the connection failed.
  ViStatus receiveSome(void* data, std::size_t size, std::size_t& got, Deadline deadline);

  // Receives exactly `size` bytes.
  ViStatus receiveAll(void* data, std::size_t size, Deadline deadline);

  // Discards whatever input is already waiting, without blocking. False when the peer has closed
  // the connection (or it failed): nothing more will arrive.
  bool discardPending();

  bool isOpen() const { return fd_ >= 0; }
  void close();
  int fd() const { return fd_; }

  // TCP_NODELAY and SO_KEEPALIVE: applied to the open connection (false when the system
  // refuses) and kept for later connections.
  bool setOptions(bool noDelay, bool keepAlive);

 private:
  bool applyOptions() const;

  int fd_ = -1;
  bool noDelay_ = true;
  bool keepAlive_ = false;
};

}  // namespace visa
