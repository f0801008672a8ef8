#include "sim/engine/instrument.h"

#include <algorithm>
#include <cmath>

#include "sim/engine/commands.h"

namespace sim {
namespace {

constexpr std::size_t kErrorQueueSize = 30;
constexpr double kOverflow = 9.91e37;  // the instrument's "no valid result" value
constexpr double kUngatedMeasurementS = 0.01;
constexpr std::size_t kGarbageBytes = 32;

std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

Clock::duration toDuration(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

bool isTimeFunction(Function f) {
  switch (f) {
    case Function::RiseTime:
    case Function::FallTime:
    case Function::PosWidth:
    case Function::NegWidth:
    case Function::Interval:
    case Function::DutyCycle:
      return true;
    default:
      return false;
  }
}

bool isFrequencyFamily(Function f) {
  return f == Function::Freq || f == Function::Period || f == Function::Ratio;
}

bool isVoltage(Function f) {
  return f == Function::VoltPtp || f == Function::VoltMax || f == Function::VoltMin ||
         f == Function::VoltCenter;
}

}  // namespace

Instrument::Instrument(SimulatorOptions options) : options_(std::move(options)) {
  if (!options_.transcriptFile.empty()) transcript_.openFile(options_.transcriptFile);
  statusWatcher_ = std::thread([this] { watchStatus(); });
}

Instrument::~Instrument() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  statusWatcher_.join();
}

// An *OPC whose operation completes at a known time (a timed single measurement) sets its bit
// then, whether or not a client is talking to the instrument.
void Instrument::watchStatus() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    Clock::time_point now = Clock::now();
    std::vector<std::function<void()>> handlers = updateStatus(now);
    if (!handlers.empty()) {
      lock.unlock();
      callHandlers(handlers);
      lock.lock();
      continue;
    }
    std::optional<Clock::time_point> due;
    if (pendingOpcSequence_ != 0) due = completionTime(pendingOpcSequence_);
    if (due) {
      changed_.wait_until(lock, std::max(*due, now + std::chrono::milliseconds(1)));
    } else {
      changed_.wait(lock);
    }
  }
}

std::vector<std::function<void()>> Instrument::updateStatus(Clock::time_point now) {
  if (pendingOpcSequence_ != 0) {
    auto due = completionTime(pendingOpcSequence_);
    if (due && *due <= now) {
      esr_ |= 0x01;
      pendingOpcSequence_ = 0;
    }
  }
  std::vector<std::function<void()>> handlers;
  for (auto& [id, session] : sessions_) {
    bool mss = (statusByte(session) & 0x40) != 0;
    if (mss && !session.serviceRequested && session.serviceRequestHandler) {
      handlers.push_back(session.serviceRequestHandler);
    }
    session.serviceRequested = mss;
  }
  return handlers;
}

void Instrument::callHandlers(const std::vector<std::function<void()>>& handlers) {
  for (const auto& handler : handlers) handler();
}

void Instrument::operationCompleteCommand(Clock::time_point now) {
  Response probe;
  addOperationCompletePart(probe, now);
  const Part& part = probe.parts.back();
  if (part.kind == Part::OperationComplete) {
    pendingOpcSequence_ = part.sequence;
  } else {
    esr_ |= 0x01;
  }
}

void Instrument::triggerLocked(Clock::time_point now) {
  if (stream_.external && streamRunning(now)) {
    ++stream_.triggers;
    stream_.lastTrigger = now;
  }
}

void Instrument::protocolTrigger(std::uint64_t id) {
  std::vector<std::function<void()>> handlers;
  std::string transport;
  {
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    triggerLocked(now);
    handlers = updateStatus(now);
    if (const SessionState* s = findState(id)) transport = s->transport;
  }
  changed_.notify_all();
  transcript_.recordEvent(id, transport, "trigger");
  callHandlers(handlers);
}

