// The logging engine: run options, start, pause, resume and stop (Application members), and the
// timer procedures and run steps of Module1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/c_number.h"
#include "meterlog/application.h"
#include "meterlog/module1.h"

namespace meterlog {

namespace {

using Icon = common::Prompter::Icon;
using Buttons = common::Prompter::Buttons;

// Rounds to a 16-bit integer the way the automation layer converts (halves to even).
std::int16_t toInt16(double v) {
  // The range test is negated so that a NaN, which fails every comparison, also throws. For
  // example, 32767.4 rounds to 32767 and passes, while 32767.5 rounds to 32768 and throws.
  double r = std::nearbyint(v);
  if (!(r >= -32768.0 && r <= 32767.0))
    throw AutomationError(AutomationError::Kind::Overflow, "Overflow");
  return static_cast<std::int16_t>(r);
}

// Multiplies in int, then throws Overflow if the product leaves the 16-bit range; for example,
// 546*60 = 32760 passes and 547*60 = 32820 throws.
std::int16_t mul16(std::int16_t a, int b) {
  int r = a * b;
  if (r < -32768 || r > 32767) throw AutomationError(AutomationError::Kind::Overflow, "Overflow");
  return static_cast<std::int16_t>(r);
}

// Writes a flag as the word True or False, the form saved for In_Sheet.
std::string flagText(bool b) {
  return b ? "True" : "False";
}

bool contains(const std::string& s, const char* what) {
  return s.find(what) != std::string::npos;
}

// StopLogging sets m_Sheet to null, so after a stop every sheet access throws ObjectNotSet until
// the sheet is set again.
host::Worksheet& sheetOrThrow() {
  LogState& s = logState();
  if (!s.m_Sheet)
    throw AutomationError(AutomationError::Kind::ObjectNotSet,
                          "Object variable or With block variable not set");
  return *s.m_Sheet;
}

host::Application& appOrThrow() {
  LogState& s = logState();
  if (!s.m_ExcelApp)
    throw AutomationError(AutomationError::Kind::ObjectNotSet,
                          "Object variable or With block variable not set");
  return *s.m_ExcelApp;
}

}  // namespace

// ---- Setters ----

void Application::SetNumberOfReading(std::int32_t m_count) {
  logState().m_NumReading = m_count;
}
// m_Begin picks how StartTimer starts the run: 1 at once, 2 at m_AtTime, 3 on an external trigger.
void Application::SetBegin(std::int32_t iVal) {
  logState().m_Begin = iVal;
}
// m_Terminating picks the end in CheckStop: 1 after m_NumReading readings, 2 after m_StopCount
// readings.
void Application::SetTerimnatingUpon(std::int32_t iVal) {
  logState().m_Terminating = iVal;
}

// Throws TypeMismatch when the text does not parse, leaving m_AtTime unchanged; StartTimeTick
// compares the stored date with the clock.
void Application::SetAtTime(const std::string& var) {
  double date = 0;
  if (!parseDateTime(var, date))
    throw AutomationError(AutomationError::Kind::TypeMismatch, "Type mismatch");
  logState().m_AtTime = date;
}

// Turns a stop duration into a count of readings: seconds divided by the interval in seconds. For
// example, 1 h 0 min 30 s at 500 ms gives 3630 / 0.5 = 7260 readings.
void Application::SetStopTime(const std::string& var_h, const std::string& var_n,
                              const std::string& var_s, std::int32_t var_Intv) {
  LogState& s = logState();
  s.m_StopHH = toInt16(common::atof(var_h));
  s.m_StopNN = toInt16(common::atof(var_n));
  s.m_StopSS = toInt16(common::atof(var_s));
  // The first product of each is 16-bit, as the values are 16-bit: more than 546 hours or
  // minutes overflows.
  std::int64_t seconds = static_cast<std::int64_t>(mul16(s.m_StopHH, 60)) * 60 +
                         static_cast<std::int64_t>(mul16(s.m_StopNN, 60)) + s.m_StopSS;
  // var_Intv is in milliseconds; 0 gives a zero divisor and throws before the division.
  double divisor = var_Intv * 0.001;
  if (divisor == 0)
    throw AutomationError(AutomationError::Kind::DivisionByZero, "Division by zero");
  double count = static_cast<double>(seconds) / divisor;
  // Through decimal text and back, then to the nearest integer with halves to even.
  char text[64];
  // Keeping 15 significant digits means a quotient lying a hair off an integer reads back as that
  // integer before it is rounded.
  std::snprintf(text, sizeof text, "%.15g", count);
  double rounded = std::nearbyint(common::atof(text));
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max()))
    throw AutomationError(AutomationError::Kind::Overflow, "Overflow");
  s.m_StopCount = static_cast<std::int32_t>(rounded);
  // G12 gets the count before the cap. The cap then matches the worksheet row count of the host
  // version: 65536 rows below version 12 and 1048576 rows from version 12 on.
  sheetOrThrow().range("G12").setValue(host::CellValue::of(static_cast<double>(s.m_StopCount)));
  if (s.m_ExcelVer < 12 && s.m_StopCount > 65536) s.m_StopCount = 65536;
  if (s.m_ExcelVer >= 12 && s.m_StopCount > 1048576) s.m_StopCount = 1048576;
}

