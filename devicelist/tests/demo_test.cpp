// scanlist-demo end to end: the logging library's search finds two simulated counters over
// VXI-11, the demo lists them and connects the row it is told to.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/server/server.h"
#include "sim/testing/simulated_counter.h"

namespace {

struct Counter : sim::testing::SimulatedCounter {
  Counter(const std::string& at, const std::string& serial)
      : sim::testing::SimulatedCounter(at, sim::testing::withSerial(serial)) {}
};

// Runs the demo offscreen and returns what it printed on standard output.
std::string runDemo(const std::string& args) {
  const std::string command =
      "QT_QPA_PLATFORM=offscreen " SCANLIST_DEMO_PATH " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ =
        std::filesystem::temp_directory_path() / ("scanlist-resources-" + std::to_string(getpid()));
    std::ofstream(resources_) << "TCPIP::127.0.0.181::inst0::INSTR\n"
                                 "TCPIP::127.0.0.182::inst0::INSTR\n";
    setenv("MODEL6284_VISA_RESOURCES", resources_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MODEL6284_VISA_RESOURCES");
    if (!resources_.empty()) std::filesystem::remove(resources_);
  }
  std::filesystem::path resources_;
};

TEST_F(DemoTest, ConnectsTheChosenRowOfTheSearch) {
  Counter first("127.0.0.181", "SIM0181");
  Counter second("127.0.0.182", "SIM0182");
  EXPECT_EQ(runDemo("--connect 2 --quit-after 2"),
            "mark_Address=TCPIP::127.0.0.182::inst0::INSTR\n");
  EXPECT_EQ(runDemo("--connect 1 --quit-after 2"),
            "mark_Address=TCPIP::127.0.0.181::inst0::INSTR\n");
  EXPECT_EQ(runDemo("--quit-after 1"), "mark_Address=\n");
}

TEST_F(DemoTest, ARowThatIsNotThereConnectsNothing) {
  Counter only("127.0.0.181", "SIM0181");
  EXPECT_EQ(runDemo("--connect 2 --quit-after 2"), "mark_Address=\n");
}

}  // namespace
