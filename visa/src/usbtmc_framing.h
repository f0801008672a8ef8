// USBTMC and USB488 messages over a small bulk/control transport. The framing knows nothing of
// libusb, so tests drive it with a scripted transport; usbtmc_backend.cpp supplies the real one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "instrument_io.h"

namespace visa {

// The USBTMC interface a transport has claimed.
struct UsbTmcInterface {
  std::uint8_t number = 0;
  std::uint8_t protocol = 0;  // bInterfaceProtocol: 1 for USB488
  std::uint8_t bulkOut = 0x01;
  std::uint8_t bulkIn = 0x82;
  std::size_t bulkInPacketSize = 64;
  std::uint8_t interruptIn = 0;  // USB488 interrupt-IN endpoint; 0: none
};

class UsbTransport {
 public:
  enum class Result { Ok, Timeout, Stall, NoDevice, Error };

  virtual ~UsbTransport() = default;
  virtual const UsbTmcInterface& interface() const = 0;
  // One bulk transfer on the interface's bulk-out or bulk-in endpoint. `done` counts the bytes
  // moved, also when the transfer failed part way. A bulk-in transfer ends at a short packet.
  virtual Result bulkOut(const std::uint8_t* data, std::size_t size, std::size_t& done,
                         Milliseconds timeout) = 0;
  virtual Result bulkIn(std::uint8_t* data, std::size_t size, std::size_t& done,
                        Milliseconds timeout) = 0;
  // A class request answered by the device (every USBTMC/USB488 request used here is one).
  virtual Result controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, std::uint8_t* data, std::size_t size,
                           std::size_t& done, Milliseconds timeout) = 0;
  virtual Result clearHalt(std::uint8_t endpoint) = 0;
  // One transfer on the interface's interrupt-IN endpoint (USB488 notifications). Called from
  // the session's service request thread while the other calls go on, as libusb allows.
  virtual Result interruptIn(std::uint8_t* /*data*/, std::size_t /*size*/, std::size_t& done,
                             Milliseconds /*timeout*/) {
    done = 0;
    return Result::Error;
  }
};

namespace usbtmc {
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint8_t kDevDepMsgOut = 1;
constexpr std::uint8_t kDevDepMsgIn = 2;         // also REQUEST_DEV_DEP_MSG_IN
constexpr std::uint8_t kEom = 0x01;              // bmTransferAttributes: last byte ends the message
constexpr std::uint8_t kTermCharEnabled = 0x02;  // REQUEST_DEV_DEP_MSG_IN: stop at TermChar

constexpr std::uint8_t kRequestToInterface = 0xA1;  // device-to-host, class, interface
constexpr std::uint8_t kRequestToEndpoint = 0xA2;   // device-to-host, class, endpoint

enum Request : std::uint8_t {
  kInitiateAbortBulkOut = 1,
  kCheckAbortBulkOutStatus = 2,
  kInitiateAbortBulkIn = 3,
  kCheckAbortBulkInStatus = 4,
  kInitiateClear = 5,
  kCheckClearStatus = 6,
  kGetCapabilities = 7,
  kRenControl = 160,  // USB488
  kGoToLocal = 161,
  kLocalLockout = 162,
  kReadStatusByte = 128,  // USB488
};

constexpr std::uint8_t kTrigger = 128;  // USB488 bulk-out message
// bNotify1 of an interrupt-IN notification: the answer to READ_STATUS_BYTE (with its tag in the
// low bits) or, exactly 0x81, a service request.
constexpr std::uint8_t kNotifyStatusByte = 0x80;
constexpr std::uint8_t kNotifyServiceRequest = 0x81;

enum Status : std::uint8_t {
  kSuccess = 0x01,
  kPending = 0x02,
  kFailed = 0x80,
  kTransferNotInProgress = 0x81,
};

// Data bytes per bulk transfer, in each direction.
constexpr std::size_t kMaxTransfer = 64 * 1024;
}  // namespace usbtmc

