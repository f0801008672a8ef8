// Runs against a simulated counter through the whole link: discovery, the VISA layer, VXI-11,
// the measurement configuration and the run controller, with the timer and clock ticked by hand.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "acquire/run_controller.h"
#include "common/testing/recording_prompter.h"
#include "frontpanel/session.h"
#include "link/discovery.h"
#include "sim/server/server.h"
#include "sim/testing/known_resources.h"
#include "sim/testing/simulated_counter.h"

namespace acquire {
namespace {

using instrument_link::Discovery;
using instrument_link::InstrumentSession;

class HandTicker : public Ticker {
 public:
  void start(int intervalMs) override {
    running = true;
    intervals.push_back(intervalMs);
  }
  void stop() override { running = false; }
  bool running = false;
  std::vector<int> intervals;
};

class HandClock : public WallClock {
 public:
  std::time_t now() const override { return time; }
  std::time_t time = 1800000000;
};

class NoRecords : public RecordSink {
 public:
  bool saveEnabled() const override { return false; }
  bool noFreeSlot() const override { return false; }
  void prepareRecording() override {}
  void appendReading(const std::string&) override {}
  void endRecording() override {}
};

// The session's view as text: what the window would show.
class TextView : public frontpanel::SessionView {
 public:
  void setDeviceListEnabled(bool enabled) override { deviceListEnabled = enabled; }
  void setMenuForRun(bool running) override { menuRunning = running; }
  void setRunButtons(bool running) override { runChecked = running; }
  void eraseTrend() override { ++erased; }
  void showLabel(const std::string& t) override { label = t; }
  void showCurrent(const std::string& t) override { current = t; }
  void showMaximum(const std::string& t) override { maximum = t; }
  void showMinimum(const std::string& t) override { minimum = t; }
  void showCount(const std::string& t) override { count = t; }
  void showElapsed(const std::string& t) override { elapsed = t; }
  void showStdev(const std::string& t) override { stdev = t; }
  void drawTrend(const TrendBuffer&) override { ++draws; }
  void processPendingEvents() override {}
  void panelChanged() override {}
  void deviceListChanged() override {}
  void setBusy(bool) override {}
  void showSettingMode() override {}
  frontpanel::RunRequest runRequest() const override { return {}; }
  void stopCountRefused() override {}

  bool deviceListEnabled = true;
  bool menuRunning = false;
  bool runChecked = false;
  int erased = 0;
  int draws = 0;
  std::string label, current, maximum, minimum, count = "0", elapsed, stdev = "0";
};

class NoSleep : public instrument_link::Sleeper {
 public:
  void sleepMs(int) override {}
};

// The front-panel session the window shows, with the timer and clock ticked by hand.
class Bench {
 public:
  explicit Bench(const std::string& address)
      : counter(address),
        simulator(counter.simulator),
        resources("run-" + address, {counter.resource()}) {
    frontpanel::SessionServices services;
    services.prompter = &prompter;
    services.sleeper = &sleeper;
    services.ticker = &ticker;
    services.clock = &clock;
    services.recordFolder = records::fixedFolder(std::filesystem::temp_directory_path());
    session = std::make_unique<frontpanel::FrontPanelSession>(services, view);
    discovery = &session->discovery();
    controller = &session->run();
    io = &session->link();
    session->searchInstruments();
    session->selectFirstInstrument();
    simulator->transcript().clear();
  }
  std::vector<std::string> messages() const { return counter.messages(); }
  long fetches() const { return counter.count("fetch?\n"); }

