#include "usbtmc_framing.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace visa {
namespace {

using namespace usbtmc;
using Clock = std::chrono::steady_clock;

// Aborts run after the caller's time-out has already passed, so they get their own budget.
constexpr Milliseconds kAbortTime{1000};
constexpr Milliseconds kControlTime{1000};
constexpr Milliseconds kPollInterval{10};

Milliseconds left(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
  return std::max(ms, Milliseconds(1));  // a transport time-out of 0 would mean "forever"
}

void putHeader(std::uint8_t* h, std::uint8_t msgId, std::uint8_t tag, std::uint32_t size,
               std::uint8_t attributes) {
  h[0] = msgId;
  h[1] = tag;
  h[2] = static_cast<std::uint8_t>(~tag);
  h[3] = 0;
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  h[8] = attributes;
  h[9] = h[10] = h[11] = 0;
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

ViStatus statusOf(UsbTransport::Result r) {
  switch (r) {
    case UsbTransport::Result::Ok:
      return VI_SUCCESS;
    case UsbTransport::Result::Timeout:
      return VI_ERROR_TMO;
    case UsbTransport::Result::NoDevice:
      return VI_ERROR_CONN_LOST;
    case UsbTransport::Result::Stall:
    case UsbTransport::Result::Error:
      break;
  }
  return VI_ERROR_IO;
}

}  // namespace

UsbTmcIo::UsbTmcIo(std::unique_ptr<UsbTransport> transport)
    : transport_(std::move(transport)), interface_(transport_->interface()) {}

UsbTmcIo::~UsbTmcIo() {
  stopWatching();
}

void UsbTmcIo::readCapabilities(Milliseconds timeout) {
  std::uint8_t caps[0x18] = {};
  Result r = control(kRequestToInterface, kGetCapabilities, 0, interface_.number, caps, sizeof caps,
                     Clock::now() + timeout);
  // Byte 14 is the USB488 interface capabilities; bit 1: REN_CONTROL, GO_TO_LOCAL, LOCAL_LOCKOUT.
  renControl_ =
      r == Result::Ok && caps[0] == kSuccess && interface_.protocol == 1 && (caps[14] & 0x02);
  // Byte 5 is the USBTMC device capabilities; bit 0: the device ends a transfer at TermChar.
  termCharSupported_ = r == Result::Ok && caps[0] == kSuccess && (caps[5] & 0x01);
  // Bit 0: the TRIGGER message is accepted.
  trigger_ =
      r == Result::Ok && caps[0] == kSuccess && interface_.protocol == 1 && (caps[14] & 0x01);
}

std::uint8_t UsbTmcIo::nextTag() {
  lastTag_ = lastTag_ == 255 ? 1 : static_cast<std::uint8_t>(lastTag_ + 1);  // 0 is not a tag
  return lastTag_;
}

ViStatus UsbTmcIo::failed(Result result, std::uint8_t endpoint) {
  // A halted endpoint stays halted until the host clears it; the next operation should work.
  if (result == Result::Stall) transport_->clearHalt(endpoint);
  return statusOf(result);
}

ViStatus UsbTmcIo::write(const ViByte* data, std::size_t count, std::size_t& written,
                         Milliseconds timeout) {
  written = 0;
  Deadline deadline = Clock::now() + timeout;
  std::vector<std::uint8_t> transfer;
  // A transfer carries at least one byte, so an empty message sends nothing.
  while (written < count) {
    std::size_t chunk = std::min(count - written, kMaxTransfer);
    bool last = written + chunk == count;
    std::uint8_t tag = nextTag();
    transfer.assign((kHeaderSize + chunk + 3) / 4 * 4, 0);
    putHeader(transfer.data(), kDevDepMsgOut, tag, static_cast<std::uint32_t>(chunk),
              last ? kEom : 0);
    std::memcpy(transfer.data() + kHeaderSize, data + written, chunk);
    std::size_t sent = 0;
    Result r = transport_->bulkOut(transfer.data(), transfer.size(), sent, left(deadline));
    if (r == Result::Ok && sent != transfer.size()) r = Result::Error;
    if (r != Result::Ok) {
      if (r == Result::Timeout) abortBulkOut(tag);
      return failed(r, interface_.bulkOut);
    }
    written += chunk;
  }
  return VI_SUCCESS;
}

ViStatus UsbTmcIo::read(ViByte* data, std::size_t count, std::size_t& got, Milliseconds timeout) {
  got = 0;
  Deadline deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t take = std::min(count - got, pending_.size() - pendingStart_);
    // The read ends at the termination character whether or not the device stopped its
    // transfer there (one without TermChar support sends on); the rest stays pending.
    bool terminated = false;
    if (termination_.enabled && take > 0) {
      const ViByte* from = pending_.data() + pendingStart_;
      if (const void* hit = std::memchr(from, termination_.character, take)) {
        take = static_cast<std::size_t>(static_cast<const ViByte*>(hit) - from) + 1;
        terminated = true;
      }
    }
    if (take > 0) std::memcpy(data + got, pending_.data() + pendingStart_, take);
    got += take;
    pendingStart_ += take;
    if (pendingStart_ == pending_.size()) {
      pending_.clear();
      pendingStart_ = 0;
      if (pendingEnd_) {
        pendingEnd_ = false;
        return VI_SUCCESS;
      }
    }
    if (terminated) return VI_SUCCESS_TERM_CHAR;
    if (got == count) return VI_SUCCESS_MAX_CNT;
    ViStatus s = requestAndReceive(deadline);
    if (s != VI_SUCCESS) return s;
  }
}

