// Locks between two processes on one simulated instrument (VXI-11, HiSLIP and SOCKET served in
// this process on 127.0.23.1): a child process takes a lock through the library and keeps it
// until told to let go; this process contends through another session. Two processes, because
// sessions of one process share its lock table and never reach the instrument's lock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "session_io.h"
#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.23.1";
constexpr const char* kVxi11 = "TCPIP::127.0.23.1::inst0::INSTR";
constexpr const char* kHislip = "TCPIP::127.0.23.1::hislip0::INSTR";
constexpr const char* kSocket = "TCPIP::127.0.23.1::5025::SOCKET";
constexpr const char* kKey = "bench";

// A lock held by a child process until release() (or the end of the holder).
class LockHolder {
 public:
  LockHolder(const char* resource, ViAccessMode type) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      ViSession rm = VI_NULL, vi = VI_NULL;
      char ok = 'n';
      if (viOpenDefaultRM(&rm) == VI_SUCCESS && viOpen(rm, resource, VI_NULL, 2000, &vi) == 0 &&
          viLock(vi, type, 2000, type == VI_SHARED_LOCK ? kKey : nullptr, nullptr) == VI_SUCCESS) {
        ok = 'y';
      }
      [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
      pollfd p{go[0], POLLIN, 0};
      ::poll(&p, 1, 30000);  // bounded: the test tells it within seconds
      char done = viUnlock(vi) == VI_SUCCESS ? 'u' : 'n';
      n = ::write(ready[1], &done, 1);
      viClose(rm);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ready_ = ready[0];
    go_ = go[1];
    char ok = 0;
    locked_ = pid_ > 0 && ::read(ready_, &ok, 1) == 1 && ok == 'y';
  }
  ~LockHolder() {
    release();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (ready_ >= 0) ::close(ready_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }

  // Unlocks in the child; true once it has.
  bool release() {
    if (go_ < 0) return false;
    char c = 'g';
    bool sent = ::write(go_, &c, 1) == 1;
    ::close(go_);
    go_ = -1;
    char done = 0;
    return sent && ::read(ready_, &done, 1) == 1 && done == 'u';
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  int go_ = -1;
  bool locked_ = false;
};

class CrossProcessLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_.push_back(sim::testing::startVxi11TestServer(sim_, kHost));
    servers_.push_back(sim::startHislipServer(sim_, kHost, 4880));
    servers_.push_back(sim::startSocketServer(sim_, kHost, 5025));
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
  }
  void TearDown() override {
    viClose(rm_);
    for (auto& server : servers_) server->stop();
  }

  ViSession open(const char* resource) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, resource, VI_NULL, 2000, &vi), VI_SUCCESS) << resource;
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000);
    return vi;
  }

  sim::Simulator sim_;
  ViSession rm_ = VI_NULL;

 private:
  std::vector<std::unique_ptr<sim::Server>> servers_;
};

struct Case {
  const char* holder;
  ViAccessMode holderLock;
  const char* contender;
  ViAccessMode contenderLock;
  ViStatus whileHeld;  // the contender's viLock while the other process holds its lock
};

// A shared lock over VXI-11 is the device lock on the wire: no other process shares it, over any
// protocol. Over HiSLIP the instrument shares it under the key, with HiSLIP links only.
const Case kCases[] = {
    {kVxi11, VI_SHARED_LOCK, kVxi11, VI_SHARED_LOCK, VI_ERROR_RSRC_LOCKED},
    {kVxi11, VI_SHARED_LOCK, kHislip, VI_SHARED_LOCK, VI_ERROR_TMO},
    {kVxi11, VI_SHARED_LOCK, kHislip, VI_EXCLUSIVE_LOCK, VI_ERROR_TMO},
    {kVxi11, VI_EXCLUSIVE_LOCK, kVxi11, VI_SHARED_LOCK, VI_ERROR_RSRC_LOCKED},
    {kHislip, VI_SHARED_LOCK, kVxi11, VI_SHARED_LOCK, VI_ERROR_RSRC_LOCKED},
    {kHislip, VI_SHARED_LOCK, kVxi11, VI_EXCLUSIVE_LOCK, VI_ERROR_TMO},
    {kHislip, VI_SHARED_LOCK, kHislip, VI_SHARED_LOCK, VI_SUCCESS},
    {kHislip, VI_SHARED_LOCK, kHislip, VI_EXCLUSIVE_LOCK, VI_ERROR_TMO},
};

