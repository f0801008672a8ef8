// The GPIB backend through the VISA C API. CTest points LD_LIBRARY_PATH at the test libgpib.so.0
// (fake_libgpib.cpp), so the library loads it exactly as it would load linux-gpib; listeners sit
// at primary addresses 5 and 22 of board 0, and ibdev for address 9 is refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "visa.h"

namespace {

using Clock = std::chrono::steady_clock;

// A control-channel command on the simulator at `pad`, run inside the stand-in.
std::string control(int pad, const std::string& command) {
  using Control = int (*)(int, const char*, char*, int);
  // With RTLD_NOLOAD the call returns a handle only when libgpib.so.0 is already in the process.
  // The handle found is therefore the copy the VISA library opened, and no second one is loaded; a
  // null handle means no GPIB call has loaded it yet.
  void* lib = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) {
    ADD_FAILURE() << "the VISA library has not loaded libgpib.so.0";
    return {};
  }
  // The symbol is looked up while this extra reference is still held. After dlclose the pointer
  // stays usable only as long as the VISA library's own reference keeps the library loaded.
  auto run = reinterpret_cast<Control>(::dlsym(lib, "fake_gpib_control"));
  ::dlclose(lib);  // drops only this reference
  if (run == nullptr) {
    ADD_FAILURE() << "libgpib.so.0 is not the test stand-in";
    return {};
  }
  // The returned string runs up to the first zero byte in this 1 MiB (1 << 20) buffer. The vector
  // starts zeroed, so a call that writes nothing gives an empty string.
  std::vector<char> reply(1 << 20);
  int n = run(pad, command.c_str(), reply.data(), static_cast<int>(reply.size()));
  // A negative count only records a failure; the buffer is still returned, so the caller's later
  // checks run and fail on their own.
  EXPECT_GE(n, 0) << "no listener at " << pad;
  return reply.data();
}

// One transcript event: the connection it was recorded on and the event's name, such as "close" or
// "device clear".
struct Event {
  std::string connection;
  std::string what;
};

// Transcript events (not messages) of the simulator at `pad`, in order.
std::vector<Event> events(int pad) {
  std::vector<Event> found;
  std::istringstream lines(control(pad, "transcript"));
  // Each transcript line is split on tabs. Only lines with exactly five fields whose fourth is
  // "event" are kept, so message lines like the "\tmsg\t*IDN?\\n" one in the query test are
  // skipped.
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() == 5 && f[3] == "event") found.push_back({f[1], f[4]});
  }
  return found;
}

// Only the names, in transcript order, so whole sequences can be compared with EXPECT_EQ.
std::vector<std::string> eventNames(int pad) {
  std::vector<std::string> names;
  for (const Event& e : events(pad)) names.push_back(e.what);
  return names;
}

class Gpib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    // The session is opened before any control command because control() can only find
    // libgpib.so.0 once the VISA library has loaded it.
    ASSERT_EQ(viOpen(rm_, "GPIB0::22::INSTR", VI_NO_LOCK, 0, &s_), VI_SUCCESS);
    // Both listeners lose any fault left by an earlier test and have their transcripts cleared, so
    // event lists read later hold only this test's events.
    for (int pad : {5, 22}) {
      control(pad, "fault none");
      control(pad, "clear");
    }
  }
  // Closing the resource manager also closes every session opened from it, including s_ and any
  // extra sessions a test leaves open.
  void TearDown() override { viClose(rm_); }

  // ASSERT_EQ inside a helper ends only the helper, not the calling test, so the test goes on
  // after a failed write.
  void write(ViSession s, const std::string& text) {
    ViUInt32 n = 0;
    ASSERT_EQ(viWrite(s, reinterpret_cast<ViConstBuf>(text.data()),
                      static_cast<ViUInt32>(text.size()), &n),
              VI_SUCCESS);
    EXPECT_EQ(n, text.size());
  }

  // Only the n bytes viRead reports are kept. The status is returned, not checked, so callers can
  // expect VI_SUCCESS_MAX_CNT, VI_SUCCESS_TERM_CHAR or VI_ERROR_TMO.
  ViStatus read(ViSession s, ViUInt32 count, std::string& text) {
    std::vector<ViByte> buffer(count);
    ViUInt32 n = 0;
    ViStatus status = viRead(s, buffer.data(), count, &n);
    text.assign(buffer.begin(), buffer.begin() + n);
    return status;
  }

  ViSession rm_ = 0;
  ViSession s_ = 0;  // GPIB0::22::INSTR
};