// The libusb side, replaceable by tests linked with the library's objects: when set, openUsbTmc
// takes the transport from it (nullptr: no such device) instead of searching the bus.
using UsbTransportOpener = std::function<std::unique_ptr<UsbTransport>(const ResourceName&)>;
void setUsbTransportOpener(UsbTransportOpener opener);

class UsbTmcIo : public InstrumentIo {
 public:
  explicit UsbTmcIo(std::unique_ptr<UsbTransport> transport);
  ~UsbTmcIo() override;
  UsbTmcIo(const UsbTmcIo&) = delete;
  UsbTmcIo& operator=(const UsbTmcIo&) = delete;

  // Asks the device what it supports (GET_CAPABILITIES); a device that refuses is used without
  // the USB488 extras.
  void readCapabilities(Milliseconds timeout);
  bool renControlSupported() const { return renControl_; }

  ViStatus write(const ViByte* data, std::size_t count, std::size_t& written,
                 Milliseconds timeout) override;
  ViStatus read(ViByte* data, std::size_t count, std::size_t& got, Milliseconds timeout) override;
  ViStatus clear(Milliseconds timeout) override;
  void setTermination(Termination termination) override { termination_ = termination; }
  bool termCharSupported() const { return termCharSupported_; }
  // From the device's string descriptors, read when it was opened.
  void setDeviceNames(DeviceNames names) { names_ = std::move(names); }
  DeviceNames deviceNames() const override { return names_; }
  ViStatus gpibControlRen(ViUInt16 mode) override;
  // USB488 READ_STATUS_BYTE (the byte comes on the interrupt endpoint when the device has one)
  // and the TRIGGER message, when GET_CAPABILITIES offered it.
  ViStatus readStb(ViUInt16& stb, Milliseconds timeout) override;
  ViStatus assertTrigger(Milliseconds timeout) override;
  // USB488 devices with an interrupt-IN endpoint: a thread reads it, reports each SRQ
  // notification (bNotify1 0x81) and hands READ_STATUS_BYTE answers to readStb.
  ViStatus enableServiceRequests(std::function<void()> notify, Milliseconds timeout) override;

 private:
  using Result = UsbTransport::Result;
  using Deadline = std::chrono::steady_clock::time_point;

  std::uint8_t nextTag();
  ViStatus requestAndReceive(Deadline deadline);
  ViStatus receiveTransfer(std::uint8_t tag, std::size_t requested, Deadline deadline);
  ViStatus failed(Result result, std::uint8_t endpoint);
  Result control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                 std::uint16_t index, std::uint8_t* reply, std::size_t size, Deadline deadline);
  void drainBulkIn(Deadline deadline);
  void abortBulkOut(std::uint8_t tag);
  void abortBulkIn(std::uint8_t tag);
  ViStatus usb488Request(std::uint8_t request, std::uint16_t value);
  void watchInterrupts();
  void stopWatching();
  ViStatus awaitStatusByte(std::uint8_t tag, ViUInt16& stb, Deadline deadline);

  std::unique_ptr<UsbTransport> transport_;
  UsbTmcInterface interface_;
  std::uint8_t lastTag_ = 0;
  bool renControl_ = false;
  bool trigger_ = false;
  bool termCharSupported_ = false;
  DeviceNames names_;
  Termination termination_;
  std::uint8_t lastStatusTag_ = 1;
  // Message bytes received beyond what the caller asked for; `pendingEnd_`: they end the message.
  std::vector<ViByte> pending_;
  std::size_t pendingStart_ = 0;
  bool pendingEnd_ = false;
  std::vector<std::uint8_t> inBuffer_;

  // The interrupt-IN watcher, while service requests are on.
  std::function<void()> notify_;
  std::thread watcher_;
  std::mutex watchMutex_;
  std::condition_variable statusArrived_;
  bool stopWatching_ = false;
  bool watcherFailed_ = false;               // the endpoint gave an error other than a time-out
  std::vector<std::uint8_t> statusNotices_;  // READ_STATUS_BYTE answers: tag, byte, ...
};

}  // namespace visa
