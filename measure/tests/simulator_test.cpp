// The configuration against the real simulator engine: what arrives is exactly what was
// composed, the simulator accepts every command of every sequence in the table, and the
// settings land where they should.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/c_number.h"
#include "measure/configure.h"
#include "measure/control_ids.h"
#include "measure/tests/configuration_cases.h"
#include "sim/engine/simulator.h"

namespace measure {
namespace {

using namespace ids;
using namespace std::chrono_literals;
using testing::ConfigCase;
using testing::configurationCases;
using testing::IdentifiedPanel;

// Reads one whole reply (bounded wait: the simulator answers at once or the query is lost).
std::string readReply(sim::Session& session) {
  std::string reply;
  auto deadline = sim::Clock::now() + 2s;
  while (auto out = session.waitAndTake(256, deadline)) {
    reply += out->bytes;
    if (out->endOfMessage) break;
  }
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

std::string query(sim::Session& session, const std::string& text) {
  session.receive(text);
  return readReply(session);
}

// Sends each command as one message, as the instrument link writes it.
class SessionSink : public CommandSink {
 public:
  explicit SessionSink(sim::Session& session) : session_(session) {}
  void SendCommand(const std::string& command) override {
    sent.push_back(command);
    session_.receive(command);
  }
  std::vector<std::string> sent;

 private:
  sim::Session& session_;
};

// Asks for the error queue after every command and keeps the commands the simulator refused.
class CheckingSink : public CommandSink {
 public:
  explicit CheckingSink(sim::Session& session) : session_(session) {}
  void SendCommand(const std::string& command) override {
    session_.receive(command);
    std::string error = query(session_, "SYST:ERR?");
    if (error != "+0,\"No error\"") rejected.push_back(command + "  ->  " + error);
  }
  std::vector<std::string> rejected;

 private:
  sim::Session& session_;
};

std::vector<std::string> receivedMessages(sim::Simulator& simulator, const sim::Session& session) {
  std::vector<std::string> out;
  for (const sim::TranscriptEntry& e : simulator.transcript().snapshot()) {
    if (!e.event && e.connection == session.id()) out.push_back(e.bytes);
  }
  return out;
}

// A few sequences byte for byte against the simulator's transcript.
TEST(ConfigurationOnTheSimulator, TranscriptHoldsExactlyTheComposedCommands) {
  for (const char* name :
       {"Freq CH1", "Intval *ARM Ext, *Dely Event 10, Stop* Ext, Dely* Time 0.001",
        "DutyCycle limit 50 in 1, 1 in m", "Volt CH2 Vc Fast", "scale 5 M, offset 7 K",
        "Total gate Ext, stop Time 0.2 also sets the gate time"}) {
    SCOPED_TRACE(name);
    const ConfigCase* c = nullptr;
    for (const ConfigCase& each : configurationCases()) {
      if (each.name == name) c = &each;
    }
    ASSERT_NE(c, nullptr);
    sim::Simulator simulator;
    auto session = simulator.openSession("vxi11");
    IdentifiedPanel panel;
    c->setup(panel.model);
    SessionSink sink(*session);
    ASSERT_TRUE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter));
    EXPECT_EQ(receivedMessages(simulator, *session), c->expected);
    EXPECT_EQ(sink.sent, c->expected);
  }
}

// Every command of every sequence in the table is one the simulator accepts.
TEST(ConfigurationOnTheSimulator, EveryTableSequenceIsAccepted) {
  std::vector<std::string> rejected;
  for (const ConfigCase& c : configurationCases()) {
    sim::Simulator simulator;
    auto session = simulator.openSession("vxi11");
    IdentifiedPanel panel;
    c.setup(panel.model);
    CheckingSink sink(*session);
    ASSERT_TRUE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter)) << c.name;
    for (const std::string& r : sink.rejected) rejected.push_back(c.name + ": " + r);
  }
  std::string report;
  for (const std::string& r : rejected) report += "  " + r + "\n";
  EXPECT_TRUE(rejected.empty()) << "refused by the simulator:\n" << report;
}

// The settings mean to the instrument what the panel shows.
TEST(ConfigurationOnTheSimulator, SettingsArriveWithTheirMeaning) {
  struct Check {
    const char* caseName;
    const char* query;
    double value;      // a number reply, compared as a number
    const char* text;  // or a text reply
  };
  const std::vector<Check> checks = {
      {"Freq CH2", "FUNC?", 0, "\"FREQ 2\""},
      {"Ratio 2_to_1", "FUNC?", 0, "\"FREQ:RAT 2,1\""},
      {"Volt CH2 Vc Fast", "FUNC?", 0, "\"VOLT:CENT 2\""},
      {"Freq limit 10 KHz, lower 0.0", "CALC2:LIM:UPP?", 10000, nullptr},
      {"Freq limit 5 mHz in micro, 2 MHz", "CALC2:LIM:UPP?", 0.005, nullptr},
      {"Freq limit 5 mHz in micro, 2 MHz", "CALC2:LIM:LOW?", 2e6, nullptr},
      {"Period limit 5 nSec, lower 0", "CALC2:LIM:UPP?", 5e-9, nullptr},
      {"DutyCycle limit 50 in 1, 1 in m", "CALC2:LIM:LOW?", 0.001, nullptr},
      {"scale 2 u, offset 5 u", "TRAC? SCALE", 2e-6, nullptr},
      {"scale 2 u, offset 5 u", "TRAC? OFFSET", 5e-6, nullptr},
      {"offset 8 M is sent as kilo", "TRAC? OFFSET", 8e6, nullptr},
      {"gate Ext, stop Time 0.1 also sets the gate time", "FREQ:ARM:STOP:TIM?", 0.1, nullptr},
      {"Intval *ARM Ext, *Dely Event 10, Stop* Ext, Dely* Time 0.001", "TINT:ARM:ESTAR:ECO?", 10,
       nullptr},
      {"Intval *ARM Auto, Dely* Time 2 becomes 0.999", "TINT:ARM:ESTOP:TIM?", 0.999, nullptr},
      {"absolute level -5.125", "EVEN:LEV?", -5.125, nullptr},
      {"absolute level 50 with x10 attenuation", "INP:ATT?", 10, nullptr},
      {"channel 2 settings with Ratio 1_to_2", "EVEN2:LEV?", -3.5, nullptr},
      {"Intval, common input ON", "EVEN2:FEED?", 0, "\"INP1\""},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(std::string(check.caseName) + " / " + check.query);
    const ConfigCase* c = nullptr;
    for (const ConfigCase& each : configurationCases()) {
      if (each.name == check.caseName) c = &each;
    }
    ASSERT_NE(c, nullptr);
    sim::Simulator simulator;
    auto session = simulator.openSession("vxi11");
    IdentifiedPanel panel;
    c->setup(panel.model);
    SessionSink sink(*session);
    ASSERT_TRUE(ConfigureInstrument(panel.model, "6284", sink, panel.prompter));
    std::string reply = query(*session, check.query);
    if (check.text != nullptr) {
      EXPECT_EQ(reply, check.text);
    } else {
      EXPECT_NEAR(common::atof(reply), check.value, std::abs(check.value) * 1e-9) << reply;
    }
  }
}

}  // namespace
}  // namespace measure
