#pragma once
// VXI-11 servers for tests that run as any user. Port 111 needs root, so test servers answer the
// portmapper on an unprivileged port and our VISA client is told where through
// MODEL6284_VXI11_PORTMAPPER_PORT. Suites listen on addresses of their own, so one port number
// serves every suite.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/server/server.h"

namespace sim::testing {

constexpr const char* kPortmapperPortVariable = "MODEL6284_VXI11_PORTMAPPER_PORT";
constexpr std::uint16_t kTestPortmapperPort = 10111;

// The portmapper port of this process's test servers; also sets the client's setting, unless
// the environment already names a port (then that one is used on both sides).
inline std::uint16_t testPortmapperPort() {
  static const std::uint16_t port = [] {
    if (const char* text = std::getenv(kPortmapperPortVariable); text != nullptr) {
      long value = std::strtol(text, nullptr, 10);
      if (value > 0 && value < 65536) return static_cast<std::uint16_t>(value);
    }
    setenv(kPortmapperPortVariable, std::to_string(kTestPortmapperPort).c_str(), 1);
    return kTestPortmapperPort;
  }();
  return port;
}

inline std::unique_ptr<Server> startVxi11TestServer(Simulator& simulator,
                                                    const std::string& address,
                                                    std::uint16_t corePort = 0) {
  return startVxi11Server(simulator, address, corePort, true, testPortmapperPort());
}

}  // namespace sim::testing
