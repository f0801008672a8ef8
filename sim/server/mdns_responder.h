// Multicast DNS (DNS-SD) for the simulator: announces its services on the interface holding its
// address and answers queries for them, so LAN discovery finds it as it finds an instrument.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocols/mdns/dns_message.h"
#include "sim/server/server.h"

namespace sim {

struct MdnsService {
  std::string type;  // "_vxi-11._tcp", "_hislip._tcp", "_scpi-raw._tcp"
  std::uint16_t port = 0;
};

struct MdnsIdentity {
  std::string address;   // IPv4, on an interface that can multicast
  std::string instance;  // the instance label, e.g. "counter-sim-10-99-0-1"
  std::vector<MdnsService> services;
};

// Joins 224.0.0.251 on the interface of `identity.address`, listens on UDP 5353 (shared with any
// other responder on the machine), announces twice a second apart, answers queries and says
// goodbye (TTL 0) when stopped. Throws std::runtime_error when it cannot.
std::unique_ptr<Server> startMdnsResponder(const MdnsIdentity& identity);

// The answer to one query, or nullopt when it asks nothing we hold (exposed for tests).
// `legacy`: the query came from a port other than 5353, so the answer repeats its id and
// questions and goes back to it by unicast with short TTLs.
std::optional<dns::Message> mdnsAnswer(const MdnsIdentity& identity, const dns::Message& query,
                                       bool legacy);

}  // namespace sim