TEST_F(CrossProcessLocks, ContendersOfAnotherProcessAcrossProtocols) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.holder) + (c.holderLock == VI_SHARED_LOCK ? " shared" : " excl") +
                 " vs " + c.contender +
                 (c.contenderLock == VI_SHARED_LOCK ? " shared" : " exclusive"));
    LockHolder holder(c.holder, c.holderLock);
    ASSERT_TRUE(holder.locked());
    ViSession vi = open(c.contender);
    const char* key = c.contenderLock == VI_SHARED_LOCK ? kKey : nullptr;
    auto start = Clock::now();
    EXPECT_EQ(viLock(vi, c.contenderLock, 300, key, nullptr), c.whileHeld);
    if (c.whileHeld == VI_SUCCESS) {
      EXPECT_EQ(visa_test::writeText(vi, "*IDN?\n"), VI_SUCCESS);
      EXPECT_EQ(visa_test::readText(vi, 256).status, VI_SUCCESS);
      EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
    } else {
      // Refused only after waiting its time-out: the holder might have let go meanwhile.
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(holder.release());
    EXPECT_EQ(viLock(vi, c.contenderLock, 2000, key, nullptr), VI_SUCCESS);
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
    viClose(vi);
  }
}

// A SOCKET client has no lock message; the instrument holds its commands while a VXI-11 shared
// lock is held in another process, and serves them once it is given up.
TEST_F(CrossProcessLocks, VxiSharedLockHoldsSocketClientsBack) {
  LockHolder holder(kVxi11, VI_SHARED_LOCK);
  ASSERT_TRUE(holder.locked());
  ViSession vi = open(kSocket);
  viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
  ASSERT_EQ(visa_test::writeText(vi, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(visa_test::readText(vi, 256).status, VI_ERROR_TMO);
  ASSERT_TRUE(holder.release());
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000);
  visa_test::ReadResult r = visa_test::readText(vi, 256);
  EXPECT_EQ(r.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_NE(r.bytes.find("6284"), std::string::npos) << r.bytes;
  viClose(vi);
}

// Over VXI-11 both kinds of lock are the link's one device lock: giving up one kind while the
// session still holds the other keeps it. (A HiSLIP session of this process stands in for another
// process: it is another resource name, with a lock table of its own.)
TEST_F(CrossProcessLocks, VxiSessionHoldingBothKindsKeepsTheDeviceLockUntilBothGo) {
  ViSession vxi = open(kVxi11);
  ViSession other = open(kHislip);
  for (bool exclusiveFirst : {false, true}) {
    SCOPED_TRACE(exclusiveFirst ? "exclusive first" : "shared first");
    ViAccessMode first = exclusiveFirst ? VI_EXCLUSIVE_LOCK : VI_SHARED_LOCK;
    ViAccessMode second = exclusiveFirst ? VI_SHARED_LOCK : VI_EXCLUSIVE_LOCK;
    ASSERT_EQ(viLock(vxi, first, 1000, first == VI_SHARED_LOCK ? kKey : nullptr, nullptr),
              VI_SUCCESS);
    ASSERT_EQ(viLock(vxi, second, 1000, second == VI_SHARED_LOCK ? kKey : nullptr, nullptr),
              VI_SUCCESS);
    EXPECT_EQ(viUnlock(vxi), VI_SUCCESS_NESTED_SHARED);  // the exclusive lock goes first
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 200, nullptr, nullptr), VI_ERROR_TMO);
    EXPECT_EQ(visa_test::writeText(vxi, "*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(visa_test::readText(vxi, 256).status, VI_SUCCESS);
    EXPECT_EQ(viUnlock(vxi), VI_SUCCESS);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 1000, nullptr, nullptr), VI_SUCCESS);
    EXPECT_EQ(viUnlock(other), VI_SUCCESS);
  }
  viClose(vxi);
  viClose(other);
}

}  // namespace
