// The client side of the VXI-11 interrupt channel: a small ONC RPC server over TCP for program
// DEVICE_INTR (0x0607B1), version 1, procedure device_intr_srq (30). Calls are answered (an empty
// accepted reply) so that an instrument waiting for the reply is not held up.
#include "vxi11_intr_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "big_endian.h"

namespace visa {
namespace {

constexpr std::uint32_t kIntrProgram = 0x0607B1;
constexpr std::uint32_t kIntrVersion = 1;
constexpr std::uint32_t kIntrSrq = 30;
constexpr std::uint32_t kLastFragment = 0x80000000u;
// Records here are tiny (a handle of at most 40 bytes); anything larger is not our client.
constexpr std::uint32_t kMaxRecord = 4096;
constexpr int kRecordWaitMs = 1000;

// Waits at most kRecordWaitMs for each chunk and retries a recv interrupted by a signal. A
// time-out, an error or a peer that closed (recv returns 0) gives false.
bool readExact(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kRecordWaitMs) <= 0) return false;
    ssize_t n = ::recv(fd, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ONC RPC record marking: each fragment starts with a big-endian word whose top bit marks the last
// fragment and whose low 31 bits give its length. A mark of 0x80000028, for example, is a last
// fragment of 40 bytes. The size limit is checked before resize, so a huge length never allocates.
bool readRecord(int fd, std::vector<std::uint8_t>& record) {
  record.clear();
  for (;;) {
    std::uint8_t mark[4];
    if (!readExact(fd, mark, 4)) return false;
    std::uint32_t word = getBig32(mark);
    std::uint32_t length = word & ~kLastFragment;
    if (record.size() + length > kMaxRecord) return false;
    std::size_t at = record.size();
    record.resize(at + length);
    if (!readExact(fd, record.data() + at, length)) return false;
    if (word & kLastFragment) return true;
  }
}

void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  std::uint8_t bytes[4];
  putBig32(bytes, word);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

struct Vxi11InterruptServer::State {
  int listenFd = -1;
  int wakeFd = -1;
  in_addr address{};
  std::uint16_t port = 0;
  std::function<void()> onServiceRequest;
  std::thread thread;

  // Writing to the eventfd wakes the poll in run so the thread can exit. The descriptors are
  // closed only after join, so the thread never polls a closed descriptor.
  ~State() {
    if (thread.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
      thread.join();
    }
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // One call record: false when the connection should go.
  bool answer(int fd, const std::vector<std::uint8_t>& record) {
    std::size_t at = 0;
    auto next = [&](std::uint32_t& word) {
      if (record.size() - at < 4) return false;
      word = getBig32(record.data() + at);
      at += 4;
      return true;
    };
    // Skips an opaque_auth: flavor, length, then the body padded to a multiple of four, so a
    // length of 5 skips 8 bytes. The final check catches padding that runs past the end.
    auto skipOpaque = [&] {
      std::uint32_t flavor = 0;
      std::uint32_t length = 0;
      if (!next(flavor) || !next(length) || length > record.size() - at) return false;
      at += (length + 3) & ~3u;
      return at <= record.size();
    };
    std::uint32_t xid = 0, type = 0, rpcVersion = 0, program = 0, version = 0, procedure = 0;
    // A call needs message type 0 (CALL) and RPC version 2, followed by credentials and a
    // verifier. Any shortfall drops the connection without a reply.
    if (!next(xid) || !next(type) || type != 0 || !next(rpcVersion) || rpcVersion != 2 ||
        !next(program) || !next(version) || !next(procedure) || !skipOpaque() || !skipOpaque()) {
      return false;
    }
    std::uint32_t acceptStat = 0;  // SUCCESS
    if (program != kIntrProgram) {
      acceptStat = 1;  // PROG_UNAVAIL
    } else if (version != kIntrVersion) {
      acceptStat = 2;  // PROG_MISMATCH
    } else if (procedure == kIntrSrq) {
      // The handle (opaque<>) is not needed: each session has its own channel.
      onServiceRequest();
    } else if (procedure != 0) {
      acceptStat = 3;  // PROC_UNAVAIL
    }
    std::vector<std::uint8_t> reply;
    putWord(reply, 0);  // record mark, filled in below
    // Reply words: xid, message type 1 (REPLY), reply_stat 0 (accepted), an empty verifier (flavor
    // 0, length 0) and accept_stat. A PROG_MISMATCH reply then adds the lowest and highest
    // supported versions, both 1.
    for (std::uint32_t word : {xid, 1u, 0u, 0u, 0u, acceptStat}) putWord(reply, word);
    if (acceptStat == 2) {
      putWord(reply, kIntrVersion);
      putWord(reply, kIntrVersion);
    }
    // The six words make a 24-byte body, so the mark becomes 0x80000018.
    putBig32(reply.data(), kLastFragment | static_cast<std::uint32_t>(reply.size() - 4));
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE. A short send drops the
    // connection.
    return ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(reply.size());
  }

  void run() {
    std::vector<int> clients;
    std::vector<std::uint8_t> record;
    for (;;) {
      // The poll set is rebuilt on every pass, so clients accepted or closed on the last pass are
      // reflected.
      std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A wake from the destructor ends the loop before any pending client data is handled.
      if (fds[0].revents != 0) break;
      if (fds[1].revents & POLLIN) {
        int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // Only the instrument connects; a few connections at most.
        if (c >= 0 && clients.size() < 8) {
          clients.push_back(c);
        } else if (c >= 0) {
          ::close(c);
        }
      }
      // Entries from index 2 on are clients; one accepted on this pass is polled only on the next
      // pass.
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        int c = fds[i].fd;
        // A readable client is read for one whole record, which blocks the other clients
        // meanwhile. A hang-up also sets revents, and it ends here when the read fails.
        if (!readRecord(c, record) || !answer(c, record)) {
          ::close(c);
          std::erase(clients, c);
        }
      }
    }
    for (int c : clients) ::close(c);
  }
};

// Every early return frees the State, whose destructor closes whatever was opened; no thread
// exists yet, so there is nothing to join.
std::unique_ptr<Vxi11InterruptServer> Vxi11InterruptServer::start(
    in_addr address, std::function<void()> onServiceRequest) {
  auto state = std::make_unique<State>();
  state->address = address;
  state->onServiceRequest = std::move(onServiceRequest);
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC);
  state->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->wakeFd < 0 || state->listenFd < 0) return nullptr;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = address;
  // Port 0 lets the system choose one; getsockname below reads back the port it chose.
  local.sin_port = 0;  // ephemeral
  socklen_t length = sizeof local;
  if (::bind(state->listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(state->listenFd, 4) != 0 ||
      ::getsockname(state->listenFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return nullptr;
  }
  state->port = ntohs(local.sin_port);
  try {
    State* raw = state.get();
    // A raw pointer is enough: State's destructor joins the thread before its members go away.
    state->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::unique_ptr<Vxi11InterruptServer>(new Vxi11InterruptServer(std::move(state)));
}

Vxi11InterruptServer::Vxi11InterruptServer(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

Vxi11InterruptServer::~Vxi11InterruptServer() = default;

// s_addr is in network byte order.
std::uint32_t Vxi11InterruptServer::hostAddress() const {
  return ntohl(state_->address.s_addr);
}

std::uint16_t Vxi11InterruptServer::port() const {
  return state_->port;
}

}  // namespace visa
