/*
 * Binds IPv4 TCP and UDP sockets and wraps send, recv and poll so that they also cope with
 * non-blocking descriptors, by polling and retrying until the bytes move. waitReadable is the
 * single wait point: it pairs any descriptor with an optional wake descriptor, which WakePipe
 * provides for stopping server threads. Two atomic counters, set by failThreadStarts and
 * failAllocations, make the next calls to startThread or checkAllocation fail, one failure per
 * call until the counter reaches zero.
 */
#include "sim/server/socket_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

namespace sim::net {
namespace {

sockaddr_in makeAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return sa;
}

int bindSocket(int type, const std::string& address, std::uint16_t port) {
  sockaddr_in sa = makeAddress(address, port);
  // SO_REUSEADDR lets a restarted server bind again while earlier connections on the same port
  // linger in TIME_WAIT.
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // errno is saved first because close may overwrite it before the message is built.
    int err = errno;
    ::close(fd);
    throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " +
                             std::strerror(err));
  }
  return fd;
}

}  // namespace

int listenTcp(const std::string& address, std::uint16_t port, int backlog) {
  int fd = bindSocket(SOCK_STREAM, address, port);
  if (::listen(fd, backlog) != 0) {
    int err = errno;
    ::close(fd);
    throw std::runtime_error("cannot listen on " + address + ": " + std::strerror(err));
  }
  return fd;
}

int bindUdp(const std::string& address, std::uint16_t port) {
  return bindSocket(SOCK_DGRAM, address, port);
}

std::uint16_t localPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  // Returns 0 when the socket's name cannot be read or is not IPv4, for example for a listener of
  // another family handed to TcpService.
  if (sa.sin_family != AF_INET) return 0;
  return ntohs(sa.sin_port);
}

void setNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void setNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, so the function returns false
    // instead of the process receiving SIGPIPE.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full send buffer on a non-blocking socket waits up to a second for room and then
      // retries; a timed-out poll does not end the loop.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 1000);
        continue;
      }
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readExact(int fd, void* data, std::size_t size, int idleMs) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    // The idle limit applies to each wait for the next bytes, not to the read as a whole.
    if (idleMs >= 0 && waitReadable(fd, idleMs) != 1) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (waitReadable(fd, 1000) < 0) return false;
        continue;
      }
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool appendExact(int fd, std::string& out, std::size_t size, int idleMs) {
  constexpr std::size_t kPiece = 64 * 1024;
  while (size > 0) {
    // For 150 KiB the pieces are 64, 64 and 22 KiB. On failure only the piece being read is
    // removed; pieces that were already complete stay in `out`.
    std::size_t n = std::min(size, kPiece);
    std::size_t start = out.size();
    out.resize(start + n);
    if (!readExact(fd, out.data() + start, n, idleMs)) {
      out.resize(start);
      return false;
    }
    size -= n;
  }
  return true;
}

int waitReadable(int fd, int timeoutMs, int wakeFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  nfds_t count = wakeFd >= 0 ? 2 : 1;
  for (;;) {
    int r = ::poll(fds, count, timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    // The wake descriptor is checked first, so a stop wins even when `fd` is readable too.
    if (count == 2 && fds[1].revents != 0) return -2;
    return 1;
  }
}

int millisUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  // A deadline already past gives 0, which makes poll return at once.
  if (left <= 0) return 0;
  if (left > INT_MAX) return INT_MAX;
  return static_cast<int>(left);
}

namespace {
std::atomic<int> threadStartFailures{0};
std::atomic<int> allocationFailures{0};

bool takeOne(std::atomic<int>& counter) {
  int left = counter.load();
  // compare_exchange_weak reloads `left` when it fails, so concurrent callers together never take
  // more failures than were set.
  while (left > 0) {
    if (counter.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}
}  // namespace

std::thread startThread(std::function<void()> body) {
  if (takeOne(threadStartFailures)) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread start refused by the test hook");
  }
  return std::thread(std::move(body));
}

void failThreadStarts(int count) {
  threadStartFailures = count;
}

void failAllocations(int count) {
  allocationFailures = count;
}

void checkAllocation() {
  if (takeOne(allocationFailures)) throw std::bad_alloc();
}

WakePipe::WakePipe() {
  // Nothing ever reads this pipe, so after the first wake it stays readable for every waiter.
  // O_NONBLOCK keeps later wakes from blocking once the pipe is full.
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
}

WakePipe::~WakePipe() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void WakePipe::wake() {
  char c = 1;
  // The result is ignored because one byte already in the pipe is enough.
  [[maybe_unused]] ssize_t n = ::write(fds_[1], &c, 1);
}

}  // namespace sim::net
