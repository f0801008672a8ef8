#include "frontpanel/session.h"

#include <cerrno>
#include <cstdlib>

#include "measure/control_ids.h"

namespace frontpanel {

using measure::MeasurementFunction;

std::optional<long> parseStopCount(const std::string& text) {
  const char* blanks = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::nullopt;
  std::string number = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(number.c_str(), &end, 10);
  bool whole =
      end == number.c_str() + number.size() && number.find_first_of(blanks) == std::string::npos;
  if (!whole || errno == ERANGE || n < kStopCountMin || n > kStopCountMax) return std::nullopt;
  return n;
}

// The roles the session's parts ask of each other, played with the session's state.
class SessionRoles : public instrument_link::PanelHooks,
                     public acquire::InstrumentChannel,
                     public acquire::MeasurementSetup,
                     public acquire::RunView,
                     public measure::CommandSink,
                     public records::SettingModeHost {
 public:
  explicit SessionRoles(FrontPanelSession& s) : s_(s) {}

  // PanelHooks
  void onModelIdentified() override {
    s_.panel_.applyIdentification(true);
    s_.view_.panelChanged();
  }
  void onModelChanged() override {}
  void setMeasurementPanelEnabled(bool enabled) override {
    s_.panel_.instrumentsFound(enabled);
    s_.view_.deviceListChanged();
    s_.view_.panelChanged();
  }
  void setBusy(bool busy) override { s_.view_.setBusy(busy); }
  bool acquisitionRunning() const override { return s_.running(); }
  void markAcquisitionStopped() override { s_.ticker_.stop(); }
  std::string readSpeedText() const override { return s_.view_.runRequest().readSpeedText; }
  void runStop() override { s_.controller_->RunStop(); }

  // InstrumentChannel and CommandSink
  bool hasInstruments() const override { return s_.discovery_->total > 0; }
  std::string identifiedModel() const override { return s_.discovery_->identifiedModel; }
  void SendCommand(const std::string& command) override { s_.io_->SendCommand(command); }
  std::string ReadResponse() override { return s_.io_->ReadResponse(); }

  // MeasurementSetup
  MeasurementFunction currentFunction() const override { return s_.panel_.settings().function; }
  bool configure() override {
    measure::PanelModel& panel = s_.panel_;
    panel.settings().runFunction = panel.settings().function;
    panel.setRunActive(true);
    bool accepted = measure::ConfigureInstrument(
        panel, s_.discovery_->identifiedModel, *this, s_.prompter_,
        [this] { s_.controller_->RunStop(); }, s_.text_);
    s_.view_.panelChanged();  // entries the configuration wrote back (clamped times, zero levels)
    return accepted;
  }
  std::string readingQuery() const override {
    return measure::ReadingQuery(s_.panel_, s_.discovery_->identifiedModel);
  }
  std::string label(MeasurementFunction runFunction, bool modelIs6284) const override {
    return measure::MeasurementLabel(modelIs6284 ? runFunction : MeasurementFunction::None,
                                     s_.text_);
  }

  // RunView: passed on to the view; the run buttons are the panel model's.
  void setDeviceListEnabled(bool enabled) override { s_.view_.setDeviceListEnabled(enabled); }
  void setMenuForRun(bool running) override { s_.view_.setMenuForRun(running); }
  void setRunButtons(bool running) override {
    s_.panel_.setRunActive(running);
    s_.view_.panelChanged();
  }
  void eraseTrend() override { s_.view_.eraseTrend(); }
  void showLabel(const std::string& t) override { s_.view_.showLabel(t); }
  void showCurrent(const std::string& t) override { s_.view_.showCurrent(t); }
  void showMaximum(const std::string& t) override { s_.view_.showMaximum(t); }
  void showMinimum(const std::string& t) override { s_.view_.showMinimum(t); }
  void showCount(const std::string& t) override { s_.view_.showCount(t); }
  void showElapsed(const std::string& t) override { s_.view_.showElapsed(t); }
  void showStdev(const std::string& t) override { s_.view_.showStdev(t); }
  void drawTrend(const acquire::TrendBuffer& buffer) override { s_.view_.drawTrend(buffer); }
  void processPendingEvents() override { s_.view_.processPendingEvents(); }

  // SettingModeHost
  void showSettingMode() override { s_.view_.showSettingMode(); }

 private:
  FrontPanelSession& s_;
};

FrontPanelSession::FrontPanelSession(SessionServices services, SessionView& view)
    : view_(view),
      roles_(std::make_unique<SessionRoles>(*this)),
      prompter_(*services.prompter),
      ticker_(*services.ticker),
      text_(services.text ? services.text : measure::TextLookup(measure::englishText)),
      panel_(prompter_) {
  common::Prompter& linkPrompter =
      services.linkPrompter != nullptr ? *services.linkPrompter : prompter_;
  acquire::WallClock& clock = services.clock != nullptr ? *services.clock : systemClock_;
  records::LocalClock& recordClock =
      services.recordClock != nullptr ? *services.recordClock : systemRecordClock_;

  // Saving starts off at every start; the record folder follows the "DB" rule unless given.
  records::SettingModeHost& settingMode = *roles_;
  recordStore_ = std::make_unique<records::RecordStore>(
      recordSettings_,
      services.recordFolder ? services.recordFolder : records::currentDirectoryRule(), prompter_,
      settingMode, recordClock, text_);
  recordSink_ = std::make_unique<records::RunRecordSink>(*recordStore_);

  io_ = std::make_unique<instrument_link::InstrumentSession>(linkPrompter,
                                                             [this] { controller_->RunStop(); });
  io_->timeoutMs = kReadTimeoutMs;
  instrument_link::PanelHooks& hooks = *roles_;
  acquire::InstrumentChannel& channel = *roles_;
  acquire::MeasurementSetup& setup = *roles_;
  acquire::RunView& runView = *roles_;
  discovery_ = std::make_unique<instrument_link::Discovery>(*io_, hooks, *services.sleeper);
  controller_ = std::make_unique<acquire::RunController>(
      channel, setup, *recordSink_, runView, ticker_, clock, prompter_,
      [this] { return text_(1000, "No Device Connected"); });
}

FrontPanelSession::~FrontPanelSession() {
  shutdown();
}

// ---- instruments ----------------------------------------------------------------------------

void FrontPanelSession::searchInstruments() {
  discovery_->SearchInstruments();
  recordSettings_.deviceCount = discovery_->total;
  view_.deviceListChanged();
  discovery_->identifyOnSelect = true;
}

void FrontPanelSession::selectFirstInstrument() {
  if (discovery_->total >= 1) {
    panel_.instrumentsFound(true);
    discovery_->SelectInstrument(0);
    panel_.OpenMeasurementPage(measure::ids::kFreqRatioPage);
  } else {
    panel_.instrumentsFound(false);
  }
  view_.panelChanged();
  view_.deviceListChanged();
  view_.showLabel(measurementLabel());
}

void FrontPanelSession::selectInstrument(int row) {
  if (row < 0) return;
  discovery_->list.currentRow = row;
  discovery_->SelectInstrument(row);
  view_.panelChanged();
  view_.showLabel(measurementLabel());
}

void FrontPanelSession::refresh() {
  panel_.clearIdentification();
  discovery_->RefreshInstruments();
  instrumentsChanged();
}

void FrontPanelSession::editTcpipAddresses(instrument_link::TcpipAddressEditor& editor) {
  panel_.clearIdentification();
  discovery_->EditTcpipAddresses(editor);  // edits the addresses, then refreshes the list
  instrumentsChanged();
}

void FrontPanelSession::instrumentsChanged() {
  recordSettings_.deviceCount = discovery_->total;
  view_.deviceListChanged();
  view_.panelChanged();
  view_.showLabel(measurementLabel());
}

void FrontPanelSession::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  discovery_->ReturnToLocal();
}

