// Network servers of the simulator. Each listens on one loopback address, serves many clients at
// once (a thread per connection) and maps the protocol's messages onto Session calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/engine/simulator.h"

namespace sim {

class Server {
 public:
  virtual ~Server() = default;
  // One line for the start-up banner, e.g. "socket 127.0.0.2:5025".
  virtual std::string description() const = 0;
  // The port actually bound (useful when 0 asked for an ephemeral one).
  virtual std::uint16_t port() const = 0;
  // Closes the listeners and every connection, and joins the threads. Idempotent.
  virtual void stop() = 0;
};

// Each throws std::runtime_error with a readable text when it cannot listen.
std::unique_ptr<Server> startSocketServer(Simulator& sim, const std::string& address,
                                          std::uint16_t port);
std::unique_ptr<Server> startHislipServer(Simulator& sim, const std::string& address,
                                          std::uint16_t port);
// The port VXI-11 clients ask for the core channel's port. Binding it needs root, so servers and
// our VISA client can be told another one (MODEL6284_VXI11_PORTMAPPER_PORT on the client side).
constexpr std::uint16_t kStandardPortmapperPort = 111;

// VXI-11 core channel on `corePort` (0: ephemeral) plus the abort channel, and, when
// `portmapper` is set, a portmapper/rpcbind answer on TCP and UDP `portmapperPort` of the
// address (0: one ephemeral port number free for both).
std::unique_ptr<Server> startVxi11Server(Simulator& sim, const std::string& address,
                                         std::uint16_t corePort, bool portmapper,
                                         std::uint16_t portmapperPort = kStandardPortmapperPort);

}  // namespace sim