// A summary bit already on when the handler comes is reported at once: the client enabled
// requests after the condition arose (or raced with it), and would otherwise never hear of it.
void Instrument::setServiceRequestHandler(std::uint64_t id, std::function<void()> handler) {
  std::unique_lock lock(mutex_);
  SessionState& session = state(id);
  session.serviceRequestHandler = std::move(handler);
  session.serviceRequested = false;
  std::vector<std::function<void()>> handlers = updateStatus(Clock::now());
  lock.unlock();
  callHandlers(handlers);
}

// ---- the lock -------------------------------------------------------------------------------

LockResult Instrument::requestLock(std::uint64_t id, std::string_view sharedKey, bool exclusive,
                                   Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (exclusive ? exclusiveOwner_ == id : sharedOwners_.count(id) != 0) {
    return LockResult::AlreadyHeld;
  }
  auto grantable = [&] {
    if (exclusiveOwner_ && *exclusiveOwner_ != id) return false;
    if (exclusive) {
      // Only when every shared holder is this link (or there is none).
      return sharedOwners_.empty() || (sharedOwners_.size() == 1 && sharedOwners_.count(id));
    }
    return sharedOwners_.empty() || sharedKey_ == sharedKey;
  };
  if (!changed_.wait_until(lock, deadline, [&] { return stopping_ || grantable(); }) || stopping_) {
    return LockResult::TimedOut;
  }
  if (exclusive) {
    exclusiveOwner_ = id;
  } else {
    sharedOwners_.insert(id);
    sharedKey_ = std::string(sharedKey);
  }
  return LockResult::Granted;
}

LockResult Instrument::releaseLock(std::uint64_t id) {
  LockResult result = LockResult::NotHeld;
  {
    std::lock_guard lock(mutex_);
    if (exclusiveOwner_ == id) {
      exclusiveOwner_.reset();
      result = LockResult::Released;
    } else if (sharedOwners_.erase(id) != 0) {
      result = LockResult::SharedReleased;
    }
  }
  changed_.notify_all();
  return result;
}

bool Instrument::mayAccess(std::uint64_t id) const {
  if (exclusiveOwner_ && *exclusiveOwner_ != id) return false;
  if (exclusiveOwner_ == id) return true;
  return sharedOwners_.empty() || sharedOwners_.count(id) != 0;
}

bool Instrument::waitForAccess(std::uint64_t id, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return stopping_ || mayAccess(id); }) &&
         !stopping_;
}

LockInfo Instrument::lockInfo() const {
  std::lock_guard lock(mutex_);
  LockInfo info;
  info.exclusive = exclusiveOwner_.has_value();
  std::size_t holders = sharedOwners_.size();
  if (exclusiveOwner_ && sharedOwners_.count(*exclusiveOwner_) == 0) ++holders;
  info.holders = static_cast<std::uint32_t>(holders);
  return info;
}

// ---- sessions -------------------------------------------------------------------------------

void Instrument::openSession(std::uint64_t id, std::string_view transport) {
  {
    std::lock_guard lock(mutex_);
    sessions_[id].transport = std::string(transport);
  }
  transcript_.recordEvent(id, transport, "open");
}

void Instrument::closeSession(std::uint64_t id) {
  std::string transport;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    transport = it->second.transport;
    sessions_.erase(it);
    // A link's locks go with it, however it ended.
    if (exclusiveOwner_ == id) exclusiveOwner_.reset();
    sharedOwners_.erase(id);
  }
  changed_.notify_all();
  transcript_.recordEvent(id, transport, "close");
}

Instrument::SessionState& Instrument::state(std::uint64_t id) {
  return sessions_.at(id);
}

