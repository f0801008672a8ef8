// Internal: the shared instrument state behind Simulator and Session. One mutex guards all of it;
// a condition variable wakes readers when replies may have become ready.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sim/engine/scpi_parser.h"
#include "sim/engine/simulator.h"

namespace sim {

enum class Function {
  Freq,
  Period,
  Ratio,
  RiseTime,
  FallTime,
  PosWidth,
  NegWidth,
  Interval,
  Phase,
  DutyCycle,
  Totalize,
  VoltPtp,
  VoltMax,
  VoltMin,
  VoltCenter,
};

struct FunctionSetting {
  Function function = Function::Freq;
  int channelA = 1;  // the measured channel, or the numerator of a ratio
  int channelB = 2;  // the denominator of a ratio
};

// A stored setting value: numbers as doubles, choices as their short upper-case form, strings as
// is.
struct SettingValue {
  double number = 0;
  std::string text;
};

struct CommandContext;

class Instrument {
 public:
  explicit Instrument(SimulatorOptions options);
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  void openSession(std::uint64_t id, std::string_view transport);
  void closeSession(std::uint64_t id);

  Session::Disposition receive(std::uint64_t id, std::string_view message);
  std::optional<Session::Output> takeReady(std::uint64_t id, std::size_t maxBytes,
                                           Clock::time_point now);
  std::optional<Session::Output> waitAndTake(std::uint64_t id, std::size_t maxBytes,
                                             Clock::time_point deadline, int stopAt = -1);
  std::optional<Clock::time_point> nextReadyTime(std::uint64_t id) const;
  bool hasPendingOutput(std::uint64_t id) const;
  std::uint8_t statusByteOf(std::uint64_t id, bool replyInTransit = false) const;
  void deviceClear(std::uint64_t id);
  void recordEvent(std::uint64_t id, std::string_view what);
  void interrupt(std::uint64_t id);

  // The one lock of the instrument, whichever protocol asks (see Session).
  LockResult requestLock(std::uint64_t id, std::string_view sharedKey, bool exclusive,
                         Clock::time_point deadline);
  LockResult releaseLock(std::uint64_t id);
  bool waitForAccess(std::uint64_t id, Clock::time_point deadline);
  LockInfo lockInfo() const;
  void setServiceRequestHandler(std::uint64_t id, std::function<void()> handler);
  void protocolTrigger(std::uint64_t id);

  Transcript& transcript() { return transcript_; }
  void setFault(const FaultSettings& fault);
  FaultSettings fault() const;
  void fireExternalTrigger();
  bool setSignalParameter(std::string_view name, double value);
  SignalModel signal() const;
  const Identity& identity() const { return options_.identity; }

  // ---- used by the command handlers (mutex held) ----
  struct Part {
    enum Kind { Text, Reading, OperationComplete } kind = Text;
    std::string text;
    std::int64_t sequence = 0;  // the reading that must have completed
    bool math = false;          // scale and offset applied (CALC:DATA?)
  };
  struct Response {
    std::vector<Part> parts;
    Clock::time_point notBefore{};
    std::optional<std::string> replacement;  // set by a reply fault
  };
  struct SessionState {
    std::string transport;
    std::deque<Response> output;
    std::string taking;  // the head reply once ready, while it is read in pieces
    std::size_t takingOffset = 0;
    bool takingActive = false;
    bool interrupted = false;
    bool serviceRequested = false;  // MSS as last seen: a request is raised when it goes on
    std::function<void()> serviceRequestHandler;
  };

  void pushError(int code);
  void pushError(const scpi::Error& error);
  std::string popError();  // "+0,\"No error\"" when empty
  void clearErrors() { errors_.clear(); }
  const SettingValue* findSetting(const std::string& key) const;
  void storeSetting(const std::string& key, SettingValue value);
  void reset(Clock::time_point now);  // *RST
  void setFunction(const FunctionSetting& f, Clock::time_point now);
  std::string functionName() const;
  void measurementChanged(Clock::time_point now);  // a setting that shapes measurements changed
  void setContinuous(bool on, Clock::time_point now);
  void initiateOnce(Clock::time_point now);
  void abortMeasurement(Clock::time_point now);
  // Adds the reply part of FETCH? / READ? / CALC:DATA?; false when there is no reading to give.
  bool addReadingPart(Response& response, bool math, bool fresh, Clock::time_point now);
  void addOperationCompletePart(Response& response, Clock::time_point now);

