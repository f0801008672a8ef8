// Internal: the transport behind one open instrument session. Each backend (VXI-11, HiSLIP,
// raw socket, USB-TMC, GPIB) implements it; the C API layer owns sessions and attributes and
// calls these with the session's time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resource_name.h"
#include "socket_input.h"
#include "visa.h"

namespace visa {

using Milliseconds = std::chrono::milliseconds;

class InstrumentIo {
 public:
  virtual ~InstrumentIo() = default;

  // Sends the bytes as one message with END on the last byte; no terminator is added.
  // Returns VI_SUCCESS only once every byte was accepted by the transport (no write-behind);
  // otherwise `written` counts the bytes that did go out (VI_ERROR_TMO, VI_ERROR_CONN_LOST).
  virtual ViStatus write(const ViByte* data, std::size_t count, std::size_t& written,
                         Milliseconds timeout) = 0;

  // A piece of a message: like write, but END goes with the last byte only when `end` is set,
  // so a message may go out in several pieces (formatted I/O's buffer filling up). Transports
  // that cannot leave END off send every piece as a message of its own.
  virtual ViStatus writePart(const ViByte* data, std::size_t count, std::size_t& written,
                             Milliseconds timeout, bool /*end*/) {
    return write(data, count, written, timeout);
  }

  // Reads up to `count` bytes. VI_SUCCESS: the message ended (END);
  // VI_SUCCESS_TERM_CHAR: the termination character ended it (SOCKET, see setTermination);
  // VI_SUCCESS_MAX_CNT: the buffer filled first, the rest stays for the next read;
  // VI_ERROR_TMO: the time-out passed, `got` holds what arrived; VI_ERROR_CONN_LOST: peer gone.
  // After a time-out a reply that comes late is never handed to a read that follows a new
  // message.
  virtual ViStatus read(ViByte* data, std::size_t count, std::size_t& got,
                        Milliseconds timeout) = 0;

  // Device clear; unread input is dropped, and a reply still on its way will not be read.
  // An error status when the clear did not happen (VI_ERROR_CONN_LOST once the peer is gone).
  virtual ViStatus clear(Milliseconds timeout) = 0;

  // viFlush(VI_IO_IN_BUF[_DISCARD]): drops input received but not yet read, without waiting.
  // Message-based transports hold none between reads (a reply is read, or dropped, as a whole).
  virtual void discardInput() {}

  // VI_ATTR_TERMCHAR_EN and VI_ATTR_TERMCHAR: with it enabled a read also ends after the
  // character (VI_SUCCESS_TERM_CHAR), and the rest of the reply stays for the next read. Each
  // transport does it its own way: VXI-11 asks the instrument (termChrSet), GPIB sets the
  // board's end-of-string byte, USB-TMC asks devices that offer TermChar, and HiSLIP, SOCKET and
  // USB-TMC find it in what arrived.
  virtual void setTermination(Termination /*termination*/) {}

  virtual ViStatus gpibControlRen(ViUInt16 /*mode*/) { return VI_ERROR_NSUP_OPER; }

  // VI_ATTR_MANF_NAME and VI_ATTR_MODEL_NAME, as the device names itself (USB string
  // descriptors); empty where the transport has no such names.
  struct DeviceNames {
    std::string manufacturer;
    std::string model;
  };
  virtual DeviceNames deviceNames() const { return {}; }

  // VI_ATTR_TCPIP_NODELAY and VI_ATTR_TCPIP_KEEPALIVE on every TCP connection of the session,
  // kept for reconnections. VI_ERROR_NSUP_OPER off TCP/IP.
  virtual ViStatus setTcpOptions(bool /*noDelay*/, bool /*keepAlive*/) {
    return VI_ERROR_NSUP_OPER;
  }

  // ---- status byte, triggers, the instrument's lock, service requests ----

  // The IEEE 488.2 status byte as the protocol fetches it (serial poll).
  virtual ViStatus readStb(ViUInt16& /*stb*/, Milliseconds /*timeout*/) {
    return VI_ERROR_NSUP_OPER;
  }
  // The protocol's trigger (VXI-11 device_trigger, HiSLIP Trigger, *TRG on SOCKET).
  virtual ViStatus assertTrigger(Milliseconds /*timeout*/) { return VI_ERROR_NSUP_OPER; }
  // The instrument's own lock for this link, waiting up to `timeout`: exclusive, or shared under
  // `key`. VI_ERROR_TMO when another link keeps it; VI_ERROR_NSUP_OPER when the protocol has no
  // such lock (the lock is then only kept within this process).
  virtual ViStatus lockInstrument(bool /*exclusive*/, const std::string& /*key*/,
                                  Milliseconds /*timeout*/) {
    return VI_ERROR_NSUP_OPER;
  }
  virtual ViStatus unlockInstrument(Milliseconds /*timeout*/) { return VI_ERROR_NSUP_OPER; }
  // Whether the lock lockInstrument takes for a shared lock keeps every other link out, this
  // process's own included (a protocol with only an exclusive lock, VXI-11). Refused, such a
  // shared lock gives VI_ERROR_RSRC_LOCKED.
  virtual bool sharedLockExcludesOtherLinks() const { return false; }
  // Service requests: `notify` is called, on a library thread, for each request the instrument
  // raises; it must return quickly. An empty function stops them.
  virtual ViStatus enableServiceRequests(std::function<void()> /*notify*/,
                                         Milliseconds /*timeout*/) {
    return VI_ERROR_NSUP_OPER;
  }
};

// Opening: VI_SUCCESS and a transport, or an error status (VI_ERROR_RSRC_NFOUND when nothing
// answers at the address, VI_ERROR_TMO, ...). `timeout` bounds the whole set-up: connecting and
// the protocol's own opening exchange.
struct OpenResult {
  ViStatus status = VI_ERROR_RSRC_NFOUND;
  std::unique_ptr<InstrumentIo> io;
};

OpenResult openVxi11(const ResourceName& name, Milliseconds timeout);
OpenResult openHislip(const ResourceName& name, Milliseconds timeout);
OpenResult openSocket(const ResourceName& name, Milliseconds timeout);
OpenResult openUsbTmc(const ResourceName& name, Milliseconds timeout);
OpenResult openGpib(const ResourceName& name, Milliseconds timeout);

// Discovery for viFindRsrc: resource strings as they will be reported.
std::vector<std::string> listUsbTmcResources();      // "USB0::0x1E3B::0x0A6F::SERIAL::INSTR"
std::vector<std::string> listGpibResources();        // "GPIB0::22::INSTR" for each listener
std::vector<std::string> listKnownTcpipResources();  // from the known-resources file

}  // namespace visa
