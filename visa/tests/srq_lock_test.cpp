// Status byte, triggers, locks, service requests and remote/local through the VISA C API,
// against a simulated instrument served in this process on 127.0.15.1 over VXI-11 (portmapper
// on a test port), HiSLIP (4880) and SOCKET (5025). Every wait is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session_io.h"
#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.15.1";

struct Protocol {
  const char* name;
  const char* resource;
  const char* transcriptName;
  bool serviceRequests;  // SRQ reaches the session (not on a raw socket)
  bool protocolLock;     // the instrument's lock can be taken through the protocol
};

const Protocol kVxi11{"Vxi11", "TCPIP::127.0.15.1::inst0::INSTR", "vxi11", true, true};
const Protocol kHislip{"Hislip", "TCPIP::127.0.15.1::hislip0::INSTR", "hislip", true, true};
const Protocol kSocket{"Socket", "TCPIP::127.0.15.1::5025::SOCKET", "socket", false, false};
const Protocol kProtocols[] = {kVxi11, kHislip, kSocket};

bool isSocket(const Protocol& p) {
  return std::string(p.name) == "Socket";
}

// A fresh instrument for each test: status registers and locks start clear.
class Fixture {
 public:
  Fixture() {
    servers_.push_back(sim::testing::startVxi11TestServer(sim, kHost));
    servers_.push_back(sim::startHislipServer(sim, kHost, 4880));
    servers_.push_back(sim::startSocketServer(sim, kHost, 5025));
    EXPECT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  }
  ~Fixture() {
    viClose(rm);
    for (auto& server : servers_) server->stop();
  }

  ViSession open(const Protocol& p, ViAccessMode mode = VI_NULL, ViUInt32 timeout = 0,
                 ViStatus expected = VI_SUCCESS) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, p.resource, mode, timeout, &vi), expected) << p.resource;
    if (vi != VI_NULL) {
      viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000);
      if (isSocket(p)) viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    return vi;
  }

  int events(const std::string& transport, const std::string& what) {
    int n = 0;
    for (const auto& e : sim.transcript().snapshot()) {
      n += e.event && e.transport == transport && e.bytes == what;
    }
    return n;
  }

  sim::Simulator sim;
  ViSession rm = VI_NULL;

 private:
  std::vector<std::unique_ptr<sim::Server>> servers_;
};

ViStatus write(ViSession vi, const std::string& text) {
  return visa_test::writeText(vi, text);
}

visa_test::ReadResult read(ViSession vi) {
  return visa_test::readText(vi, 256);
}

ViUInt16 statusByte(ViSession vi) {
  ViUInt16 stb = 0xFFFF;
  EXPECT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
  return stb;
}

long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string ProtocolName(const ::testing::TestParamInfo<Protocol>& param) {
  return param.param.name;
}

class EachProtocol : public ::testing::TestWithParam<Protocol> {};

// MAV with *SRE bit 4, and ESB (*ESE + *OPC) with *SRE bit 5, both summarised in RQS.
TEST_P(EachProtocol, ReadStbReflectsMavEsbAndRqs) {
  const Protocol& p = GetParam();
  Fixture f;
  ViSession vi = f.open(p);
  if (!isSocket(p)) {
    // On a raw socket the status comes by *STB?, whose reply would queue behind this one.
    ASSERT_EQ(write(vi, "*SRE 16;*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(statusByte(vi), 0x10 | 0x40);
    ASSERT_EQ(read(vi).status, VI_SUCCESS);
    EXPECT_EQ(statusByte(vi), 0);
  }
  ASSERT_EQ(write(vi, "*SRE 32;*ESE 1;*OPC\n"), VI_SUCCESS);
  EXPECT_EQ(statusByte(vi), 0x20 | 0x40);
  ASSERT_EQ(write(vi, "*CLS\n"), VI_SUCCESS);
  EXPECT_EQ(statusByte(vi), 0);
  EXPECT_EQ(viReadSTB(vi, nullptr), VI_ERROR_USER_BUF);
  viClose(vi);
}

// An externally armed measurement completes on viAssertTrigger: *OPC? answers only then.
TEST_P(EachProtocol, AssertTriggerReleasesAnArmedMeasurement) {
  const Protocol& p = GetParam();
  Fixture f;
  ViSession vi = f.open(p);
  ASSERT_EQ(write(vi, "FREQ:ARM:SOUR EXT;:INIT\n"), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*OPC?\n"), VI_SUCCESS);
  if (!isSocket(p)) {
    // (A write after a socket read times out starts a new connection, which drops the reply.)
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
    EXPECT_EQ(read(vi).status, VI_ERROR_TMO);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000);
  }
  EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_ON), VI_ERROR_INV_PROT);
  ASSERT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
  visa_test::ReadResult r = read(vi);
  EXPECT_GE(r.status, VI_SUCCESS);
  EXPECT_EQ(r.bytes, "1\n");
  if (!isSocket(p)) {
    EXPECT_EQ(f.events(p.transcriptName, "trigger"), 1);
  }
  viClose(vi);
}

