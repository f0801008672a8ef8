// GPIB instruments in the device list, through the VISA layer's linux-gpib path and the test-only
// libgpib.so.0 stand-in (listeners at 5 and 22, each a simulated counter).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "link/discovery.h"
#include "sim/testing/known_resources.h"
#include "sim/testing/simulated_counter.h"

namespace instrument_link {
namespace {

// A control-channel command on the simulator at a GPIB address, run inside the stand-in.
std::string control(int pad, const std::string& command) {
  using Control = int (*)(int, const char*, char*, int);
  void* lib = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return "<libgpib.so.0 not loaded>";
  auto run = reinterpret_cast<Control>(::dlsym(lib, "fake_gpib_control"));
  ::dlclose(lib);
  if (run == nullptr) return "<not the stand-in>";
  std::string reply(1 << 16, '\0');
  int n = run(pad, command.c_str(), reply.data(), static_cast<int>(reply.size()));
  return n < 0 ? "<no listener>" : reply.c_str();
}

class Panel : public PanelHooks {
 public:
  void onModelIdentified() override {}
  void onModelChanged() override {}
  void setMeasurementPanelEnabled(bool) override {}
  void setBusy(bool) override {}
  bool acquisitionRunning() const override { return false; }
  void markAcquisitionStopped() override {}
  std::string readSpeedText() const override { return "100 ms"; }
  void runStop() override { ++stops; }
  int stops = 0;
};

class NoSleep : public Sleeper {
 public:
  void sleepMs(int) override {}
};

TEST(GpibDiscovery, ListsIdentifiesReportsSilenceAndGoesToLocal) {
  sim::testing::KnownResources none("gpib-no-tcpip", {});

  common::testing::RecordingPrompter prompter;
  Panel panel;
  NoSleep sleeper;
  InstrumentSession io(prompter, [&] { panel.runStop(); });
  Discovery discovery(io, panel, sleeper);
  discovery.RefreshInstruments();

  ASSERT_EQ(discovery.total, 2);
  // Slots run from the end of the search's count: the first match gets the last slot.
  EXPECT_EQ(discovery.entries[0].resource, "GPIB0::5::INSTR");
  EXPECT_EQ(discovery.entries[0].slot, 1);
  EXPECT_EQ(discovery.list.lines, (std::vector<std::string>{"6284--GPIB--5", "6284--GPIB--22"}));
  EXPECT_EQ(discovery.identifiedModel, "6284");
  EXPECT_EQ(io.selectedKind, InterfaceKind::Gpib);
  EXPECT_TRUE(prompter.calls().empty());

  // A GPIB read that receives nothing is reported once and stops the run.
  io.timeoutMs = 300;
  control(5, "fault silence 1");
  io.SendCommand("*IDN?");
  EXPECT_EQ(io.ReadResponse(), "");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_NE(prompter.calls()[0].text.find("VI_ERROR_TMO"), std::string::npos);
  EXPECT_EQ(panel.stops, 1);
  // One that receives bytes is never reported, whatever its status: 300 bytes, cut to 128.
  control(5, "fault long 300 1");
  io.SendCommand("*IDN?");
  EXPECT_EQ(io.ReadResponse().size(), 128u);
  EXPECT_EQ(prompter.calls().size(), 1u);

  control(5, "clear");
  control(22, "clear");
  discovery.ReturnToLocal();
  for (int pad : {5, 22}) {
    EXPECT_NE(control(pad, "transcript").find("go to local"), std::string::npos) << pad;
  }
}

// The first 20 instruments over all interfaces are listed, in search order (GPIB before
// TCP/IP); the information message counts every one found.
TEST(GpibDiscovery, TheFirstTwentyOverAllInterfacesAreListed) {
  std::vector<std::unique_ptr<sim::testing::SimulatedCounter>> counters;
  std::vector<std::string> resources;
  std::vector<std::string> expected{"6284--GPIB--5", "6284--GPIB--22"};
  for (int i = 1; i <= 23; ++i) {
    std::string address = "127.0.2." + std::to_string(150 + i);
    counters.push_back(std::make_unique<sim::testing::SimulatedCounter>(
        address, sim::SimulatorOptions{}, sim::testing::Transport::Socket));
    resources.push_back(counters.back()->resource());
    if (expected.size() < 20) expected.push_back("6284--TCPIP--" + address);
  }
  sim::testing::KnownResources known("gpib-twenty", resources);

  common::testing::RecordingPrompter prompter;
  Panel panel;
  NoSleep sleeper;
  InstrumentSession io(prompter, [&] { panel.runStop(); });
  Discovery discovery(io, panel, sleeper);
  discovery.RefreshInstruments();
  EXPECT_EQ(discovery.list.lines, expected);
  EXPECT_EQ(discovery.total, 20);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].text, "25 instruments were found. The list shows the first 20.");
  // Row 19 is the 18th TCP/IP counter: probe, list query, then the selection's query.
  auto queries = [&](std::size_t i) { return counters[i]->count("*IDN?\n"); };
  discovery.SelectInstrument(19);
  EXPECT_EQ(io.selectedKind, InterfaceKind::Tcpip);
  for (int wait = 0; wait < 200 && queries(17) < 3; ++wait) usleep(10000);
  EXPECT_EQ(queries(17), 3);
  for (std::size_t i = 18; i < 23; ++i) EXPECT_EQ(queries(i), 1) << i;  // the probe only

  discovery.ReturnToLocal();
}

}  // namespace
}  // namespace instrument_link
