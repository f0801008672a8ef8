#include "sim/server/socket_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "sim/server/server.h"

namespace sim {

TcpService::TcpService(const std::string& address, std::uint16_t port, Handler handler)
    : handler_(std::move(handler)) {
  listenFd_ = net::listenTcp(address, port);
  start();
}

TcpService::TcpService(int listenFd, Handler handler)
    : handler_(std::move(handler)), listenFd_(listenFd) {
  start();
}

void TcpService::start() {
  net::setNonBlocking(listenFd_, true);  // a connection reset before accept must not block us
  port_ = net::localPort(listenFd_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

TcpService::~TcpService() {
  stop();
}

void TcpService::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  wake_.wake();
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    // Handlers blocked in a read see end of stream; the others see the wake pipe.
    for (Connection& c : connections_) {
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    connections.swap(connections_);
  }
  for (Connection& c : connections) c.thread.join();
  ::close(listenFd_);
}

void TcpService::acceptLoop() {
  for (;;) {
    if (net::waitReadable(listenFd_, -1, wake_.readFd()) != 1) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: back off instead of spinning on a listener that stays readable.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        net::waitReadable(wake_.readFd(), 50);
      }
      continue;
    }
    net::setNoDelay(fd);
    joinFinished();
    std::lock_guard lock(mutex_);
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    try {
      c.thread = net::startThread([this, &c] { runConnection(&c); });
    } catch (const std::system_error&) {  // out of threads: refuse this client, keep serving
      ::close(fd);
      connections_.pop_back();
    }
  }
}

void TcpService::runConnection(Connection* connection) {
  try {
    net::checkAllocation();
    handler_(connection->fd, wake_.readFd());
  } catch (const std::exception&) {
    // Out of memory or threads in this connection (std::bad_alloc, std::system_error): this
    // client is dropped, the others are served on.
  }
  std::lock_guard lock(mutex_);
  ::close(connection->fd);
  connection->fd = -1;
  connection->done = true;
}

void TcpService::joinFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& c : finished) c.thread.join();
}

int replyWaitMs(const Session& session) {
  if (auto due = session.nextReadyTime()) return std::max(1, net::millisUntil(*due));
  if (session.hasPendingOutput()) return 10;
  return -1;
}

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Sends every reply piece that is ready now. False when the client is gone.
bool sendReady(Session& session, int fd) {
  while (auto out = session.takeReady(kReadChunk)) {
    if (!net::writeAll(fd, out->bytes)) return false;
    if (out->bytes.empty() && !out->endOfMessage) break;
  }
  return true;
}

// While another link holds the instrument's lock, a socket client's messages wait for it to go
// (the client's own read time-out bounds how long it waits for the reply). False when the server
// stops or the client hangs up meanwhile.
bool awaitAccess(Session& session, int fd, int wakeFd) {
  while (!session.waitForAccess(Clock::now() + std::chrono::milliseconds(20))) {
    pollfd fds[2] = {{fd, POLLRDHUP, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, 0) > 0) return false;
  }
  return true;
}

void serveClient(Simulator& sim, int fd, int wakeFd) {
  std::unique_ptr<Session> session = sim.openSession("socket");
  std::string input;
  std::vector<char> chunk(kReadChunk);
  // Input without a line feed is dropped once the client has sent nothing for this long.
  const auto idle = std::chrono::milliseconds(sim.idleMessageTimeoutMs());
  Clock::time_point lastInput = Clock::now();
  for (;;) {
    if (!sendReady(*session, fd)) return;
    int wait = replyWaitMs(*session);
    if (!input.empty()) {
      int left = net::millisUntil(lastInput + idle);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    int ready = net::waitReadable(fd, wait, wakeFd);
    if (ready == 0) {
      if (!input.empty() && Clock::now() >= lastInput + idle) {
        input.clear();
        session->recordEvent("incomplete message dropped");
      }
      continue;
    }
    if (ready < 0) return;
    ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    lastInput = Clock::now();

    std::size_t start = 0;
    std::size_t from = input.size();
    input.append(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = input.find('\n', from)) != std::string::npos;
         start = from = lf + 1) {
      std::string_view message(input.data() + start, lf + 1 - start);
      if (!awaitAccess(*session, fd, wakeFd)) return;
      if (session->receive(message) == Session::Disposition::DropConnection) return;
      if (!sendReady(*session, fd)) return;
    }
    input.erase(0, start);
    if (input.size() >= kSocketMessageCap) {
      if (!awaitAccess(*session, fd, wakeFd)) return;
      if (session->receive(input) == Session::Disposition::DropConnection) return;
      input.clear();
    }
  }
}

class SocketServer final : public Server {
 public:
  SocketServer(Simulator& sim, const std::string& address, std::uint16_t port)
      : address_(address),
        service_(address, port, [&sim](int fd, int wakeFd) { serveClient(sim, fd, wakeFd); }) {}

  std::string description() const override {
    return "socket " + address_ + ":" + std::to_string(service_.port());
  }
  std::uint16_t port() const override { return service_.port(); }
  void stop() override { service_.stop(); }

 private:
  std::string address_;
  TcpService service_;
};

}  // namespace

std::unique_ptr<Server> startSocketServer(Simulator& sim, const std::string& address,
                                          std::uint16_t port) {
  return std::make_unique<SocketServer>(sim, address, port);
}

}  // namespace sim