// Locks between sessions of this process on the same resource: every protocol, the instrument's
// lock or not.
TEST_P(EachProtocol, LocksBetweenSessionsOfOneProcess) {
  const Protocol& p = GetParam();
  Fixture f;
  ViSession a = f.open(p);
  ViSession b = f.open(p);
  ViAccessMode state = 99;

  EXPECT_EQ(viUnlock(a), VI_ERROR_SESN_NLOCKED);
  EXPECT_EQ(viLock(a, 7, 0, nullptr, nullptr), VI_ERROR_INV_LOCK_TYPE);
  ASSERT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
  EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS_NESTED_EXCLUSIVE);
  ASSERT_EQ(viGetAttribute(b, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
  EXPECT_EQ(state, static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK));
  EXPECT_EQ(write(b, "*IDN?\n"), VI_ERROR_RSRC_LOCKED);
  ViUInt16 stb = 0;
  EXPECT_EQ(viReadSTB(b, &stb), VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(viClear(b), VI_ERROR_RSRC_LOCKED);
  auto start = Clock::now();
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 300, nullptr, nullptr), VI_ERROR_TMO);
  EXPECT_GE(millisSince(start), 250);
  // viOpen asking for the lock waits as long as its time-out, then reports the lock.
  f.open(p, VI_EXCLUSIVE_LOCK, 200, VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(write(a, "*IDN?\n"), VI_SUCCESS);
  EXPECT_GE(read(a).status, VI_SUCCESS);

  // Nested locks count: the first unlock leaves the lock held.
  EXPECT_EQ(viUnlock(a), VI_SUCCESS_NESTED_EXCLUSIVE);
  EXPECT_EQ(write(b, "*IDN?\n"), VI_ERROR_RSRC_LOCKED);
  // b waits, and gets the lock as soon as a gives it up.
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(viUnlock(a), VI_SUCCESS);
  });
  start = Clock::now();
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 3000, nullptr, nullptr), VI_SUCCESS);
  EXPECT_LT(millisSince(start), 2500);
  release.join();
  EXPECT_EQ(viUnlock(b), VI_SUCCESS);

  // Shared: sessions with the key share it, a session without a lock is kept out.
  ViChar key[VI_FIND_BUFLEN] = {};
  ASSERT_EQ(viLock(a, VI_SHARED_LOCK, 0, "bench", key), VI_SUCCESS);
  EXPECT_STREQ(key, "bench");
  ViChar keyB[VI_FIND_BUFLEN] = {};
  ASSERT_EQ(viLock(b, VI_SHARED_LOCK, 1000, key, keyB), VI_SUCCESS);
  EXPECT_STREQ(keyB, "bench");
  ASSERT_EQ(viGetAttribute(a, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
  EXPECT_EQ(state, static_cast<ViAccessMode>(VI_SHARED_LOCK));
  ViSession c = f.open(p);
  EXPECT_EQ(write(c, "*IDN?\n"), VI_ERROR_RSRC_LOCKED);
  EXPECT_EQ(viLock(c, VI_SHARED_LOCK, 200, "other", nullptr), VI_ERROR_TMO);
  EXPECT_EQ(write(b, "*IDN?\n"), VI_SUCCESS);
  EXPECT_GE(read(b).status, VI_SUCCESS);
  // Closing a holder frees its part.
  viClose(a);
  EXPECT_EQ(viUnlock(b), VI_SUCCESS);
  EXPECT_EQ(write(c, "*IDN?\n"), VI_SUCCESS);
  EXPECT_GE(read(c).status, VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(c, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
  EXPECT_EQ(state, static_cast<ViAccessMode>(VI_NO_LOCK));
  viClose(b);
  viClose(c);
}

// Remote/local where the protocol has it.
TEST_P(EachProtocol, GpibControlRen) {
  const Protocol& p = GetParam();
  Fixture f;
  ViSession vi = f.open(p);
  EXPECT_EQ(viGpibControlREN(vi, 9), VI_ERROR_INV_MODE);
  if (isSocket(p)) {
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ASSERT), VI_ERROR_NSUP_OPER);
  } else if (std::string(p.name) == "Vxi11") {
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ASSERT_ADDRESS), VI_SUCCESS);
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ASSERT_LLO), VI_ERROR_NSUP_MODE);
    EXPECT_EQ(f.events("vxi11", "remote"), 1);
    EXPECT_EQ(f.events("vxi11", "local"), 1);
  } else {
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ASSERT_ADDRESS), VI_SUCCESS);
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ASSERT_ADDRESS_LLO), VI_SUCCESS);
    EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ADDRESS_GTL), VI_SUCCESS);
    EXPECT_EQ(f.events("hislip", "remote-local: enable remote, go to remote"), 1);
    EXPECT_EQ(f.events("hislip", "remote-local: enable remote, go to remote, lock out local"), 1);
    EXPECT_EQ(f.events("hislip", "remote-local: go to local"), 1);
  }
  viClose(vi);
}

