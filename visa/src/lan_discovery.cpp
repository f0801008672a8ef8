/*
 * Finds VXI-11, HiSLIP and raw-socket instruments on the local IPv4 networks within a time budget.
 * A Discovery object broadcasts a portmapper GETPORT call for the VXI-11 core channel on each
 * broadcast-capable interface and sends an mDNS PTR query for the service types on each
 * multicast-capable one. It asks again half-way and, until the deadline, turns every accepted
 * portmapper reply or mDNS answer into a canonical resource string. The result is sorted, with
 * duplicates removed. discoverySettings reads from the environment whether discovery is on and its
 * budget.
 */
#include "lan_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "dns_message.h"
#include "resource_name.h"

namespace visa {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kPortmapGetPort = 3;
constexpr std::uint32_t kDeviceCore = 0x0607AF;
constexpr std::uint32_t kDeviceCoreVersion = 1;
constexpr std::uint32_t kIpProtoTcp = 6;

// The service types asked for, and the resource each stands for. An LXI instrument's web
// service promises VXI-11 on the same host.
struct ServiceType {
  const char* name;
  TcpipKind kind;
};
constexpr ServiceType kServiceTypes[] = {
    {"_vxi-11._tcp.local", TcpipKind::Vxi11},
    {"_hislip._tcp.local", TcpipKind::Hislip},
    {"_scpi-raw._tcp.local", TcpipKind::Socket},
    {"_lxi._tcp.local", TcpipKind::Vxi11},
};

// Same rule as the VXI-11 backend: a simulator run without root answers elsewhere than 111.
std::uint16_t portmapperPort() {
  // Any value that is not a whole decimal number in 1..65535 falls back to 111: "12ab" and "70000"
  // both give 111.
  const char* text = std::getenv("MODEL6284_VXI11_PORTMAPPER_PORT");
  if (text == nullptr || *text == '\0') return 111;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 65535) return 111;
  return static_cast<std::uint16_t>(value);
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// Reads a big-endian word at `at` and advances past it; false, with `at` unchanged, when fewer
// than four bytes remain.
bool get32(std::string_view in, std::size_t& at, std::uint32_t& v) {
  if (at + 4 > in.size()) return false;
  v = 0;
  for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(in[at + k]);
  at += 4;
  return true;
}

// An ONC RPC call of PMAPPROC_GETPORT for the VXI-11 core channel over TCP (null credentials).
std::string getPortCall(std::uint32_t xid) {
  std::string call;
  // Fields in order: xid, CALL (0), RPC version 2, then the portmapper program, its version and
  // GETPORT. A null credential and a null verifier follow (flavor 0 and length 0 each), then the
  // mapping asked for: device core program, its version, TCP and port 0.
  for (std::uint32_t v : {xid, 0u, 2u, kPortmapProgram, kPortmapVersion, kPortmapGetPort, 0u, 0u,
                          0u, 0u, kDeviceCore, kDeviceCoreVersion, kIpProtoTcp, 0u}) {
    put32(call, v);
  }
  return call;
}

// The port of an accepted GETPORT reply to `xid`; 0 for anything else.
std::uint32_t getPortReply(std::string_view reply, std::uint32_t xid) {
  std::size_t at = 0;
  std::uint32_t id = 0, type = 0, replyStat = 0, flavor = 0, length = 0, accept = 0, port = 0;
  // Accepted only as a REPLY (1) to this xid with reply status 0; the verifier length is capped at
  // 400 before its body is skipped.
  if (!get32(reply, at, id) || id != xid || !get32(reply, at, type) || type != 1 ||
      !get32(reply, at, replyStat) || replyStat != 0 || !get32(reply, at, flavor) ||
      !get32(reply, at, length) || length > 400) {
    return 0;
  }
  // Opaque data is padded to four bytes, so a verifier length of 5 skips 8. A skip past the end
  // makes the next get32 fail.
  at += (length + 3) / 4 * 4;
  if (!get32(reply, at, accept) || accept != 0 || !get32(reply, at, port)) return 0;
  // A port of 0, which the portmapper gives for a program it does not know, also counts as no
  // answer, as does any value above 65535.
  return port <= 65535 ? port : 0;
}

struct Interface {
  in_addr address{};
  in_addr broadcast{};
  bool canBroadcast = false;
  bool canMulticast = false;
};

std::vector<Interface> lanInterfaces() {
  std::vector<Interface> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // Only IPv4 interfaces that are up and not loopback are used.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    Interface f;
    f.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr != nullptr) {
      f.broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
      // Without a broadcast address of its own the system may report the address itself.
      f.canBroadcast = f.broadcast.s_addr != 0 && f.broadcast.s_addr != f.address.s_addr;
    }
    f.canMulticast = (i->ifa_flags & IFF_MULTICAST) != 0;
    found.push_back(f);
  }
  ::freeifaddrs(list);
  return found;
}

