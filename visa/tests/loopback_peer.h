// Small TCP servers on a loopback address for tests that need a peer the simulator will not be:
// one that answers late, never reads, hangs up, or never accepts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace visa_test {

// A listening socket bound to `address`:`port` (0: any free port), or -1 with errno set.
inline int listenOn(const std::string& address, std::uint16_t port, int backlog,
                    int receiveBuffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listening, so accepted connections start with it.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

inline std::uint16_t portOf(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

inline bool sendText(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Exactly `size` bytes, or false when the connection ends first.
inline bool receiveExactly(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One line without its line feed, or false when the connection ends first.
inline bool receiveLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (receiveExactly(fd, &c, 1)) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// Accepts connections and runs `serve` for each on its own thread. The destructor shuts every
// connection down (so blocked receives return) and joins the threads.
class Peer {
 public:
  using Serve = std::function<void(int fd, const std::atomic<bool>& stopping)>;

  Peer(const std::string& address, std::uint16_t port, Serve serve, int receiveBuffer = 0)
      : serve_(std::move(serve)) {
    listener_ = listenOn(address, port, 16, receiveBuffer);
    if (listener_ >= 0) acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~Peer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    for (int fd : connections_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool listening() const { return listener_ >= 0; }
  std::uint16_t port() const { return portOf(listener_); }
  int accepted() const { return accepted_.load(); }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      ++accepted_;
      workers_.emplace_back([this, fd] { serve_(fd, stopping_); });
    }
  }

  Serve serve_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

// A listener that never accepts, with its one-connection backlog taken: a further connection
// attempt gets no answer, like an address where nothing replies.
class Unanswering {
 public:
  Unanswering(const std::string& address, std::uint16_t port) {
    listener_ = listenOn(address, port, 0);
    if (listener_ < 0) return;
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(portOf(listener_));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(filler_);
      filler_ = -1;
    }
  }
  ~Unanswering() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  Unanswering(const Unanswering&) = delete;
  Unanswering& operator=(const Unanswering&) = delete;

  bool ready() const { return listener_ >= 0 && filler_ >= 0; }
  std::uint16_t port() const { return portOf(listener_); }

 private:
  int listener_ = -1;
  int filler_ = -1;
};

}  // namespace visa_test
