#include "acquire/run_controller.h"

#include <cstdio>
#include <cstdlib>

namespace acquire {
namespace {

std::string printf30(double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.30f", value);
  return buffer;
}

}  // namespace

int ReadSpeedMs(const std::string& readSpeedText) {
  return std::atoi(readSpeedText.c_str());
}

RunController::RunController(InstrumentChannel& channel, MeasurementSetup& measurement,
                             RecordSink& records, RunView& view, Ticker& ticker, WallClock& clock,
                             common::Prompter& prompter, std::function<std::string()> noDeviceText)
    : channel_(channel),
      measurement_(measurement),
      records_(records),
      view_(view),
      ticker_(ticker),
      clock_(clock),
      prompter_(prompter),
      noDeviceText_(std::move(noDeviceText)) {}

ReadingFormatter RunController::formatter() const {
  return ReadingFormatter(runFunction_, channel_.identifiedModel() == "6284");
}

void RunController::RunStart(const RunOptions& options) {
  if (!channel_.hasInstruments()) {
    prompter_.message(noDeviceText_ ? noDeviceText_() : "No Device Connected", kTitle,
                      common::Prompter::Icon::Warning, common::Prompter::Buttons::Ok);
    return;
  }
  options_ = options;
  view_.eraseTrend();
  view_.setDeviceListEnabled(false);
  view_.setMenuForRun(true);
  state_.running = true;
  if (records_.saveEnabled()) records_.prepareRecording();

  bool is6284 = channel_.identifiedModel() == "6284";
  if (is6284) {
    runFunction_ = measurement_.currentFunction();
    if (!measurement_.configure()) return;  // the refusal has performed RunStop
  }
  channel_.SendCommand("INIT:CONT ON");
  view_.showLabel(measurement_.label(runFunction_, is6284));

  state_.readingCount = 0;
  state_.validCount = 0;
  state_.startTime = clock_.now();
  state_.maximum = -999999999.0;
  state_.minimum = 999999999.0;
  stdev_.reset();
  trend_.reset();
  redrawArmed_ = false;
  pointerOutside_ = true;
  ticker_.start(ReadSpeedMs(options_.readSpeedText));
  view_.showMaximum("0");
  view_.showCurrent("0");
  view_.showMinimum("0");
  view_.setRunButtons(true);
  if (records_.saveEnabled() && records_.noFreeSlot()) RunStop();
}

void RunController::AcquisitionTick() {
  if (!state_.running) {
    RunStop();
    return;
  }
  if (options_.stopTimeEnabled) {
    view_.processPendingEvents();
    if (!state_.running) return;  // a nested tick or a Stop click ended the run meanwhile
    std::tm stop = options_.stopTime;
    stop.tm_isdst = -1;
    std::time_t stopAt = std::mktime(&stop);
    if (std::difftime(stopAt, clock_.now()) < 0) {
      RunStop();
      return;
    }
  }
  if (options_.stopCountEnabled && state_.readingCount >= options_.stopCount) {
    RunStop();
    return;
  }
  trend_.Advance();
  channel_.SendCommand(measurement_.readingQuery());
  std::string reply = channel_.ReadResponse();  // a failed read has already stopped the run

  ReadingFormatter format = formatter();
  double value = reply.empty() ? 0.0 : std::atof(reply.c_str());
  if (!reply.empty()) {
    if (records_.saveEnabled()) records_.appendReading(reply);
    ++state_.readingCount;
    view_.showCount(std::to_string(state_.readingCount));
    if (value > -kValidBound && value < kValidBound) {
      ++state_.validCount;
      double sigma = stdev_.AddValid(value);
      view_.showStdev(format.FormatStdev(printf30(sigma)));
    }
  }
  view_.showElapsed(ReadingFormatter::FormatElapsed(
      static_cast<std::int64_t>(std::difftime(clock_.now(), state_.startTime))));
  trend_.StoreNewest(value);
  if (value > state_.maximum) state_.maximum = value;
  if (value < state_.minimum) state_.minimum = value;
  view_.showCurrent(format.FormatCurrent(reply));
  drawTrend();
  if (state_.readingCount >= kRecordLimit) {
    RunStop();
    prompter_.message("The upper limit of data records is 100 million.", kTitle,
                      common::Prompter::Icon::Warning, common::Prompter::Buttons::Ok);
  }
}

void RunController::drawTrend() {
  view_.drawTrend(trend_);
  ReadingFormatter format = formatter();
  view_.showMaximum(format.FormatExtreme(printf30(state_.maximum)));
  view_.showMinimum(format.FormatExtreme(printf30(state_.minimum)));
}

void RunController::RunStop() {
  channel_.SendCommand("INIT:CONT OFF");
  view_.setDeviceListEnabled(true);
  view_.setMenuForRun(false);
  ticker_.stop();
  state_.running = false;
  if (records_.saveEnabled()) records_.endRecording();
  redrawArmed_ = true;
  view_.setRunButtons(false);
}

void RunController::ChangeReadSpeed(const std::string& readSpeedText) {
  options_.readSpeedText = readSpeedText;
  if (state_.running) ticker_.start(ReadSpeedMs(readSpeedText));
}

void RunController::PointerMoved(int x, int y) {
  if (!redrawArmed_ || state_.readingCount <= 1) return;
  bool outside = x < 6 || x >= 890 || y < 36 || y >= 610;
  if (outside) {
    pointerOutside_ = true;
  } else if (pointerOutside_) {
    pointerOutside_ = false;
    redrawArmed_ = false;
    drawTrend();
  }
}

}  // namespace acquire