  sim::testing::SimulatedCounter counter;
  std::unique_ptr<sim::Simulator>& simulator;
  sim::testing::KnownResources resources;
  common::testing::RecordingPrompter prompter;
  NoSleep sleeper;
  TextView view;
  HandTicker ticker;
  HandClock clock;
  std::unique_ptr<frontpanel::FrontPanelSession> session;
  const Discovery* discovery = nullptr;
  RunController* controller = nullptr;
  InstrumentSession* io = nullptr;
};

class RunScenarios : public ::testing::Test {};

TEST_F(RunScenarios, AFrequencyRunOfFiveReadingsByteForByte) {
  Bench b("127.0.13.11");
  ASSERT_EQ(b.discovery->identifiedModel, "6284");
  b.simulator->setSignalParameter("noise", 0);
  RunOptions options;
  options.stopCountEnabled = true;
  options.stopCount = 5;
  b.controller->RunStart(options);
  EXPECT_TRUE(b.ticker.running);
  EXPECT_EQ(b.ticker.intervals, std::vector<int>{100});
  EXPECT_FALSE(b.view.deviceListEnabled);
  EXPECT_TRUE(b.view.menuRunning);
  EXPECT_EQ(b.view.label, "Freq Measurement");
  for (int tick = 0; tick < 6; ++tick) {
    b.clock.time += 1;
    b.controller->AcquisitionTick();
  }
  EXPECT_FALSE(b.controller->state().running);
  EXPECT_FALSE(b.ticker.running);
  EXPECT_EQ(b.controller->state().readingCount, 5);
  EXPECT_EQ(b.view.count, "5");
  EXPECT_EQ(b.view.current, "10.0000000000 M Hz");
  EXPECT_EQ(b.view.maximum, "10.0000000000 M  Hz");
  EXPECT_EQ(b.view.stdev, "0  Hz");
  EXPECT_EQ(b.view.elapsed, "5s");
  EXPECT_TRUE(b.view.deviceListEnabled);
  EXPECT_TRUE(b.prompter.calls().empty());

  std::vector<std::string> expected = {
      "FUNC 'FREQ 1'",
      "FREQuency:ARM:STARt:SOURce IMM",
      "FREQuency:ARM:STOP:SOURce TIMer",
      "FREQuency:ARM:STOP:TIMer 0.1",
      "CALCulate2:LIMit:STATe OFF",
      "SYST:COMM:SER:CONT:DTR OFF",
      "CALC:MATH:STATE OFF",
      "CALC3:AVER:STATE OFF",
      "EVEN:LEV:AUTO 1",
      "EVEN:LEV:REL 50",
      "EVEN:SLOP POS",
      "EVEN:HYST:REL 0",
      "INP:COUP AC",
      "INP:IMP 1000000",
      "INP:ATT 1",
      "INP:FILT 0",
      "INIT:CONT ON",
  };
  for (int i = 0; i < 5; ++i) expected.push_back("fetch?\n");
  expected.push_back("INIT:CONT OFF");
  EXPECT_EQ(b.messages(), expected);
  b.simulator->transcript().clear();
  b.controller->AcquisitionTick();  // a tick queued before the stop still sends INIT:CONT OFF
  EXPECT_EQ(b.messages(), std::vector<std::string>{"INIT:CONT OFF"});
}

TEST_F(RunScenarios, AStopTimeInThePastStopsOnTheFirstTickWithoutAReading) {
  Bench b("127.0.13.12");
  RunOptions options;
  options.stopTimeEnabled = true;
  std::time_t past = b.clock.time - 5;
  localtime_r(&past, &options.stopTime);
  b.controller->RunStart(options);
  b.controller->AcquisitionTick();
  EXPECT_FALSE(b.controller->state().running);
  EXPECT_EQ(b.fetches(), 0);
  auto m = b.messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], "INIT:CONT ON");
  EXPECT_EQ(m.back(), "INIT:CONT OFF");

  // A stop time equal to now still takes this tick's reading.
  std::time_t now = b.clock.time;
  localtime_r(&now, &options.stopTime);
  b.controller->RunStart(options);
  b.controller->AcquisitionTick();
  EXPECT_EQ(b.controller->state().readingCount, 1);
  b.controller->RunStop();
}