const Instrument::SessionState* Instrument::findState(std::uint64_t id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

Session::Disposition Instrument::receive(std::uint64_t id, std::string_view message) {
  std::unique_lock lock(mutex_);
  SessionState& session = state(id);
  transcript_.recordMessage(id, session.transport, message);
  if (fault_.kind == FaultKind::Drop) {
    if (fault_.count > 0 && --fault_.count == 0) fault_.kind = FaultKind::None;
    return Session::Disposition::DropConnection;
  }

  // A new message while a reply is still unread ends that query (IEEE 488.2 "interrupted").
  // Stream transports keep their replies queued instead: clients pipeline queries there.
  if (session.transport == "vxi11" && (!session.output.empty() || session.takingActive)) {
    session.output.clear();
    session.takingActive = false;
    session.taking.clear();
    pushError(-410);
  }

  Clock::time_point now = Clock::now();
  scpi::ParsedMessage parsed = scpi::parseMessage(message);
  Response response;
  std::vector<scpi::Mnemonic> path;  // the current header path; each message starts at the root
  for (const scpi::Unit& unit : parsed.units) {
    CommandContext context{*this, session, unit, response, now};
    if (unit.common) {
      executeCommon(context);
      continue;
    }
    std::vector<scpi::Mnemonic> nodes = unit.absolute ? unit.nodes : path;
    if (!unit.absolute) nodes.insert(nodes.end(), unit.nodes.begin(), unit.nodes.end());
    if (!executeCommand(context, nodes)) {
      pushError(-113);
      parsed.error.reset();  // the rest of a message after a header error is not parsed further
      break;
    }
    nodes.pop_back();
    path = std::move(nodes);
  }
  if (parsed.error) pushError(*parsed.error);

  if (!response.parts.empty() && applyFault(response, session)) {
    session.output.push_back(std::move(response));
  }
  std::vector<std::function<void()>> handlers = updateStatus(now);
  lock.unlock();
  changed_.notify_all();
  callHandlers(handlers);
  return Session::Disposition::Continue;
}

bool Instrument::applyFault(Response& response, const SessionState& session) {
  if (fault_.kind == FaultKind::None || fault_.kind == FaultKind::Drop) return true;
  bool queue = true;
  switch (fault_.kind) {
    case FaultKind::Delay:
      response.notBefore = Clock::now() + std::chrono::milliseconds(fault_.delayMs);
      break;
    case FaultKind::Silence:
      queue = false;
      break;
    case FaultKind::LongReply: {
      std::string text;
      std::size_t n = std::max<std::size_t>(fault_.longReplyBytes, 1);
      for (std::size_t i = 0; i + 1 < n; ++i) text += static_cast<char>('A' + i % 26);
      response.replacement = text + "\n";
      break;
    }
    case FaultKind::Garbage: {
      std::string text;
      // Any byte but a line feed: a line feed inside would split the reply in two for a client
      // that reads up to line feeds, and every later reply would go to the wrong query.
      for (std::size_t i = 0; i < kGarbageBytes; ++i) {
        auto byte = static_cast<unsigned>(garbageRandom_() % 255);
        if (byte >= '\n') ++byte;
        text += static_cast<char>(byte);
      }
      response.replacement = text + "\n";
      break;
    }
    case FaultKind::Empty:
      response.replacement = session.transport == "socket" ? "\n" : "";
      break;
    default:
      break;
  }
  if (fault_.count > 0 && --fault_.count == 0) fault_.kind = FaultKind::None;
  return queue;
}

bool Instrument::partReady(const Part& part, Clock::time_point now) const {
  if (part.kind == Part::Text) return true;
  return completed(now) >= part.sequence;
}

bool Instrument::responseReady(const Response& response, Clock::time_point now) const {
  if (now < response.notBefore) return false;
  return std::all_of(response.parts.begin(), response.parts.end(),
                     [&](const Part& p) { return partReady(p, now); });
}

std::optional<Clock::time_point> Instrument::responseReadyTime(const Response& response) const {
  Clock::time_point ready = response.notBefore;
  for (const Part& part : response.parts) {
    if (part.kind == Part::Text) continue;
    auto t = completionTime(part.sequence);
    if (!t) return std::nullopt;
    ready = std::max(ready, *t);
  }
  return ready;
}

std::string Instrument::renderResponse(const SessionState& /*session*/,
                                       const Response& response) const {
  if (response.replacement) return *response.replacement;
  std::string text;
  std::optional<bool> mathOn;  // looked up only for CALC:DATA? replies
  for (std::size_t i = 0; i < response.parts.size(); ++i) {
    const Part& part = response.parts[i];
    if (i > 0) text += ';';
    switch (part.kind) {
      case Part::Text:
        text += part.text;
        break;
      case Part::OperationComplete:
        text += '1';
        break;
      case Part::Reading: {
        double value = readingValue(part.sequence);
        if (part.math && !mathOn) {
          mathOn = currentSetting(*this, "CALCulate#1:MATH[:STATe]").number != 0;
        }
        if (part.math && *mathOn && std::fabs(value) < kOverflow) {
          value = value * traceScale_ + traceOffset_;
        }
        text += scpi::formatNr3(value);
        break;
      }
    }
  }
  return text + "\n";
}

std::optional<Session::Output> Instrument::takeLocked(SessionState& session, std::size_t maxBytes,
                                                      Clock::time_point now, int stopAt) {
  if (!session.takingActive) {
    if (session.output.empty() || !responseReady(session.output.front(), now)) {
      return std::nullopt;
    }
    session.taking = renderResponse(session, session.output.front());
    session.output.pop_front();
    session.takingOffset = 0;
    session.takingActive = true;
  }
  std::size_t n = std::min(maxBytes, session.taking.size() - session.takingOffset);
  Session::Output out;
  if (stopAt >= 0) {
    std::size_t hit = session.taking.find(static_cast<char>(stopAt), session.takingOffset);
    if (hit != std::string::npos && hit < session.takingOffset + n) {
      n = hit + 1 - session.takingOffset;
      out.stoppedAt = true;
    }
  }
  out.bytes = session.taking.substr(session.takingOffset, n);
  session.takingOffset += n;
  out.endOfMessage = session.takingOffset == session.taking.size();
  if (out.endOfMessage) {
    session.takingActive = false;
    session.taking.clear();
  }
  return out;
}

std::optional<Session::Output> Instrument::takeReady(std::uint64_t id, std::size_t maxBytes,
                                                     Clock::time_point now) {
  std::unique_lock lock(mutex_);
  auto out = takeLocked(state(id), maxBytes, now);
  // MAV going off re-arms the link's service request.
  std::vector<std::function<void()>> handlers = updateStatus(now);
  lock.unlock();
  callHandlers(handlers);
  return out;
}

std::optional<Session::Output> Instrument::waitAndTake(std::uint64_t id, std::size_t maxBytes,
                                                       Clock::time_point deadline, int stopAt) {
  std::unique_lock lock(mutex_);
  SessionState& session = state(id);
  session.interrupted = false;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (auto out = takeLocked(session, maxBytes, now, stopAt)) {
      std::vector<std::function<void()>> handlers = updateStatus(now);
      lock.unlock();
      callHandlers(handlers);
      return out;
    }
    if (session.interrupted) {
      session.interrupted = false;
      return std::nullopt;
    }
    if (now >= deadline) {
      if (session.output.empty() && !session.takingActive) pushError(-420);
      return std::nullopt;
    }
    Clock::time_point wake = deadline;
    if (!session.output.empty()) {
      if (auto t = responseReadyTime(session.output.front())) wake = std::min(wake, *t);
    }
    changed_.wait_until(lock, wake);
  }
}

