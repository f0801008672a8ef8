// Test-only libgpib.so.0: the linux-gpib functions the VISA library uses (linux_gpib.h), answered
// by in-process simulators instead of a bus.
//
//   MODEL6284_FAKE_GPIB_LISTENERS  primary addresses that listen on board 0, e.g. "5,22"; each is
//                                  its own simulator, whose *IDN? serial is "GPIB<address>"
//   MODEL6284_FAKE_GPIB_DENIED     primary addresses whose ibdev fails as a refused /dev/gpib0
//
// Board 0 is the only board (its own address is 0). ibclr reaches the simulator as a device clear;
// ibloc, ibsre and ibcmd (listen addresses, local lockout) are recorded as transcript events;
// ibrsp answers the simulator's status byte and ibtrg triggers it; ibwait (mask 0) reports RQS
// from when the device raises a service request until the next serial poll.
// fake_gpib_control() runs a control-channel command ("fault silence", "transcript", "clear")
// on one listener's simulator.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "linux_gpib.h"
#include "sim/engine/simulator.h"
#include "sim/server/control_server.h"

namespace {

constexpr int kFirstDevice = 32;  // device descriptors, apart from board indexes

thread_local int tIberr = 0;
thread_local long tIbcntl = 0;

int done(int sta, long count = 0) {
  tIberr = 0;
  tIbcntl = count;
  return sta | gpib::kCmpl;
}

int fail(int error, int sta = 0, long count = 0) {
  tIberr = error;
  tIbcntl = count;
  return sta | gpib::kErr;
}

std::set<int> addressesFrom(const char* variable) {
  std::set<int> pads;
  const char* text = std::getenv(variable);
  std::stringstream in(text != nullptr ? text : "");
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) pads.insert(std::atoi(item.c_str()));
  }
  return pads;
}

struct Listener {
  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<sim::Session> bus;  // board-level events: REN, addressing, lockout
};

struct Device {
  int pad = 0;
  int timeoutCode = 0;
  bool sendEoi = false;
  int eos = 0;                            // ibeos: the end-of-string byte and its bits
  std::shared_ptr<sim::Session> session;  // null when nothing listens at the address
  std::string partial;                    // bytes written so far without EOI
  // Set when the device raises a service request, cleared by the serial poll: linux-gpib's RQS.
  std::shared_ptr<std::atomic<bool>> requesting = std::make_shared<std::atomic<bool>>(false);
};

struct Bus {
  Bus() : denied(addressesFrom("MODEL6284_FAKE_GPIB_DENIED")) {
    for (int pad : addressesFrom("MODEL6284_FAKE_GPIB_LISTENERS")) {
      sim::SimulatorOptions options;
      options.identity.serial = "GPIB" + std::to_string(pad);
      Listener& l = listeners[pad];
      l.simulator = std::make_unique<sim::Simulator>(options);
      l.bus = l.simulator->openSession("gpib");
    }
  }

  Device* device(int ud) {
    auto it = devices.find(ud);
    return it == devices.end() ? nullptr : &it->second;
  }

  // The board a descriptor works on: 0, or -1 for an unknown one.
  int boardOf(int ud) { return ud == 0 || device(ud) != nullptr ? 0 : -1; }

  void busEvent(const char* what) {
    for (auto& [pad, l] : listeners) l.bus->recordEvent(what);
  }

  std::mutex mutex;
  std::set<int> denied;
  std::map<int, Listener> listeners;
  std::map<int, Device> devices;
  int nextUd = kFirstDevice;
};

Bus& bus() {
  static Bus* b = new Bus;  // kept to the end: the VISA library may close sessions at exit
  return *b;
}

}  // namespace

extern "C" {

int ibdev(int board_index, int pad, int sad, int timeout, int send_eoi, int /*eos*/) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  // linux-gpib reports a failed ibdev by returning -1, with iberr and ibcntl set.
  int error = board_index != 0                                                       ? gpib::kEneb
              : pad < 0 || pad > 30 || timeout < 0 || timeout >= gpib::kTimeoutCodes ? gpib::kEarg
              : b.denied.count(pad) != 0                                             ? gpib::kEdvr
                                                                                     : -1;
  if (error >= 0) {
    fail(error, 0, error == gpib::kEdvr ? EACCES : 0);
    return -1;
  }
  Device d;
  d.pad = pad;
  d.timeoutCode = timeout;
  d.sendEoi = send_eoi != 0;
  auto it = b.listeners.find(pad);
  if (it != b.listeners.end() && sad == gpib::kNoSad) {
    d.session = it->second.simulator->openSession("gpib");
    d.session->setServiceRequestHandler([flag = d.requesting] { *flag = true; });
  }
  int ud = b.nextUd++;
  b.devices.emplace(ud, std::move(d));
  done(0);
  return ud;
}

int ibonl(int ud, int online) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  if (b.boardOf(ud) < 0) return fail(gpib::kEarg);
  if (online == 0) b.devices.erase(ud);
  return done(0);
}

int ibwrt(int ud, const void* data, long count) {
  Bus& b = bus();
  std::shared_ptr<sim::Session> session;
  std::string message;
  {
    std::lock_guard lock(b.mutex);
    Device* d = b.device(ud);
    if (d == nullptr) return fail(gpib::kEarg);
    if (!d->session) return fail(gpib::kEnol);
    d->partial.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
    // Without EOI the listener cannot tell the message has ended.
    if (!d->sendEoi || count == 0) return done(0, count);
    message.swap(d->partial);
    session = d->session;
  }
  session->receive(message);
  return done(0, count);
}

