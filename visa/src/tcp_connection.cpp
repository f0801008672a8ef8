#include "tcp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace visa {
namespace {

int millisUntil(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// 1 ready, 0 time-out, -1 error.
int waitFor(int fd, short events, Deadline deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, millisUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : 1;
  }
}

}  // namespace

TcpConnection::~TcpConnection() {
  close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), noDelay_(other.noDelay_), keepAlive_(other.keepAlive_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    noDelay_ = other.noDelay_;
    keepAlive_ = other.keepAlive_;
  }
  return *this;
}

bool TcpConnection::setOptions(bool noDelay, bool keepAlive) {
  noDelay_ = noDelay;
  keepAlive_ = keepAlive;
  return fd_ < 0 || applyOptions();
}

bool TcpConnection::applyOptions() const {
  int noDelay = noDelay_ ? 1 : 0;
  int keepAlive = keepAlive_ ? 1 : 0;
  return ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0 &&
         ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive) == 0;
}

void TcpConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ViStatus TcpConnection::connect(const std::string& host, std::uint16_t port, Deadline deadline) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) {
    return VI_ERROR_RSRC_NFOUND;
  }
  ViStatus status = VI_ERROR_RSRC_NFOUND;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      int w = waitFor(fd, POLLOUT, deadline);
      int err = 0;
      socklen_t len = sizeof err;
      if (w == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        r = 0;
      } else if (w == 0) {
        status = VI_ERROR_TMO;
      }
    }
    if (r == 0) {
      fd_ = fd;
      applyOptions();
      status = VI_SUCCESS;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(result);
  return status;
}

ViStatus TcpConnection::sendAll(const void* data, std::size_t size, Deadline deadline,
                                std::size_t& sent) {
  sent = 0;
  if (fd_ < 0) return VI_ERROR_CONN_LOST;
  const char* p = static_cast<const char*>(data);
  while (sent < size) {
    ssize_t n = ::send(fd_, p + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int w = waitFor(fd_, POLLOUT, deadline);
      if (w == 0) return VI_ERROR_TMO;
      if (w < 0) return VI_ERROR_CONN_LOST;
      continue;
    }
    return VI_ERROR_CONN_LOST;
  }
  return VI_SUCCESS;
}

ViStatus TcpConnection::receiveSome(void* data, std::size_t size, std::size_t& got,
                                    Deadline deadline) {
  got = 0;
  if (fd_ < 0) return VI_ERROR_CONN_LOST;
  for (;;) {
    // Try first: on a busy link the reply is often already there, which saves a poll call.
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return VI_SUCCESS;
    }
    if (n == 0) return VI_ERROR_CONN_LOST;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return VI_ERROR_CONN_LOST;
    int w = waitFor(fd_, POLLIN, deadline);
    if (w == 0) return VI_ERROR_TMO;
    if (w < 0) return VI_ERROR_CONN_LOST;
  }
}

ViStatus TcpConnection::receiveAll(void* data, std::size_t size, Deadline deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    std::size_t got = 0;
    ViStatus s = receiveSome(p, size, got, deadline);
    if (s != VI_SUCCESS) return s;
    p += got;
    size -= got;
  }
  return VI_SUCCESS;
}

bool TcpConnection::discardPending() {
  if (fd_ < 0) return false;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace visa