std::optional<Clock::time_point> Instrument::nextReadyTime(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const SessionState* session = findState(id);
  if (session == nullptr) return std::nullopt;
  if (session->takingActive) return Clock::now();
  if (session->output.empty()) return std::nullopt;
  return responseReadyTime(session->output.front());
}

bool Instrument::hasPendingOutput(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const SessionState* session = findState(id);
  return session != nullptr && (session->takingActive || !session->output.empty());
}

std::uint8_t Instrument::statusByteOf(std::uint64_t id, bool replyInTransit) const {
  std::lock_guard lock(mutex_);
  const SessionState* session = findState(id);
  return session != nullptr ? statusByte(*session, replyInTransit) : 0;
}

void Instrument::deviceClear(std::uint64_t id) {
  std::string transport;
  {
    std::lock_guard lock(mutex_);
    SessionState& session = state(id);
    session.output.clear();
    session.taking.clear();
    session.takingActive = false;
    session.interrupted = true;
    transport = session.transport;
  }
  changed_.notify_all();
  transcript_.recordEvent(id, transport, "device clear");
}

void Instrument::recordEvent(std::uint64_t id, std::string_view what) {
  std::string transport;
  {
    std::lock_guard lock(mutex_);
    if (const SessionState* s = findState(id)) transport = s->transport;
  }
  transcript_.recordEvent(id, transport, what);
}

