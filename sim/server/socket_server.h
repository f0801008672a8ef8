// The raw SCPI socket server, and the TCP listener with a thread per connection that it shares
// with the HiSLIP server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "sim/engine/simulator.h"
#include "sim/server/socket_util.h"

namespace sim {

// A message longer than this without a line feed is passed on as it stands, so a client that never
// sends one cannot make the server buffer without bound.
inline constexpr std::size_t kSocketMessageCap = std::size_t{4} << 20;

// Accepts connections on address:port and runs `handler(fd, wakeFd)` on a thread of its own for
// each. The handler returns when the peer goes, when its socket is shut down or when `wakeFd`
// becomes readable (stop); the service then closes the socket. A client whose thread cannot be
// started, or whose handler runs out of memory or threads, is refused: its socket is closed and
// the others are served on. Finished threads are joined at the next connection.
class TcpService {
 public:
  using Handler = std::function<void(int fd, int wakeFd)>;

  // Throws std::runtime_error when it cannot listen.
  TcpService(const std::string& address, std::uint16_t port, Handler handler);
  // Serves a socket already listening (of any stream family); the service owns it from now on.
  TcpService(int listenFd, Handler handler);
  ~TcpService();
  TcpService(const TcpService&) = delete;
  TcpService& operator=(const TcpService&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops accepting, wakes and shuts down every connection and joins all threads. Idempotent.
  void stop();

 private:
  struct Connection {
    int fd = -1;  // -1 once closed
    bool done = false;
    std::thread thread;
  };

  void start();
  void acceptLoop();
  void runConnection(Connection* connection);
  void joinFinished();

  Handler handler_;
  net::WakePipe wake_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::list<Connection> connections_;
  bool stopped_ = false;
  std::thread acceptThread_;
};

// How long a connection thread may sleep waiting for input before it must look at the session's
// output again: until the head reply is due, a short poll while a reply waits for an external
// trigger, forever when nothing is queued.
int replyWaitMs(const Session& session);

}  // namespace sim