// ---- measurement ----------------------------------------------------------------------------

void FrontPanelSession::click(int controlId) {
  measure::ClickAction action = panel_.click(controlId);
  view_.panelChanged();
  if (!running()) view_.showLabel(measurementLabel());
  if (action == measure::ClickAction::StartRun) {
    startRun();
  } else if (action == measure::ClickAction::StopRun) {
    controller_->RunStop();
  }
}

void FrontPanelSession::select(int controlId, int index) {
  panel_.select(controlId, index);
  view_.panelChanged();
  if (!running()) view_.showLabel(measurementLabel());
}

void FrontPanelSession::editText(int controlId, const std::string& text) {
  panel_.editText(controlId, text);
}

std::string FrontPanelSession::measurementLabel() const {
  bool is6284 = panel_.identifiedModel() == measure::kIdentifiedModel;
  MeasurementFunction f = is6284 ? panel_.labelFunction() : MeasurementFunction::None;
  return measure::MeasurementLabel(f, text_);
}

std::string FrontPanelSession::measurementLabelAskingInstrument() {
  bool is6284 = false;
  if (discovery_->total >= 1) {
    io_->SendCommand("*IDN?");
    is6284 = io_->ReadResponse().find(instrument_link::Discovery::kModelText) != std::string::npos;
  }
  MeasurementFunction f = is6284 ? panel_.settings().function : MeasurementFunction::None;
  return measure::MeasurementLabel(f, text_);
}

// ---- run ------------------------------------------------------------------------------------

void FrontPanelSession::startRun() {
  RunRequest request = view_.runRequest();
  std::optional<long> count = parseStopCount(request.stopCountText);
  if (!count) {
    prompter_.message(kStopCountRangeText, common::kProgramTitle, common::Prompter::Icon::Warning,
                      common::Prompter::Buttons::Ok);
    view_.stopCountRefused();
    panel_.setRunActive(false);
    view_.panelChanged();
    return;
  }
  const acquire::RunOptions options{request, *count};
  controller_->RunStart(options);
}

void FrontPanelSession::stopRun() {
  controller_->RunStop();
}

void FrontPanelSession::tick() {
  controller_->AcquisitionTick();
}

void FrontPanelSession::changeReadSpeed(const std::string& readSpeedText) {
  controller_->ChangeReadSpeed(readSpeedText);
}

void FrontPanelSession::setDots(const std::string& dotsText) {
  controller_->SetDots(dotsText);
}

void FrontPanelSession::pointerMoved(int x, int y) {
  if (!shutDown_) controller_->PointerMoved(x, y);
}

}  // namespace frontpanel
