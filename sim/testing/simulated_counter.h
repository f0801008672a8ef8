#pragma once
// A simulated model 6284 counter on a loopback address, for tests of everything that talks to
// one: the simulator, its server (VXI-11 with the test portmapper port, or a raw SCPI socket)
// and what it received.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"

namespace sim::testing {

enum class Transport { Vxi11, Socket };

// Options with the identity "MAKER,MODEL,SERIAL,FIRMWARE" (fields past the text stay empty).
inline SimulatorOptions withIdentity(const std::string& idn) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t comma = i < 3 ? idn.find(',', start) : std::string::npos;
    fields.push_back(start <= idn.size() ? idn.substr(start, comma - start) : std::string());
    start = comma == std::string::npos ? idn.size() + 1 : comma + 1;
  }
  SimulatorOptions options;
  options.identity = {fields[0], fields[1], fields[2], fields[3]};
  return options;
}

// Options of the standard identity with another serial number.
inline SimulatorOptions withSerial(const std::string& serial) {
  SimulatorOptions options;
  options.identity.serial = serial;
  return options;
}

struct SimulatedCounter {
  // `socketPort` 0 lets the system choose the raw socket's port.
  explicit SimulatedCounter(const std::string& at, const SimulatorOptions& options = {},
                            Transport over = Transport::Vxi11, std::uint16_t socketPort = 0)
      : address(at), transport(over), simulator(std::make_unique<Simulator>(options)) {
    server = transport == Transport::Vxi11 ? startVxi11TestServer(*simulator, address)
                                           : startSocketServer(*simulator, address, socketPort);
  }
  ~SimulatedCounter() { server->stop(); }
  SimulatedCounter(const SimulatedCounter&) = delete;
  SimulatedCounter& operator=(const SimulatedCounter&) = delete;

  // The VISA resource that reaches it.
  std::string resource() const {
    return transport == Transport::Vxi11
               ? "TCPIP::" + address + "::inst0::INSTR"
               : "TCPIP::" + address + "::" + std::to_string(server->port()) + "::SOCKET";
  }
  // The program messages received, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : simulator->transcript().snapshot())
      if (!e.event) out.push_back(e.bytes);
    return out;
  }
  long count(const std::string& message) const {
    auto m = messages();
    return std::count(m.begin(), m.end(), message);
  }
  // How often the link event `what` ("device clear", ...) happened.
  int events(const std::string& what) const {
    int n = 0;
    for (const auto& e : simulator->transcript().snapshot()) n += e.event && e.bytes == what;
    return n;
  }
  // Socket messages arrive after the write returns: waits (bounded) until `message` came `times`.
  bool waitFor(const std::string& message, long times = 1) const {
    for (int i = 0; i < 200 && count(message) < times; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count(message) >= times;
  }

  std::string address;
  Transport transport;
  std::unique_ptr<Simulator> simulator;
  std::unique_ptr<Server> server;
};

}  // namespace sim::testing