void Instrument::interrupt(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.interrupted = true;
  }
  changed_.notify_all();
}

// ---- simulator-level controls ---------------------------------------------------------------

void Instrument::setFault(const FaultSettings& fault) {
  {
    std::lock_guard lock(mutex_);
    fault_ = fault;
  }
  changed_.notify_all();
}

FaultSettings Instrument::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

void Instrument::fireExternalTrigger() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    triggerLocked(now);
    handlers = updateStatus(now);
  }
  transcript_.recordEvent(0, "control", "external trigger");
  changed_.notify_all();
  callHandlers(handlers);
}

bool Instrument::setSignalParameter(std::string_view name, double value) {
  std::lock_guard lock(mutex_);
  return sim::setSignalParameter(options_.signal, name, value);
}

SignalModel Instrument::signal() const {
  std::lock_guard lock(mutex_);
  return options_.signal;
}

// ---- status and settings (mutex held) -------------------------------------------------------

void Instrument::pushError(int code) {
  pushError(scpi::standardError(code));
}

void Instrument::pushError(const scpi::Error& error) {
  if (error.code <= -100 && error.code > -200) esr_ |= 0x20;  // command error
  if (error.code <= -200 && error.code > -300) esr_ |= 0x10;  // execution error
  if (error.code <= -300 && error.code > -400) esr_ |= 0x08;  // device-dependent error
  if (error.code <= -400 && error.code > -500) esr_ |= 0x04;  // query error
  if (errors_.size() >= kErrorQueueSize) {
    errors_.back() = scpi::standardError(-350);
    return;
  }
  errors_.push_back(error);
}

std::string Instrument::popError() {
  scpi::Error e = scpi::standardError(0);
  if (!errors_.empty()) {
    e = errors_.front();
    errors_.pop_front();
  }
  return (e.code >= 0 ? "+" : "") + std::to_string(e.code) + ",\"" + e.text + "\"";
}

const SettingValue* Instrument::findSetting(const std::string& key) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? nullptr : &it->second;
}

void Instrument::storeSetting(const std::string& key, SettingValue value) {
  settings_[key] = std::move(value);
}

void Instrument::reset(Clock::time_point now) {
  settings_.clear();
  function_ = FunctionSetting{};
  traceScale_ = 1.0;
  traceOffset_ = 0.0;
  abortMeasurement(now);
  firstValidSequence_ = completed(now) + 1;
}

std::uint8_t Instrument::statusByte(const SessionState& session, bool replyInTransit) const {
  std::uint8_t stb = 0;
  if (!errors_.empty()) stb |= 0x04;
  if (replyInTransit || session.takingActive || !session.output.empty()) stb |= 0x10;
  if ((esr_ & ese_) != 0) stb |= 0x20;
  if ((stb & sre_ & 0xBF) != 0) stb |= 0x40;
  return stb;
}

