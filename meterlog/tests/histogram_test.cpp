// The histogram a run leaves on the sheet, as its formulas compute it: in every begin mode (at
// once, at a time, on the trigger) and every stop mode (count, duration, stopped by hand) the
// bins lie between the smallest and the largest reading and the counts take in every reading.
// The engine runs against a simulated counter over VXI-11 on loopback, ticked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "meterlog/formula_eval.h"
#include "meterlog/memory_host.h"
#include "meterlog/testing/manual_ticker.h"
#include "sim/server/control_server.h"
#include "sim_support.h"
#include "test_support.h"

namespace meterlog {
namespace {

struct Mode {
  const char* label;
  int begin;        // 1 now, 2 at a time, 3 on the trigger
  int terminating;  // 1 count, 2 duration, 0 until StopTimer
  std::int16_t kind;
};

class HistogramRun : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    docs_.write("[Information]\n");
    // Readings that differ enough to spread over the bins.
    sim::ControlClient(counter_.controlPath).command("signal noise 1e-4");
    excel_.addCommandBar("Tevra 6284 Tevra-Link");
    sheet_ = &excel_.workbook.addSheet("Data");
    app_ = std::make_unique<Application>(Platform{&prompter_, &ticker_, &clock_, {}});
    host::Application* a = &excel_;
    app_->SetApp(a);
    host::Worksheet* w = sheet_;
    app_->SetSheet(w);
    ASSERT_GE(viOpenDefaultRM(&rm_), 0);
    ASSERT_GE(viOpen(rm_, counter_.resource().c_str(), 0, 0, &session_), 0);
    app_->put_m_wkSesn(session_);
  }
  void TearDown() override {
    app_.reset();
    if (rm_) viClose(rm_);
  }

  testing::SharedDocuments docs_{"histogram"};
  testing::SimulatedCounter counter_{"127.0.11.20"};
  common::testing::RecordingPrompter prompter_;
  testing::ManualTicker ticker_;
  testing::FixedClock clock_;
  memory::MemoryApplication excel_{"12.0"};
  memory::MemoryWorksheet* sheet_ = nullptr;
  std::unique_ptr<Application> app_;
  ViSession rm_ = 0, session_ = 0;
};

TEST_P(HistogramRun, BinsSpanTheReadingsAndCountEveryOne) {
  const Mode m = GetParam();
  constexpr int kBins = 6, kReadings = 9;
  const bool both = m.kind == 3;
  sheet_->range(both ? "G14" : "G10").setValue(host::CellValue::of(double(kBins)));
  sheet_->range("G8").setValue(host::CellValue::of(5.0));  // strip-chart points (kind 3)
  app_->SetBegin(m.begin);
  app_->SetTerimnatingUpon(m.terminating);
  app_->SetNumberOfReading(kReadings);
  if (m.terminating == 2) app_->SetStopTime("0", "0", "9", 1000);  // 9 readings at 1 s
  if (m.begin == 2) {
    app_->SetAtTime("2030/01/02 03:04:05");
    clock_.value = dateFromParts(2030, 1, 2, 3, 4, 6);
  }
  std::int16_t kind = m.kind;
  bool inSheet = false;
  app_->AddChart(kind, inSheet);
  std::int32_t interval = 1000;
  app_->StartTimer(interval);
  if (m.begin == 3) sim::ControlClient(counter_.controlPath).command("trigger");
  for (int i = 0; i < kReadings && ticker_.active(); ++i) {
    // A new reading is ready after the counter's measurement time (10 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ticker_.tick();
  }
  if (m.terminating == 0) {
    EXPECT_TRUE(ticker_.active());
    app_->StopTimer();
  }
  ASSERT_FALSE(ticker_.active());
  ASSERT_TRUE(prompter_.calls().empty());

  std::vector<double> readings;
  for (int r = 2; sheet_->cell("B" + std::to_string(r)); ++r)
    readings.push_back(sheet_->valueAt("B" + std::to_string(r)).number);
  ASSERT_EQ(readings.size(), std::size_t(kReadings));
  const double lo = *std::min_element(readings.begin(), readings.end());
  const double hi = *std::max_element(readings.begin(), readings.end());
  ASSERT_LT(lo, hi);

  formula::Evaluator eval(excel_.workbook);
  auto at = [&](const std::string& address) {
    auto [row, column] = memory::parseCell(address);
    formula::Value v = eval.cell(*sheet_, row, column);
    EXPECT_EQ(v.kind, formula::Value::Kind::Number) << address << " " << v.text;
    return v.number;
  };
  EXPECT_EQ(at(both ? "G11" : "G7"), lo);
  EXPECT_EQ(at(both ? "G12" : "G8"), hi);
  const double size = at(both ? "G13" : "G9");
  EXPECT_DOUBLE_EQ(size, (hi - lo) / kBins);
  // Both limits automatic: R = kBins rows, edges min + size ... min + (kBins - 1) size, the
  // last repeated; the first row counts readings up to its edge, the last those above.
  std::vector<double> edges;
  for (int r = 2; r <= kBins + 1; ++r) edges.push_back(at("C" + std::to_string(r)));
  EXPECT_DOUBLE_EQ(edges.front(), lo + size);
  EXPECT_DOUBLE_EQ(edges[kBins - 2], lo + (kBins - 1) * size);
  EXPECT_EQ(edges[kBins - 1], edges[kBins - 2]);
  double total = 0;
  for (int i = 0; i < kBins; ++i) {
    double expected = 0;
    for (double v : readings) {
      bool above = i == 0 || v > edges[i - 1];
      bool within = i == kBins - 1 || v <= edges[i];
      expected += above && within ? 1 : 0;
    }
    EXPECT_EQ(at("D" + std::to_string(i + 2)), expected) << "bin " << i;
    total += expected;
  }
  EXPECT_EQ(total, kReadings);
  EXPECT_DOUBLE_EQ(at("E" + std::to_string(kBins + 1)), 1.0);
}