  std::uint8_t& esr() { return esr_; }
  std::uint8_t& ese() { return ese_; }
  std::uint8_t& sre() { return sre_; }
  std::uint8_t statusByte(const SessionState& session, bool replyInTransit = false) const;
  void operationCompleteCommand(Clock::time_point now);  // *OPC
  void triggerLocked(Clock::time_point now);             // *TRG and the protocols' triggers
  double& traceScale() { return traceScale_; }
  double& traceOffset() { return traceOffset_; }

 private:
  // The measurements since the last (re)start: completed readings are numbered globally.
  struct Stream {
    bool active = false;      // a measurement is running or pending
    bool continuous = false;  // INIT:CONT ON
    bool external = false;    // each reading waits for an external arming event
    Clock::time_point start{};
    double periodS = 0.1;
    std::int64_t base = 0;                  // readings completed before this stream started
    std::int64_t triggers = 0;              // external events taken by this stream
    std::optional<std::int64_t> limit = 0;  // stop after this many readings; none: continuous
    Clock::time_point lastTrigger{};
  };

  void executeUnit(CommandContext& context);
  std::int64_t completedInStream(Clock::time_point now) const;
  std::int64_t completed(Clock::time_point now) const;
  bool streamRunning(Clock::time_point now) const;
  std::optional<Clock::time_point> completionTime(std::int64_t sequence) const;
  void startStream(bool continuous, std::optional<std::int64_t> limit, Clock::time_point now);
  double measurementPeriod() const;
  bool externallyArmed() const;
  double readingValue(std::int64_t sequence) const;
  double channelFrequency(int channel, double atSeconds, std::int64_t sequence) const;
  double gaussian(std::int64_t sequence, int stream) const;
  bool partReady(const Part& part, Clock::time_point now) const;
  std::optional<Clock::time_point> responseReadyTime(const Response& response) const;
  bool responseReady(const Response& response, Clock::time_point now) const;
  std::string renderResponse(const SessionState& session, const Response& response) const;
  // Applies a reply fault; false when the reply must not be queued at all.
  bool applyFault(Response& response, const SessionState& session);
  std::optional<Session::Output> takeLocked(SessionState& session, std::size_t maxBytes,
                                            Clock::time_point now, int stopAt = -1);
  SessionState& state(std::uint64_t id);
  bool mayAccess(std::uint64_t id) const;
  // Sets the operation-complete bit once a pending *OPC's operation has completed, and returns
  // the handlers of every link whose summary bit (MSS) has just come on, to be called without
  // the mutex.
  std::vector<std::function<void()>> updateStatus(Clock::time_point now);
  static void callHandlers(const std::vector<std::function<void()>>& handlers);
  void watchStatus();
  const SessionState* findState(std::uint64_t id) const;

  SimulatorOptions options_;
  Transcript transcript_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, SessionState> sessions_;

  FunctionSetting function_;
  std::unordered_map<std::string, SettingValue> settings_;
  Stream stream_;
  std::int64_t firstValidSequence_ = 1;  // readings before this are stale
  double frozenValue_ = 0;               // the last reading of an earlier stream
  double traceScale_ = 1.0;
  double traceOffset_ = 0.0;
  std::deque<scpi::Error> errors_;
  std::uint8_t esr_ = 0;
  std::uint8_t ese_ = 0;
  std::uint8_t sre_ = 0;
  FaultSettings fault_;
  std::mt19937_64 garbageRandom_{12345};
  Clock::time_point powerOn_ = Clock::now();

  // *OPC waiting for this reading to complete (0: none pending).
  std::int64_t pendingOpcSequence_ = 0;

  std::optional<std::uint64_t> exclusiveOwner_;
  std::set<std::uint64_t> sharedOwners_;
  std::string sharedKey_;

  bool stopping_ = false;
  std::thread statusWatcher_;  // raises service requests for operations completing on time
};

}  // namespace sim
