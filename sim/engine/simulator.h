// The simulated model 6284 counter as seen by the network servers: one shared instrument,
// one Session per client link, a transcript of what arrived and injectable faults.
// Nothing here does I/O; the servers move bytes and call into this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/signal.h"
#include "sim/engine/transcript.h"

namespace sim {

using Clock = std::chrono::steady_clock;

struct Identity {
  std::string maker = "VELTRANO LABS";
  std::string model = "6284";
  std::string serial = "SIM0001";
  std::string firmware = "1.00";
};

// Faults a test can switch on through the control channel. A fault with a count applies to that
// many replies (or messages, for Drop) and then switches itself off; count 0 means until cleared.
enum class FaultKind {
  None,
  Delay,      // every reply becomes readable `delayMs` after the query
  Silence,    // queries produce no reply at all: the client times out
  Drop,       // the next message received closes its connection without a reply
  LongReply,  // the reply is replaced by `longReplyBytes` printable bytes and a line feed
  Garbage,    // the reply is replaced by random bytes (control bytes, no line feed) and a line feed
  Empty,      // the reply is an empty message (zero bytes with END; a bare line feed on SOCKET)
};

struct FaultSettings {
  FaultKind kind = FaultKind::None;
  int delayMs = 0;
  std::size_t longReplyBytes = 300;
  int count = 0;
};

const char* faultName(FaultKind kind);
std::optional<FaultKind> faultFromName(std::string_view name);

class Instrument;

enum class LockResult {
  Granted,
  TimedOut,        // another link held a conflicting lock until the deadline
  AlreadyHeld,     // this link already holds that lock
  NotHeld,         // release without a lock
  SharedReleased,  // release: the shared lock was given up
  Released,        // release: the exclusive lock was given up
};

struct LockInfo {
  bool exclusive = false;     // the exclusive lock is held
  std::uint32_t holders = 0;  // links holding any lock
};

// One client link (a VXI-11 link, a HiSLIP session pair, a socket connection).
// All members are thread-safe; a Session must not outlive its Simulator.
class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::uint64_t id() const { return id_; }

  enum class Disposition { Continue, DropConnection };

  // A complete program message as the client sent it (terminator included, if any). Records it in
  // the transcript, runs its commands and queues the reply, if the message holds queries.
  Disposition receive(std::string_view message);

  // How much of a reply is ready to be read right now.
  struct Output {
    std::string bytes;          // at most the requested count
    bool endOfMessage = false;  // the last byte of the reply message is included
    bool stoppedAt = false;     // the piece ended at the `stopAt` character asked for
  };

  // Takes up to `maxBytes` of the reply at the head of the output queue if it is ready at `now`.
  // Returns nullopt when nothing is ready. A reply may be taken in several pieces.
  std::optional<Output> takeReady(std::size_t maxBytes, Clock::time_point now = Clock::now());

  // Blocks until a reply is ready or `deadline` passes; then behaves like takeReady. On time-out
  // with nothing pending the instrument queues -420 "Query UNTERMINATED", as a real one does
  // when addressed to talk with nothing to say. interrupt() or deviceClear() during the wait
  // ends it with nullopt and no error; an interrupt that came before the wait began is
  // forgotten, so a stale abort never cuts a later read short.
  // With `stopAt` (0 to 255) the piece ends after the first such byte, as a VXI-11 read with a
  // termination character asks; the rest of the reply stays for the next take.
  std::optional<Output> waitAndTake(std::size_t maxBytes, Clock::time_point deadline,
                                    int stopAt = -1);

  // When the head reply becomes ready: now or a future time; nullopt while nothing is queued or the
  // head waits for an event (external trigger) rather than a time.
  std::optional<Clock::time_point> nextReadyTime() const;
  bool hasPendingOutput() const;

  // IEEE 488.2 device clear: drops unread and pending output, resets the parser. The error queue
  // and the instrument settings stay. Recorded in the transcript as an event.
  void deviceClear();

  // The IEEE 488.2 status byte as this link sees it (MAV is this link's reply queue).
  // `replyInTransit`: the server has sent a reply the client has not read yet, which counts as
  // message available too (HiSLIP pushes replies ahead of the reads).
  std::uint8_t statusByte(bool replyInTransit = false) const;

  // Remote/local transitions and other link-level events, recorded as transcript events.
  void recordEvent(std::string_view what);

  // Ends a wait in waitAndTake now in progress (VXI-11 device_abort, server shutdown).
  void interrupt();

  // The instrument has one lock, whichever protocol asks for it. An empty `sharedKey` with
  // `exclusive` asks for the exclusive lock; otherwise the shared lock of that key, which every
  // link giving the same key may hold at once. A holder of the shared lock may also take the
  // exclusive one. Waits until `deadline` for a conflicting lock to go. A link's locks go when
  // it closes.
  LockResult lock(bool exclusive, std::string_view sharedKey, Clock::time_point deadline);
  LockResult unlock();  // gives up the exclusive lock if held, else the shared one
  LockInfo lockInfo() const;
  // Whether this link may use the instrument: no other link holds the exclusive lock, and if a
  // shared lock is held this link is among its holders. Waits until then or `deadline`.
  bool waitForAccess(Clock::time_point deadline);

  // Called, on whichever thread changed the status, each time this link's summary bit (MSS: a
  // status byte bit enabled by *SRE) comes on, and at once if it is on when the handler is set;
  // called without the instrument's lock held.
  void setServiceRequestHandler(std::function<void()> handler);

  // A trigger from the protocol (VXI-11 device_trigger, HiSLIP Trigger, GPIB GET): as *TRG.
  void trigger();

 private:
  friend class Simulator;
  Session(std::shared_ptr<Instrument> instrument, std::uint64_t id);

  std::shared_ptr<Instrument> instrument_;
  std::uint64_t id_;
};

struct SimulatorOptions {
  Identity identity;
  SignalModel signal;
  std::string transcriptFile;  // empty: no file
  // A message left half-sent (part of a frame, or a program message without its end) is dropped
  // once its client has sent nothing for this long, so an idle client holds no buffered input.
  std::chrono::milliseconds idleMessageTimeout{30000};
};

// The whole simulated instrument. Thread-safe.
class Simulator {
 public:
  explicit Simulator(SimulatorOptions options = {});
  ~Simulator();

  // `transport` names the server ("vxi11", "hislip", "socket") for the transcript.
  std::unique_ptr<Session> openSession(std::string_view transport);

  Transcript& transcript();

  void setFault(const FaultSettings& fault);
  FaultSettings fault() const;

  // The external arming input: completes a measurement that waits on EXT arming.
  void fireExternalTrigger();

  // Changes the input signal while running (control channel "signal" command).
  bool setSignalParameter(std::string_view name, double value);
  SignalModel signal() const;

  const Identity& identity() const;

  // SimulatorOptions::idleMessageTimeout in milliseconds, for poll().
  int idleMessageTimeoutMs() const { return idleMessageTimeoutMs_; }

 private:
  std::shared_ptr<Instrument> instrument_;
  int idleMessageTimeoutMs_;
};

}  // namespace sim