INSTANTIATE_TEST_SUITE_P(Protocols, EachProtocol, ::testing::ValuesIn(kProtocols), ProtocolName);

// ---- service requests ----

class ServiceRequests : public ::testing::TestWithParam<Protocol> {};

// *SRE 32 with *ESE 1 and *OPC on an armed measurement: the request comes when the operation
// completes, not before, and viWaitOnEvent hands it out as an event object.
TEST_P(ServiceRequests, OperationCompleteRaisesSrqThatWaitOnEventReceives) {
  const Protocol& p = GetParam();
  Fixture f;
  ViSession vi = f.open(p);
  ViEventType type = 0;
  ViEvent event = VI_NULL;
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 0, &type, &event), VI_ERROR_NENABLED);
  EXPECT_EQ(viEnableEvent(vi, 0x3FFF2009u, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS_EVENT_EN);
  ASSERT_EQ(write(vi, "FREQ:ARM:SOUR EXT;:INIT;*ESE 1;*SRE 32;*OPC\n"), VI_SUCCESS);
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 300, &type, &event), VI_ERROR_TMO);
  f.sim.fireExternalTrigger();
  ASSERT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 3000, &type, &event), VI_SUCCESS);
  EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
  ViEventType attribute = 0;
  ASSERT_EQ(viGetAttribute(event, VI_ATTR_EVENT_TYPE, &attribute), VI_SUCCESS);
  EXPECT_EQ(attribute, VI_EVENT_SERVICE_REQ);
  ViStatus status = -1;
  EXPECT_EQ(viGetAttribute(event, VI_ATTR_STATUS, &status), VI_SUCCESS);
  EXPECT_EQ(status, VI_SUCCESS);
  EXPECT_EQ(viClose(event), VI_SUCCESS);
  EXPECT_EQ(viClose(event), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(statusByte(vi) & 0x60, 0x60);

  // One request per rising edge: clearing the status re-arms it.
  ASSERT_EQ(write(vi, "*CLS\n"), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*OPC\n"), VI_SUCCESS);
  ASSERT_EQ(viWaitOnEvent(vi, VI_ALL_ENABLED_EVENTS, 3000, &type, nullptr), VI_SUCCESS);
  EXPECT_EQ(viDiscardEvents(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_QUEUE_EMPTY);
  EXPECT_EQ(viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS);
  EXPECT_EQ(viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_EVENT_DIS);
  viClose(vi);
}

struct HandlerLog {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  ViEventType type = 0;
  ViUInt16 stb = 0;
  ViStatus stbStatus = -1;
  std::thread::id thread;
};

ViStatus _VI_FUNCH recordServiceRequest(ViSession vi, ViEventType type, ViEvent /*event*/,
                                        ViAddr user) {
  auto* log = static_cast<HandlerLog*>(user);
  ViUInt16 stb = 0;
  // A handler may talk to the instrument: a serial poll, as SRQ handlers do.
  ViStatus s = viReadSTB(vi, &stb);
  std::lock_guard lock(log->mutex);
  ++log->calls;
  log->type = type;
  log->stb = stb;
  log->stbStatus = s;
  log->thread = std::this_thread::get_id();
  log->changed.notify_all();
  return VI_SUCCESS;
}

// MAV with *SRE 16 raises a request; the installed handler runs on a library thread.
TEST_P(ServiceRequests, HandlerIsCalledOnALibraryThread) {
  const Protocol& p = GetParam();
  Fixture f;
  ViSession vi = f.open(p);
  HandlerLog log;
  EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_ERROR_HNDLR_NINSTALLED);
  EXPECT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, nullptr, &log), VI_ERROR_INV_HNDLR_REF);
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, recordServiceRequest, &log), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*SRE 16;*IDN?\n"), VI_SUCCESS);
  {
    std::unique_lock lock(log.mutex);
    ASSERT_TRUE(log.changed.wait_for(lock, 3s, [&] { return log.calls > 0; }));
    EXPECT_EQ(log.type, VI_EVENT_SERVICE_REQ);
    EXPECT_EQ(log.stbStatus, VI_SUCCESS);
    EXPECT_EQ(log.stb, 0x50);
    EXPECT_NE(log.thread, std::this_thread::get_id());
  }
  EXPECT_GE(read(vi).status, VI_SUCCESS);
  EXPECT_EQ(viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS);
  EXPECT_EQ(viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, recordServiceRequest, &log), VI_SUCCESS);
  EXPECT_EQ(viUninstallHandler(vi, VI_EVENT_SERVICE_REQ, recordServiceRequest, &log),
            VI_ERROR_INV_HNDLR_REF);
  // Disabled: a new request reaches nobody.
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  EXPECT_GE(read(vi).status, VI_SUCCESS);
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.calls, 1);
  viClose(vi);
}

