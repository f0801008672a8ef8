// A run: configure the counter, start it measuring continuously, take one reading per timer tick
// with statistics and the trend, and stop on request, at a stop time, after N readings, on a
// failed read or at the record limit. Everything runs on the window's thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "acquire/reading_formatter.h"
#include "acquire/trend.h"
#include "common/prompter.h"
#include "common/vocabulary.h"

namespace acquire {

// The instrument link as the run sees it.
class InstrumentChannel {
 public:
  virtual ~InstrumentChannel() = default;
  virtual bool hasInstruments() const = 0;          // the device list holds an instrument
  virtual std::string identifiedModel() const = 0;  // "6284" or "0"
  virtual void SendCommand(const std::string& command) = 0;
  virtual std::string ReadResponse() = 0;
};

// The measurement settings as the run sees them.
class MeasurementSetup {
 public:
  virtual ~MeasurementSetup() = default;
  virtual MeasurementFunction currentFunction() const = 0;
  // Sends the configuration; false when it was refused (the refusal has already stopped the run).
  virtual bool configure() = 0;
  virtual std::string readingQuery() const = 0;  // "fetch?\n" or "calc:data?"
  // The measurement label above the trend graph: the function's name (empty for another model
  // or no function), a blank and "Measurement".
  virtual std::string label(MeasurementFunction runFunction, bool modelIs6284) const = 0;
};

// The record store's three calls during a run.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual bool saveEnabled() const = 0;
  virtual bool noFreeSlot() const = 0;
  virtual void prepareRecording() = 0;
  virtual void appendReading(const std::string& reply) = 0;
  virtual void endRecording() = 0;
};

// What the main window shows; it implements this.
class RunView {
 public:
  virtual ~RunView() = default;
  virtual void setDeviceListEnabled(bool enabled) = 0;
  // Running: only "Run Stop" enabled in the menu; idle: everything but "Run Stop".
  virtual void setMenuForRun(bool running) = 0;
  virtual void setRunButtons(bool running) = 0;  // Run checked / Stop checked
  virtual void eraseTrend() = 0;
  virtual void showLabel(const std::string& text) = 0;
  virtual void showCurrent(const std::string& text) = 0;
  virtual void showMaximum(const std::string& text) = 0;
  virtual void showMinimum(const std::string& text) = 0;
  virtual void showCount(const std::string& text) = 0;
  virtual void showElapsed(const std::string& text) = 0;
  virtual void showStdev(const std::string& text) = 0;
  virtual void drawTrend(const TrendBuffer& buffer) = 0;
  // Lets queued window events run (the stop-time check does this before comparing).
  virtual void processPendingEvents() = 0;
};

// The periodic timer (timer 1 of the window); tests tick by hand.
class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual void start(int intervalMs) = 0;  // (re)starts with the interval
  virtual void stop() = 0;
};

// Whole-second local calendar time.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::time_t now() const = 0;
};

class SystemWallClock : public WallClock {
 public:
  std::time_t now() const override { return std::time(nullptr); }
};

// The run options as the window's controls show them at Run Start.
// A run's schedule as the panel's controls set it: the read interval and what stops the run.
// What a view reads (frontpanel::RunRequest: the count as typed) and what a run starts with
// (RunOptions: the count checked) both are one.
struct RunSchedule {
  std::string readSpeedText = "100 ms";
  bool stopTimeEnabled = false;
  std::tm stopTime{};  // year, month, day, hour, minute, second of the picker
  bool stopCountEnabled = false;
};

struct RunOptions : RunSchedule {
  long stopCount = 100;  // within the N count range
};

struct RunState {
  bool running = false;
  std::int32_t readingCount = 0;
  std::int32_t validCount = 0;
  std::time_t startTime = 0;
  double maximum = -999999999.0;
  double minimum = 999999999.0;
};

class RunController {
 public:
  static constexpr std::int32_t kRecordLimit = 100000000;
  static constexpr double kValidBound = 9.91e36;
  static constexpr const char* kTitle = common::kProgramTitle;

  // `noDeviceText` gives message 1000 in the current language.
  RunController(InstrumentChannel& channel, MeasurementSetup& measurement, RecordSink& records,
                RunView& view, Ticker& ticker, WallClock& clock, common::Prompter& prompter,
                std::function<std::string()> noDeviceText);

  void RunStart(const RunOptions& options);
  void AcquisitionTick();
  void RunStop();
  void ChangeReadSpeed(const std::string& readSpeedText);
  void SetDots(const std::string& dotsText) { trend_.SetDots(dotsText); }
  // Pointer movement over the main window (client coordinates): the one-time redraw after stop.
  void PointerMoved(int x, int y);

  const RunState& state() const { return state_; }
  const TrendBuffer& trend() const { return trend_; }
  MeasurementFunction runFunction() const { return runFunction_; }
  double stdev() const { return stdev_.sigma(); }

 private:
  void drawTrend();
  ReadingFormatter formatter() const;

  InstrumentChannel& channel_;
  MeasurementSetup& measurement_;
  RecordSink& records_;
  RunView& view_;
  Ticker& ticker_;
  WallClock& clock_;
  common::Prompter& prompter_;
  std::function<std::string()> noDeviceText_;

  RunOptions options_;
  RunState state_;
  MeasurementFunction runFunction_ = MeasurementFunction::None;
  RunningStdev stdev_;
  TrendBuffer trend_;
  bool redrawArmed_ = false;
  bool pointerOutside_ = true;
};

// The read speed in milliseconds from its list text ("100 ms" -> 100).
int ReadSpeedMs(const std::string& readSpeedText);

}  // namespace acquire
