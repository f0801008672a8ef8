// Small POSIX socket helpers shared by the servers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace sim::net {

// A listening TCP (or UDP) socket bound to address:port with SO_REUSEADDR. Throws
// std::runtime_error naming the address on failure. Returns the file descriptor.
int listenTcp(const std::string& address, std::uint16_t port, int backlog = 64);
int bindUdp(const std::string& address, std::uint16_t port);
std::uint16_t localPort(int fd);

void setNoDelay(int fd);
void setNonBlocking(int fd, bool on);

// Writes every byte (retrying on EINTR and short writes). False when the peer is gone.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) {
  return writeAll(fd, bytes.data(), bytes.size());
}

// Reads exactly `size` bytes. False on end of stream or error, or when no byte came for
// `idleMs` (negative: wait forever).
bool readExact(int fd, void* data, std::size_t size, int idleMs = -1);
// Like readExact, appending to `out` piece by piece as the bytes arrive, so that a length a peer
// merely claims is never allocated ahead of its bytes.
bool appendExact(int fd, std::string& out, std::size_t size, int idleMs = -1);

// Waits until fd is readable or the time-out passes (negative: forever).
// Returns 1 readable (or hung up), 0 time-out, -1 error. `wakeFd`, when >= 0, also ends the wait
// (returns -2) when it becomes readable; servers use a pipe there to stop their threads.
int waitReadable(int fd, int timeoutMs, int wakeFd = -1);

// Milliseconds from now to `deadline`, clamped to [0, INT_MAX]; -1 for "no deadline".
int millisUntil(std::chrono::steady_clock::time_point deadline);

// Starts a connection's thread. Throws std::system_error, as std::thread does, when the system
// has no thread to give.
std::thread startThread(std::function<void()> body);

// Test hooks for failures that cannot be brought about on purpose from outside: the next `count`
// startThread calls throw std::system_error, and the next `count` checkAllocation calls (made by
// the servers inside a connection, before handling its input) throw std::bad_alloc.
void failThreadStarts(int count);
void failAllocations(int count);
void checkAllocation();

// A self-pipe used to wake and stop server threads.
class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  int readFd() const { return fds_[0]; }
  void wake();  // makes readFd readable for good

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace sim::net