// ---- measurements ---------------------------------------------------------------------------

void Instrument::setFunction(const FunctionSetting& f, Clock::time_point now) {
  function_ = f;
  measurementChanged(now);
}

std::string Instrument::functionName() const {
  auto withChannel = [](const char* name, int channel) {
    return channel == 1 ? std::string(name) : std::string(name) + " " + std::to_string(channel);
  };
  const FunctionSetting& f = function_;
  switch (f.function) {
    case Function::Freq:
      return withChannel("FREQ", f.channelA);
    case Function::Period:
      return withChannel("PER", f.channelA);
    case Function::Ratio:
      if (f.channelA == 1 && f.channelB == 2) return "FREQ:RAT";
      return "FREQ:RAT " + std::to_string(f.channelA) + "," + std::to_string(f.channelB);
    case Function::RiseTime:
      return "RTIM";
    case Function::FallTime:
      return "FTIM";
    case Function::PosWidth:
      return "PWID";
    case Function::NegWidth:
      return "NWID";
    case Function::Interval:
      return "TINT";
    case Function::Phase:
      return "PHAS";
    case Function::DutyCycle:
      return "DCYC";
    case Function::Totalize:
      return "TOT";
    case Function::VoltPtp:
      return withChannel("VOLT:PTP", f.channelA);
    case Function::VoltMax:
      return withChannel("VOLT:MAX", f.channelA);
    case Function::VoltMin:
      return withChannel("VOLT:MIN", f.channelA);
    case Function::VoltCenter:
      return withChannel("VOLT:CENT", f.channelA);
  }
  return "FREQ";
}

double Instrument::measurementPeriod() const {
  Function f = function_.function;
  if (isFrequencyFamily(f)) {
    if (currentSetting(*this, "[SENSe:]FREQuency:ARM:STOP:SOURce").text == "TIM") {
      return currentSetting(*this, "[SENSe:]FREQuency:ARM:STOP:TIMer").number;
    }
    return kUngatedMeasurementS;
  }
  if (f == Function::Totalize) {
    if (currentSetting(*this, "[SENSe:]TOTalize:ARM:STOP:SOURce").text == "TIM") {
      return currentSetting(*this, "[SENSe:]TOTalize:ARM:STOP:TIMer").number;
    }
    return kUngatedMeasurementS;
  }
  if (isVoltage(f)) {
    return currentSetting(*this, "[SENSe:]VOLTage:MODE").text == "FAST" ? 0.01 : 0.1;
  }
  return kUngatedMeasurementS;
}

bool Instrument::externallyArmed() const {
  Function f = function_.function;
  auto ext = [&](std::string_view pattern) { return currentSetting(*this, pattern).text == "EXT"; };
  if (isFrequencyFamily(f)) return ext("[SENSe:]FREQuency:ARM[:STARt]:SOURce");
  if (f == Function::Totalize) return ext("[SENSe:]TOTalize:ARM[:STARt]:SOURce");
  if (f == Function::Phase) return ext("[SENSe:]PHASe:ARM[:STARt]:SOURce");
  if (f == Function::Interval) {
    return ext("[SENSe:]TINTerval:ARM[:STARt]:SOURce") ||
           ext("[SENSe:]TINTerval:ARM:ESTARt:LAYer#2:SOURce");
  }
  if (isTimeFunction(f)) return ext("[SENSe:]TINTerval:ARM[:STARt]:SOURce");
  return false;
}

std::int64_t Instrument::completedInStream(Clock::time_point now) const {
  std::int64_t n = 0;
  if (stream_.external) {
    n = stream_.triggers;
  } else if (now > stream_.start && stream_.periodS > 0) {
    n = static_cast<std::int64_t>(std::floor(seconds(now - stream_.start) / stream_.periodS));
  }
  if (stream_.limit) n = std::min(n, *stream_.limit);
  return n;
}

