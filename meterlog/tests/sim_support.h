#pragma once
// A simulated counter served over VXI-11 (or as a raw SCPI socket) on a loopback address, with
// its control channel.

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/server/control_server.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"

namespace meterlog::testing {

enum class Transport { Vxi11, Socket };

struct SimulatedCounter {
  explicit SimulatedCounter(const std::string& at, const std::string& maker = "VELTRANO LABS",
                            const std::string& model = "6284", Transport over = Transport::Vxi11)
      : address(at), transport(over) {
    sim::SimulatorOptions options;
    options.identity.maker = maker;
    options.identity.model = model;
    simulator = std::make_unique<sim::Simulator>(options);
    server = transport == Transport::Vxi11 ? sim::testing::startVxi11TestServer(*simulator, address)
                                           : sim::startSocketServer(*simulator, address, 0);
    controlPath = "/tmp/meterlog-ctl-" + address + "-" + std::to_string(getpid());
    control = sim::startControlServer(*simulator, controlPath);
  }
  ~SimulatedCounter() {
    control->stop();
    server->stop();
    unlink(controlPath.c_str());
  }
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
  std::string address;
  Transport transport;
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<sim::Server> server;
  std::string controlPath;
  std::unique_ptr<sim::Server> control;
};

}  // namespace meterlog::testing
