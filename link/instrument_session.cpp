/*
 * Keeps the panel's VISA resource managers and instrument sessions, and sends one command out and
 * reads one reply back on the selected session. Search steps open managers and instruments through
 * openResourceManager and openInstrument, which record each successful open; closeInstrument and
 * forgetResourceManager drop single entries early, and CloseInstruments, also run by the
 * destructor, closes whatever is left. SendCommand stores the command and clears lastResponse
 * before writing. ReadResponse fills lastResponse in a way that depends on selectedKind, and on
 * failure reportReadFailure shows the VISA status text, clears the device and runs the stop
 * callback. SOCKET sessions read up to a termination character and get a line feed on each message
 * they are sent.
 */
#include "link/instrument_session.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace instrument_link {

InstrumentSession::InstrumentSession(common::Prompter& prompter, std::function<void()> runStop)
    : prompter_(prompter), runStop_(std::move(runStop)) {
  // Every table slot starts at 0 here, not at kNoSession.
  gpibSessions.fill(0);
  usbSessions.fill(0);
  tcpipSessions.fill(0);
}

InstrumentSession::~InstrumentSession() {
  // Anything still open when the object is destroyed is closed here.
  CloseInstruments();
}

void InstrumentSession::SendCommand(const std::string& command) {
  lastCommand = command;
  std::string buffer;
  // Only this copy is guarded; on bad_alloc a message box is shown, nothing is written and
  // lastResponse keeps its old text.
  try {
    buffer = command;  // the transmit buffer
  } catch (const std::bad_alloc&) {
    prompter_.message("Insufficient memory available(viWrite).", kProgramTitle,
                      common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
    return;
  }
  // Cleared before the write, so between a command and its read lastResponse never shows the
  // previous reply; the write's status and byte count are dropped.
  lastResponse.clear();
  ViUInt32 written = 0;
  writeMessage(selected, buffer, &written);
}

bool InstrumentSession::isSocketSession(ViSession session) {
  // Zero-filled so the buffer is a valid empty string even when the attribute query fails.
  ViChar resourceClass[VI_FIND_BUFLEN] = {0};
  return viGetAttribute(session, VI_ATTR_RSRC_CLASS, resourceClass) >= VI_SUCCESS &&
         std::strcmp(resourceClass, "SOCKET") == 0;
}

ViStatus InstrumentSession::writeMessage(ViSession session, const std::string& bytes,
                                         ViUInt32* written) {
  // For example "FETC?" on a SOCKET goes out as "FETC?\n" (6 bytes), "SYST:ERR?\n" goes out
  // unchanged, and an empty string goes out as a lone "\n".
  if (isSocketSession(session) && (bytes.empty() || bytes.back() != '\n')) {
    std::string terminated = bytes + '\n';
    return viWrite(session, reinterpret_cast<ViConstBuf>(terminated.data()),
                   static_cast<ViUInt32>(terminated.size()), written);
  }
  return viWrite(session, reinterpret_cast<ViConstBuf>(bytes.data()),
                 static_cast<ViUInt32>(bytes.size()), written);
}

std::string InstrumentSession::ReadResponse() {
  if (selectedKind == InterfaceKind::Usb || selectedKind == InterfaceKind::Tcpip) {
    ViByte reply[kReplyBufferSize];
    ViUInt32 count = 0;
    ViStatus status = viRead(selected, reply, kReplyBufferSize, &count);
    // The min keeps the copy inside the 128-byte stack buffer, whatever count the library reports.
    lastResponse.assign(reinterpret_cast<const char*>(reply),
                        std::min<ViUInt32>(count, kReplyBufferSize));
    // Anything but a complete message is a failure here, the full-buffer completion code
    // included; a raw socket's reply completes at its termination character.
    if (status != VI_SUCCESS && status != VI_SUCCESS_TERM_CHAR) reportReadFailure(status);
  } else if (selectedKind == InterfaceKind::Gpib) {
    // GPIB applies timeoutMs again before every read, so a changed time-out takes effect without
    // reopening; the other interfaces keep the value they were given at open.
    viSetAttribute(selected, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(timeoutMs));
    std::vector<ViByte> receive;
    try {
      // A buffer of about 1 MiB is allocated on each GPIB read; if that fails, the previous
      // lastResponse is returned unchanged.
      receive.assign(kGpibReceiveSize, 0);
    } catch (const std::bad_alloc&) {
      prompter_.message("Insufficient memory available(viRead).", kProgramTitle,
                        common::Prompter::Icon::Error, common::Prompter::Buttons::Ok);
      return lastResponse;
    }
    ViUInt32 count = 0;
    ViStatus status = viRead(selected, receive.data(), kGpibReceiveSize, &count);
    std::string reply;
    // On GPIB only an empty read counts as a failure; any nonzero count is accepted whatever the
    // status, and only the first 128 bytes are kept.
    if (count == 0) {
      reportReadFailure(status);
    } else {
      // The caller's reply buffer holds 128 bytes; a longer GPIB reply is cut to it.
      reply.assign(reinterpret_cast<const char*>(receive.data()),
                   std::min<ViUInt32>(count, kReplyBufferSize));
    }
    lastResponse = reply;
  }
  return lastResponse;
}

void InstrumentSession::reportReadFailure(ViStatus status) {
  ViChar description[kStatusTextSize] = {0};
  // The status is described and the device cleared before the modal message appears; runStop_ may
  // be empty, in which case no acquisition is stopped.
  viStatusDesc(selected, status, description);
  viClear(selected);
  if (runStop_) runStop_();
  prompter_.message(description, kProgramTitle, common::Prompter::Icon::Error,
                    common::Prompter::Buttons::Ok);
}

InstrumentSession::Opened InstrumentSession::openInstrument(ViSession rm,
                                                            const std::string& descriptor) {
  Opened result;
  ViSession session = 0;
  result.openStatus = viOpen(rm, descriptor.c_str(), VI_NULL, VI_NULL, &session);
  if (result.openStatus < VI_SUCCESS) {
    result.session = session;  // VI_NULL from the library; later calls on it fail cleanly
    return result;
  }
  result.session = session;
  // Only successful opens are recorded, so a failed handle is never passed to viClose later.
  openedSessions_.push_back(session);
  // A raw socket has no message end of its own: replies end at their line feed only when asked.
  ViChar resourceClass[VI_FIND_BUFLEN] = {0};
  if (viGetAttribute(session, VI_ATTR_RSRC_CLASS, resourceClass) >= VI_SUCCESS &&
      std::string(resourceClass) == "SOCKET") {
    viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  }
  // The session stays open and recorded even when setting the time-out fails; the caller decides
  // what to do from timeoutStatus.
  result.timeoutStatus =
      viSetAttribute(session, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(timeoutMs));
  return result;
}

void InstrumentSession::closeInstrument(ViSession session) {
  // A handle that openInstrument did not record, or one already closed, is ignored, so a second
  // call on the same handle does nothing.
  auto it = std::find(openedSessions_.begin(), openedSessions_.end(), session);
  if (it == openedSessions_.end()) return;
  openedSessions_.erase(it);
  viClose(session);
}

ViStatus InstrumentSession::openResourceManager(ViSession& rm) {
  ViStatus status = viOpenDefaultRM(&rm);
  if (status >= VI_SUCCESS) openedManagers_.push_back(rm);
  return status;
}

void InstrumentSession::forgetResourceManager(ViSession rm) {
  // Closed unconditionally, then every recorded copy of the handle is removed.
  viClose(rm);
  openedManagers_.erase(std::remove(openedManagers_.begin(), openedManagers_.end(), rm),
                        openedManagers_.end());
}

void InstrumentSession::CloseInstruments() {
  // Instrument sessions are closed before the managers that opened them.
  for (ViSession s : openedSessions_) viClose(s);
  for (ViSession rm : openedManagers_) viClose(rm);
  openedSessions_.clear();
  openedManagers_.clear();
  // Only the selection is reset; selectedKind and the three session tables are not touched here.
  selected = kNoSession;
}

}  // namespace instrument_link
