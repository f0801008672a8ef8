#pragma once
// A simulated counter (VXI-11 or a raw SCPI socket) on a loopback address, with its control
// channel.

#include <unistd.h>

#include <memory>
#include <string>

#include "sim/server/control_server.h"
#include "sim/testing/simulated_counter.h"

namespace meterlog::testing {

using sim::testing::Transport;

struct SimulatedCounter : sim::testing::SimulatedCounter {
  explicit SimulatedCounter(const std::string& at, const std::string& maker = "VELTRANO LABS",
                            const std::string& model = "6284", Transport over = Transport::Vxi11)
      : sim::testing::SimulatedCounter(at, optionsFor(maker, model), over),
        controlPath("/tmp/meterlog-ctl-" + at + "-" + std::to_string(getpid())),
        control(sim::startControlServer(*simulator, controlPath)) {}
  ~SimulatedCounter() { control->stop(); }

  static sim::SimulatorOptions optionsFor(const std::string& maker, const std::string& model) {
    sim::SimulatorOptions options;
    options.identity.maker = maker;
    options.identity.model = model;
    return options;
  }

  std::string controlPath;
  std::unique_ptr<sim::Server> control;
};

}  // namespace meterlog::testing