std::int64_t Instrument::completed(Clock::time_point now) const {
  return stream_.base + completedInStream(now);
}

bool Instrument::streamRunning(Clock::time_point now) const {
  return stream_.continuous || (stream_.limit && completedInStream(now) < *stream_.limit);
}

std::optional<Clock::time_point> Instrument::completionTime(std::int64_t sequence) const {
  std::int64_t k = sequence - stream_.base;
  if (k <= 0) return Clock::time_point::min();
  if (stream_.limit && k > *stream_.limit) return std::nullopt;
  if (stream_.external) {
    if (k <= stream_.triggers) return Clock::time_point::min();
    return std::nullopt;
  }
  return stream_.start + toDuration(static_cast<double>(k) * stream_.periodS);
}

void Instrument::startStream(bool continuous, std::optional<std::int64_t> limit,
                             Clock::time_point now) {
  std::int64_t done = completed(now);
  frozenValue_ = readingValue(done);
  Stream next;
  next.continuous = continuous;
  next.limit = limit;
  next.external = externallyArmed();
  next.periodS = std::max(measurementPeriod(), 1e-4);
  next.start = now;
  next.base = done;
  stream_ = next;
  firstValidSequence_ = done + 1;
  changed_.notify_all();
}

void Instrument::measurementChanged(Clock::time_point now) {
  firstValidSequence_ = completed(now) + 1;
  if (streamRunning(now))
    startStream(stream_.continuous,
                stream_.continuous ? std::nullopt : std::optional<std::int64_t>(1), now);
}

void Instrument::setContinuous(bool on, Clock::time_point now) {
  if (on) {
    if (!stream_.continuous) startStream(true, std::nullopt, now);
    return;
  }
  if (stream_.continuous) {
    // The measurement in progress still completes, as on the instrument.
    std::int64_t n = completedInStream(now);
    stream_.continuous = false;
    stream_.limit = n + 1;
  }
}

void Instrument::initiateOnce(Clock::time_point now) {
  if (stream_.continuous) return;
  startStream(false, 1, now);
}

void Instrument::abortMeasurement(Clock::time_point now) {
  std::int64_t done = completed(now);
  frozenValue_ = readingValue(done);
  stream_.base = done;
  stream_.continuous = false;
  stream_.limit = 0;
  stream_.triggers = 0;
  stream_.external = false;
  stream_.start = now;
}

bool Instrument::addReadingPart(Response& response, bool math, bool fresh, Clock::time_point now) {
  Part part;
  part.kind = Part::Reading;
  part.math = math;
  if (fresh) {
    if (!stream_.continuous) startStream(false, 1, now);
    part.sequence = completed(now) + 1;
  } else {
    std::int64_t done = completed(now);
    if (done >= firstValidSequence_) {
      part.sequence = done;
    } else if (streamRunning(now)) {
      part.sequence = firstValidSequence_;  // the first reading of the running measurement
    } else {
      pushError(-230);
      return false;
    }
  }
  response.parts.push_back(std::move(part));
  return true;
}

void Instrument::addOperationCompletePart(Response& response, Clock::time_point now) {
  Part part;
  part.kind = Part::OperationComplete;
  part.sequence = 0;
  // Only a measurement that waits on external arming keeps the operation pending; a continuous
  // timed measurement never "completes" and does not hold *OPC? back.
  if (stream_.external && streamRunning(now)) {
    part.sequence = stream_.limit ? stream_.base + *stream_.limit : completed(now) + 1;
  } else if (!stream_.continuous && streamRunning(now)) {
    part.sequence = stream_.base + *stream_.limit;
  }
  if (part.sequence == 0) {
    part.kind = Part::Text;
    part.text = "1";
  }
  response.parts.push_back(std::move(part));
}

