#pragma once
// A simulated counter served over VXI-11 on a loopback address, with its control channel.

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/server/control_server.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"

namespace meterlog::testing {

struct SimulatedCounter {
  explicit SimulatedCounter(const std::string& address, const std::string& maker = "VELTRANO LABS",
                            const std::string& model = "6284") {
    sim::SimulatorOptions options;
    options.identity.maker = maker;
    options.identity.model = model;
    simulator = std::make_unique<sim::Simulator>(options);
    server = sim::testing::startVxi11TestServer(*simulator, address);
    controlPath = "/tmp/meterlog-ctl-" + address + "-" + std::to_string(getpid());
    control = sim::startControlServer(*simulator, controlPath);
  }
  ~SimulatedCounter() {
    control->stop();
    server->stop();
    unlink(controlPath.c_str());
  }
  // The program messages received, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : simulator->transcript().snapshot())
      if (!e.event) out.push_back(e.bytes);
    return out;
  }
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<sim::Server> server;
  std::string controlPath;
  std::unique_ptr<sim::Server> control;
};

}  // namespace meterlog::testing
