// The logging engine against a simulated counter over VXI-11, writing into the in-memory host;
// the timer is ticked by hand.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "meterlog/memory_host.h"
#include "meterlog/testing/manual_ticker.h"
#include "sim_support.h"
#include "test_support.h"

namespace meterlog {
namespace {

using memory::ControlState;

// Fixture that connects an Application to a simulated counter, an in-memory host and hand-driven
// time sources; every test runs against a fresh counter, workbook and VISA session.
class EngineTest : public ::testing::Test {
 protected:
  // The settings document is written before the Application is built, and the session handed over
  // last, so each test starts from the same saved settings with an open connection.
  void SetUp() override {
    docs_.write("[Information]\nLanguage=English(U.S)\n");
    // socket_ is read here, so SocketEngineTest must set it in its constructor, which runs before
    // SetUp.
    counter_ = socket_ ? std::make_unique<testing::SimulatedCounter>(
                             "127.0.2.70", "VELTRANO LABS", "6284", testing::Transport::Socket)
                       : std::make_unique<testing::SimulatedCounter>("127.0.0.151");
    excel_.addCommandBar("Tevra 6284 Tevra-Link");
    sheet_ = &excel_.workbook.addSheet("Data");
    app_ = std::make_unique<Application>(Platform{&prompter_, &ticker_, &clock_, {}});
    // The setters take the host interface types, so the memory application and sheet are passed
    // through base-class pointers.
    host::Application* a = &excel_;
    app_->SetApp(a);
    host::Worksheet* w = sheet_;
    app_->SetSheet(w);
    // VISA status codes below zero are errors; ASSERT_GE ends SetUp at once, so no test body runs
    // without a session.
    ASSERT_GE(viOpenDefaultRM(&rm_), 0);
    ASSERT_GE(viOpen(rm_, counter_->resource().c_str(), 0, 0, &session_), 0);
    // The session is never closed by itself; closing the resource manager in TearDown closes every
    // session opened from it.
    app_->put_m_wkSesn(session_);
  }
  // The Application is destroyed before the session closes and the counter is destroyed last, so
  // nothing is left talking to a device that is gone.
  void TearDown() override {
    app_.reset();
    if (rm_) viClose(rm_);
    counter_.reset();
  }

  // Enabled flags of START, PAUSE, STOP and whether buttons 2-6 are shown.
  std::string toolbar() {
    // Control 1's visibility comes first, then the enabled flags of controls 6 to 8; for example
    // "hidden off on on" means control 1 is hidden, START is off, and PAUSE and STOP are on.
    auto& c = excel_.bar("Tevra 6284 Tevra-Link")->controls;
    std::string out = c[1].state.visible ? "shown" : "hidden";
    for (int i = 6; i < 9; ++i) out += c[i].state.enabled ? " on" : " off";
    return out;
  }
  double number(const std::string& cell) { return sheet_->valueAt(cell).number; }
  // The last row holding a reading (column B), 1 when none.
  int lastReadingRow() {
    // Cell keys are (row, column), so column 2 is B; the result is the row of the last non-empty B
    // cell met during the scan.
    int last = 1;
    for (const auto& [key, c] : sheet_->allCells())
      if (key.second == 2 && c.value.kind != host::CellValue::Kind::Empty) last = key.first;
    return last;
  }