INSTANTIATE_TEST_SUITE_P(Protocols, ServiceRequests, ::testing::Values(kVxi11, kHislip),
                         ProtocolName);

// The queue keeps at most VI_ATTR_MAX_QUEUE_LENGTH events, the oldest, and the next wait reports
// the loss with VI_WARN_QUEUE_OVERFLOW; handler events held
// under VI_SUSPEND_HNDLR are handled once VI_HNDLR is enabled again.
TEST(ServiceRequestQueue, LengthLimitAndSuspendedHandlers) {
  Fixture f;
  ViSession vi = f.open(kVxi11);
  ViUInt32 length = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, &length), VI_SUCCESS);
  EXPECT_EQ(length, 50u);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, 0), VI_ERROR_NSUP_ATTR_STATE);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_MAX_QUEUE_LENGTH, 1), VI_SUCCESS);
  HandlerLog log;
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, recordServiceRequest, &log), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE | VI_SUSPEND_HNDLR, VI_NULL),
            VI_SUCCESS);
  // Two requests (MAV on, off, on again).
  ASSERT_EQ(write(vi, "*SRE 16;*IDN?\n"), VI_SUCCESS);
  ASSERT_GE(read(vi).status, VI_SUCCESS);
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ASSERT_GE(read(vi).status, VI_SUCCESS);
  std::this_thread::sleep_for(300ms);  // both requests come over the interrupt channel
  ViEventType type = 0;
  // The second did not fit: the wait that hands out the first says events were lost.
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 3000, &type, nullptr), VI_WARN_QUEUE_OVERFLOW);
  EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 200, &type, nullptr), VI_ERROR_TMO);
  {
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls, 0);
  }
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  std::unique_lock lock(log.mutex);
  EXPECT_TRUE(log.changed.wait_for(lock, 3s, [&] { return log.calls == 2; }));
  lock.unlock();
  viClose(vi);
}