// ---- Start, pause, resume, stop ----

void Application::StartTimer(std::int32_t& lngIntv) {
  LogState& s = logState();
  try {
    s.m_Running = true;
    // Positions 2–6 are hidden and 7 disabled while the run lasts; StopLogging shows them again
    // and disables 7–9.
    for (int i = 2; i <= 6; ++i) module1::ToolbarControl(i).setVisible(false);
    module1::ToolbarControl(7).setEnabled(false);
    module1::ToolbarControl(8).setEnabled(true);
    module1::ToolbarControl(9).setEnabled(true);
    s.m_Session = m_wkSesn;
    // The working session may come from the add-in, opened without our reading settings.
    module1::PrepareSession(s.m_Session);

    // The reply is upper-cased so the matches ignore case. PHAS selects phas, any listed frequency
    // or period reply selects freq, and every other reply keeps tint.
    std::string f = module1::SendScpi("func?");
    for (auto& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kFrequencyReplies[] = {
        "PER",   "FREQ",     "FREQ 2",       "PER 2",        "FREQ 3",
        "PER 3", "FREQ:RAT", "FREQ:RAT 2,1", "FREQ:RAT 1,3", "FREQ:RAT 3,1"};
    s.m_FuncPrefix = "tint";
    if (f == "PHAS") s.m_FuncPrefix = "phas";
    for (const char* r : kFrequencyReplies)
      if (f == r) s.m_FuncPrefix = "freq";

    s.m_Interval = lngIntv;
    s.m_Waiting = true;
    // Any timer left from before is killed first. m_TimerId then stays 0 unless the switch below
    // sets one, so a Begin value outside 1–3 runs no timer.
    s.ticker->killTimer(s.m_TimerId);
    s.m_TimerId = 0;

    auto save = [&](const char* key, const std::string& value) {
      std::string k = key, v = value;
      SaveSetting(k, v);
    };
    // NumPoints is saved only when non-zero; otherwise the setting is not written.
    if (s.m_NumPoints != 0) save("NumPoints", std::to_string(s.m_NumPoints));
    save("ReadPoints", std::to_string(s.m_NumReading));
    save("Begin", std::to_string(s.m_Begin));
    save("Terminating", std::to_string(s.m_Terminating));
    save("Add_Chart", std::to_string(s.m_AddChart));
    save("In_Sheet", flagText(s.m_InSheet));
    save("Interval", std::to_string(s.m_Interval));
    save("StopTime_HH", std::to_string(s.m_StopHH));
    save("StopTime_NN", std::to_string(s.m_StopNN));
    save("StopTime_SS", std::to_string(s.m_StopSS));

    // The session's own timeout is kept in m_SavedTmo so StopTimer and StopLogging can restore it.
    ViUInt32 tmo = 0;
    viGetAttribute(s.m_Session, VI_ATTR_TMO_VALUE, &tmo);
    s.m_SavedTmo = static_cast<std::int32_t>(tmo);
    viSetAttribute(s.m_Session, VI_ATTR_TMO_VALUE, 30000);

    host::Application& app = appOrThrow();
    // Screen updating is off while the charts are built. m_AddChart means 1 strip chart, 2
    // histogram, 3 both; each builder is told whether the host version is 12 or later.
    app.setScreenUpdating(false);
    bool late = s.m_ExcelVer >= 12;
    if (s.m_AddChart == 1 || s.m_AddChart == 3) module1::BuildStripChart(late);
    if (s.m_AddChart == 2 || s.m_AddChart == 3) module1::BuildHistogram(late);
    app.setScreenUpdating(true);

    switch (s.m_Begin) {
      case 1:
        module1::SendScpi("init:cont on");
        s.m_TimerId = s.ticker->setTimer(s.m_Interval, module1::ReadTick);
        break;
      case 2:
        // The start time goes to F1 without a histogram and to G1 with one, the same column shift
        // UpdateCountCells uses.
        sheetOrThrow()
            .range(s.m_AddChart <= 1 ? "F1" : "G1")
            .setValue(host::CellValue::date(s.m_AtTime));
        module1::SendScpi("init:cont on");
        // Polls every second; StartTimeTick switches to m_Interval once the start time is reached.
        s.m_TimerId = s.ticker->setTimer(1000, module1::StartTimeTick);
        break;
      case 3:
        // Sets the arm source to external and initiates, then TriggerTick polls each second with a
        // 3 s timeout until *OPC? answers 1.
        module1::SendScpi(s.m_FuncPrefix + ":arm:sour ext");
        module1::SendScpi(s.m_FuncPrefix + ":arm:sour?");
        module1::SendScpi("init:cont on");
        module1::SendScpi("init:cont off");
        viSetAttribute(m_wkSesn, VI_ATTR_TMO_VALUE, 3000);
        s.m_TimerId = s.ticker->setTimer(1000, module1::TriggerTick);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    module1::StopLogging();
    module1::Message(std::string("To Start Reading:\r\n") + e.what(), Icon::None);
  }
}

// Pausing only clears m_Running: the timer keeps firing and each tick returns at once, so
// Stop_Pause only has to set it again.
void Application::PauseTimer() {
  module1::ToolbarControl(7).setEnabled(true);
  module1::ToolbarControl(8).setEnabled(false);
  module1::ToolbarControl(9).setEnabled(true);
  logState().m_Running = false;
}

void Application::Stop_Pause() {
  module1::ToolbarControl(7).setEnabled(false);
  module1::ToolbarControl(8).setEnabled(true);
  module1::ToolbarControl(9).setEnabled(true);
  logState().m_Running = true;
}

// While a begin-3 run still waits for its trigger, the stop asks the user to free the instrument
// from the front panel. It repeats until *OPC? answers 1; a No leaves the run going.
void Application::StopTimer() {
  LogState& s = logState();
  s.m_Running = false;
  if (s.m_Begin == 3 && s.m_Waiting) {
    static const std::string kText =
        "Waiting for an External Trigger:\r\n"
        "The instrument is locked waiting for an external trigger. "
        "To stop now you must do the following:\r\n\r\n"
        "On the instrument front panel, do step 1 - 4: \r\n\r\n"
        "1.Press 'LOCAL'\r\n"
        "2.Press 'Gate & ExtArm' and change to 'Gate:Time'\r\n"
        "3.Double Press 'Stop / Single'\r\n"
        "4.Press 'Yes' on this form. \r\n\r\n"
        "If you wish to continue waiting for the trigger Press 'No' .";
    while (true) {
      int answer = module1::Message(kText, Icon::Information, Buttons::YesNoDefaultNo);
      if (answer != common::Prompter::kYes) {
        s.m_Running = true;
        return;
      }
      ViUInt32 count = 0;
      module1::WriteMessage(s.m_Session, "*OPC?", &count);
      retcount = static_cast<std::int32_t>(count);
      module1::ReadReply(s.m_Session, reinterpret_cast<ViPBuf>(s.m_ReadBuf.data()), 255, &count);
      retcount = static_cast<std::int32_t>(count);
      if (contains(s.m_ReadBuf, "1")) break;
    }
    // Reads out two queued errors and the event status, sets the arm source back to immediate and
    // restores the saved timeout before the common stop.
    module1::SendScpi("syst:err?");
    module1::SendScpi("syst:err?");
    module1::SendScpi("*esr?");
    module1::SendScpi(s.m_FuncPrefix + ":arm:sour imm");
    viSetAttribute(m_wkSesn, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(s.m_SavedTmo));
  }
  module1::StopLogging();
}

// ---- Module1 ----

namespace module1 {

// Shows text with the run's title through the prompter and returns the button pressed, which
// callers compare with Prompter::kYes.
int Message(const std::string& text, common::Prompter::Icon icon,
            common::Prompter::Buttons buttons) {
  LogState& s = logState();
  return s.prompter->message(text, s.m_Title, icon, buttons);
}

// Looks up a control by position on the command bar named m_BarName; throws ObjectNotSet when no
// host application is set.
host::CommandBarControl& ToolbarControl(int position) {
  LogState& s = logState();
  return appOrThrow().commandBar(s.m_BarName).control(position);
}

namespace {

// A tick's spreadsheet call failed: the run ends through StopLogging, with the reason shown.
void tickFailed(const std::exception& e) {
  // StopLogging touches the sheet, toolbar and host itself. If it throws too, m_Running is still
  // cleared so later ticks return at once.
  try {
    StopLogging();
  } catch (const std::exception&) {
    logState().m_Running = false;
  }
  Message(std::string("Reading Error:\r\n") + e.what(), Icon::None);
}

// Runs a timer body so that no exception leaves the callback; each failure goes to tickFailed.
template <typename F>
void guardedTick(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    tickFailed(e);
  }
}

}  // namespace

// Timer for begin mode 1: while the run is not paused, each tick selects A1 and takes one reading.
void ReadTick() {
  guardedTick([] {
    LogState& s = logState();
    if (!s.m_Running) return;
    sheetOrThrow().range("A1").select();
    TakeReading();
  });
}

// Until the clock reaches m_AtTime only the status bar changes. Then the timer is rearmed at
// m_Interval, and the first reading is taken in the same tick.
void StartTimeTick() {
  guardedTick([] {
    LogState& s = logState();
    if (!s.m_Running) return;
    if (s.m_Waiting) {
      if (s.clock->now() < s.m_AtTime) {
        appOrThrow().setStatusBar("Waiting time...");
        return;
      }
      RearmTimer(1);
      s.m_Waiting = false;
    }
    TakeReading();
  });
}

void TriggerTick() {
  guardedTick([] {
    LogState& s = logState();
    if (!s.m_Running) return;
    if (s.m_Waiting) {
      appOrThrow().setStatusBar("Waiting for External Trigger...");
      if (!s.m_Triggered) {
        // A reply containing 1 means the trigger came; otherwise the tick returns and tries again
        // a second later.
        WriteMessage(s.m_Session, "*OPC?", &s.m_RetCount);
        ReadReply(s.m_Session, reinterpret_cast<ViPBuf>(s.m_ReadBuf.data()), 200, &s.m_RetCount);
        if (!contains(s.m_ReadBuf, "1")) return;
        s.m_Triggered = true;
        // Three error queries and *esr? read out the status left by the wait. Then the arm source
        // returns to immediate with continuous initiation and a 10 s timeout.
        SendScpi("syst:err?");
        SendScpi("syst:err?");
        SendScpi("syst:err?");
        SendScpi("*esr?");
        SendScpi(s.m_FuncPrefix + ":arm:sour imm");
        SendScpi("init:cont on");
        viSetAttribute(s.m_Session, VI_ATTR_TMO_VALUE, 10000);
        s.m_Waiting = false;
        RearmTimer(2);
      }
    }
    TakeReading();
  });
}

// Replaces the timer with one at m_Interval, calling StartTimeTick for kind 1 and TriggerTick for
// any other kind, and sets m_Running.
void RearmTimer(int kind) {
  LogState& s = logState();
  s.ticker->killTimer(s.m_TimerId);
  s.m_Running = true;
  s.m_TimerId = s.ticker->setTimer(s.m_Interval, kind == 1 ? StartTimeTick : TriggerTick);
}

// Every begin mode tracks the extremes: the histogram's bins are laid between them.
void TakeReading() {
  LogState& s = logState();
  // A failed fetch sets m_ErrorFlag in SendScpi and ends the run here; an empty reply is skipped
  // without using a row.
  std::string reply = SendScpi("fetch?");
  if (s.m_ErrorFlag) {
    StopLogging();
    return;
  }
  if (reply.empty()) return;
  appOrThrow().setStatusBar("Reading...");
  // Only the first comma becomes a decimal point, so a reply of 1,5E+3 parses as 1500.
  if (auto comma = reply.find(','); comma != std::string::npos) reply[comma] = '.';
  double value = common::atof(reply);
  host::Worksheet& sheet = sheetOrThrow();
  // Column A gets the time of the reading and column B the value, in row m_Row, which StopLogging
  // resets to 2.
  sheet.cells(s.m_Row, 1).setNumberFormat("hh:mm:ss.0");
  sheet.cells(s.m_Row, 1).setValue(host::CellValue::date(s.clock->now()));
  sheet.cells(s.m_Row, 2).setValue(host::CellValue::of(value));
  UpdateCountCells();
  UpdateMinMax(value);
  // The row advances after the count cells are written, so they show m_Row - 1: with m_Row 2 the
  // first reading counts as 1.
  s.m_Row += 1;
  CheckStop();
}

// Writes the reading count. With a histogram (2 or 3) it goes in column G instead of F, and with a
// strip chart (1 or 3) row 6 gets it too; for example, m_Row 5 writes 4.
void UpdateCountCells() {
  LogState& s = logState();
  host::Worksheet& sheet = sheetOrThrow();
  auto n = host::CellValue::of(static_cast<double>(s.m_Row - 1));
  switch (s.m_AddChart) {
    case 0:
      sheet.range("F4").setValue(n);
      break;
    case 1:
      sheet.range("F4").setValue(n);
      sheet.range("F6").setValue(n);
      break;
    case 2:
      sheet.range("G4").setValue(n);
      break;
    case 3:
      sheet.range("G4").setValue(n);
      sheet.range("G6").setValue(n);
      break;
    default:
      break;
  }
}

// Only the automatic limits follow the readings: a limit fixed in the settings keeps its cell, so
// the bins stay where the user put them (readings beyond it fall in the outer bins). The first
// reading seeds the automatic limits, also when the other limit is fixed and not 0.
void UpdateMinMax(double value) {
  LogState& s = logState();
  if (s.m_AddChart != 2 && s.m_AddChart != 3) return;
  if (!s.m_HaveExtremes) {
    s.m_HaveExtremes = true;
    if (s.m_AutoMaxLimit) s.m_MaxValue = value;
    if (s.m_AutoMinLimit) s.m_MinValue = value;
    return;
  }
  if (s.m_AutoMaxLimit && value >= s.m_MaxValue) s.m_MaxValue = value;
  if (s.m_AutoMinLimit && value <= s.m_MinValue) s.m_MinValue = value;
  // The first reading returns above before this point, so the limit cells change only from the
  // second reading on. G7/G8 are used with the histogram alone and G11/G12 with both charts.
  host::Worksheet& sheet = sheetOrThrow();
  bool histogramOnly = s.m_AddChart == 2;
  if (s.m_AutoMinLimit)
    sheet.range(histogramOnly ? "G7" : "G11").setValue(host::CellValue::of(s.m_MinValue));
  if (s.m_AutoMaxLimit)
    sheet.range(histogramOnly ? "G8" : "G12").setValue(host::CellValue::of(s.m_MaxValue));
}

// With rows starting at 2, m_Row > N + 1 holds after N readings; for example, m_NumReading 10
// stops when m_Row reaches 12, right after the tenth reading.
void CheckStop() {
  LogState& s = logState();
  if (s.m_Terminating == 1 && s.m_Row > s.m_NumReading + 1) StopLogging();
  if (s.m_Terminating == 2 && s.m_Row > s.m_StopCount + 1) StopLogging();
}

// Ends any run and resets its state so the next run starts at row 2. SetupScrollBars must get
// m_Row before the reset below.
void StopLogging() {
  LogState& s = logState();
  s.m_Running = false;
  s.ticker->killTimer(s.m_TimerId);
  s.m_TimerId = 0;
  for (int i = 1; i <= 6; ++i) ToolbarControl(i).setVisible(true);
  for (int i = 7; i <= 9; ++i) ToolbarControl(i).setEnabled(false);
  if (s.m_AddChart == 1 || s.m_AddChart == 3) SetupScrollBars(s.m_Row);
  SendScpi("init:cont off");
  viSetAttribute(s.m_Session, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(s.m_SavedTmo));
  viClear(s.m_Session);
  SendScpi("*esr?");
  appOrThrow().setStatusBar("Ready");
  s.m_Row = 2;
  s.m_MinValue = s.m_MaxValue = 0;
  s.m_HaveExtremes = false;
  s.m_Triggered = false;
  s.m_InSheet = false;
  s.m_ErrorFlag = false;
  s.m_Sheet = nullptr;
  s.m_Chart = nullptr;
}

namespace {
// True only when the resource class reads back as SOCKET; a failed query counts as not a socket.
bool isRawSocket(ViSession session) {
  ViChar resourceClass[VI_FIND_BUFLEN] = {};
  return viGetAttribute(session, VI_ATTR_RSRC_CLASS, resourceClass) >= VI_SUCCESS &&
         std::strcmp(resourceClass, "SOCKET") == 0;
}
}  // namespace

// Without an abandonReply callback, or off TCP/IP, this is a plain viRead. On TCP/IP the full
// timeout is split into reads of at most 200 ms, asking abandonReply after each timed-out slice;
// for example, 3000 ms gives up to 15 slices.
ViStatus ReadReply(ViSession session, ViPBuf buffer, ViUInt32 count, ViUInt32* returned) {
  LogState& s = logState();
  ViUInt16 interface = 0;
  if (!s.abandonReply || viGetAttribute(session, VI_ATTR_INTF_TYPE, &interface) < VI_SUCCESS ||
      interface != VI_INTF_TCPIP)
    return viRead(session, buffer, count, returned);
  // USB and GPIB are left whole: there a read that times out aborts the transfer, and the
  // reply would be lost to the next slice.
  constexpr ViUInt32 kSliceMs = 200;
  ViUInt32 timeout = 0;
  viGetAttribute(session, VI_ATTR_TMO_VALUE, &timeout);
  const auto start = std::chrono::steady_clock::now();
  ViUInt32 got = 0;
  ViStatus status = VI_SUCCESS;
  for (;;) {
    auto spent = static_cast<ViUInt32>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    // left is what remains of the original timeout; each slice is at least 1 ms.
    ViUInt32 left = timeout > spent ? timeout - spent : 0;
    viSetAttribute(session, VI_ATTR_TMO_VALUE, std::max<ViUInt32>(1, std::min(left, kSliceMs)));
    ViUInt32 n = 0;
    status = viRead(session, buffer + got, count - got, &n);
    got += n;
    // Data, an error or success ends the loop. A timeout ends it only when the slice already
    // covered what was left, so the caller gets VI_ERROR_TMO after about the original timeout.
    if (status != VI_ERROR_TMO || left <= kSliceMs) break;
    if (s.abandonReply()) {
      status = VI_ERROR_ABORT;
      break;
    }
  }
  // Restores the timeout changed by the slices, also when the read was abandoned.
  viSetAttribute(session, VI_ATTR_TMO_VALUE, timeout);
  if (returned) *returned = got;
  return status;
}

// Raw sockets get the termination character enabled so that reads end at it.
void PrepareSession(ViSession session) {
  if (isRawSocket(session)) viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
}

ViStatus OpenSession(ViSession resourceManager, const std::string& resource, ViSession* session) {
  ViStatus status = viOpen(resourceManager, resource.c_str(), VI_NULL, 0, session);
  if (status >= VI_SUCCESS) PrepareSession(*session);
  return status;
}

// On a raw socket a newline is appended unless the text already ends with one; other interfaces
// send the text unchanged.
ViStatus WriteMessage(ViSession session, const std::string& text, ViUInt32* returned) {
  bool socket = isRawSocket(session);
  const std::string message = socket && (text.empty() || text.back() != '\n') ? text + '\n' : text;
  return viWrite(session, reinterpret_cast<ViConstBuf>(message.data()),
                 static_cast<ViUInt32>(message.size()), returned);
}

// Writes cmd and reads a reply only when cmd contains '?'. The whole buffer is scanned, not just
// the bytes read, so it is refilled with spaces after each reply.
std::string SendScpi(const std::string& cmd) {
  LogState& s = logState();
  s.m_Status = WriteMessage(s.m_Session, cmd, &s.m_RetCount);
  if (s.m_Status >= VI_SUCCESS && cmd.find('?') != std::string::npos) {
    s.m_Status =
        ReadReply(s.m_Session, reinterpret_cast<ViPBuf>(s.m_ReadBuf.data()), 200, &s.m_RetCount);
    if (s.m_Status >= VI_SUCCESS) {
      std::string reply;
      for (char c : s.m_ReadBuf)
        if (static_cast<unsigned char>(c) >= 0x20 && c != '"') reply += c;
      auto first = reply.find_first_not_of(' ');
      auto last = reply.find_last_not_of(' ');
      reply = first == std::string::npos ? std::string() : reply.substr(first, last - first + 1);
      s.m_ReadBuf.assign(kReadBufSize, ' ');
      return reply;
    }
  }
  // A command without '?' that was written returns an empty string.
  if (s.m_Status >= VI_SUCCESS) return {};

  // Error path.
  s.m_Running = false;
  // An error of this run was shown already (m_ErrorFlag until StopLogging clears it): the
  // commands that follow it (the stop's "init:cont off" and "*esr?") fail for the same reason,
  // and the user is told once.
  const bool reported = s.m_ErrorFlag;
  // desc starts as the VISA description of the status. Unless the connection was lost, the read
  // was abandoned, or an error was already shown, the instrument's syst:err? reply is put in front
  // of it.
  char descBuf[257] = {};
  viStatusDesc(s.m_Session, s.m_Status, descBuf);
  auto trim = [](std::string t) {
    auto a = t.find_first_not_of(" \t");
    auto b = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  };
  std::string desc = trim(descBuf);
  viClear(s.m_Session);
  if (s.m_Status != VI_ERROR_CONN_LOST && s.m_Status != VI_ERROR_ABORT && !reported) {
    WriteMessage(s.m_Session, "syst:err?", &s.m_RetCount);
    s.m_ReadBuf.assign(kReadBufSize, ' ');
    ReadReply(s.m_Session, reinterpret_cast<ViPBuf>(s.m_ReadBuf.data()), 200, &s.m_RetCount);
    std::string reply;
    for (char c : s.m_ReadBuf)
      if (c != '\0') reply += c;
    // Only trailing spaces, CR and LF are cut from this reply before it is trimmed.
    auto end = reply.find_last_not_of(" \r\n");
    reply = end == std::string::npos ? std::string() : reply.substr(0, end + 1);
    desc = trim(reply) + "\r\n" + desc;
  }
  if (!reported) Message("Error status description:\r\n" + desc, Icon::None);
  s.m_ReadBuf.assign(kReadBufSize, ' ');
  // m_ErrorFlag makes TakeReading stop the run and keeps later failures silent until StopLogging
  // clears it.
  s.m_ErrorFlag = true;
  return {};
}

}  // namespace module1
}  // namespace meterlog
