// The front panel's VISA sessions and its two I/O primitives, SendCommand and ReadResponse.
// Everything runs on the window's thread; every VISA call is synchronous.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "common/vocabulary.h"
#include "visa.h"

namespace instrument_link {

enum class InterfaceKind : int { None = -1, Tcpip = 1, Gpib = 2, Usb = 4 };

// "No session" is stored as the all-ones value, as the panel's tables always did.
constexpr ViSession kNoSession = static_cast<ViSession>(-1);

using common::kProgramTitle;

class InstrumentSession {
 public:
  static constexpr int kGpibSlots = 30;
  static constexpr int kTcpipSlots = 20;
  static constexpr int kUsbSlots = 20;
  static constexpr int kReplyBufferSize = 128;
  static constexpr int kGpibReceiveSize = 0xFFFFF;  // 1,048,575
  static constexpr int kStatusTextSize = 256;

  // `runStop` ends a running acquisition after a failed read (the acquisition's RunStop).
  InstrumentSession(common::Prompter& prompter, std::function<void()> runStop);
  ~InstrumentSession();
  InstrumentSession(const InstrumentSession&) = delete;
  InstrumentSession& operator=(const InstrumentSession&) = delete;

  // Writes the text to the selected instrument byte for byte (no terminator added), except on a
  // raw-socket session, where a line feed ends the message. The write status is not examined:
  // the following read reports a failure.
  void SendCommand(const std::string& command);

  // One program message on any session: the bytes as given on INSTR sessions; on a SOCKET
  // session a line feed is added unless the bytes already end with one, since nothing else
  // tells a raw-socket instrument that the message is complete.
  static ViStatus writeMessage(ViSession session, const std::string& bytes, ViUInt32* written);
  static bool isSocketSession(ViSession session);

  // Reads one reply (at most 128 bytes). On a failed read shows the VISA status text, clears
  // the device and stops a running acquisition; returns what arrived.
  std::string ReadResponse();

  // Closes every instrument and resource-manager session the searches opened.
  void CloseInstruments();

  // Opens an instrument session for a search step and sets the I/O time-out. Returns the VISA
  // status of the open (negative: no session) and of the time-out set separately, since the
  // TCP/IP steps skip instruments that refuse the time-out.
  struct Opened {
    ViStatus openStatus = VI_ERROR_RSRC_NFOUND;
    ViStatus timeoutStatus = VI_ERROR_RSRC_NFOUND;
    ViSession session = kNoSession;
  };
  Opened openInstrument(ViSession resourceManager, const std::string& descriptor);

  // Closes one instrument session opened by openInstrument before CloseInstruments would.
  void closeInstrument(ViSession session);

  // A resource manager for one search step; remembered so CloseInstruments closes it.
  ViStatus openResourceManager(ViSession& resourceManager);
  void forgetResourceManager(ViSession resourceManager);

  void select(ViSession session, InterfaceKind kind) {
    selected = session;
    selectedKind = kind;
  }

  // State, read by the discovery and the window.
  ViSession resourceManager = 0;
  ViFindList findList = 0;
  std::array<ViSession, kGpibSlots> gpibSessions{};
  std::array<ViSession, kUsbSlots> usbSessions{};
  std::array<ViSession, kTcpipSlots> tcpipSessions{};
  ViSession selected = kNoSession;
  InterfaceKind selectedKind = InterfaceKind::None;
  ViInt32 timeoutMs = 15000;
  std::string lastCommand;
  std::string lastResponse;

  common::Prompter& prompter() { return prompter_; }

 private:
  void reportReadFailure(ViStatus status);

  common::Prompter& prompter_;
  std::function<void()> runStop_;
  std::vector<ViSession> openedManagers_;
  std::vector<ViSession> openedSessions_;
};

}  // namespace instrument_link