TEST(OpenAccessModes, LockModesAndLoadConfig) {
  Fixture f;
  ViSession vi = VI_NULL;
  EXPECT_EQ(viOpen(f.rm, kHislip.resource, VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK, 0, &vi),
            VI_ERROR_INV_ACC_MODE);
  ViSession shared = f.open(kHislip, VI_SHARED_LOCK);
  ViAccessMode state = 0;
  ASSERT_EQ(viGetAttribute(shared, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
  EXPECT_EQ(state, static_cast<ViAccessMode>(VI_SHARED_LOCK));
  // Another process's view: the instrument's lock is taken too.
  ViSession other = f.open(kVxi11);
  EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 200, nullptr, nullptr), VI_ERROR_TMO);
  viClose(shared);
  EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 2000, nullptr, nullptr), VI_SUCCESS);
  viClose(other);
  ViSession loaded = f.open(kSocket, VI_LOAD_CONFIG, 0, VI_WARN_CONFIG_NLOADED);
  viClose(loaded);
}

TEST(ServiceRequestsOnSocket, AreNotOffered) {
  Fixture f;
  ViSession vi = f.open(kSocket);
  EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
  viClose(vi);
}

// ---- the instrument's lock across protocols ----

struct Contention {
  Protocol holder;
  Protocol waiter;
  bool closeHolder;  // free the lock by closing the holder's session rather than viUnlock
};

class LockContention : public ::testing::TestWithParam<Contention> {};