  testing::SharedDocuments docs_{"engine"};
  std::unique_ptr<testing::SimulatedCounter> counter_;
  common::testing::RecordingPrompter prompter_;
  testing::ManualTicker ticker_;
  testing::FixedClock clock_;
  memory::MemoryApplication excel_{"12.0"};
  memory::MemoryWorksheet* sheet_ = nullptr;
  std::unique_ptr<Application> app_;
  ViSession rm_ = 0, session_ = 0;
  bool socket_ = false;  // a raw SCPI socket in place of VXI-11
};

// The same fixture with a raw socket counter, for tests whose traffic carries line endings.
class SocketEngineTest : public EngineTest {
 protected:
  SocketEngineTest() { socket_ = true; }
};

// Begin mode 1 with terminating mode 1 logs a fixed count, here three readings, one per tick, and
// then stops by itself.
TEST_F(EngineTest, ThreeReadingsFillRowsTwoToFourThenStop) {
  app_->SetBegin(1);
  app_->SetTerimnatingUpon(1);
  app_->SetNumberOfReading(3);
  std::int32_t interval = 200;
  app_->StartTimer(interval);
  EXPECT_EQ(toolbar(), "hidden off on on");
  EXPECT_EQ(ticker_.interval(), 200);

  app_->PauseTimer();
  EXPECT_EQ(toolbar(), "hidden on off on");
  // The tick still fires while paused, so the test checks that no row is written.
  ticker_.tick();  // paused: nothing happens
  EXPECT_EQ(lastReadingRow(), 1);
  app_->Stop_Pause();
  EXPECT_EQ(toolbar(), "hidden off on on");

  for (int i = 0; i < 3; ++i) {
    // Dates are counted in days, so 1/86400 moves the clock one second per reading.
    clock_.value += 1.0 / 86400;
    ASSERT_TRUE(ticker_.tick());
  }
  EXPECT_FALSE(ticker_.active());
  EXPECT_EQ(lastReadingRow(), 4);
  EXPECT_EQ(number("F4"), 3);
  for (int row = 2; row <= 4; ++row) {
    auto a = sheet_->valueAt("A" + std::to_string(row));
    EXPECT_EQ(a.kind, host::CellValue::Kind::Date);
    EXPECT_EQ(sheet_->cell("A" + std::to_string(row))->numberFormat, "hh:mm:ss.0");
    EXPECT_GT(number("B" + std::to_string(row)), 1.0);  // a frequency reading
  }
  // Row 2 is stamped on the first tick and row 4 on the third, two one-second steps later.
  EXPECT_NEAR(number("A4") - number("A2"), 2.0 / 86400, 1e-9);
  EXPECT_EQ(toolbar(), "shown off off off");
  EXPECT_EQ(excel_.statusBar, "Ready");
  // After the run stops, the shared log state has its row back at 2 and no sheet.
  EXPECT_EQ(logState().m_Row, 2);
  EXPECT_EQ(logState().m_Sheet, nullptr);
  // The function is queried once, continuous mode is turned on, then there is one fetch per tick,
  // and the stop turns continuous mode off and reads the event status.
  EXPECT_EQ(counter_->messages(),
            (std::vector<std::string>{"func?", "init:cont on", "fetch?", "fetch?", "fetch?",
                                      "init:cont off", "*esr?"}));
  std::string ini = docs_.read();
  EXPECT_NE(ini.find("ReadPoints=3\n"), std::string::npos);
  EXPECT_NE(ini.find("In_Sheet=False\n"), std::string::npos);
  EXPECT_NE(ini.find("Interval=200\n"), std::string::npos);
  EXPECT_EQ(ini.find("NumPoints="), std::string::npos);  // 0 points are not saved
  EXPECT_TRUE(prompter_.calls().empty());
}

// On a raw socket every command of the run ends with a line feed, so the queries complete.
TEST_F(SocketEngineTest, LogsReadingsFromASocketCounter) {
  app_->SetBegin(1);
  app_->SetTerimnatingUpon(1);
  app_->SetNumberOfReading(2);
  std::int32_t interval = 100;
  app_->StartTimer(interval);
  // Two readings need exactly two ticks; the second tick also ends the run.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(ticker_.tick());
  EXPECT_FALSE(ticker_.active());
  EXPECT_EQ(lastReadingRow(), 3);
  EXPECT_GT(number("B3"), 1.0);
  // The stop's device clear opens a new connection on a raw socket, so "init:cont off" (sent
  // on the old one) and "*esr?" (on the new one) may reach the counter in either order.
  std::vector<std::string> messages = counter_->messages();
  ASSERT_EQ(messages.size(), 6u);
  // Only the last two entries can swap, so they are sorted: "*esr?\n" sorts before "init:cont
  // off\n" because '*' comes before 'i'.
  std::sort(messages.begin() + 4, messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"func?\n", "init:cont on\n", "fetch?\n", "fetch?\n",
                                                "*esr?\n", "init:cont off\n"}));
  EXPECT_TRUE(prompter_.calls().empty());
}

// Begin mode 2 writes the target time to F1 and polls it every 1000 ms; 03:04:00 is before
// 03:04:05, so the first tick only waits.
TEST_F(EngineTest, StartTimeModeWaitsThenLogsInTheSameTick) {
  app_->SetBegin(2);
  app_->SetTerimnatingUpon(1);
  app_->SetNumberOfReading(2);
  app_->SetAtTime("2030/01/02 03:04:05");
  clock_.value = dateFromParts(2030, 1, 2, 3, 4, 0);
  std::int32_t interval = 150;
  app_->StartTimer(interval);
  EXPECT_EQ(sheet_->valueAt("F1"), host::CellValue::date(dateFromParts(2030, 1, 2, 3, 4, 5)));
  EXPECT_EQ(ticker_.interval(), 1000);
  ticker_.tick();
  EXPECT_EQ(excel_.statusBar, "Waiting time...");
  EXPECT_EQ(lastReadingRow(), 1);

  app_->PauseTimer();
  // The clock is already past the target, but while paused the wait does not end.
  clock_.value = dateFromParts(2030, 1, 2, 3, 4, 6);
  ticker_.tick();  // paused: the wait is frozen
  EXPECT_EQ(lastReadingRow(), 1);
  app_->Stop_Pause();
  // After resuming, one tick both ends the wait and takes the first reading, and the interval
  // changes to the 150 ms that was asked for.
  ticker_.tick();
  EXPECT_EQ(ticker_.interval(), 150);
  EXPECT_EQ(lastReadingRow(), 2);
  ticker_.tick();
  EXPECT_FALSE(ticker_.active());
  EXPECT_EQ(number("F4"), 2);
  EXPECT_EQ(excel_.statusBarLog,
            (std::vector<std::string>{"Waiting time...", "Reading...", "Ready"}));
}

