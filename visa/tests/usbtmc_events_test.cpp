// USB488 service requests through the VISA C API, with a USB-TMC device of the test's own in
// place of libusb: the device raises SRQ notifications on its interrupt-IN endpoint and answers
// READ_STATUS_BYTE there, as a USB488 instrument does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "usbtmc_framing.h"
#include "visa.h"

namespace visa {
namespace {

using namespace std::chrono_literals;
using Result = UsbTransport::Result;

constexpr const char* kResource = "USB0::0x1E3B::0x0A6F::EVT1::INSTR";

// The device's side, shared with the test after the library owns the transport.
struct Device {
  // Guards every field below; both the test thread and the library's calls into FakeDevice take
  // it.
  std::mutex mutex;
  // Notified whenever a notification is queued, waking an interruptIn blocked in wait_for.
  std::condition_variable changed;
  // Pending interrupt-IN packets, each two bytes (kind, status byte), handed out oldest first by
  // interruptIn.
  std::deque<std::vector<std::uint8_t>> notifications;
  std::uint8_t statusByte = 0;
  // Never reset, so once set every READ_STATUS_BYTE queues one extra SRQ.
  bool srqBeforeStatusAnswer = false;  // an SRQ notification overtakes the next answer
  // Counts interruptIn calls that reach the wait; calls on a device without an endpoint return
  // before counting.
  int interruptReads = 0;
  // Set by ~FakeDevice, so the test can check that closing the session released the transport.
  bool closed = false;

  // Also stores stb as statusByte, so a later READ_STATUS_BYTE reports the same byte the SRQ
  // carried.
  void raiseSrq(std::uint8_t stb) {
    std::lock_guard lock(mutex);
    statusByte = stb;
    notifications.push_back({usbtmc::kNotifyServiceRequest, stb});
    changed.notify_all();
  }
  int reads() {
    std::lock_guard lock(mutex);
    return interruptReads;
  }
};

class FakeDevice : public UsbTransport {
 public:
  FakeDevice(std::shared_ptr<Device> device, std::uint8_t protocol, std::uint8_t interruptIn)
      : device_(std::move(device)) {
    interface_.protocol = protocol;
    interface_.interruptIn = interruptIn;
  }
  ~FakeDevice() override {
    std::lock_guard lock(device_->mutex);
    device_->closed = true;
  }

  const UsbTmcInterface& interface() const override { return interface_; }

  // Accepts every write whole; bulkIn below always times out, as these tests exchange no messages.
  Result bulkOut(const std::uint8_t*, std::size_t size, std::size_t& done, Milliseconds) override {
    done = size;
    return Result::Ok;
  }
  Result bulkIn(std::uint8_t*, std::size_t, std::size_t& done, Milliseconds) override {
    done = 0;
    return Result::Timeout;
  }
  // Answers GET_CAPABILITIES and READ_STATUS_BYTE and stalls every other request; the reply is cut
  // to the caller's size.
  Result controlIn(std::uint8_t, std::uint8_t request, std::uint16_t value, std::uint16_t,
                   std::uint8_t* data, std::size_t size, std::size_t& done, Milliseconds) override {
    std::lock_guard lock(device_->mutex);
    std::vector<std::uint8_t> reply;
    if (request == usbtmc::kGetCapabilities) {
      reply.assign(0x18, 0);
      reply[0] = usbtmc::kSuccess;
      reply[14] = 0x03;  // USB488: TRIGGER, REN_CONTROL
    } else if (request == usbtmc::kReadStatusByte) {
      // Byte 1 echoes value (the request's tag); byte 2 holds the status only for a device without
      // an interrupt endpoint, otherwise it stays 0 and the byte arrives as a notification.
      reply = {usbtmc::kSuccess, static_cast<std::uint8_t>(value), 0};
      if (interface_.interruptIn == 0) {
        reply[2] = device_->statusByte;
      } else {
        if (device_->srqBeforeStatusAnswer) {
          device_->notifications.push_back({usbtmc::kNotifyServiceRequest, device_->statusByte});
        }
        // The notification's first byte combines kNotifyStatusByte with the tag, which lets the
        // library match it to this request and route any queued SRQ ahead of it elsewhere.
        device_->notifications.push_back(
            {static_cast<std::uint8_t>(usbtmc::kNotifyStatusByte | value), device_->statusByte});
        device_->changed.notify_all();
      }
    } else {
      return Result::Stall;
    }
    done = std::min(size, reply.size());
    std::copy_n(reply.begin(), done, data);
    return Result::Ok;
  }
  Result clearHalt(std::uint8_t) override { return Result::Ok; }
  Result interruptIn(std::uint8_t* data, std::size_t size, std::size_t& done,
                     Milliseconds timeout) override {
    done = 0;
    if (interface_.interruptIn == 0) return Result::Error;
    std::unique_lock lock(device_->mutex);
    // Counted before waiting, so a watcher blocked here shows up in reads() even if nothing
    // arrives.
    ++device_->interruptReads;
    if (!device_->changed.wait_for(lock, timeout,
                                   [&] { return !device_->notifications.empty(); })) {
      return Result::Timeout;
    }
    std::vector<std::uint8_t> next = device_->notifications.front();
    device_->notifications.pop_front();
    done = std::min(size, next.size());
    std::copy_n(next.begin(), done, data);
    return Result::Ok;
  }

