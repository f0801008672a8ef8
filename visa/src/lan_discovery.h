// LAN discovery for viFindRsrc: a VXI-11 portmapper broadcast and a multicast DNS (DNS-SD) query,
// both on every IPv4 interface that is up and not the loopback, answered within a time budget.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace visa {

struct DiscoverySettings {
  bool enabled = false;
  std::chrono::milliseconds budget{1000};
};

// MODEL6284_VISA_DISCOVERY ("on", "1", "yes", "true": on; anything else or unset: off) and
// MODEL6284_VISA_DISCOVERY_BUDGET_MS (10 to 60000; default 1000).
DiscoverySettings discoverySettings();

// What answered within the budget, as canonical resource names ("TCPIP0::10.0.0.5::inst0::INSTR",
// "TCPIP0::10.0.0.5::hislip0::INSTR", "TCPIP0::10.0.0.5::5025::SOCKET"), sorted, each once.
// Waits the whole budget: there is no telling when the last instrument has answered.
std::vector<std::string> discoverLanResources(std::chrono::milliseconds budget);

// The resources one multicast DNS response names (exposed for tests): PTR records of the four
// service types, with their SRV and A records; `from` stands in for a missing A record.
void collectMdnsResources(std::string_view response, const std::string& from,
                          std::vector<std::string>& out);

}  // namespace visa