TEST_F(RunScenarios, OverflowAndEmptyRepliesAreCountedAsTheRulesSay) {
  Bench b("127.0.13.13");
  b.controller->RunStart(RunOptions{});
  b.controller->AcquisitionTick();
  b.controller->AcquisitionTick();
  ASSERT_EQ(b.controller->state().validCount, 2);

  b.simulator->setSignalParameter("ch1-freq", 0);  // no signal: 9.91E+37
  b.controller->AcquisitionTick();
  EXPECT_EQ(b.controller->state().readingCount, 3);
  EXPECT_EQ(b.controller->state().validCount, 2);  // not in the standard deviation
  EXPECT_EQ(b.controller->trend().point(b.controller->trend().fill() - 1), 9.91e37);
  EXPECT_EQ(b.controller->state().maximum, 9.91e37);

  b.simulator->setFault({sim::FaultKind::Empty, 0, 0, 1});
  b.controller->AcquisitionTick();
  EXPECT_EQ(b.controller->state().readingCount, 3);  // an empty reply is not counted ...
  EXPECT_EQ(b.controller->trend().fill(), 4);        // ... but plotted, as 0
  EXPECT_EQ(b.controller->trend().point(3), 0);
  EXPECT_EQ(b.controller->state().minimum, 0);
  EXPECT_TRUE(b.prompter.calls().empty());
  b.controller->RunStop();
}

TEST_F(RunScenarios, ATimeOutDuringARunShowsOneMessageAndStops) {
  Bench b("127.0.13.14");
  b.io->timeoutMs = 300;
  viSetAttribute(b.io->selected, VI_ATTR_TMO_VALUE, 300);
  b.controller->RunStart(RunOptions{});
  b.controller->AcquisitionTick();
  ASSERT_TRUE(b.controller->state().running);
  b.simulator->setFault({sim::FaultKind::Silence, 0, 0, 1});
  b.controller->AcquisitionTick();
  EXPECT_FALSE(b.controller->state().running);
  EXPECT_FALSE(b.ticker.running);
  ASSERT_EQ(b.prompter.calls().size(), 1u);
  EXPECT_NE(b.prompter.calls()[0].text.find("VI_ERROR_TMO"), std::string::npos);
  EXPECT_EQ(b.messages().back(), "INIT:CONT OFF");
}

TEST_F(RunScenarios, ReadSpeedChangesTakeEffectAtOnceDuringARun) {
  Bench b("127.0.13.15");
  b.controller->ChangeReadSpeed("1000 ms");  // outside a run: nothing happens
  EXPECT_TRUE(b.ticker.intervals.empty());
  b.controller->RunStart(RunOptions{});
  b.controller->ChangeReadSpeed("1000 ms");
  EXPECT_EQ(b.ticker.intervals, (std::vector<int>{100, 1000}));
  b.controller->RunStop();
}

TEST_F(RunScenarios, RedrawAfterStopHappensOnceOnEnteringTheWindow) {
  Bench b("127.0.13.16");
  b.controller->RunStart(RunOptions{});
  for (int i = 0; i < 5; ++i) b.controller->AcquisitionTick();
  b.controller->RunStop();
  int draws = b.view.draws;
  b.controller->PointerMoved(2, 100);    // outside the rectangle
  b.controller->PointerMoved(100, 100);  // inside: one redraw
  b.controller->PointerMoved(2, 100);
  b.controller->PointerMoved(100, 100);  // no more
  EXPECT_EQ(b.view.draws, draws + 1);
}

TEST(RunStart, WithoutAnInstrumentOnlyWarns) {
  struct Nothing : InstrumentChannel, MeasurementSetup {
    bool hasInstruments() const override { return false; }
    std::string identifiedModel() const override { return "0"; }
    void SendCommand(const std::string& c) override { sent.push_back(c); }
    std::string ReadResponse() override { return ""; }
    MeasurementFunction currentFunction() const override { return MeasurementFunction::Freq; }
    bool configure() override { return true; }
    std::string readingQuery() const override { return "fetch?\n"; }
    std::string label(MeasurementFunction, bool) const override { return ""; }
    std::vector<std::string> sent;
  } nothing;
  NoRecords records;
  TextView view;
  HandTicker ticker;
  HandClock clock;
  common::testing::RecordingPrompter prompter;
  RunController controller(nothing, nothing, records, view, ticker, clock, prompter,
                           [] { return "No Device Connected"; });
  controller.RunStart(RunOptions{});
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].text, "No Device Connected");
  EXPECT_EQ(prompter.calls()[0].icon, common::Prompter::Icon::Warning);
  EXPECT_TRUE(nothing.sent.empty());
  EXPECT_FALSE(ticker.running);
}

}  // namespace
}  // namespace acquire
