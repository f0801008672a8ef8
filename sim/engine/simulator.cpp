#include "sim/engine/simulator.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "sim/engine/instrument.h"

namespace sim {
namespace {
std::atomic<std::uint64_t> nextSessionId{1};
}

const char* faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::None:
      return "none";
    case FaultKind::Delay:
      return "delay";
    case FaultKind::Silence:
      return "silence";
    case FaultKind::Drop:
      return "drop";
    case FaultKind::LongReply:
      return "long";
    case FaultKind::Garbage:
      return "garbage";
    case FaultKind::Empty:
      return "empty";
  }
  return "none";
}

std::optional<FaultKind> faultFromName(std::string_view name) {
  for (FaultKind k : {FaultKind::None, FaultKind::Delay, FaultKind::Silence, FaultKind::Drop,
                      FaultKind::LongReply, FaultKind::Garbage, FaultKind::Empty}) {
    if (name == faultName(k)) return k;
  }
  return std::nullopt;
}

Session::Session(std::shared_ptr<Instrument> instrument, std::uint64_t id)
    : instrument_(std::move(instrument)), id_(id) {}

Session::~Session() {
  instrument_->closeSession(id_);
}

Session::Disposition Session::receive(std::string_view message) {
  return instrument_->receive(id_, message);
}

std::optional<Session::Output> Session::takeReady(std::size_t maxBytes, Clock::time_point now) {
  return instrument_->takeReady(id_, maxBytes, now);
}

std::optional<Session::Output> Session::waitAndTake(std::size_t maxBytes,
                                                    Clock::time_point deadline, int stopAt) {
  return instrument_->waitAndTake(id_, maxBytes, deadline, stopAt);
}

std::optional<Clock::time_point> Session::nextReadyTime() const {
  return instrument_->nextReadyTime(id_);
}

bool Session::hasPendingOutput() const {
  return instrument_->hasPendingOutput(id_);
}

std::uint8_t Session::statusByte(bool replyInTransit) const {
  return instrument_->statusByteOf(id_, replyInTransit);
}

void Session::deviceClear() {
  instrument_->deviceClear(id_);
}

void Session::recordEvent(std::string_view what) {
  instrument_->recordEvent(id_, what);
}

LockResult Session::lock(bool exclusive, std::string_view sharedKey, Clock::time_point deadline) {
  return instrument_->requestLock(id_, sharedKey, exclusive, deadline);
}

LockResult Session::unlock() {
  return instrument_->releaseLock(id_);
}

LockInfo Session::lockInfo() const {
  return instrument_->lockInfo();
}

bool Session::waitForAccess(Clock::time_point deadline) {
  return instrument_->waitForAccess(id_, deadline);
}

void Session::setServiceRequestHandler(std::function<void()> handler) {
  instrument_->setServiceRequestHandler(id_, std::move(handler));
}

void Session::trigger() {
  instrument_->protocolTrigger(id_);
}

void Session::interrupt() {
  instrument_->interrupt(id_);
}

Simulator::Simulator(SimulatorOptions options)
    : idleMessageTimeoutMs_(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
          options.idleMessageTimeout.count(), 1, INT_MAX))) {
  instrument_ = std::make_shared<Instrument>(std::move(options));
}

Simulator::~Simulator() = default;

std::unique_ptr<Session> Simulator::openSession(std::string_view transport) {
  std::uint64_t id = nextSessionId++;
  instrument_->openSession(id, transport);
  return std::unique_ptr<Session>(new Session(instrument_, id));
}

Transcript& Simulator::transcript() {
  return instrument_->transcript();
}

void Simulator::setFault(const FaultSettings& fault) {
  instrument_->setFault(fault);
}

FaultSettings Simulator::fault() const {
  return instrument_->fault();
}

void Simulator::fireExternalTrigger() {
  instrument_->fireExternalTrigger();
}

bool Simulator::setSignalParameter(std::string_view name, double value) {
  return instrument_->setSignalParameter(name, value);
}

SignalModel Simulator::signal() const {
  return instrument_->signal();
}

const Identity& Simulator::identity() const {
  return instrument_->identity();
}

}  // namespace sim