// Board 0 holds listeners at addresses 5 and 22, so each GPIB0 pattern finds both, in that order.
// The exact name finds one, and "GPIB1?*" finds none.
TEST_F(Gpib, FindListsTheListeners) {
  struct Case {
    const char* pattern;
    std::vector<std::string> found;
  };
  for (const Case& c : {Case{"GPIB[0-9]*::?*INSTR", {"GPIB0::5::INSTR", "GPIB0::22::INSTR"}},
                        Case{"GPIB?*", {"GPIB0::5::INSTR", "GPIB0::22::INSTR"}},
                        Case{"GPIB?*INSTR", {"GPIB0::5::INSTR", "GPIB0::22::INSTR"}},
                        Case{"GPIB0::22::INSTR", {"GPIB0::22::INSTR"}}, Case{"GPIB1?*", {}}}) {
    ViFindList list = 0;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    ViStatus s = viFindRsrc(rm_, c.pattern, &list, &count, name);
    // A failed search opens no find list, so there is nothing to close before moving on.
    if (c.found.empty()) {
      EXPECT_EQ(s, VI_ERROR_RSRC_NFOUND) << c.pattern;
      continue;
    }
    ASSERT_EQ(s, VI_SUCCESS) << c.pattern;
    // The first match arrives in name from viFindRsrc itself; the remaining count - 1 come from
    // viFindNext.
    std::vector<std::string> found = {name};
    for (ViUInt32 i = 1; i < count; ++i) {
      ASSERT_EQ(viFindNext(list, name), VI_SUCCESS);
      found.push_back(name);
    }
    EXPECT_EQ(found, c.found) << c.pattern;
    viClose(list);
  }
}

TEST_F(Gpib, QueryReachesTheAddressedDeviceAsOneMessage) {
  ViSession five = 0;
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", VI_NO_LOCK, 0, &five), VI_SUCCESS);
  std::string reply;
  // Each session must get its own device's reply, told apart by the address that appears in the
  // identification string.
  for (auto [session, serial] : {std::pair{s_, ",GPIB22,"}, std::pair{five, ",GPIB5,"}}) {
    write(session, "*IDN?\n");
    ASSERT_EQ(read(session, 256, reply), VI_SUCCESS);
    EXPECT_NE(reply.find(serial), std::string::npos) << reply;
    EXPECT_EQ(reply.back(), '\n');
  }
  // Written without a terminator the message still ends: EOI goes with the last byte.
  write(s_, "*IDN?");
  ASSERT_EQ(read(s_, 256, reply), VI_SUCCESS);
  EXPECT_NE(reply.find(",GPIB22,"), std::string::npos) << reply;

  std::string transcript = control(22, "transcript");
  // The query written with its line feed appears in the device's transcript as a single message,
  // not split into pieces.
  EXPECT_NE(transcript.find("\tmsg\t*IDN?\\n\n"), std::string::npos) << transcript;

  ASSERT_EQ(viClose(five), VI_SUCCESS);
  EXPECT_EQ(eventNames(5).back(), "close");  // ibonl(ud, 0) released the device
}