std::string text(in_addr a) {
  char buffer[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buffer, sizeof buffer);
  return buffer;
}

int udpSocket() {
  // Non-blocking, so receive can drain every queued datagram and stop once recvfrom fails. It is
  // bound to an ephemeral port on every address, so replies come back to it.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendTo(int fd, const std::string& bytes, in_addr to, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = to;
  sa.sin_port = htons(port);
  ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
           sizeof sa);
}

std::string resourceFor(TcpipKind kind, const std::string& host, std::uint16_t port) {
  ResourceName r;
  r.host = host;
  r.tcpipKind = kind;
  if (kind == TcpipKind::Vxi11) {
    r.deviceName = "inst0";
  } else if (kind == TcpipKind::Hislip) {
    r.deviceName = "hislip0";
    r.port = port != 0 ? port : 4880;
  } else {
    if (port == 0) return {};
    r.port = port;
  }
  return r.canonical();
}

class Discovery {
 public:
  // The deadline is fixed here, so time spent before run counts against the budget. Random ids
  // keep replies to other searches from being taken.
  explicit Discovery(std::chrono::milliseconds budget) : deadline_(Clock::now() + budget) {
    std::random_device random;
    xid_ = random();
    mdnsId_ = static_cast<std::uint16_t>(random());
  }
  ~Discovery() {
    if (rpcFd_ >= 0) ::close(rpcFd_);
    if (mdnsFd_ >= 0) ::close(mdnsFd_);
  }
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  std::vector<std::string> run() {
    interfaces_ = lanInterfaces();
    rpcFd_ = udpSocket();
    mdnsFd_ = udpSocket();
    if (rpcFd_ >= 0) {
      int on = 1;
      ::setsockopt(rpcFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // Datagrams get lost: ask again once, half-way through the budget.
    Clock::time_point resend = Clock::now() + (deadline_ - Clock::now()) / 2;
    ask();
    bool resent = false;
    for (;;) {
      Clock::time_point now = Clock::now();
      if (now >= deadline_) break;
      if (!resent && now >= resend) {
        ask();
        resent = true;
      }
      Clock::time_point until = resent ? deadline_ : resend;
      // duration_cast truncates, so one extra millisecond keeps poll from waking just before the
      // target time and spinning: 2.6 ms left becomes a 3 ms wait.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
      pollfd fds[2] = {{rpcFd_, POLLIN, 0}, {mdnsFd_, POLLIN, 0}};
      // A time-out or a failed poll just goes round again to check the deadline and the resend
      // time.
      if (::poll(fds, 2, static_cast<int>(wait)) <= 0) continue;
      if (fds[0].revents & POLLIN) receive(rpcFd_, true);
      if (fds[1].revents & POLLIN) receive(mdnsFd_, false);
    }
    // One host can be found several times: by both asks, by both portmapper and mDNS, or through
    // several interfaces. Sorting and unique leave each string once.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    return found_;
  }

 private:
  void ask() {
    std::string call = getPortCall(xid_);
    dns::Message query;
    query.id = mdnsId_;
    for (const ServiceType& t : kServiceTypes) query.questions.push_back({t.name, dns::kTypePtr});
    std::optional<std::string> mdnsQuery = dns::encode(query);
    in_addr group{};
    ::inet_pton(AF_INET, dns::kMdnsGroup, &group);
    // Interfaces that share a broadcast address get the call once per round.
    std::set<in_addr_t> broadcastTo;
    for (const Interface& i : interfaces_) {
      if (rpcFd_ >= 0 && i.canBroadcast && broadcastTo.insert(i.broadcast.s_addr).second) {
        sendTo(rpcFd_, call, i.broadcast, portmapperPort());
      }
      if (mdnsFd_ >= 0 && i.canMulticast && mdnsQuery) {
        // A one-shot query from a port other than 5353: responders answer it by unicast.
        ::setsockopt(mdnsFd_, IPPROTO_IP, IP_MULTICAST_IF, &i.address, sizeof i.address);
        // mDNS packets are sent with a TTL of 255.
        int ttl = 255;
        ::setsockopt(mdnsFd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        sendTo(mdnsFd_, *mdnsQuery, group, dns::kMdnsPort);
      }
    }
  }

  void receive(int fd, bool portmapper) {
    char buffer[9000];
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n =
          ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      // n <= 0 includes the failure of the drained non-blocking socket, which ends this round of
      // reading.
      if (n <= 0) return;
      std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (portmapper) {
        if (getPortReply(bytes, xid_) != 0) {
          // A portmapper reply names no host, so the sender's address is used; a VXI-11 resource
          // needs no port.
          found_.push_back(resourceFor(TcpipKind::Vxi11, text(from.sin_addr), 0));
        }
      } else {
        collectMdnsResources(bytes, text(from.sin_addr), found_);
      }
    }
  }

  Clock::time_point deadline_;
  std::vector<Interface> interfaces_;
  int rpcFd_ = -1;
  int mdnsFd_ = -1;
  std::uint32_t xid_ = 0;
  std::uint16_t mdnsId_ = 0;
  std::vector<std::string> found_;
};

std::string lowerName(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool truthy(const char* v) {
  if (v == nullptr) return false;
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "on" || s == "1" || s == "yes" || s == "true";
}

}  // namespace

DiscoverySettings discoverySettings() {
  DiscoverySettings settings;
  // Discovery is on only for "on", "1", "yes" or "true" in any case; unset or anything else leaves
  // it off.
  settings.enabled = truthy(std::getenv("MODEL6284_VISA_DISCOVERY"));
  if (const char* budget = std::getenv("MODEL6284_VISA_DISCOVERY_BUDGET_MS"); budget && *budget) {
    char* end = nullptr;
    long ms = std::strtol(budget, &end, 10);
    // Only a whole decimal number is used, clamped to 10..60000 ms: "5" gives 10 ms, and "abc"
    // keeps the default budget.
    if (*end == '\0') settings.budget = std::chrono::milliseconds(std::clamp(ms, 10L, 60000L));
  }
  return settings;
}

std::vector<std::string> discoverLanResources(std::chrono::milliseconds budget) {
  Discovery discovery(budget);
  return discovery.run();
}

void collectMdnsResources(std::string_view response, const std::string& from,
                          std::vector<std::string>& out) {
  std::optional<dns::Message> m = dns::decode(response);
  // Messages without the response flag, such as queries from other hosts, are ignored.
  if (!m || !(m->flags & dns::kFlagResponse)) return;
  std::map<std::string, std::array<std::uint8_t, 4>> addresses;
  for (const dns::Record& r : m->records) {
    // A-record names are lowercased so that SRV targets match them whatever their case.
    if (r.type == dns::kTypeA) addresses[lowerName(r.name)] = r.a;
  }
  for (const dns::Record& ptr : m->records) {
    if (ptr.type != dns::kTypePtr) continue;
    const ServiceType* type = nullptr;
    for (const ServiceType& t : kServiceTypes) {
      if (dns::sameName(ptr.name, t.name)) type = &t;
    }
    if (type == nullptr) continue;
    // Without a matching SRV record and A record, the instrument's host is the responder's
    // address.
    std::string host = from;
    std::uint16_t port = 0;
    // Every SRV named by the PTR's target is looked at; the last one decides the port and, when
    // its target has an A record, the host.
    for (const dns::Record& srv : m->records) {
      if (srv.type != dns::kTypeSrv || !dns::sameName(srv.name, ptr.target)) continue;
      port = srv.port;
      if (auto a = addresses.find(lowerName(srv.target)); a != addresses.end()) {
        host = std::to_string(a->second[0]) + "." + std::to_string(a->second[1]) + "." +
               std::to_string(a->second[2]) + "." + std::to_string(a->second[3]);
      }
    }
    // Without its SRV record a raw socket's port is unknown; the other kinds have defaults.
    std::string resource = resourceFor(type->kind, host, port);
    // An empty string, which means a raw socket with no known port, is not reported.
    if (!resource.empty()) out.push_back(resource);
  }
}

}  // namespace visa