double Instrument::gaussian(std::int64_t sequence, int stream) const {
  std::uint64_t h1 =
      splitmix64(options_.signal.seed * 1315423911ull + static_cast<std::uint64_t>(sequence) * 4 +
                 static_cast<std::uint64_t>(stream));
  std::uint64_t h2 = splitmix64(h1);
  double u1 = (static_cast<double>(h1 >> 11) + 1.0) / 9007199254740993.0;
  double u2 = static_cast<double>(h2 >> 11) / 9007199254740992.0;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

double Instrument::channelFrequency(int channel, double atSeconds, std::int64_t sequence) const {
  const SignalModel& s = options_.signal;
  double f = s.frequencyHz[std::clamp(channel, 1, 3) - 1];
  if (f <= 0) return 0;
  if (channel != 3) {
    f += s.driftHzPerS * atSeconds;
    if (s.stepPeriodS > 0 &&
        static_cast<std::int64_t>(std::floor(atSeconds / s.stepPeriodS)) % 2 == 1) {
      f += s.stepHz;
    }
  }
  f *= 1.0 + s.noiseRelative * gaussian(sequence, channel);
  return f > 0 ? f : 0;
}

double Instrument::readingValue(std::int64_t sequence) const {
  if (sequence <= stream_.base) return frozenValue_;
  std::int64_t k = sequence - stream_.base;
  Clock::time_point at = stream_.external
                             ? stream_.lastTrigger
                             : stream_.start + toDuration(static_cast<double>(k) * stream_.periodS);
  double t = seconds(at - powerOn_);
  const SignalModel& s = options_.signal;
  double noise = 1.0 + s.noiseRelative * gaussian(sequence, 7);
  double f1 = channelFrequency(1, t, sequence);
  auto perCycle = [&](double fraction) { return f1 > 0 ? fraction / f1 : kOverflow; };
  const FunctionSetting& fn = function_;
  switch (fn.function) {
    case Function::Freq: {
      double f = channelFrequency(fn.channelA, t, sequence);
      return f > 0 ? f : kOverflow;
    }
    case Function::Period: {
      double f = channelFrequency(fn.channelA, t, sequence);
      return f > 0 ? 1.0 / f : kOverflow;
    }
    case Function::Ratio: {
      double a = channelFrequency(fn.channelA, t, sequence);
      double b = channelFrequency(fn.channelB, t, sequence);
      return (a > 0 && b > 0) ? a / b : kOverflow;
    }
    case Function::RiseTime:
      return f1 > 0 ? s.riseTimeS * noise : kOverflow;
    case Function::FallTime:
      return f1 > 0 ? s.fallTimeS * noise : kOverflow;
    case Function::PosWidth:
      return perCycle(s.dutyCycle * noise);
    case Function::NegWidth:
      return perCycle((1.0 - s.dutyCycle) * noise);
    case Function::Interval: {
      // With both start and stop on input 1 the interval is the high time of one cycle.
      std::string feed = currentSetting(*this, "EVENt#:FEED", 2).text;
      if (feed == "INP1") return perCycle(s.dutyCycle * noise);
      double fraction = std::fmod(std::fmod(s.phaseDeg, 360.0) + 360.0, 360.0) / 360.0;
      return perCycle(fraction * noise);
    }
    case Function::Phase:
      return f1 > 0 ? s.phaseDeg * noise : kOverflow;
    case Function::DutyCycle:
      return f1 > 0 ? s.dutyCycle * noise : kOverflow;
    case Function::Totalize: {
      double elapsed = std::max(0.0, seconds(at - stream_.start));
      return std::floor(options_.signal.frequencyHz[0] * elapsed);
    }
    case Function::VoltPtp:
      return s.amplitudeVpp * noise;
    case Function::VoltMax:
      return s.dcOffsetV + s.amplitudeVpp / 2 * noise;
    case Function::VoltMin:
      return s.dcOffsetV - s.amplitudeVpp / 2 * noise;
    case Function::VoltCenter:
      return s.dcOffsetV * noise;
  }
  return kOverflow;
}

}  // namespace sim