 private:
  std::shared_ptr<Device> device_;
  UsbTmcInterface interface_;
};

class UsbTmcEvents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
  void TearDown() override {
    viClose(rm_);
    // Removes the opener, whose lambda captures this fixture.
    setUsbTransportOpener(nullptr);
  }

  // Installs an opener that ignores the resource name and builds a fresh FakeDevice on every
  // viOpen, all sharing device_; the defaults give protocol 1 and interrupt-IN endpoint 0x83, the
  // combination the last test shows is needed for service requests.
  ViSession open(std::uint8_t protocol = 1, std::uint8_t interruptIn = 0x83) {
    setUsbTransportOpener([this, protocol, interruptIn](const ResourceName&) {
      return std::make_unique<FakeDevice>(device_, protocol, interruptIn);
    });
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, kResource, VI_NULL, 0, &vi), VI_SUCCESS);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
    return vi;
  }

  // Shared so the test still sees and drives the device's state after viOpen hands the FakeDevice
  // to the library.
  std::shared_ptr<Device> device_ = std::make_shared<Device>();
  ViSession rm_ = VI_NULL;
};

TEST_F(UsbTmcEvents, SrqNotificationIsQueuedAndTheStatusByteStillReads) {
  ViSession vi = open();
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  // No read answer is queued, so the packet reaching interruptIn is the SRQ alone.
  device_->raiseSrq(0x50);
  ViEventType type = 0;
  ViEvent event = VI_NULL;
  ASSERT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 2000, &type, &event), VI_SUCCESS);
  EXPECT_EQ(type, static_cast<ViEventType>(VI_EVENT_SERVICE_REQ));
  viClose(event);
  // The answer to READ_STATUS_BYTE arrives on the endpoint the watcher reads, an SRQ ahead of
  // it: the byte reaches viReadSTB, the SRQ the queue.
  device_->statusByte = 0x51;
  device_->srqBeforeStatusAnswer = true;
  // Each of the three reads queues an SRQ then the status notification, leaving three SRQs for the
  // queue.
  for (int i = 0; i < 3; ++i) {
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x51);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 2000, &type, VI_NULL) >= VI_SUCCESS, true);
  }
  // A zero time-out returning VI_ERROR_TMO shows that no fourth event was queued, for instance
  // from a status notification.
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 0, &type, VI_NULL), VI_ERROR_TMO);

  // Disabled, the endpoint is left alone and requests are not queued.
  ASSERT_EQ(viDisableEvent(vi, VI_EVENT_SERVICE_REQ, VI_ALL_MECH), VI_SUCCESS);
  int reads = device_->reads();
  device_->raiseSrq(0x40);
  // Gives a still-running watcher time to call interruptIn; an unchanged count shows none did.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(device_->reads(), reads);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
  // The SRQ raised while disabled is still on the device, so once re-enabled it is read within 100
  // ms.
  EXPECT_EQ(viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 100, &type, VI_NULL), VI_SUCCESS)
      << "the notification raised while disabled waits on the endpoint";
  EXPECT_EQ(viClose(vi), VI_SUCCESS);
  std::lock_guard lock(device_->mutex);
  EXPECT_TRUE(device_->closed);
}

struct HandlerSeen {
  std::mutex mutex;
  std::condition_variable called;
  std::vector<ViUInt16> statusBytes;
};

ViStatus _VI_FUNCH readStbHandler(ViSession vi, ViEventType type, ViEvent, ViAddr user) {
  auto* seen = static_cast<HandlerSeen*>(user);
  ViUInt16 stb = 0xFFFF;
  // 0xFFFF records either a wrong event type or a failed viReadSTB from inside the handler.
  if (type != VI_EVENT_SERVICE_REQ || viReadSTB(vi, &stb) != VI_SUCCESS) stb = 0xFFFF;
  std::lock_guard lock(seen->mutex);
  seen->statusBytes.push_back(stb);
  seen->called.notify_all();
  return VI_SUCCESS;
}

TEST_F(UsbTmcEvents, HandlerReadsTheStatusByte) {
  ViSession vi = open();
  HandlerSeen seen;
  ASSERT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, readStbHandler, &seen), VI_SUCCESS);
  ASSERT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_SUCCESS);
  // The handler's viReadSTB gets 0x60 through the status-byte notification, as raiseSrq stored it
  // in statusByte.
  device_->raiseSrq(0x60);
  {
    std::unique_lock lock(seen.mutex);
    ASSERT_TRUE(seen.called.wait_for(lock, 2s, [&] { return !seen.statusBytes.empty(); }));
    EXPECT_EQ(seen.statusBytes[0], 0x60);
  }
  viClose(vi);
}

// Without USB488 or without an interrupt-IN endpoint there is nothing to watch.
TEST_F(UsbTmcEvents, DevicesWithoutTheInterruptEndpointOfferNone) {
  const struct {
    std::uint8_t protocol;
    std::uint8_t interruptIn;
  } kinds[] = {{1, 0}, {0, 0x83}};
  for (const auto& kind : kinds) {
    ViSession vi = open(kind.protocol, kind.interruptIn);
    EXPECT_EQ(viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    viClose(vi);
  }
  // Zero also for the second kind, whose endpoint would count a read: the library never polled it.
  EXPECT_EQ(device_->reads(), 0);
}

}  // namespace
}  // namespace visa