// The holder's protocol lock keeps the other protocol out: a VXI-11 or HiSLIP waiter's viLock
// times out, a SOCKET waiter's commands wait; unlocking or closing the holder lets it in.
TEST_P(LockContention, SecondClientWaitsUntilTheHolderLetsGo) {
  const Contention& c = GetParam();
  Fixture f;
  ViSession holder = f.open(c.holder);
  ViSession waiter = f.open(c.waiter);
  ASSERT_EQ(viLock(holder, VI_EXCLUSIVE_LOCK, 1000, nullptr, nullptr), VI_SUCCESS);
  auto start = Clock::now();
  if (c.waiter.protocolLock) {
    EXPECT_EQ(viLock(waiter, VI_EXCLUSIVE_LOCK, 300, nullptr, nullptr), VI_ERROR_TMO);
    EXPECT_GE(millisSince(start), 250);
    if (std::string(c.waiter.name) == "Vxi11") {
      // VXI-11 operations are refused at once while another link holds the lock.
      EXPECT_EQ(write(waiter, "*IDN?\n"), VI_ERROR_RSRC_LOCKED);
    }
  } else {
    ASSERT_EQ(write(waiter, "*IDN?\n"), VI_SUCCESS);
    viSetAttribute(waiter, VI_ATTR_TMO_VALUE, 300);
    EXPECT_EQ(read(waiter).status, VI_ERROR_TMO);
    viSetAttribute(waiter, VI_ATTR_TMO_VALUE, 3000);
  }
  // The holder itself is served meanwhile.
  ASSERT_EQ(write(holder, "*IDN?\n"), VI_SUCCESS);
  EXPECT_GE(read(holder).status, VI_SUCCESS);

  if (c.closeHolder) {
    EXPECT_EQ(viClose(holder), VI_SUCCESS);
  } else {
    EXPECT_EQ(viUnlock(holder), VI_SUCCESS);
  }
  if (c.waiter.protocolLock) {
    EXPECT_EQ(viLock(waiter, VI_EXCLUSIVE_LOCK, 2000, nullptr, nullptr), VI_SUCCESS);
    EXPECT_EQ(viUnlock(waiter), VI_SUCCESS);
  } else {
    // The waiting command runs now; its reply is the one the timed-out read left behind.
    visa_test::ReadResult r = read(waiter);
    EXPECT_EQ(r.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_NE(r.bytes.find("6284"), std::string::npos) << r.bytes;
  }
  if (!c.closeHolder) viClose(holder);
  viClose(waiter);
}

const Contention kContentions[] = {
    {kVxi11, kHislip, false},  {kHislip, kVxi11, true}, {kVxi11, kSocket, true},
    {kHislip, kSocket, false}, {kVxi11, kVxi11, false}, {kHislip, kHislip, true},
};

INSTANTIATE_TEST_SUITE_P(Pairs, LockContention, ::testing::ValuesIn(kContentions),
                         [](const ::testing::TestParamInfo<Contention>& param) {
                           const Contention& c = param.param;
                           return std::string(c.holder.name) + "Then" + c.waiter.name +
                                  (c.closeHolder ? "Closed" : "Unlocked");
                         });

// Two sessions in one process on the same resource string share the process's lock table, so
// the VXI-11 pair above does not test the instrument; this one does, with a holder in another
// process that dies without unlocking: its link closes and the instrument frees the lock.
class KilledHolder : public ::testing::TestWithParam<Protocol> {};

// A child process that opens `resource` through the library, locks it and waits to be killed;
// the child's answer ('y' once it holds the lock), or 0 when it gave none within 15 s. A child
// forked from this threaded process can, rarely, hang in the C library before it answers (a lock
// another thread held at the fork): such a child is killed and the caller may try again.
char startHolder(const char* resource, pid_t& child) {
  int ready[2];
  if (::pipe(ready) != 0) return 0;
  child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ViSession rm = VI_NULL;
    ViSession vi = VI_NULL;
    char ok = 'n';
    if (viOpenDefaultRM(&rm) == VI_SUCCESS && viOpen(rm, resource, VI_NULL, 2000, &vi) == 0 &&
        viLock(vi, VI_EXCLUSIVE_LOCK, 2000, nullptr, nullptr) == VI_SUCCESS) {
      ok = 'y';
    }
    [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
    for (int i = 0; i < 300; ++i) ::usleep(100000);  // bounded: 30 s
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  pollfd answer{ready[0], POLLIN, 0};
  if (::poll(&answer, 1, 15000) != 1 || ::read(ready[0], &ok, 1) != 1) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
    ok = 0;
  }
  ::close(ready[0]);
  return ok;
}

TEST_P(KilledHolder, LockIsReleasedWhenItsLinkCloses) {
  const Protocol& p = GetParam();
  Fixture f;
  pid_t child = -1;
  char ok = startHolder(p.resource, child);
  if (ok == 0) ok = startHolder(p.resource, child);  // once more after a hung child
  ASSERT_GT(child, 0);
  EXPECT_EQ(ok, 'y');
  // Another protocol of this process (no shared lock table) waits in vain...
  const Protocol& other = std::string(p.name) == "Vxi11" ? kHislip : kVxi11;
  ViSession vi = f.open(other);
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 300, nullptr, nullptr), VI_ERROR_TMO);
  // ... until the holder is killed.
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 3000, nullptr, nullptr), VI_SUCCESS);
  EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
  viClose(vi);
}

INSTANTIATE_TEST_SUITE_P(Protocols, KilledHolder, ::testing::Values(kVxi11, kHislip), ProtocolName);

}  // namespace
