// The VXI-11 discovery answer: a portmapper that hears broadcasts on the simulator's subnet.
// Clients broadcast PMAPPROC_GETPORT or PMAPPROC_CALLIT (of the core channel's null procedure);
// every instrument answers from its own address, so the client learns who is there. Anything
// else broadcast gets no answer, as a portmapper keeps quiet on broadcasts it cannot serve.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/server/server.h"

namespace sim {

// Listens on UDP `portmapperPort` of the broadcast address of the interface holding `address`
// (and of 255.255.255.255), and answers for the VXI-11 core channel on `corePort`. Throws
// std::runtime_error when `address` is on no interface that can broadcast (a loopback address).
std::unique_ptr<Server> startPortmapBroadcastResponder(const std::string& address,
                                                       std::uint16_t portmapperPort,
                                                       std::uint16_t corePort);

// The broadcast address of the interface holding IPv4 `address`; empty when there is none (a
// loopback address), so that nothing broadcast can reach the simulator there.
std::string broadcastAddressOf(const std::string& address);

// The reply to one broadcast call, or empty when it gets none (exposed for tests).
std::string portmapBroadcastReply(const std::string& call, std::uint16_t corePort);

}  // namespace sim
