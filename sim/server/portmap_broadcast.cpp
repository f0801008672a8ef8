#include "sim/server/portmap_broadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/server/socket_util.h"

namespace sim {
namespace {

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kGetPort = 3;
constexpr std::uint32_t kCallIt = 5;
constexpr std::uint32_t kDeviceCore = 0x0607AF;
constexpr std::uint32_t kDeviceCoreVersion = 1;
constexpr std::uint32_t kIpProtoTcp = 6;

// Reads one big-endian XDR word and advances `at`; it fails without moving when fewer than four
// bytes remain. For example, bytes 00 01 86 A0 give 100000.
bool get32(const std::string& in, std::size_t& at, std::uint32_t& v) {
  if (at + 4 > in.size()) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(in[at + k]);
  at += 4;
  return true;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// Skips an opaque_auth (flavor, length, body).
bool skipAuth(const std::string& in, std::size_t& at) {
  std::uint32_t flavor = 0, length = 0;
  // 400 is the largest body RPC allows for an auth field; this bound also keeps `at` from
  // overflowing.
  if (!get32(in, at, flavor) || !get32(in, at, length) || length > 400) return false;
  // XDR pads opaque data to four bytes, so a length of 5 skips 8.
  at += (length + 3) / 4 * 4;
  return at <= in.size();
}

class PortmapBroadcastResponder : public Server {
 public:
  PortmapBroadcastResponder(const std::string& address, std::uint16_t portmapperPort,
                            std::uint16_t corePort)
      : address_(address), port_(portmapperPort), corePort_(corePort) {
    std::string broadcast = broadcastAddressOf(address);
    if (broadcast.empty()) {
      throw std::runtime_error("portmapper broadcast: " + address +
                               " is on no interface with a broadcast address");
    }
    try {
      // Any failure in here closes what was opened, because a constructor that throws never runs
      // the destructor.
      fds_.push_back(net::bindUdp(broadcast, portmapperPort));
      // The limited broadcast as well, for clients that send there; several simulators may
      // share it (SO_REUSEADDR), and a system that refuses it still has the subnet one.
      try {
        fds_.push_back(net::bindUdp("255.255.255.255", portmapperPort));
      } catch (const std::runtime_error&) {
      }
      // Answers go out from the instrument's own address: that is how the client finds it.
      replyFd_ = net::bindUdp(address, 0);
    } catch (...) {
      closeAll();
      throw;
    }
    description_ = "portmapper broadcast " + broadcast + ":" + std::to_string(portmapperPort) +
                   " udp, answering for " + address;
    // The threads start only after every socket exists; they share replyFd_ for sending.
    for (int fd : fds_) threads_.emplace_back([this, fd] { loop(fd); });
  }
  ~PortmapBroadcastResponder() override {
    stop();
    closeAll();
  }

  std::string description() const override { return description_; }
  std::uint16_t port() const override { return port_; }
  // Clearing threads_ makes a second call, such as the one from the destructor, join nothing.
  void stop() override {
    wake_.wake();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  void loop(int fd) {
    std::string buffer(9000, '\0');
    while (net::waitReadable(fd, -1, wake_.readFd()) == 1) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      // An empty reply means the call was not one this responder answers, and it is dropped
      // without a reply.
      std::string reply =
          portmapBroadcastReply(buffer.substr(0, static_cast<std::size_t>(n)), corePort_);
      if (!reply.empty()) {
        ::sendto(replyFd_, reply.data(), reply.size(), MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  void closeAll() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    if (replyFd_ >= 0) ::close(replyFd_);
    replyFd_ = -1;
  }

  std::string address_;
  std::uint16_t port_;
  std::uint16_t corePort_;
  std::vector<int> fds_;
  int replyFd_ = -1;
  std::string description_;
  net::WakePipe wake_;
  std::vector<std::thread> threads_;
};

}  // namespace

// Returns an empty string when the address does not parse, getifaddrs fails or no interface fits.
// The last matching interface wins, and a broadcast of 0 or one equal to the address itself is
// skipped.
std::string broadcastAddressOf(const std::string& address) {
  in_addr wanted{};
  if (::inet_pton(AF_INET, address.c_str(), &wanted) != 1) return {};
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != wanted.s_addr) {
      continue;
    }
    if (!(i->ifa_flags & IFF_BROADCAST) || i->ifa_broadaddr == nullptr) continue;
    const in_addr& broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
    if (broadcast.s_addr == 0 || broadcast.s_addr == wanted.s_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &broadcast, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(list);
  return found;
}

std::string portmapBroadcastReply(const std::string& call, std::uint16_t corePort) {
  std::size_t at = 0;
  std::uint32_t xid = 0, type = 0, rpcVersion = 0, program = 0, version = 0, procedure = 0;
  // Accepts only a CALL (type 0) with RPC version 2, for the portmapper program and version; the
  // credential and verifier are read past.
  if (!get32(call, at, xid) || !get32(call, at, type) || type != 0 ||
      !get32(call, at, rpcVersion) || rpcVersion != 2 || !get32(call, at, program) ||
      program != kPortmapProgram || !get32(call, at, version) || version != kPortmapVersion ||
      !get32(call, at, procedure) || !skipAuth(call, at) || !skipAuth(call, at)) {
    return {};
  }
  std::string result;
  std::uint32_t prog = 0, vers = 0, third = 0;
  // `third` is the protocol for GETPORT and the procedure number for CALLIT.
  if (!get32(call, at, prog) || !get32(call, at, vers) || !get32(call, at, third)) return {};
  if (prog != kDeviceCore || vers != kDeviceCoreVersion) return {};
  if (procedure == kGetPort) {
    if (third != kIpProtoTcp) return {};
    put32(result, corePort);
  } else if (procedure == kCallIt) {
    // Only the null procedure can be called through: it has neither arguments nor results.
    if (third != 0) return {};
    put32(result, corePort);
    put32(result, 0);  // the results: empty opaque
  } else {
    return {};
  }
  std::string reply;
  // The words are xid, REPLY, MSG_ACCEPTED, an empty null verifier (flavor 0, length 0) and
  // SUCCESS. A GETPORT reply is therefore 28 bytes and a CALLIT reply 32.
  for (std::uint32_t v : {xid, 1u, 0u, 0u, 0u, 0u}) put32(reply, v);  // accepted, null verifier
  return reply + result;
}

std::unique_ptr<Server> startPortmapBroadcastResponder(const std::string& address,
                                                       std::uint16_t portmapperPort,
                                                       std::uint16_t corePort) {
  return std::make_unique<PortmapBroadcastResponder>(address, portmapperPort, corePort);
}

}  // namespace sim