// REQUEST_DEV_DEP_MSG_IN for as much as one transfer holds; what the caller does not take now
// stays in pending_ for the next read.
ViStatus UsbTmcIo::requestAndReceive(Deadline deadline) {
  std::uint8_t tag = nextTag();
  std::uint8_t request[kHeaderSize];
  // A device that supports it ends the transfer at the termination character.
  bool termChar = termination_.enabled && termCharSupported_;
  putHeader(request, kDevDepMsgIn, tag, kMaxTransfer, termChar ? kTermCharEnabled : 0);
  if (termChar) request[9] = termination_.character;
  std::size_t sent = 0;
  Result r = transport_->bulkOut(request, sizeof request, sent, left(deadline));
  if (r == Result::Ok && sent != sizeof request) r = Result::Error;
  if (r != Result::Ok) {
    if (r == Result::Timeout) abortBulkOut(tag);
    return failed(r, interface_.bulkOut);
  }
  return receiveTransfer(tag, kMaxTransfer, deadline);
}

ViStatus UsbTmcIo::receiveTransfer(std::uint8_t tag, std::size_t requested, Deadline deadline) {
  // Whole packets, so a device sending its full allowance cannot overflow the buffer.
  std::size_t packet = std::max<std::size_t>(interface_.bulkInPacketSize, 1);
  inBuffer_.resize((kHeaderSize + requested + 3 + packet - 1) / packet * packet);
  for (bool first = true;; first = false) {
    if (!first && Clock::now() >= deadline) {
      abortBulkIn(tag);
      return VI_ERROR_TMO;
    }
    std::size_t n = 0;
    Result r = transport_->bulkIn(inBuffer_.data(), inBuffer_.size(), n, left(deadline));
    if (r == Result::Ok && n == 0) continue;  // a zero-length packet closing an earlier transfer
    if (r == Result::Ok && n < kHeaderSize) r = Result::Error;
    if (r != Result::Ok) {
      if (r == Result::Timeout) abortBulkIn(tag);
      return failed(r, interface_.bulkIn);
    }
    const std::uint8_t* h = inBuffer_.data();
    std::uint32_t size = le32(h + 4);
    if (h[0] != kDevDepMsgIn || h[2] != static_cast<std::uint8_t>(~h[1]) || size > requested) {
      abortBulkIn(tag);
      return VI_ERROR_IO;
    }
    // Some devices split one transfer over several bulk reads. The time-out bounds this too: a
    // device may keep answering with zero-length packets.
    while (r == Result::Ok && n < kHeaderSize + size) {
      if (Clock::now() >= deadline) {
        r = Result::Timeout;
        break;
      }
      std::size_t more = 0;
      r = transport_->bulkIn(inBuffer_.data() + n, inBuffer_.size() - n, more, left(deadline));
      n += more;
    }
    if (r != Result::Ok) {
      if (r == Result::Timeout) abortBulkIn(tag);
      return failed(r, interface_.bulkIn);
    }
    if (h[1] != tag) continue;  // a late answer to a request that was aborted
    pending_.assign(h + kHeaderSize, h + kHeaderSize + size);
    pendingStart_ = 0;
    pendingEnd_ = (h[8] & kEom) != 0;
    return VI_SUCCESS;
  }
}