// A limit fixed in the settings keeps its cell while readings pass it; the other, automatic,
// limit follows the readings from the first one on. The counter reads about 10 MHz, so every
// reading passes a fixed maximum of 1 Hz or a fixed minimum of 20 MHz.
TEST_F(HistogramRun, FixedLimitStaysAndTheAutomaticOneFollowsTheReadings) {
  struct Case {
    const char* settings;
    const char* sheet;
    bool fixedMin;
  };
  for (Case c : {Case{"SetAutoMax=False\nMaxLimit=1\n", "FixedMax", false},
                 Case{"SetAutoMin=False\nMiniLimit=2E+07\n", "FixedMin", true}}) {
    SCOPED_TRACE(c.sheet);
    docs_.write(std::string("[Information]\n") + c.settings);
    memory::MemoryWorksheet& sheet = excel_.workbook.addSheet(c.sheet);
    host::Worksheet* w = &sheet;
    app_->SetSheet(w);
    sheet.range("G10").setValue(host::CellValue::of(4.0));
    app_->SetBegin(1);
    app_->SetTerimnatingUpon(1);
    app_->SetNumberOfReading(6);
    std::int16_t kind = 2;
    bool inSheet = false;
    app_->AddChart(kind, inSheet);
    std::int32_t interval = 1000;
    app_->StartTimer(interval);
    for (int i = 0; i < 6 && ticker_.active(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      ticker_.tick();
    }
    ASSERT_FALSE(ticker_.active());
    std::vector<double> readings;
    for (int r = 2; r <= 7; ++r) readings.push_back(sheet.valueAt("B" + std::to_string(r)).number);
    const double lo = *std::min_element(readings.begin(), readings.end());
    const double hi = *std::max_element(readings.begin(), readings.end());
    ASSERT_LT(lo, hi);
    EXPECT_EQ(sheet.valueAt("G7").number, c.fixedMin ? 2e7 : lo);
    EXPECT_EQ(sheet.valueAt("G8").number, c.fixedMin ? hi : 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryBeginAndStop, HistogramRun,
    ::testing::Values(Mode{"NowCount", 1, 1, 2}, Mode{"NowStopped", 1, 0, 3},
                      Mode{"AtTimeCount", 2, 1, 2}, Mode{"AtTimeDuration", 2, 2, 3},
                      Mode{"AtTimeStopped", 2, 0, 2}, Mode{"TriggerCount", 3, 1, 3},
                      Mode{"TriggerStopped", 3, 0, 2}, Mode{"NowDuration", 1, 2, 2}),
    [](const ::testing::TestParamInfo<Mode>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace meterlog
