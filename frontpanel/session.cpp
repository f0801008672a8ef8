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

FrontPanelSession::FrontPanelSession(SessionServices services, SessionView& view)
    : view_(view),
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
  records::SettingModeHost& settingMode = *this;
  recordStore_ = std::make_unique<records::RecordStore>(
      recordSettings_,
      services.recordFolder ? services.recordFolder : records::currentDirectoryRule(), prompter_,
      settingMode, recordClock, text_);
  recordSink_ = std::make_unique<records::RunRecordSink>(*recordStore_);

  io_ = std::make_unique<instrument_link::InstrumentSession>(linkPrompter,
                                                             [this] { controller_->RunStop(); });
  io_->timeoutMs = kReadTimeoutMs;
  instrument_link::PanelHooks& hooks = *this;
  acquire::InstrumentChannel& channel = *this;
  acquire::MeasurementSetup& setup = *this;
  acquire::RunView& runView = *this;
  discovery_ = std::make_unique<instrument_link::Discovery>(*io_, hooks, *services.sleeper);
  controller_ = std::make_unique<acquire::RunController>(
      channel, setup, *recordSink_, runView, ticker_, clock, prompter_,
      [this] { return text(1000, "No Device Connected"); });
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
  acquire::RunOptions options;
  options.readSpeedText = request.readSpeedText;
  options.stopTimeEnabled = request.stopTimeEnabled;
  options.stopTime = request.stopTime;
  options.stopCountEnabled = request.stopCountEnabled;
  options.stopCount = *count;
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

// ---- the roles the link and the run ask for ---------------------------------------------------

void FrontPanelSession::onModelIdentified() {
  panel_.applyIdentification(true);
  view_.panelChanged();
}

void FrontPanelSession::setMeasurementPanelEnabled(bool enabled) {
  panel_.instrumentsFound(enabled);
  view_.deviceListChanged();
  view_.panelChanged();
}

MeasurementFunction FrontPanelSession::currentFunction() const {
  return panel_.settings().function;
}

bool FrontPanelSession::configure() {
  panel_.settings().runFunction = panel_.settings().function;
  panel_.setRunActive(true);
  measure::CommandSink& sink = *this;
  bool accepted = measure::ConfigureInstrument(
      panel_, discovery_->identifiedModel, sink, prompter_, [this] { controller_->RunStop(); },
      text_);
  view_.panelChanged();  // entries the configuration wrote back (clamped times, zero levels)
  return accepted;
}

std::string FrontPanelSession::readingQuery() const {
  return measure::ReadingQuery(panel_, discovery_->identifiedModel);
}

std::string FrontPanelSession::label(MeasurementFunction runFunction, bool modelIs6284) const {
  MeasurementFunction f = modelIs6284 ? runFunction : MeasurementFunction::None;
  return measure::MeasurementLabel(f, text_);
}

void FrontPanelSession::setRunButtons(bool running) {
  panel_.setRunActive(running);
  view_.panelChanged();
}

}  // namespace frontpanel