// Begin mode 3 sets the arm source to external and reads it back when the run starts; the first
// reading comes only after the simulator fires a trigger.
TEST_F(EngineTest, TriggerModeArmsWaitsForTheTriggerAndThenLogs) {
  app_->SetBegin(3);
  app_->SetTerimnatingUpon(1);
  app_->SetNumberOfReading(1);
  std::int32_t interval = 100;
  app_->StartTimer(interval);
  EXPECT_EQ(counter_->messages(),
            (std::vector<std::string>{"func?", "freq:arm:sour ext", "freq:arm:sour?",
                                      "init:cont on", "init:cont off"}));
  // After the trigger, the tick waits on *OPC?, reads the error queue and the event status, sets
  // the arm source back to immediate, and then fetches as usual.
  sim::ControlClient(counter_->controlPath).command("trigger");
  ticker_.tick();
  EXPECT_EQ(counter_->messages(),
            (std::vector<std::string>{"func?", "freq:arm:sour ext", "freq:arm:sour?",
                                      "init:cont on", "init:cont off", "*OPC?", "syst:err?",
                                      "syst:err?", "syst:err?", "*esr?", "freq:arm:sour imm",
                                      "init:cont on", "fetch?", "init:cont off", "*esr?"}));
  EXPECT_EQ(lastReadingRow(), 2);
  EXPECT_EQ(excel_.statusBarLog,
            (std::vector<std::string>{"Waiting for External Trigger...", "Reading...", "Ready"}));
  EXPECT_TRUE(prompter_.calls().empty());
}

// Terminating mode 0 sets no reading count, so the run lasts until StopTimer is called.
TEST_F(EngineTest, StopWhileWaitingForTheTriggerAsksUntilTheInstrumentIsFree) {
  app_->SetBegin(3);
  app_->SetTerimnatingUpon(0);
  std::int32_t interval = 100;
  app_->StartTimer(interval);

  // Answering No keeps the run going: the ticker stays active, m_Running stays set and the toolbar
  // is unchanged.
  prompter_.queueAnswer(common::Prompter::kNo);
  app_->StopTimer();
  ASSERT_EQ(prompter_.calls().size(), 1u);
  const auto& ask = prompter_.calls()[0];
  EXPECT_EQ(ask.text,
            "Waiting for an External Trigger:\r\nThe instrument is locked waiting for an external "
            "trigger. To stop now you must do the following:\r\n\r\nOn the instrument front "
            "panel, do step 1 - 4: \r\n\r\n1.Press 'LOCAL'\r\n2.Press 'Gate & ExtArm' and change "
            "to 'Gate:Time'\r\n3.Double Press 'Stop / Single'\r\n4.Press 'Yes' on this form. "
            "\r\n\r\nIf you wish to continue waiting for the trigger Press 'No' .");
  EXPECT_EQ(ask.icon, common::Prompter::Icon::Information);
  EXPECT_EQ(ask.buttons, common::Prompter::Buttons::YesNoDefaultNo);
  EXPECT_TRUE(logState().m_Running);
  EXPECT_TRUE(ticker_.active());
  EXPECT_EQ(toolbar(), "hidden off on on");

  // With the trigger fired and Yes queued, the second StopTimer call completes the stop.
  sim::ControlClient(counter_->controlPath).command("trigger");
  prompter_.queueAnswer(common::Prompter::kYes);
  app_->StopTimer();
  EXPECT_EQ(prompter_.calls().size(), 2u);
  EXPECT_FALSE(ticker_.active());
  EXPECT_EQ(toolbar(), "shown off off off");
  auto m = counter_->messages();
  // The first five messages are the arm setup that StartTimer sends, so the check starts after
  // them.
  EXPECT_EQ(std::vector<std::string>(m.begin() + 5, m.end()),
            (std::vector<std::string>{"*OPC?", "syst:err?", "syst:err?", "*esr?",
                                      "freq:arm:sour imm", "init:cont off", "*esr?"}));
  ViUInt32 tmo = 0;
  viGetAttribute(session_, VI_ATTR_TMO_VALUE, &tmo);
  // Stopping puts back the session timeout that the log state saved.
  EXPECT_EQ(tmo, static_cast<ViUInt32>(logState().m_SavedTmo));
}