UsbTransport::Result UsbTmcIo::control(std::uint8_t requestType, std::uint8_t request,
                                       std::uint16_t value, std::uint16_t index,
                                       std::uint8_t* reply, std::size_t size, Deadline deadline) {
  std::size_t done = 0;
  Result r =
      transport_->controlIn(requestType, request, value, index, reply, size, done, left(deadline));
  return r == Result::Ok && done == 0 ? Result::Error : r;  // a status byte at least
}

void UsbTmcIo::drainBulkIn(Deadline deadline) {
  std::size_t packet = std::max<std::size_t>(interface_.bulkInPacketSize, 1);
  inBuffer_.resize((kHeaderSize + kMaxTransfer + packet - 1) / packet * packet);
  for (;;) {
    std::size_t n = 0;
    Result r = transport_->bulkIn(inBuffer_.data(), inBuffer_.size(), n, left(deadline));
    if (r != Result::Ok || n < inBuffer_.size() || Clock::now() >= deadline) return;
  }
}

// After a bulk-out time-out the device may hold part of a message; the abort makes it drop it.
void UsbTmcIo::abortBulkOut(std::uint8_t tag) {
  Deadline deadline = Clock::now() + kAbortTime;
  std::uint8_t reply[8] = {};
  if (control(kRequestToEndpoint, kInitiateAbortBulkOut, tag, interface_.bulkOut, reply, 2,
              deadline) != Result::Ok ||
      reply[0] != kSuccess) {
    return;
  }
  for (;;) {
    if (control(kRequestToEndpoint, kCheckAbortBulkOutStatus, 0, interface_.bulkOut, reply, 8,
                deadline) != Result::Ok) {
      return;
    }
    if (reply[0] != kPending) break;
    if (Clock::now() >= deadline) return;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (reply[0] == kSuccess) transport_->clearHalt(interface_.bulkOut);
}

// After a bulk-in time-out the device may still be about to answer; the abort makes it forget the
// request so a late answer does not meet the next one.
void UsbTmcIo::abortBulkIn(std::uint8_t tag) {
  Deadline deadline = Clock::now() + kAbortTime;
  std::uint8_t reply[8] = {};
  if (control(kRequestToEndpoint, kInitiateAbortBulkIn, tag, interface_.bulkIn, reply, 2,
              deadline) != Result::Ok ||
      reply[0] != kSuccess) {
    return;
  }
  drainBulkIn(deadline);
  for (;;) {
    if (control(kRequestToEndpoint, kCheckAbortBulkInStatus, 0, interface_.bulkIn, reply, 8,
                deadline) != Result::Ok ||
        reply[0] != kPending || Clock::now() >= deadline) {
      return;
    }
    // bmAbortBulkIn bit 0: data is still queued on the bulk-in endpoint.
    if (reply[1] & 0x01) {
      drainBulkIn(deadline);
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
}

ViStatus UsbTmcIo::clear(Milliseconds timeout) {
  pending_.clear();
  pendingStart_ = 0;
  pendingEnd_ = false;
  Deadline deadline = Clock::now() + timeout;
  std::uint8_t reply[2] = {};
  Result r = control(kRequestToInterface, kInitiateClear, 0, interface_.number, reply, 1, deadline);
  if (r != Result::Ok) return statusOf(r);
  if (reply[0] != kSuccess) return VI_ERROR_IO;
  for (;;) {
    r = control(kRequestToInterface, kCheckClearStatus, 0, interface_.number, reply, 2, deadline);
    if (r != Result::Ok) return statusOf(r);
    if (reply[0] == kSuccess) break;
    if (reply[0] != kPending) return VI_ERROR_IO;
    if (Clock::now() >= deadline) return VI_ERROR_TMO;
    // bmClear bit 0: the device waits for the host to empty the bulk-in endpoint.
    if (reply[1] & 0x01) {
      drainBulkIn(deadline);
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  return statusOf(transport_->clearHalt(interface_.bulkOut));
}

ViStatus UsbTmcIo::usb488Request(std::uint8_t request, std::uint16_t value) {
  std::uint8_t reply[1] = {};
  Result r = control(kRequestToInterface, request, value, interface_.number, reply, 1,
                     Clock::now() + kControlTime);
  if (r != Result::Ok) return statusOf(r);
  return reply[0] == kSuccess ? VI_SUCCESS : VI_ERROR_IO;
}

ViStatus UsbTmcIo::gpibControlRen(ViUInt16 mode) {
  if (!renControl_) return VI_ERROR_NSUP_OPER;
  switch (mode) {
    case VI_GPIB_REN_DEASSERT:
    case VI_GPIB_REN_DEASSERT_GTL:
      return usb488Request(kRenControl, 0);  // without REN the device returns to local
    case VI_GPIB_REN_ASSERT:
    case VI_GPIB_REN_ASSERT_ADDRESS:
      return usb488Request(kRenControl, 1);  // the next message addresses the device
    case VI_GPIB_REN_ASSERT_LLO:
    case VI_GPIB_REN_ASSERT_ADDRESS_LLO: {
      ViStatus s = usb488Request(kRenControl, 1);
      return s == VI_SUCCESS ? usb488Request(kLocalLockout, 0) : s;
    }
    case VI_GPIB_REN_ADDRESS_GTL:
      return usb488Request(kGoToLocal, 0);
    default:
      return VI_ERROR_INV_MODE;
  }
}

ViStatus UsbTmcIo::readStb(ViUInt16& stb, Milliseconds timeout) {
  if (interface_.protocol != 1) return VI_ERROR_NSUP_OPER;
  Deadline deadline = Clock::now() + timeout;
  // Tags of READ_STATUS_BYTE run from 2 to 127.
  lastStatusTag_ = lastStatusTag_ >= 127 ? 2 : static_cast<std::uint8_t>(lastStatusTag_ + 1);
  std::uint8_t reply[3] = {};
  Result r = control(kRequestToInterface, kReadStatusByte, lastStatusTag_, interface_.number, reply,
                     sizeof reply, deadline);
  if (r != Result::Ok) return statusOf(r);
  if (reply[0] != kSuccess) return VI_ERROR_IO;
  if (interface_.interruptIn == 0) {
    stb = reply[2];
    return VI_SUCCESS;
  }
  if (watcher_.joinable()) return awaitStatusByte(lastStatusTag_, stb, deadline);
  // The byte comes as a notification tagged like the request; service request notifications
  // met on the way are passed over (nobody asked for them).
  for (;;) {
    std::uint8_t notification[2] = {};
    std::size_t n = 0;
    r = transport_->interruptIn(notification, sizeof notification, n, left(deadline));
    if (r != Result::Ok) return statusOf(r);
    if (n == 2 && notification[0] == (kNotifyStatusByte | lastStatusTag_)) {
      stb = notification[1];
      return VI_SUCCESS;
    }
    if (Clock::now() >= deadline) return VI_ERROR_TMO;
  }
}

// While the watcher reads the endpoint, it hands the answers over here.
ViStatus UsbTmcIo::awaitStatusByte(std::uint8_t tag, ViUInt16& stb, Deadline deadline) {
  std::unique_lock lock(watchMutex_);
  for (;;) {
    for (std::size_t i = 0; i + 1 < statusNotices_.size(); i += 2) {
      if (statusNotices_[i] == tag) {
        stb = statusNotices_[i + 1];
        statusNotices_.clear();  // older answers are of requests that gave up
        return VI_SUCCESS;
      }
    }
    if (watcherFailed_) return VI_ERROR_IO;
    if (statusArrived_.wait_until(lock, deadline) == std::cv_status::timeout) return VI_ERROR_TMO;
  }
}

ViStatus UsbTmcIo::enableServiceRequests(std::function<void()> notify, Milliseconds /*timeout*/) {
  if (!notify) {
    stopWatching();
    return VI_SUCCESS;
  }
  if (interface_.protocol != 1 || interface_.interruptIn == 0) return VI_ERROR_NSUP_OPER;
  stopWatching();
  notify_ = std::move(notify);
  stopWatching_ = false;
  watcherFailed_ = false;
  statusNotices_.clear();
  watcher_ = std::thread([this] { watchInterrupts(); });
  return VI_SUCCESS;
}

void UsbTmcIo::stopWatching() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard lock(watchMutex_);
    stopWatching_ = true;
  }
  watcher_.join();  // within one read slice
  notify_ = nullptr;
}

// Reads in short slices so that stopping never waits long. A notification is two bytes;
// anything else (vendor notifications, a short transfer) is passed over.
void UsbTmcIo::watchInterrupts() {
  constexpr Milliseconds kSlice{100};
  bool stalled = false;
  for (;;) {
    {
      std::lock_guard lock(watchMutex_);
      if (stopWatching_) return;
    }
    std::uint8_t notification[2] = {};
    std::size_t n = 0;
    Result r = transport_->interruptIn(notification, sizeof notification, n, kSlice);
    if (r == Result::Timeout) continue;
    if (r != Result::Ok) {
      // A stalled endpoint is cleared and read again once; a device that is gone, or fails
      // again, ends the watch: readStb then reports it rather than waiting in vain.
      if (r == Result::Stall && !stalled &&
          transport_->clearHalt(interface_.interruptIn) == Result::Ok) {
        stalled = true;
        continue;
      }
      std::lock_guard lock(watchMutex_);
      watcherFailed_ = true;
      statusArrived_.notify_all();
      return;
    }
    stalled = false;
    if (n != 2) continue;
    if (notification[0] == kNotifyServiceRequest) {
      notify_();
    } else if (notification[0] & kNotifyStatusByte) {
      std::lock_guard lock(watchMutex_);
      statusNotices_.push_back(notification[0] & 0x7F);
      statusNotices_.push_back(notification[1]);
      if (statusNotices_.size() > 64)
        statusNotices_.erase(statusNotices_.begin(), statusNotices_.begin() + 2);
      statusArrived_.notify_all();
    }
  }
}

ViStatus UsbTmcIo::assertTrigger(Milliseconds timeout) {
  if (!trigger_) return VI_ERROR_NSUP_OPER;
  std::uint8_t tag = nextTag();
  std::uint8_t message[kHeaderSize];
  putHeader(message, kTrigger, tag, 0, 0);
  std::size_t sent = 0;
  Result r = transport_->bulkOut(message, sizeof message, sent, timeout);
  if (r == Result::Ok && sent != sizeof message) r = Result::Error;
  if (r != Result::Ok) {
    if (r == Result::Timeout) abortBulkOut(tag);
    return failed(r, interface_.bulkOut);
  }
  return VI_SUCCESS;
}

}  // namespace visa