int ibrd(int ud, void* buffer, long count) {
  Bus& b = bus();
  std::shared_ptr<sim::Session> session;
  long long micros = 0;
  int stopAt = -1;
  {
    std::lock_guard lock(b.mutex);
    Device* d = b.device(ud);
    if (d == nullptr) return fail(gpib::kEarg);
    session = d->session;
    micros = d->timeoutCode == gpib::kTnone ? 3600000000LL : gpib::kTimeoutMicros[d->timeoutCode];
    if (d->eos & gpib::kReos) stopAt = d->eos & 0xFF;
  }
  if (!session) return fail(gpib::kEabo, gpib::kTimo);
  auto out = session->waitAndTake(static_cast<std::size_t>(count),
                                  sim::Clock::now() + std::chrono::microseconds(micros), stopAt);
  if (!out) return fail(gpib::kEabo, gpib::kTimo);
  std::memcpy(buffer, out->bytes.data(), out->bytes.size());
  // As a board does, the end-of-string byte ends the read with END.
  return done(out->endOfMessage || out->stoppedAt ? gpib::kEnd : 0,
              static_cast<long>(out->bytes.size()));
}

int ibeos(int ud, int v) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  Device* d = b.device(ud);
  if (d == nullptr) return fail(gpib::kEarg);
  d->eos = v;
  return done(0);
}

int ibclr(int ud) {
  Bus& b = bus();
  std::shared_ptr<sim::Session> session;
  {
    std::lock_guard lock(b.mutex);
    Device* d = b.device(ud);
    if (d == nullptr) return fail(gpib::kEarg);
    if (!d->session) return fail(gpib::kEnol);
    d->partial.clear();
    session = d->session;
  }
  session->deviceClear();
  return done(0);
}

int ibrsp(int ud, char* spr) {
  Bus& b = bus();
  std::shared_ptr<sim::Session> session;
  {
    std::lock_guard lock(b.mutex);
    Device* d = b.device(ud);
    if (d == nullptr) return fail(gpib::kEarg);
    if (!d->session) return fail(gpib::kEabo, gpib::kTimo);
    session = d->session;
    *d->requesting = false;
  }
  *spr = static_cast<char>(session->statusByte());
  return done(0);
}

int ibtrg(int ud) {
  Bus& b = bus();
  std::shared_ptr<sim::Session> session;
  {
    std::lock_guard lock(b.mutex);
    Device* d = b.device(ud);
    if (d == nullptr) return fail(gpib::kEarg);
    if (!d->session) return fail(gpib::kEnol);
    session = d->session;
  }
  session->trigger();
  return done(0);
}

// RQS from the service request latch (no waiting: only a mask of 0 is offered).
int ibwait(int ud, int mask) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  Device* d = b.device(ud);
  if (d == nullptr || mask != 0) return fail(gpib::kEarg);
  return done(*d->requesting ? gpib::kRqs : 0);
}

int ibloc(int ud) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  Device* d = b.device(ud);
  if (d == nullptr) return fail(gpib::kEarg);
  if (d->session) d->session->recordEvent("go to local");
  return done(0);
}

int ibtmo(int ud, int timeout) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  if (b.boardOf(ud) < 0 || timeout < 0 || timeout >= gpib::kTimeoutCodes) {
    return fail(gpib::kEarg);
  }
  if (Device* d = b.device(ud)) d->timeoutCode = timeout;
  return done(0);
}

int ibask(int ud, int option, int* value) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  if (b.boardOf(ud) < 0) return fail(gpib::kEneb);
  if (option != gpib::kIbaPad) return fail(gpib::kEarg);
  Device* d = b.device(ud);
  *value = d != nullptr ? d->pad : 0;
  return done(0);
}

int ibln(int ud, int pad, int sad, short* found_listener) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  if (b.boardOf(ud) < 0) return fail(gpib::kEneb);
  *found_listener = b.listeners.count(pad) != 0 && sad == gpib::kNoSad ? 1 : 0;
  return done(0);
}

int ibsre(int ud, int enable) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  if (ud != 0) return fail(gpib::kEneb);
  b.busEvent(enable ? "remote enable" : "remote disable");
  return done(0);
}

int ibcmd(int ud, const void* commands, long count) {
  Bus& b = bus();
  std::lock_guard lock(b.mutex);
  if (ud != 0) return fail(gpib::kEneb);
  const auto* bytes = static_cast<const unsigned char*>(commands);
  for (long i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (c == gpib::kLocalLockout) {
      b.busEvent("local lockout");
    } else if ((c & 0xE0) == gpib::kListenBase && c != gpib::kUnlisten) {
      auto it = b.listeners.find(c & 0x1F);
      if (it != b.listeners.end()) it->second.bus->recordEvent("listen address");
    }
  }
  return done(0, count);
}

int ThreadIberr(void) {
  return tIberr;
}

long ThreadIbcntl(void) {
  return tIbcntl;
}

// For tests: runs a control-channel command on the simulator at `pad`; the reply lines, each
// ended by a line feed, go to `reply`. Returns the reply's full length, or -1 for no listener.
int fake_gpib_control(int pad, const char* command, char* reply, int size) {
  sim::Simulator* simulator = nullptr;
  {
    Bus& b = bus();
    std::lock_guard lock(b.mutex);
    auto it = b.listeners.find(pad);
    if (it == b.listeners.end()) return -1;
    simulator = it->second.simulator.get();
  }
  std::string out;
  for (const std::string& line : sim::runControlCommand(*simulator, command)) out += line + "\n";
  if (size > 0) {
    std::size_t n = std::min(out.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(reply, out.data(), n);
    reply[n] = '\0';
  }
  return static_cast<int>(out.size());
}
}
