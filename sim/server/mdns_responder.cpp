/*
 * Builds the DNS-SD records (PTR, SRV, TXT and A) that describe an instance from an MdnsIdentity,
 * and serves them over multicast DNS. MdnsResponder binds UDP 5353, joins the multicast group on
 * the identity's interface, then starts two threads that share the socket. serve() decodes each
 * query, asks mdnsAnswer for the reply and sends it by unicast or multicast. announce() multicasts
 * the full record set twice. stop() sets a flag under the mutex, wakes both threads, joins them
 * and only then multicasts a goodbye with TTL 0.
 */
#include "sim/server/mdns_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "sim/server/socket_util.h"

namespace sim {
namespace {

constexpr std::uint32_t kTtl = 120;
constexpr std::uint32_t kLegacyTtl = 10;  // answers to one-shot queries are not to be cached long

// With instance "counter-sim-10-99-0-1" the host is "counter-sim-10-99-0-1.local".
std::string hostName(const MdnsIdentity& id) {
  return id.instance + ".local";
}

// With type "_hislip._tcp" this gives "counter-sim-10-99-0-1._hislip._tcp.local".
std::string instanceName(const MdnsIdentity& id, const MdnsService& s) {
  return id.instance + "." + s.type + ".local";
}

// The order PTR, SRV, TXT is relied on: mdnsAnswer picks records[0], [1] and [2] by index. The PTR
// sets no class, so it keeps the Record default, while SRV and TXT carry the cache-flush top bit.
std::vector<dns::Record> serviceRecords(const MdnsIdentity& id, const MdnsService& s) {
  dns::Record ptr;
  ptr.name = s.type + ".local";
  ptr.type = dns::kTypePtr;
  ptr.target = instanceName(id, s);
  dns::Record srv;
  srv.name = instanceName(id, s);
  srv.type = dns::kTypeSrv;
  srv.klass = dns::kClassIn | dns::kClassTopBit;
  srv.target = hostName(id);
  srv.port = s.port;
  dns::Record txt;
  txt.name = instanceName(id, s);
  txt.type = dns::kTypeTxt;
  txt.klass = dns::kClassIn | dns::kClassTopBit;
  txt.texts = {"txtvers=1"};
  return {ptr, srv, txt};
}

dns::Record addressRecord(const MdnsIdentity& id) {
  dns::Record a;
  a.name = hostName(id);
  a.type = dns::kTypeA;
  a.klass = dns::kClassIn | dns::kClassTopBit;
  in_addr address{};
  ::inet_pton(AF_INET, id.address.c_str(), &address);
  std::memcpy(a.a.data(), &address, 4);
  return a;
}

// Holds the three records of every service plus one A record, all given the same TTL; a TTL of 0
// makes the message a goodbye.
dns::Message announcement(const MdnsIdentity& id, std::uint32_t ttl) {
  dns::Message m;
  m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  for (const MdnsService& s : id.services) {
    for (dns::Record& r : serviceRecords(id, s)) m.records.push_back(std::move(r));
  }
  m.records.push_back(addressRecord(id));
  for (dns::Record& r : m.records) r.ttl = ttl;
  return m;
}

class MdnsResponder : public Server {
 public:
  explicit MdnsResponder(const MdnsIdentity& identity) : id_(identity) {
    in_addr local{};
    // This check is what lets addressRecord skip its own check later.
    if (::inet_pton(AF_INET, id_.address.c_str(), &local) != 1) {
      throw std::runtime_error("mdns: " + id_.address + " is not an IPv4 address");
    }
    ::inet_pton(AF_INET, dns::kMdnsGroup, &group_.sin_addr);
    group_.sin_family = AF_INET;
    group_.sin_port = htons(dns::kMdnsPort);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("mdns: socket: ") + std::strerror(errno));
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    // Binding the wildcard address rather than the local one is what lets datagrams sent to the
    // group be received.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(dns::kMdnsPort);
    ip_mreq membership{};
    membership.imr_multiaddr = group_.sin_addr;
    membership.imr_interface = local;
    // mDNS packets are sent with an IP TTL of 255.
    int ttl = 255;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0 ||
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0 ||
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
      // errno is read before close(), which could overwrite it.
      std::string reason = std::strerror(errno);
      ::close(fd_);
      throw std::runtime_error("mdns: cannot multicast on " + id_.address + ": " + reason);
    }
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on);
    std::string services;
    for (const MdnsService& s : id_.services) {
      services += " " + s.type + ":" + std::to_string(s.port);
    }
    description_ = "mdns " + id_.address + " as " + hostName(id_) + services;
    // The threads start last, once every member they read has been set.
    threads_.emplace_back([this] { serve(); });
    threads_.emplace_back([this] { announce(); });
  }
  // stop() has to run first: it joins the threads and sends the goodbye, both of which still use
  // fd_.
  ~MdnsResponder() override {
    stop();
    ::close(fd_);
  }

  std::string description() const override { return description_; }
  std::uint16_t port() const override { return dns::kMdnsPort; }
  // The flag makes a second call return at once. The condition variable cuts short announce's
  // one-second wait, and the wake pipe ends serve's wait for input. The goodbye is sent after the
  // join, so no announcement can follow it.
  void stop() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    stopped_.notify_all();
    wake_.wake();
    for (auto& t : threads_) t.join();
    threads_.clear();
    send(announcement(id_, 0), group_);  // goodbye: caches forget us at once
  }

 private:
  // A message that fails to encode is dropped without notice, and the result of sendto is ignored.
  void send(const dns::Message& m, const sockaddr_in& to) {
    std::optional<std::string> bytes = dns::encode(m);
    if (!bytes) return;
    ::sendto(fd_, bytes->data(), bytes->size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // The lock is released around each send so that stop() is never blocked by network I/O; wait_for
  // returns early once stopping_ is set.
  void announce() {
    std::unique_lock lock(mutex_);
    for (int i = 0; i < 2 && !stopping_; ++i) {
      lock.unlock();
      send(announcement(id_, kTtl), group_);
      lock.lock();
      stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
  }

  void serve() {
    std::string buffer(9000, '\0');
    // The loop runs while waitReadable reports 1; the wake pipe handed to it is how stop() ends
    // the loop.
    while (net::waitReadable(fd_, -1, wake_.readFd()) == 1) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
      // MSG_DONTWAIT keeps a readiness report with no datagram from blocking the thread.
      if (n <= 0) continue;
      std::optional<dns::Message> query =
          dns::decode(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      // Responses from other responders are ignored, as is anything that does not decode.
      if (!query || (query->flags & dns::kFlagResponse)) continue;
      // A query from source port 5353 with no question carrying the top bit is answered to the
      // group. One from any other port, or with any question carrying that bit, is answered to its
      // sender.
      bool legacy = ntohs(from.sin_port) != dns::kMdnsPort;
      bool unicast = legacy;
      for (const dns::Question& q : query->questions) {
        if (q.klass & dns::kClassTopBit) unicast = true;
      }
      std::optional<dns::Message> answer = mdnsAnswer(id_, *query, legacy);
      if (answer) send(*answer, unicast ? from : group_);
    }
  }

  MdnsIdentity id_;
  int fd_ = -1;
  sockaddr_in group_{};
  std::string description_;
  net::WakePipe wake_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

// Collects answers and additional records over all questions and returns nullopt when there are no
// answers, even if additional records were gathered.
std::optional<dns::Message> mdnsAnswer(const MdnsIdentity& id, const dns::Message& query,
                                       bool legacy) {
  dns::Message answer;
  answer.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  std::vector<dns::Record> answers, additional;
  // An ANY question matches every record type.
  auto wants = [](const dns::Question& q, std::uint16_t type) {
    return q.type == type || q.type == dns::kTypeAny;
  };
  for (const dns::Question& q : query.questions) {
    if (dns::sameName(q.name, "_services._dns-sd._udp.local") && wants(q, dns::kTypePtr)) {
      for (const MdnsService& s : id.services) {
        dns::Record r;
        r.name = q.name;
        r.type = dns::kTypePtr;
        r.target = s.type + ".local";
        answers.push_back(r);
      }
    }
    for (const MdnsService& s : id.services) {
      std::vector<dns::Record> records = serviceRecords(id, s);
      // A PTR query for a service type answers with the PTR and adds SRV, TXT and A as additional
      // records, so a browser can resolve the instance in one round trip.
      if (dns::sameName(q.name, s.type + ".local") && wants(q, dns::kTypePtr)) {
        answers.push_back(records[0]);
        additional.push_back(records[1]);
        additional.push_back(records[2]);
        additional.push_back(addressRecord(id));
      } else if (dns::sameName(q.name, instanceName(id, s))) {
        if (wants(q, dns::kTypeSrv)) answers.push_back(records[1]);
        if (wants(q, dns::kTypeTxt)) answers.push_back(records[2]);
        additional.push_back(addressRecord(id));
      }
    }
    if (dns::sameName(q.name, hostName(id)) && wants(q, dns::kTypeA)) {
      answers.push_back(addressRecord(id));
    }
  }
  if (answers.empty()) return std::nullopt;
  answer.records = std::move(answers);
  // Each additional record is checked against answer.records as that list grows. So when two
  // services both add the A record, the second copy is dropped as well.
  for (dns::Record& r : additional) {
    bool already = false;
    for (const dns::Record& a : answer.records) {
      already = already || (a.type == r.type && dns::sameName(a.name, r.name));
    }
    if (!already) answer.records.push_back(std::move(r));
  }
  if (legacy) {
    // A one-shot querier is no mDNS cache: repeat its id and questions, short TTLs and no
    // cache-flush bit (RFC 6762, 6.7).
    answer.id = query.id;
    answer.questions = query.questions;
    for (dns::Record& r : answer.records) {
      // Caps every TTL at 10 seconds, and clearing the class drops the cache-flush bit.
      r.ttl = std::min(r.ttl, kLegacyTtl);
      r.klass = dns::kClassIn;
    }
  }
  return answer;
}

std::unique_ptr<Server> startMdnsResponder(const MdnsIdentity& identity) {
  return std::make_unique<MdnsResponder>(identity);
}

}  // namespace sim
