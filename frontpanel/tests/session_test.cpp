// The front-panel session without a window: the N count rule, start-up against a simulated
// counter, the identity question behind the measurement label, and the device count the record
// settings keep.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/testing/recording_prompter.h"
#include "frontpanel/session.h"
#include "sim/testing/known_resources.h"
#include "sim/testing/simulated_counter.h"

namespace frontpanel {
namespace {

// Each case pairs a typed N count with what parseStopCount must give: leading and trailing blanks
// and a plus sign are accepted, while zero, 10000001, a minus sign, empty text, trailing letters,
// two numbers and a value too big for a long all give no count.
TEST(StopCount, AcceptsWholeNumbersInRangeOnly) {
  struct Case {
    const char* text;
    std::optional<long> expected;
  } cases[] = {
      {"1", 1},
      {" 10000000 ", 10000000},
      {"+7", 7},
      {"0", std::nullopt},
      {"10000001", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"5x", std::nullopt},
      {"1 2", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  // Streaming the text into the failure message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(parseStopCount(c.text), c.expected) << c.text;
}

// A view that records only what the tests check: the last label, whether the menu is in run state,
// how often the panel and device list were rendered, and how many N count refusals came;
// runRequest hands out whatever the test puts in request.
class RecordingView : public SessionView {
 public:
  void setDeviceListEnabled(bool) override {}
  void setMenuForRun(bool running) override { menuRunning = running; }
  void setRunButtons(bool) override {}
  void eraseTrend() override {}
  void showLabel(const std::string& t) override { label = t; }
  void showCurrent(const std::string&) override {}
  void showMaximum(const std::string&) override {}
  void showMinimum(const std::string&) override {}
  void showCount(const std::string&) override {}
  void showElapsed(const std::string&) override {}
  void showStdev(const std::string&) override {}
  void drawTrend(const acquire::TrendBuffer&) override {}
  void processPendingEvents() override {}
  void panelChanged() override { ++panelRenders; }
  void deviceListChanged() override { ++listRenders; }
  void setBusy(bool) override {}
  void showSettingMode() override {}
  RunRequest runRequest() const override { return request; }
  void stopCountRefused() override { ++refusals; }

  RunRequest request;
  bool menuRunning = false;
  std::string label;
  int panelRenders = 0;
  int listRenders = 0;
  int refusals = 0;
};

// Sleeps return at once, so the link's waits cost no test time.
class NoSleep : public instrument_link::Sleeper {
 public:
  void sleepMs(int) override {}
};

// A timer that never fires on its own: it only notes whether the run started it, and the test
// calls tick() by hand in place of its ticks.
class HandTicker : public acquire::Ticker {
 public:
  void start(int) override { running = true; }
  void stop() override { running = false; }
  bool running = false;
};

// One simulated counter at the given address, a resource set holding only it, and a session that
// has already searched and selected its first instrument. Members are destroyed in reverse order,
// so the session goes before the view, prompter, sleeper and ticker it refers to.
struct SessionBench {
  explicit SessionBench(const std::string& address, const sim::SimulatorOptions& options = {})
      : counter(std::make_unique<sim::testing::SimulatedCounter>(address, options)),
        resources("session-" + address, {counter->resource()}) {
    SessionServices services;
    services.prompter = &prompter;
    services.sleeper = &sleeper;
    services.ticker = &ticker;
    // Record files go under the system temp directory instead of following the current-directory
    // rule.
    services.recordFolder = records::fixedFolder(std::filesystem::temp_directory_path());
    session = std::make_unique<FrontPanelSession>(services, view);
    session->searchInstruments();
    session->selectFirstInstrument();
  }
  std::unique_ptr<sim::testing::SimulatedCounter> counter;
  sim::testing::KnownResources resources;
  common::testing::RecordingPrompter prompter;
  NoSleep sleeper;
  HandTicker ticker;
  RecordingView view;
  std::unique_ptr<FrontPanelSession> session;
};

TEST(FrontPanelSession, StartsIdentifiedAndRefusesAnNCountOutOfRangeWithoutSending) {
  SessionBench b("127.0.13.51");
  EXPECT_EQ(b.session->discovery().identifiedModel, "6284");
  EXPECT_EQ(b.session->recordSettings().deviceCount, 1);
  EXPECT_EQ(b.view.label, "Freq Measurement");
  EXPECT_GE(b.view.listRenders, 1);
  EXPECT_GE(b.view.panelRenders, 1);

  // Clearing the transcript leaves only what the refused start could send, so the empty message
  // list below shows the configuration was never sent.
  b.counter->simulator->transcript().clear();
  b.view.request.stopCountText = "0";
  b.session->startRun();
  EXPECT_FALSE(b.session->running());
  EXPECT_EQ(b.view.refusals, 1);
  ASSERT_EQ(b.prompter.calls().size(), 1u);
  EXPECT_EQ(b.prompter.calls()[0].text, kStopCountRangeText);
  EXPECT_EQ(b.prompter.calls()[0].caption, "Model 6284_AP");
  EXPECT_FALSE(b.session->panel().runActive());
  EXPECT_TRUE(b.counter->messages().empty());

  // In range: the configuration, then the counter measures continuously on the timer.
  b.view.request.stopCountText = " 3 ";
  b.view.request.stopCountEnabled = true;
  b.session->startRun();
  EXPECT_TRUE(b.session->running());
  EXPECT_TRUE(b.ticker.running);
  EXPECT_TRUE(b.view.menuRunning);
  EXPECT_EQ(b.counter->messages().front(), "FUNC 'FREQ 1'");
  // Four ticks are more than the three readings the stop count asks for, so the run must have
  // ended by itself at exactly 3.
  for (int i = 0; i < 4; ++i) b.session->tick();
  EXPECT_FALSE(b.session->running());
  EXPECT_EQ(b.session->run().state().readingCount, 3);
}

TEST(FrontPanelSession, TheLabelAsksTheInstrumentWhoItIs) {
  SessionBench b("127.0.13.52");
  b.counter->simulator->transcript().clear();
  EXPECT_EQ(b.session->measurementLabelAskingInstrument(), "Freq Measurement");
  EXPECT_EQ(b.counter->messages(), std::vector<std::string>{"*IDN?"});

  // An identity the session does not match leaves the model part of the label empty, hence the
  // leading blank.
  SessionBench other("127.0.13.53", sim::testing::withIdentity("OTHER MAKER,1234,S1,1.0"));
  EXPECT_EQ(other.session->measurementLabelAskingInstrument(), " Measurement");
}

TEST(FrontPanelSession, RefreshKeepsTheRecordSettingsDeviceCount) {
  SessionBench b("127.0.13.54");
  ASSERT_EQ(b.session->recordSettings().deviceCount, 1);
  // Destroying the simulated counter takes it off the link, so the refresh finds no instrument and
  // the record settings must follow with a count of 0.
  b.counter.reset();  // the counter goes away
  int renders = b.view.listRenders;
  b.session->refresh();
  EXPECT_EQ(b.session->discovery().total, 0);
  EXPECT_EQ(b.session->recordSettings().deviceCount, 0);
  EXPECT_GT(b.view.listRenders, renders);
  EXPECT_EQ(b.view.label, " Measurement");
}

}  // namespace
}  // namespace frontpanel