TEST_F(Gpib, SilentDeviceTimesOutAtTheNextLongerGpibTimeout) {
  control(22, "fault silence");
  ASSERT_EQ(viSetAttribute(s_, VI_ATTR_TMO_VALUE, 150), VI_SUCCESS);
  write(s_, "*IDN?\n");
  std::string reply;
  Clock::time_point start = Clock::now();
  // A timed-out read returns no bytes, which is checked just below.
  EXPECT_EQ(read(s_, 256, reply), VI_ERROR_TMO);
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(reply, "");
  // 150 ms has no linux-gpib code; T300ms is the nearest not below it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  // The upper bound only catches a read that hangs far past its time-out.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(Gpib, ReplyLongerThanTheBufferComesInPieces) {
  // The device's next reply is 300 bytes long and ends in a line feed.
  control(22, "fault long 300");
  write(s_, "*IDN?\n");
  std::string whole, piece;
  // Traced: 100 of 300 bytes fill the buffer (MAX_CNT), then 150 of the remaining 200 fill it
  // again (MAX_CNT), and the last read gets the final 50 with END, so plain VI_SUCCESS.
  EXPECT_EQ(read(s_, 100, piece), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(piece.size(), 100u);
  whole += piece;
  EXPECT_EQ(read(s_, 150, piece), VI_SUCCESS_MAX_CNT);
  whole += piece;
  EXPECT_EQ(read(s_, 150, piece), VI_SUCCESS);
  whole += piece;
  EXPECT_EQ(whole.size(), 300u);
  EXPECT_EQ(whole.back(), '\n');
}

// With the termination character on, the bus read stops at it (end-of-string) and the rest of
// the reply stays with the device.
TEST_F(Gpib, TerminationCharacterEndsTheRead) {
  // The character is set before the read is enabled to stop at it. Each read then ends just after
  // a comma, leaving the rest at the device.
  ASSERT_EQ(viSetAttribute(s_, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(s_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  write(s_, "*IDN?\n");
  std::string piece;
  EXPECT_EQ(read(s_, 100, piece), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(piece, "VELTRANO LABS,");
  EXPECT_EQ(read(s_, 100, piece), VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(piece, "6284,");
  // With termination off, the remainder is read through to its end.
  ASSERT_EQ(viSetAttribute(s_, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
  EXPECT_EQ(read(s_, 100, piece), VI_SUCCESS);
  EXPECT_EQ(piece, "GPIB22,1.00\n");
}

TEST_F(Gpib, ClearReachesTheDeviceAndDropsItsReply) {
  write(s_, "*IDN?\n");
  // The device clear must reach the bus as the device's last event before the read is tried.
  ASSERT_EQ(viClear(s_), VI_SUCCESS);
  EXPECT_EQ(eventNames(22).back(), "device clear");
  ASSERT_EQ(viSetAttribute(s_, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
  std::string reply;
  // The pending reply was dropped by the clear, so a short time-out finds nothing to read.
  EXPECT_EQ(read(s_, 256, reply), VI_ERROR_TMO);
}

TEST_F(Gpib, RenModesReachTheBus) {
  struct Case {
    ViUInt16 mode;
    std::vector<std::string> at22;
    std::vector<std::string> at5;
  };
  // Address-specific steps (go to local, listen address) reach only device 22, the session's
  // device. Steps on the REN line or bus-wide local lockout appear at both 22 and 5, in the order
  // listed.
  for (const Case& c : {
           Case{VI_GPIB_REN_ADDRESS_GTL, {"go to local"}, {}},
           Case{VI_GPIB_REN_DEASSERT, {"remote disable"}, {"remote disable"}},
           Case{VI_GPIB_REN_ASSERT, {"remote enable"}, {"remote enable"}},
           Case{VI_GPIB_REN_DEASSERT_GTL, {"go to local", "remote disable"}, {"remote disable"}},
           Case{VI_GPIB_REN_ASSERT_ADDRESS, {"remote enable", "listen address"}, {"remote enable"}},
           Case{VI_GPIB_REN_ASSERT_LLO,
                {"remote enable", "local lockout"},
                {"remote enable", "local lockout"}},
           Case{VI_GPIB_REN_ASSERT_ADDRESS_LLO,
                {"remote enable", "listen address", "local lockout"},
                {"remote enable", "local lockout"}},
       }) {
    // Both transcripts are cleared for each case so the event lists compare exactly.
    control(22, "clear");
    control(5, "clear");
    EXPECT_EQ(viGpibControlREN(s_, c.mode), VI_SUCCESS) << c.mode;
    EXPECT_EQ(eventNames(22), c.at22) << c.mode;
    EXPECT_EQ(eventNames(5), c.at5) << c.mode;
  }
}

// Serial poll answers the device's status byte; a trigger reaches it and releases an armed
// measurement.
TEST_F(Gpib, SerialPollAndTrigger) {
  write(s_, "*CLS;*SRE 16;*IDN?\n");  // *CLS: an error queued by an earlier test sets bit 2
  ViUInt16 stb = 0;
  ASSERT_EQ(viReadSTB(s_, &stb), VI_SUCCESS);
  // With *SRE 16 enabling the message-available bit (0x10), a waiting reply also sets request
  // service (0x40): 0x10 | 0x40 = 0x50.
  EXPECT_EQ(stb, 0x50);
  std::string reply;
  ASSERT_EQ(read(s_, 256, reply), VI_SUCCESS);
  ASSERT_EQ(viReadSTB(s_, &stb), VI_SUCCESS);
  // Once the reply is read, no message waits, so neither bit remains.
  EXPECT_EQ(stb, 0);

  // With the arm source external, *OPC? is answered only after the measurement completes, so the
  // successful read below depends on the trigger sent first.
  write(s_, "FREQ:ARM:SOUR EXT;:INIT;*OPC?\n");
  ASSERT_EQ(viAssertTrigger(s_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
  ASSERT_EQ(read(s_, 256, reply), VI_SUCCESS);
  EXPECT_EQ(reply, "1\n");
  std::vector<std::string> names = eventNames(22);
  EXPECT_NE(std::find(names.begin(), names.end(), "trigger"), names.end());
}

// Each time the device starts requesting service (here: MAV enabled in *SRE and a reply
// waiting) one event is queued; it stays requesting until the reply is read.
TEST_F(Gpib, ServiceRequestsBecomeEvents) {
  ASSERT_EQ(viEnableEvent(s_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  ViEventType type = 0;
  std::string reply;
  write(s_, "*CLS;*SRE 16\n");
  for (int round = 0; round < 2; ++round) {
    write(s_, "*IDN?\n");
    // Each round's reply makes the device request service, and that request queues the one event
    // waited for here.
    ASSERT_EQ(viWaitOnEvent(s_, VI_EVENT_SERVICE_REQ, 2000, &type, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(type, static_cast<ViEventType>(VI_EVENT_SERVICE_REQ));
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(s_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x50);
    // The device is still requesting, but no second event is queued for the same request.
    EXPECT_EQ(viWaitOnEvent(s_, VI_EVENT_SERVICE_REQ, 100, &type, VI_NULL), VI_ERROR_TMO)
        << "one request, one event";
    // Reading the reply ends the request, so the next round starts a new one.
    ASSERT_EQ(read(s_, 256, reply), VI_SUCCESS);
  }
  ASSERT_EQ(viDisableEvent(s_, VI_EVENT_SERVICE_REQ, VI_ALL_MECH), VI_SUCCESS);
  write(s_, "*IDN?\n");
  // After disabling, waiting reports the event as not enabled rather than timing out.
  EXPECT_EQ(viWaitOnEvent(s_, VI_EVENT_SERVICE_REQ, 100, &type, VI_NULL), VI_ERROR_NENABLED);
  // The reply is read so it is not left at the device.
  ASSERT_EQ(read(s_, 256, reply), VI_SUCCESS);
}

TEST_F(Gpib, GoToLocalIsForTheSessionsDevice) {
  ViSession other = 0;
  // A second session to the same address gets its own connection, whose "open" event is the newest
  // in the transcript.
  ASSERT_EQ(viOpen(rm_, "GPIB0::22::INSTR", VI_NO_LOCK, 0, &other), VI_SUCCESS);
  std::vector<Event> opened = events(22);
  ASSERT_FALSE(opened.empty());
  std::string otherConnection = opened.back().connection;  // its "open" event
  ASSERT_EQ(viGpibControlREN(other, VI_GPIB_REN_ADDRESS_GTL), VI_SUCCESS);
  Event last = events(22).back();
  EXPECT_EQ(last.what, "go to local");
  // The go-to-local event is recorded on the connection of the session that asked for it, not on
  // s_'s.
  EXPECT_EQ(last.connection, otherConnection);
}

TEST_F(Gpib, OpenFailures) {
  struct Case {
    const char* name;
    ViStatus status;
  };
  // Every case fails to open: address 7 has no listener, secondary address 4 of device 22 has
  // none, board 1 does not exist, and ibdev refuses address 9.
  for (const Case& c : {Case{"GPIB0::7::INSTR", VI_ERROR_RSRC_NFOUND},  // nothing listens
                        Case{"GPIB0::22::4::INSTR", VI_ERROR_RSRC_NFOUND},
                        Case{"GPIB1::22::INSTR", VI_ERROR_RSRC_NFOUND},  // no such board
                        Case{"GPIB0::9::INSTR", VI_ERROR_NPERMISSION}}) {
    // The session starts non-null to show that a failed open writes VI_NULL into it.
    ViSession s = 1;
    EXPECT_EQ(viOpen(rm_, c.name, VI_NO_LOCK, 0, &s), c.status) << c.name;
    EXPECT_EQ(s, VI_NULL) << c.name;
  }
}

// Run without the stand-in on the library path.
TEST(GpibAbsent, SearchFindsNothingAndOpenReportsTheMissingLibrary) {
  // If the library can be loaded from the path, its absence cannot be tested, so the test is
  // skipped.
  if (void* lib = ::dlopen("libgpib.so.0", RTLD_NOW)) {
    ::dlclose(lib);
    GTEST_SKIP() << "a libgpib.so.0 is installed on this machine";
  }
  ViSession rm = 0;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  ViFindList list = 0;
  // The count starts at 9 to show that a failed search sets it to 0.
  ViUInt32 count = 9;
  char name[VI_FIND_BUFLEN] = {};
  EXPECT_EQ(viFindRsrc(rm, "GPIB?*", &list, &count, name), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(count, 0u);
  ViSession s = 0;
  // Opening reports the missing library rather than a missing resource.
  EXPECT_EQ(viOpen(rm, "GPIB0::22::INSTR", VI_NO_LOCK, 0, &s), VI_ERROR_LIBRARY_NFOUND);
  viClose(rm);
}

}  // namespace