TEST_F(EngineTest, FailedFetchShowsTheInstrumentErrorAndTheVisaTextAndEndsTheRun) {
  app_->SetBegin(1);
  app_->SetTerimnatingUpon(0);
  std::int32_t interval = 100;
  app_->StartTimer(interval);
  ticker_.tick();
  ASSERT_EQ(lastReadingRow(), 2);
  // The timeout is cut to 300 ms and the counter is made silent for one reply, so the second fetch
  // times out.
  viSetAttribute(session_, VI_ATTR_TMO_VALUE, 300);  // keep the failing read short
  counter_->simulator->setFault({sim::FaultKind::Silence, 0, 300, 1});
  ticker_.tick();

  ASSERT_EQ(prompter_.calls().size(), 1u);
  // viStatusDesc needs a buffer of at least 256 characters.
  char desc[257] = {};
  viStatusDesc(session_, VI_ERROR_TMO, desc);
  const std::string text = prompter_.calls()[0].text;
  // The message starts with the instrument's error-queue entry and then carries VISA's own
  // description of the timeout.
  EXPECT_EQ(text.rfind("Error status description:\r\n-420,", 0), 0u) << text;
  EXPECT_NE(text.find("\r\n" + std::string(desc)), std::string::npos) << text;
  EXPECT_EQ(prompter_.calls()[0].icon, common::Prompter::Icon::None);
  EXPECT_FALSE(ticker_.active());
  EXPECT_EQ(lastReadingRow(), 2);
  EXPECT_EQ(toolbar(), "shown off off off");
  // Ending the run this way leaves the error flag clear, and the row written before the fault
  // stays the last.
  EXPECT_FALSE(logState().m_ErrorFlag);
}

TEST_F(EngineTest, StopTimeCountsReadingsAndOverflowsLikeSixteenBitArithmetic) {
  // 60 s at 100 ms gives 600 readings, shown in G12 and stored as the count.
  app_->SetStopTime("0", "1", "0", 100);
  EXPECT_EQ(logState().m_StopCount, 600);
  EXPECT_EQ(number("G12"), 600);

  // With m_ExcelVer 11, 2 h at 100 ms is 72000 readings; G12 shows 72000 but the stored count is
  // 65536.
  logState().m_ExcelVer = 11;
  app_->SetStopTime("2", "0", "0", 100);
  EXPECT_EQ(number("G12"), 72000);
  EXPECT_EQ(logState().m_StopCount, 65536);
  logState().m_ExcelVer = 12;
  // At version 12, 546 h at 1000 ms is 1965600 readings in G12, while the stored count is 1048576.
  app_->SetStopTime("546", "0", "0", 1000);
  EXPECT_EQ(logState().m_StopCount, 1048576);
  EXPECT_EQ(number("G12"), 1965600);

  struct Bad {
    const char *h, *n;
    int interval;
    AutomationError::Kind kind;
  } bad[] = {{"547", "0", 1000, AutomationError::Kind::Overflow},
             {"0", "600", 1000, AutomationError::Kind::Overflow},
             {"1", "0", 0, AutomationError::Kind::DivisionByZero}};
  // Each bad input must throw an AutomationError of the expected kind; ADD_FAILURE records any
  // call that returns normally.
  for (const Bad& b : bad) {
    try {
      app_->SetStopTime(b.h, b.n, "0", b.interval);
      ADD_FAILURE() << b.h << " " << b.n;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.kind(), b.kind) << b.h << " " << b.n;
    }
  }
  // The hours from the last bad call were kept, but the count from the last good call is
  // unchanged.
  EXPECT_EQ(logState().m_StopHH, 1);  // stored before the division failed
  EXPECT_EQ(logState().m_StopCount, 1048576);

  // Halves go to even: 1 s at 400 ms is 2.5 readings.
  app_->SetStopTime("0", "0", "1", 400);
  EXPECT_EQ(logState().m_StopCount, 2);
}

// With no worksheet in the log state, StartTimer shows a message starting "To Start Reading:",
// never starts the ticker, and resets the toolbar.
TEST_F(EngineTest, StartWithoutAWorksheetEndsInTheStartMessage) {
  logState().m_Sheet = nullptr;
  app_->SetBegin(2);
  std::int32_t interval = 100;
  app_->StartTimer(interval);
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text.rfind("To Start Reading:\r\n", 0), 0u);
  EXPECT_FALSE(ticker_.active());
  EXPECT_EQ(toolbar(), "shown off off off");
}

}  // namespace
}  // namespace meterlog
