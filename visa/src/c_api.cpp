// The VISA C functions: handles, resource managers, find lists, sessions and attributes.
// Transport work is done by the InstrumentIo backends.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "find_matches.h"
#include "formatted_io.h"
#include "instrument_io.h"
#include "known_resources_file.h"
#include "lan_discovery.h"
#include "pattern.h"
#include "session_events.h"
#include "session_locks.h"
#include "status_text.h"
#include "vendor_forwarding.h"
#include "visa.h"

namespace visa {
namespace {

constexpr ViUInt32 kDefaultTimeoutMs = 2000;
// "Infinite" waits are bounded by a day so arithmetic on deadlines cannot overflow.
constexpr Milliseconds kLongestWait{86400000};
// Connection set-up when viOpen is given no time-out of its own (VI_TMO_IMMEDIATE).
constexpr Milliseconds kDefaultOpenTimeout{2000};

constexpr std::size_t kDefaultBufferSize = 4096;
// viSetBuf refuses (VI_ERROR_ALLOC) buffers larger than this.
constexpr std::size_t kLargestBuffer = std::size_t{64} << 20;

// Where the read buffer stands in the instrument's current reply.
enum class ReadState {
  Idle,      // nothing read of a reply yet
  More,      // the last piece filled the buffer: the reply goes on
  End,       // the reply ended with END
  TermChar,  // the reply ended at the termination character
};

struct InstrumentSession {
  ViSession resourceManager = 0;
  ResourceName name;
  std::string canonicalName;
  std::unique_ptr<InstrumentIo> io;
  std::mutex ioMutex;  // one operation at a time on the transport
  std::atomic<ViUInt32> timeoutMs{kDefaultTimeoutMs};
  std::atomic<ViUInt8> termChar{'\n'};
  std::atomic<bool> termCharEnabled{false};
  std::atomic<bool> sendEnd{true};  // VI_ATTR_SEND_END_EN: END with the last byte of a write
  std::atomic<ViUInt64> userData{0};
  bool noDelay = true;  // VI_ATTR_TCPIP_NODELAY, _KEEPALIVE (guarded by ioMutex)
  bool keepAlive = false;

  // Formatted I/O's buffers; bufferMutex is taken before ioMutex, never after.
  std::mutex bufferMutex;
  std::vector<ViByte> writeBuffer;
  std::atomic<std::size_t> writeBufferSize{kDefaultBufferSize};
  std::vector<ViByte> readBuffer;
  std::atomic<std::size_t> readBufferSize{kDefaultBufferSize};
  std::size_t readPos = 0;
  std::size_t readLen = 0;
  ReadState readState = ReadState::Idle;
  std::atomic<ViUInt16> readMode{VI_FLUSH_DISABLE};
  std::atomic<ViUInt16> writeMode{VI_FLUSH_WHEN_FULL};
  // Locks and events (session_locks.h, session_events.h).
  ViSession handle = 0;
  std::shared_ptr<ResourceLocks> locks;
  bool instrumentLockedExclusive = false;  // the instrument's own lock, taken for this session
  bool instrumentLockedShared = false;     // (guarded by ioMutex)
  std::shared_ptr<SessionEvents> events;

  ~InstrumentSession() {
    if (events) events->shutdown();
    if (locks) locks->forget(handle);
  }
};

// An event handed out by viWaitOnEvent or to a handler; closed with viClose.
struct EventObject {
  ViEventType type = 0;
  ViStatus status = VI_SUCCESS;
};

struct FindList {
  ViSession resourceManager = 0;
  std::vector<std::string> remaining;
  std::size_t next = 0;
};

struct ResourceManager {
  std::set<ViObject> children;
};

using Object = std::variant<std::shared_ptr<ResourceManager>, std::shared_ptr<InstrumentSession>,
                            std::shared_ptr<FindList>, std::shared_ptr<EventObject>>;

class Registry {
 public:
  ViObject add(Object object) {
    std::lock_guard lock(mutex_);
    ViObject handle = next_++;
    if (next_ == 0) next_ = 1;
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  template <typename T>
  std::shared_ptr<T> find(ViObject handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    if (auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
    return nullptr;
  }

  bool exists(ViObject handle) {
    std::lock_guard lock(mutex_);
    return objects_.count(handle) != 0;
  }

  void addChild(ViSession rm, ViObject child) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(rm);
    if (it == objects_.end()) return;
    if (auto* p = std::get_if<std::shared_ptr<ResourceManager>>(&it->second)) {
      (*p)->children.insert(child);
    }
  }

  // Removes the object (and, for a resource manager, everything opened through it). The objects
  // are destroyed after the lock is released, since closing a transport may block.
  bool remove(ViObject handle) {
    std::vector<Object> doomed;
    {
      std::lock_guard lock(mutex_);
      auto it = objects_.find(handle);
      if (it == objects_.end()) return false;
      if (auto* rm = std::get_if<std::shared_ptr<ResourceManager>>(&it->second)) {
        for (ViObject child : (*rm)->children) {
          auto c = objects_.find(child);
          if (c != objects_.end()) {
            doomed.push_back(std::move(c->second));
            objects_.erase(c);
          }
        }
      } else {
        ViSession parent = 0;
        if (auto* s = std::get_if<std::shared_ptr<InstrumentSession>>(&it->second)) {
          parent = (*s)->resourceManager;
        } else if (auto* f = std::get_if<std::shared_ptr<FindList>>(&it->second)) {
          parent = (*f)->resourceManager;
        }
        auto p = objects_.find(parent);
        if (p != objects_.end()) {
          if (auto* owner = std::get_if<std::shared_ptr<ResourceManager>>(&p->second)) {
            (*owner)->children.erase(handle);
          }
        }
      }
      it = objects_.find(handle);
      doomed.push_back(std::move(it->second));
      objects_.erase(it);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<ViObject, Object> objects_;
  ViObject next_ = 0x1000;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives for the process: sessions may close at exit
  return *r;
}

std::vector<std::string> discoverMatches(const ResourcePattern& pattern) {
  InterfacesWanted wanted = interfacesFor(pattern);
  DiscoveredResources found;
  if (wanted.gpib) found.gpib = listGpibResources();
  if (wanted.usb) found.usb = listUsbTmcResources();
  if (wanted.tcpip) {
    found.tcpip = listKnownTcpipResources();
    if (DiscoverySettings lan = discoverySettings(); lan.enabled) {
      mergeDiscovered(found.tcpip, discoverLanResources(lan.budget));
    }
  }
  return selectMatches(pattern, found);
}

void copyName(ViChar* desc, const std::string& name) {
  if (desc == nullptr) return;
  std::size_t n = std::min<std::size_t>(name.size(), VI_FIND_BUFLEN - 1);
  std::memcpy(desc, name.data(), n);
  desc[n] = '\0';
}

// viOpen's openTimeout bounds the whole opening (connecting and the protocol's handshake).
// VISA defines it for waiting on a lock, and callers that take no lock pass 0
// (VI_TMO_IMMEDIATE), expecting a session all the same: 0 therefore means "no bound asked" and
// gets the default, as no connection can be made in no time.
Milliseconds openTimeoutOf(ViUInt32 openTimeout) {
  if (openTimeout == VI_TMO_IMMEDIATE) return kDefaultOpenTimeout;
  if (openTimeout == VI_TMO_INFINITE) return kLongestWait;
  return Milliseconds(openTimeout);
}

OpenResult openTransport(const ResourceName& name, Milliseconds timeout) {
  switch (name.interface) {
    case Interface::Tcpip:
      switch (name.tcpipKind) {
        case TcpipKind::Vxi11:
          return openVxi11(name, timeout);
        case TcpipKind::Hislip:
          return openHislip(name, timeout);
        case TcpipKind::Socket:
          return openSocket(name, timeout);
      }
      break;
    case Interface::Usb:
      return openUsbTmc(name, timeout);
    case Interface::Gpib:
      return openGpib(name, timeout);
  }
  return {};
}

Milliseconds timeoutOf(const InstrumentSession& s) {
  ViUInt32 t = s.timeoutMs.load();
  return t == VI_TMO_INFINITE ? kLongestWait : Milliseconds(t);
}

bool isSocket(const ResourceName& n) {
  return n.interface == Interface::Tcpip && n.tcpipKind == TcpipKind::Socket;
}

// VI_ATTR_RSRC_IMPL_VERSION: major, minor and sub-minor in 12, 8 and 12 bits, as VI_SPEC_VERSION.
constexpr ViVersion kImplementationVersion = 0x00100000;  // 1.0.0

std::string interfaceName(const ResourceName& n) {
  return n.interface == Interface::Tcpip ? "TCPIP" : n.interface == Interface::Usb ? "USB" : "GPIB";
}

template <typename T>
ViStatus putAttribute(void* target, T value) {
  std::memcpy(target, &value, sizeof value);
  return VI_SUCCESS;
}

ViStatus putString(void* target, const std::string& text) {
  copyName(static_cast<ViChar*>(target), text);
  return VI_SUCCESS;
}

ViStatus getSessionAttribute(InstrumentSession& s, ViAttr attr, void* value) {
  const ResourceName& n = s.name;
  switch (attr) {
    case VI_ATTR_TMO_VALUE:
      return putAttribute<ViUInt32>(value, s.timeoutMs.load());
    case VI_ATTR_RSRC_NAME:
      return putString(value, s.canonicalName);
    case VI_ATTR_RSRC_CLASS:
      return putString(value, isSocket(n) ? "SOCKET" : "INSTR");
    case VI_ATTR_RSRC_SPEC_VERSION:
      return putAttribute<ViVersion>(value, VI_SPEC_VERSION);
    case VI_ATTR_RSRC_MANF_NAME:
      return putString(value, "Model 6284 project VISA");
    case VI_ATTR_INTF_NUM:
      return putAttribute<ViUInt16>(value, static_cast<ViUInt16>(n.board));
    case VI_ATTR_INTF_TYPE: {
      ViUInt16 type = n.interface == Interface::Tcpip ? VI_INTF_TCPIP
                      : n.interface == Interface::Usb ? VI_INTF_USB
                                                      : VI_INTF_GPIB;
      return putAttribute<ViUInt16>(value, type);
    }
    case VI_ATTR_TERMCHAR:
      return putAttribute<ViUInt8>(value, s.termChar.load());
    case VI_ATTR_TERMCHAR_EN:
      return putAttribute<ViBoolean>(value, s.termCharEnabled.load());
    case VI_ATTR_SEND_END_EN:
      return putAttribute<ViBoolean>(value, s.sendEnd.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN:
    case VI_ATTR_DMA_ALLOW_EN:
      return putAttribute<ViBoolean>(value, VI_FALSE);
    case VI_ATTR_IO_PROT:
      return putAttribute<ViUInt16>(value, VI_PROT_NORMAL);
    case VI_ATTR_USER_DATA_32:
      return putAttribute<ViUInt32>(value, static_cast<ViUInt32>(s.userData.load()));
    case VI_ATTR_USER_DATA_64:
      return putAttribute<ViUInt64>(value, s.userData.load());
    case VI_ATTR_RSRC_IMPL_VERSION:
      return putAttribute<ViVersion>(value, kImplementationVersion);
    case VI_ATTR_INTF_INST_NAME:
      return putString(value, interfaceName(n) + std::to_string(n.board));
    case VI_ATTR_RD_BUF_OPER_MODE:
      return putAttribute<ViUInt16>(value, s.readMode.load());
    case VI_ATTR_WR_BUF_OPER_MODE:
      return putAttribute<ViUInt16>(value, s.writeMode.load());
    case VI_ATTR_RD_BUF_SIZE:
      return putAttribute<ViUInt32>(value, static_cast<ViUInt32>(s.readBufferSize));
    case VI_ATTR_WR_BUF_SIZE:
      return putAttribute<ViUInt32>(value, static_cast<ViUInt32>(s.writeBufferSize));
    case VI_ATTR_RSRC_LOCK_STATE:
      return putAttribute<ViAccessMode>(value, s.locks->state());
    case VI_ATTR_MAX_QUEUE_LENGTH:
      return putAttribute<ViUInt32>(value, s.events->maxQueueLength());
    default:
      break;
  }
  if (n.interface == Interface::Tcpip) {
    switch (attr) {
      case VI_ATTR_TCPIP_ADDR:
      case VI_ATTR_TCPIP_HOSTNAME:
        return putString(value, n.host);
      case VI_ATTR_TCPIP_PORT:
        return putAttribute<ViUInt16>(value, n.port);
      case VI_ATTR_TCPIP_DEVICE_NAME:
        if (n.tcpipKind == TcpipKind::Socket) break;
        return putString(value, n.deviceName);
      case VI_ATTR_TCPIP_NODELAY:
      case VI_ATTR_TCPIP_KEEPALIVE: {
        std::lock_guard lock(s.ioMutex);
        bool on = attr == VI_ATTR_TCPIP_NODELAY ? s.noDelay : s.keepAlive;
        return putAttribute<ViBoolean>(value, on ? VI_TRUE : VI_FALSE);
      }
      case VI_ATTR_TCPIP_IS_HISLIP:
        if (n.tcpipKind == TcpipKind::Socket) break;
        return putAttribute<ViBoolean>(value,
                                       n.tcpipKind == TcpipKind::Hislip ? VI_TRUE : VI_FALSE);
      default:
        break;
    }
  } else if (n.interface == Interface::Usb) {
    switch (attr) {
      case VI_ATTR_MANF_ID:
        return putAttribute<ViUInt16>(value, n.vendorId);
      case VI_ATTR_MODEL_CODE:
        return putAttribute<ViUInt16>(value, n.productId);
      case VI_ATTR_USB_SERIAL_NUM:
        return putString(value, n.serial);
      case VI_ATTR_MANF_NAME:
        return putString(value, s.io->deviceNames().manufacturer);
      case VI_ATTR_MODEL_NAME:
        return putString(value, s.io->deviceNames().model);
      case VI_ATTR_USB_INTFC_NUM:
        return putAttribute<ViInt16>(value, static_cast<ViInt16>(std::max(n.usbInterface, 0)));
      default:
        break;
    }
  } else {
    switch (attr) {
      case VI_ATTR_GPIB_PRIMARY_ADDR:
        return putAttribute<ViUInt16>(value, static_cast<ViUInt16>(n.primary));
      case VI_ATTR_GPIB_SECONDARY_ADDR:
        return putAttribute<ViUInt16>(
            value, n.secondary < 0 ? VI_NO_SEC_ADDR : static_cast<ViUInt16>(n.secondary));
      default:
        break;
    }
  }
  return VI_ERROR_NSUP_ATTR;
}

ViStatus setSessionAttribute(InstrumentSession& s, ViAttr attr, ViAttrState value) {
  switch (attr) {
    case VI_ATTR_TMO_VALUE:
      if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
      s.timeoutMs = static_cast<ViUInt32>(value);
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
      if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
      s.termChar = static_cast<ViUInt8>(value);
      return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
      // Reads end at the termination character as well as at END (SOCKET: instead of only at a
      // full buffer); each transport does it its own way (InstrumentIo::setTermination).
      if (value > 1) return VI_ERROR_NSUP_ATTR_STATE;
      s.termCharEnabled = value != 0;
      return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN:
      // Off: a write goes out as part of a message, which the next write with END completes
      // (VXI-11 and HiSLIP; a raw socket has no END, USB-TMC and GPIB send it every time).
      if (value > 1) return VI_ERROR_NSUP_ATTR_STATE;
      s.sendEnd = value != 0;
      return VI_SUCCESS;
    case VI_ATTR_SUPPRESS_END_EN:
    case VI_ATTR_DMA_ALLOW_EN:
      // END always ends a read; no transport here moves data by DMA.
      return value == VI_FALSE ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    case VI_ATTR_IO_PROT:
      // Only the normal protocol: no transport here has another (HS488, 488.2 strings).
      return value == VI_PROT_NORMAL ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    case VI_ATTR_USER_DATA_32:
      if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
      s.userData = value;
      return VI_SUCCESS;
    case VI_ATTR_USER_DATA_64:
      s.userData = value;
      return VI_SUCCESS;
    case VI_ATTR_TCPIP_NODELAY:
    case VI_ATTR_TCPIP_KEEPALIVE: {
      if (s.name.interface != Interface::Tcpip) return VI_ERROR_NSUP_ATTR;
      if (value > 1) return VI_ERROR_NSUP_ATTR_STATE;
      std::lock_guard lock(s.ioMutex);
      bool noDelay = attr == VI_ATTR_TCPIP_NODELAY ? value != 0 : s.noDelay;
      bool keepAlive = attr == VI_ATTR_TCPIP_KEEPALIVE ? value != 0 : s.keepAlive;
      ViStatus applied = s.io->setTcpOptions(noDelay, keepAlive);
      if (applied < VI_SUCCESS) return applied;
      s.noDelay = noDelay;
      s.keepAlive = keepAlive;
      return VI_SUCCESS;
    }
    case VI_ATTR_RD_BUF_OPER_MODE:
      if (value != VI_FLUSH_ON_ACCESS && value != VI_FLUSH_DISABLE) {
        return VI_ERROR_NSUP_ATTR_STATE;
      }
      s.readMode = static_cast<ViUInt16>(value);
      return VI_SUCCESS;
    case VI_ATTR_WR_BUF_OPER_MODE:
      if (value != VI_FLUSH_ON_ACCESS && value != VI_FLUSH_WHEN_FULL) {
        return VI_ERROR_NSUP_ATTR_STATE;
      }
      s.writeMode = static_cast<ViUInt16>(value);
      return VI_SUCCESS;
    case VI_ATTR_MAX_QUEUE_LENGTH:
      if (value < 1 || value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
      s.events->setMaxQueueLength(static_cast<ViUInt32>(value));
      return VI_SUCCESS;
    // Buffer sizes are set with viSetBuf.
    case VI_ATTR_RD_BUF_SIZE:
    case VI_ATTR_WR_BUF_SIZE:
    case VI_ATTR_RSRC_LOCK_STATE:
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_RSRC_SPEC_VERSION:
    case VI_ATTR_RSRC_IMPL_VERSION:
    case VI_ATTR_RSRC_MANF_NAME:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_INTF_INST_NAME:
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_HOSTNAME:
    case VI_ATTR_TCPIP_IS_HISLIP:
    case VI_ATTR_TCPIP_PORT:
    case VI_ATTR_TCPIP_DEVICE_NAME:
    case VI_ATTR_MANF_ID:
    case VI_ATTR_MODEL_CODE:
    case VI_ATTR_USB_SERIAL_NUM:
    case VI_ATTR_MANF_NAME:
    case VI_ATTR_MODEL_NAME:
    case VI_ATTR_GPIB_PRIMARY_ADDR:
    case VI_ATTR_GPIB_SECONDARY_ADDR:
      return VI_ERROR_ATTR_READONLY;
    default:
      return VI_ERROR_NSUP_ATTR;
  }
}

// ------------------------------------------------------------------ formatted I/O's buffers
// The caller holds the session's bufferMutex.

// Sends the write buffer, END with its last byte when `end`. The buffer is emptied either way:
// after an error nobody can tell which of its bytes went out.
ViStatus flushWrite(InstrumentSession& s, bool end) {
  if (s.writeBuffer.empty()) return VI_SUCCESS;
  if (end) {
    // A new message makes the instrument drop what it had not sent of its last reply, so what
    // the read buffer still holds of that reply is stale: a scan after this reads the new one
    // (and not the line feed a "%s" or "%d" left behind).
    s.readPos = s.readLen = 0;
    s.readState = ReadState::Idle;
  }
  std::size_t written = 0;
  ViStatus status;
  {
    std::lock_guard lock(s.ioMutex);
    status = s.io->writePart(s.writeBuffer.data(), s.writeBuffer.size(), written, timeoutOf(s),
                             end && s.sendEnd.load());
  }
  s.writeBuffer.clear();
  return status < VI_SUCCESS ? status : VI_SUCCESS;
}

// Appends to the write buffer. A full buffer goes out (without END) only when more is to come,
// so the byte that ends a message is always still in the buffer when the message ends.
ViStatus bufferWrite(InstrumentSession& s, const ViByte* data, std::size_t count,
                     std::size_t& taken) {
  taken = 0;
  while (taken < count) {
    if (s.writeBuffer.size() >= s.writeBufferSize) {
      ViStatus status = flushWrite(s, false);
      if (status < VI_SUCCESS) return status;
    }
    std::size_t n = std::min(count - taken, s.writeBufferSize - s.writeBuffer.size());
    s.writeBuffer.insert(s.writeBuffer.end(), data + taken, data + taken + n);
    taken += n;
  }
  return VI_SUCCESS;
}

// Reads the next piece of the reply into the read buffer (after an error, what came is kept
// and the reply counts as over).
ViStatus fillRead(InstrumentSession& s) {
  s.readBuffer.resize(s.readBufferSize);
  std::size_t got = 0;
  ViStatus status;
  {
    std::lock_guard lock(s.ioMutex);
    s.io->setTermination({s.termCharEnabled.load(), s.termChar.load()});
    status = s.io->read(s.readBuffer.data(), s.readBuffer.size(), got, timeoutOf(s));
  }
  s.readPos = 0;
  s.readLen = got;
  s.readState = status == VI_SUCCESS_MAX_CNT     ? ReadState::More
                : status == VI_SUCCESS_TERM_CHAR ? ReadState::TermChar
                                                 : ReadState::End;
  return status;
}

// Drops the read buffer; unless `discardOnly`, the rest of a reply read in part is read and
// dropped too, so the next read starts at a new reply.
ViStatus flushRead(InstrumentSession& s, bool discardOnly) {
  ViStatus status = VI_SUCCESS;
  while (!discardOnly && s.readState == ReadState::More) {
    status = fillRead(s);
    if (status < VI_SUCCESS) break;
  }
  s.readPos = s.readLen = 0;
  s.readState = ReadState::Idle;
  return status < VI_SUCCESS ? status : VI_SUCCESS;
}

class SessionSink : public FormatSink {
 public:
  explicit SessionSink(InstrumentSession& s) : s_(s) {}
  ViStatus put(const ViByte* data, std::size_t count) override {
    std::size_t taken = 0;
    return bufferWrite(s_, data, count, taken);
  }
  ViStatus endOfMessage() override { return flushWrite(s_, true); }

 private:
  InstrumentSession& s_;
};

// The reply as the scanner reads it: what the read buffer holds, then further pieces while the
// reply goes on. A new scan after a reply was read to its end starts at the next reply.
class SessionInput : public ScanInput {
 public:
  explicit SessionInput(InstrumentSession& s) : s_(s) {
    if (s.readPos >= s.readLen && s.readState != ReadState::More) s.readState = ReadState::Idle;
    data_ = s.readBuffer.data();
    pos_ = s.readPos;
    len_ = s.readLen;
  }
  ~SessionInput() override { s_.readPos = std::min(pos_, s_.readLen); }
  SessionInput(const SessionInput&) = delete;
  SessionInput& operator=(const SessionInput&) = delete;

 protected:
  bool more() override {
    if (error_ < VI_SUCCESS) return false;
    ReadState st = s_.readState;
    if (!(st == ReadState::Idle || st == ReadState::More ||
          (binary_ && st == ReadState::TermChar))) {
      return false;
    }
    ViStatus status = fillRead(s_);
    data_ = s_.readBuffer.data();
    pos_ = 0;
    len_ = s_.readLen;
    if (status < VI_SUCCESS) error_ = status;
    return len_ > 0;
  }

 private:
  InstrumentSession& s_;
};

ViStatus printToSession(InstrumentSession& s, const char* format, va_list& args) {
  SessionSink sink(s);
  ViStatus status = formatOutput(sink, format, args);
  if (status < VI_SUCCESS) {
    s.writeBuffer.clear();  // half a command must not go out with the next one
    return status;
  }
  if (s.writeMode.load() == VI_FLUSH_ON_ACCESS) return flushWrite(s, true);
  return VI_SUCCESS;
}

ViStatus scanFromSession(InstrumentSession& s, const char* format, va_list& args) {
  ViStatus status;
  {
    SessionInput input(s);
    status = scanInput(input, format, args);
  }
  if (s.readMode.load() == VI_FLUSH_ON_ACCESS) {
    ViStatus flushed = flushRead(s, false);
    if (status >= VI_SUCCESS && flushed < VI_SUCCESS) status = flushed;
  }
  return status;
}

class MemorySink : public FormatSink {
 public:
  explicit MemorySink(ViByte* buffer) : buffer_(buffer) {}
  ViStatus put(const ViByte* data, std::size_t count) override {
    std::memcpy(buffer_ + used_, data, count);
    used_ += count;
    return VI_SUCCESS;
  }
  ViStatus endOfMessage() override { return VI_SUCCESS; }
  void terminate() { buffer_[used_] = 0; }

 private:
  ViByte* buffer_;
  std::size_t used_ = 0;
};

// ---- locks and events ----

Milliseconds waitOf(ViUInt32 timeout) {
  return timeout == VI_TMO_INFINITE ? kLongestWait : Milliseconds(timeout);
}

// VI_ERROR_RSRC_LOCKED when another session's lock keeps this one out.
ViStatus checkAccess(const InstrumentSession& s) {
  return s.locks->mayAccess(s.handle) ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
}

// A session of this process joins a shared lock whose instrument lock is held on another
// session's link and keeps every other link out (VXI-11): that link gives it up, or the joining
// session could not reach the instrument. The shared lock then holds within this process only.
void releaseSharedWireLock(ResourceLocks& locks, ViSession joining) {
  ViSession holder = locks.takeSharedWireHolder();
  if (holder == 0 || holder == joining) return;
  auto h = registry().find<InstrumentSession>(holder);
  if (!h) return;  // closing: its link, and the lock, go with it
  std::lock_guard lock(h->ioMutex);
  if (h->instrumentLockedShared) {
    h->instrumentLockedShared = false;
    h->io->unlockInstrument(timeoutOf(*h));
  }
}

// The lock within this process first, then, for the first lock of its kind, the instrument's
// own lock through the transport (which other processes' links respect). A transport without
// one (SOCKET, USB, GPIB) leaves the lock within this process.
ViStatus lockSession(InstrumentSession& s, ViAccessMode type, ViUInt32 timeout,
                     const char* requestedKey, ViChar* accessKey) {
  if (type != VI_EXCLUSIVE_LOCK && type != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
  const bool exclusive = type == VI_EXCLUSIVE_LOCK;
  std::string key = !exclusive && requestedKey != nullptr ? requestedKey : "";
  if (key.size() >= VI_FIND_BUFLEN) return VI_ERROR_INV_ACCESS_KEY;
  Deadline deadline = deadlineAfter(waitOf(timeout));
  ResourceLocks::Grant grant = s.locks->lock(s.handle, exclusive, key, deadline);
  if (grant.status < VI_SUCCESS) return grant.status;
  if (grant.first && grant.joined && s.io->sharedLockExcludesOtherLinks()) {
    releaseSharedWireLock(*s.locks, s.handle);
  } else if (grant.first && s.io->sharedLockExcludesOtherLinks() &&
             (exclusive ? s.instrumentLockedShared : s.instrumentLockedExclusive)) {
    // The link holds its one lock for the other kind already.
    std::lock_guard lock(s.ioMutex);
    (exclusive ? s.instrumentLockedExclusive : s.instrumentLockedShared) = true;
  } else if (grant.first) {
    std::lock_guard lock(s.ioMutex);
    auto left = std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(
                                              deadline - std::chrono::steady_clock::now()));
    ViStatus taken = s.io->lockInstrument(exclusive, grant.key, left);
    if (taken == VI_SUCCESS) {
      (exclusive ? s.instrumentLockedExclusive : s.instrumentLockedShared) = true;
      if (!exclusive && s.io->sharedLockExcludesOtherLinks())
        s.locks->setSharedWireHolder(s.handle);
    } else if (taken != VI_ERROR_NSUP_OPER) {
      s.locks->undo(s.handle, exclusive);
      return taken;
    }
  }
  if (!exclusive && accessKey != nullptr) copyName(accessKey, grant.key);
  return grant.status;
}

ViStatus unlockSession(InstrumentSession& s) {
  ResourceLocks::Release release = s.locks->unlock(s.handle);
  if (release.status < VI_SUCCESS || !release.last) return release.status;
  std::lock_guard lock(s.ioMutex);
  bool& held = release.exclusive ? s.instrumentLockedExclusive : s.instrumentLockedShared;
  if (held) {
    held = false;
    if (!release.exclusive) s.locks->dropSharedWireHolder(s.handle);
    // One lock per link serves both kinds: it stays while the session holds the other.
    bool otherHeld = release.exclusive ? s.instrumentLockedShared : s.instrumentLockedExclusive;
    if (otherHeld && s.io->sharedLockExcludesOtherLinks()) return release.status;
    ViStatus freed = s.io->unlockInstrument(timeoutOf(s));
    if (freed < VI_SUCCESS && freed != VI_ERROR_SESN_NLOCKED) return freed;
  }
  return release.status;
}

std::shared_ptr<SessionEvents> makeEvents(ViSession handle) {
  return std::make_shared<SessionEvents>(
      handle,
      [](ViEventType type) {
        auto event = std::make_shared<EventObject>();
        event->type = type;
        return registry().add(event);
      },
      [](ViEvent event) { registry().remove(event); });
}

bool isEventType(ViEventType type, bool allowAll) {
  return type == VI_EVENT_SERVICE_REQ || (allowAll && type == VI_ALL_ENABLED_EVENTS);
}

}  // namespace
}  // namespace visa

using namespace visa;

extern "C" {

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi) {
  if (vi == nullptr) return VI_ERROR_USER_BUF;
  if (VendorVisa* vendor = vendorVisa()) return vendor->viOpenDefaultRM(vi);
  if (vendorVisaFailed()) return VI_ERROR_LIBRARY_NFOUND;
  *vi = registry().add(std::make_shared<ResourceManager>());
  return VI_SUCCESS;
}

ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                             ViChar _VI_FAR desc[]) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viFindRsrc(sesn, expr, vi, retCnt, desc);
  if (vi != nullptr) *vi = VI_NULL;
  if (retCnt != nullptr) *retCnt = 0;
  if (!registry().find<ResourceManager>(sesn)) return VI_ERROR_INV_OBJECT;
  if (expr == nullptr) return VI_ERROR_INV_EXPR;
  auto pattern = ResourcePattern::compile(expr);
  if (!pattern) return VI_ERROR_INV_EXPR;
  std::vector<std::string> found = discoverMatches(*pattern);
  if (found.empty()) return VI_ERROR_RSRC_NFOUND;
  if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(found.size());
  copyName(desc, found.front());
  auto list = std::make_shared<FindList>();
  list->resourceManager = sesn;
  list->remaining = std::move(found);
  list->next = 1;
  ViFindList handle = registry().add(list);
  registry().addChild(sesn, handle);
  if (vi != nullptr) *vi = handle;
  return VI_SUCCESS;
}

ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar _VI_FAR desc[]) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viFindNext(vi, desc);
  auto list = registry().find<FindList>(vi);
  if (!list) return VI_ERROR_INV_OBJECT;
  if (list->next >= list->remaining.size()) return VI_ERROR_RSRC_NFOUND;
  copyName(desc, list->remaining[list->next++]);
  return VI_SUCCESS;
}

ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                              ViPUInt16 intfNum) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viParseRsrc(rmSesn, rsrcName, intfType, intfNum);
  }
  if (!registry().find<ResourceManager>(rmSesn)) return VI_ERROR_INV_OBJECT;
  auto name = rsrcName != nullptr ? parseResourceName(rsrcName) : std::nullopt;
  if (!name) return VI_ERROR_INV_RSRC_NAME;
  if (intfType != nullptr) {
    *intfType = name->interface == Interface::Tcpip ? VI_INTF_TCPIP
                : name->interface == Interface::Usb ? VI_INTF_USB
                                                    : VI_INTF_GPIB;
  }
  if (intfNum != nullptr) *intfNum = static_cast<ViUInt16>(name->board);
  return VI_SUCCESS;
}

ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                         ViPSession vi) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viOpen(sesn, name, mode, timeout, vi);
  if (vi != nullptr) *vi = VI_NULL;
  if (!registry().find<ResourceManager>(sesn)) return VI_ERROR_INV_OBJECT;
  if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG)) !=
          0 ||
      (mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) == (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) {
    return VI_ERROR_INV_ACC_MODE;
  }
  auto parsed = name != nullptr ? parseResourceName(name) : std::nullopt;
  if (!parsed) return VI_ERROR_INV_RSRC_NAME;
  if (vi == nullptr) return VI_ERROR_USER_BUF;
  OpenResult opened = openTransport(*parsed, openTimeoutOf(timeout));
  if (opened.status < VI_SUCCESS) return opened.status;
  auto session = std::make_shared<InstrumentSession>();
  session->resourceManager = sesn;
  session->name = *parsed;
  session->canonicalName = parsed->canonical();
  session->io = std::move(opened.io);
  ViSession handle = registry().add(session);
  session->handle = handle;
  session->locks = locksFor(session->canonicalName);
  session->events = makeEvents(handle);
  // A lock asked for with the opening is waited for up to the same time-out.
  if (mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) {
    ViAccessMode type = (mode & VI_EXCLUSIVE_LOCK) ? VI_EXCLUSIVE_LOCK : VI_SHARED_LOCK;
    ViStatus locked = lockSession(*session, type, timeout, nullptr, nullptr);
    if (locked < VI_SUCCESS) {
      registry().remove(handle);
      return locked == VI_ERROR_TMO ? VI_ERROR_RSRC_LOCKED : locked;
    }
  }
  registry().addChild(sesn, handle);
  *vi = handle;
  // No stored configuration exists to load: the defaults apply.
  return (mode & VI_LOAD_CONFIG) ? VI_WARN_CONFIG_NLOADED : VI_SUCCESS;
}

ViStatus _VI_FUNC viClose(ViObject vi) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viClose(vi);
  if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
  return registry().remove(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viSetAttribute(vi, attrName, attrValue);
  if (auto s = registry().find<InstrumentSession>(vi)) {
    return setSessionAttribute(*s, attrName, attrValue);
  }
  return registry().exists(vi) ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
}

ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void _VI_FAR* attrValue) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viGetAttribute(vi, attrName, attrValue);
  if (attrValue == nullptr) return VI_ERROR_USER_BUF;
  if (auto s = registry().find<InstrumentSession>(vi)) {
    return getSessionAttribute(*s, attrName, attrValue);
  }
  if (auto e = registry().find<EventObject>(vi)) {
    if (attrName == VI_ATTR_EVENT_TYPE) return putAttribute<ViEventType>(attrValue, e->type);
    if (attrName == VI_ATTR_STATUS) return putAttribute<ViStatus>(attrValue, e->status);
    return VI_ERROR_NSUP_ATTR;
  }
  if (registry().find<ResourceManager>(vi)) {
    if (attrName == VI_ATTR_RSRC_NAME) return putString(attrValue, "::INSTR0");
    if (attrName == VI_ATTR_RSRC_SPEC_VERSION) {
      return putAttribute<ViVersion>(attrValue, VI_SPEC_VERSION);
    }
    return VI_ERROR_NSUP_ATTR;
  }
  return registry().exists(vi) ? VI_ERROR_NSUP_ATTR : VI_ERROR_INV_OBJECT;
}

ViStatus _VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar _VI_FAR desc[]) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viStatusDesc(vi, status, desc);
  if (desc == nullptr) return VI_ERROR_USER_BUF;
  const char* text = statusText(status);
  if (text == nullptr) {
    copyName(desc, "Unknown status value.");
    return VI_WARN_UNKNOWN_STATUS;
  }
  copyName(desc, text);
  return VI_SUCCESS;
}

ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viRead(vi, buf, cnt, retCnt);
  if (retCnt != nullptr) *retCnt = 0;
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (buf == nullptr && cnt > 0) return VI_ERROR_USER_BUF;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard lock(s->ioMutex);
  s->io->setTermination({s->termCharEnabled.load(), s->termChar.load()});
  std::size_t got = 0;
  ViStatus status = s->io->read(buf, cnt, got, timeoutOf(*s));
  if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(got);
  return status;
}

ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viWrite(vi, buf, cnt, retCnt);
  if (retCnt != nullptr) *retCnt = 0;
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (buf == nullptr && cnt > 0) return VI_ERROR_USER_BUF;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard lock(s->ioMutex);
  std::size_t written = 0;
  ViStatus status = s->sendEnd.load() ? s->io->write(buf, cnt, written, timeoutOf(*s))
                                      : s->io->writePart(buf, cnt, written, timeoutOf(*s), false);
  if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(written);
  return status;
}

ViStatus _VI_FUNC viClear(ViSession vi) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viClear(vi);
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  // A device clear also empties formatted I/O's buffers: nothing of before may go out or be
  // read after it.
  std::lock_guard buffers(s->bufferMutex);
  s->writeBuffer.clear();
  s->readPos = s->readLen = 0;
  s->readState = ReadState::Idle;
  std::lock_guard lock(s->ioMutex);
  return s->io->clear(timeoutOf(*s));
}

ViStatus _VI_FUNC viGpibControlREN(ViSession vi, ViUInt16 mode) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viGpibControlREN(vi, mode);
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (mode > VI_GPIB_REN_ADDRESS_GTL) return VI_ERROR_INV_MODE;
  // GPIB, USB488 devices that offer local/remote control, VXI-11 (device_remote/local) and
  // HiSLIP (AsyncRemoteLocalControl); the backend says which. SOCKET has no such message.
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard lock(s->ioMutex);
  return s->io->gpibControlRen(mode);
}

// ---- status byte, triggers, locks and events ----

// With a vendor library these go to it, or report VI_ERROR_NSUP_OPER when it lacks them.
#define FORWARD_OPTIONAL(name, ...)                                       \
  if (VendorVisa* vendor = vendorVisa()) {                                \
    return vendor->name ? vendor->name(__VA_ARGS__) : VI_ERROR_NSUP_OPER; \
  }

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
  FORWARD_OPTIONAL(viReadSTB, vi, status)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (status == nullptr) return VI_ERROR_USER_BUF;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard lock(s->ioMutex);
  ViUInt16 stb = 0;
  ViStatus result = s->io->readStb(stb, timeoutOf(*s));
  if (result >= VI_SUCCESS) *status = stb;
  return result;
}

ViStatus _VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol) {
  FORWARD_OPTIONAL(viAssertTrigger, vi, protocol)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  // Every transport here has one trigger: the protocol's own (GPIB GET, VXI-11 device_trigger,
  // HiSLIP Trigger, USB488 TRIGGER, *TRG on SOCKET).
  if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard lock(s->ioMutex);
  return s->io->assertTrigger(timeoutOf(*s));
}

ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                         ViConstKeyId requestedKey, ViChar _VI_FAR accessKey[]) {
  FORWARD_OPTIONAL(viLock, vi, lockType, timeout, requestedKey, accessKey)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  return lockSession(*s, lockType, timeout, requestedKey, accessKey);
}

ViStatus _VI_FUNC viUnlock(ViSession vi) {
  FORWARD_OPTIONAL(viUnlock, vi)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  return unlockSession(*s);
}

ViStatus _VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                ViEventFilter context) {
  FORWARD_OPTIONAL(viEnableEvent, vi, eventType, mechanism, context)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!isEventType(eventType, false)) return VI_ERROR_INV_EVENT;
  if (mechanism == 0 || (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) != 0 ||
      (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) == (VI_HNDLR | VI_SUSPEND_HNDLR)) {
    return VI_ERROR_INV_MECH;
  }
  SessionEvents::Change change = s->events->enable(mechanism);
  if (change.status < VI_SUCCESS || change.before != 0) return change.status;
  // The first mechanism switches the transport's service requests on.
  std::weak_ptr<SessionEvents> events = s->events;
  std::lock_guard lock(s->ioMutex);
  ViStatus on = s->io->enableServiceRequests(
      [events] {
        if (auto e = events.lock()) e->serviceRequest();
      },
      timeoutOf(*s));
  if (on < VI_SUCCESS) {
    s->events->disable(VI_ALL_MECH);
    // SOCKET, USB-TMC without an interrupt endpoint here, GPIB: no service requests.
    return on == VI_ERROR_NSUP_OPER ? VI_ERROR_INV_EVENT : on;
  }
  return change.status;
}

ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  FORWARD_OPTIONAL(viDisableEvent, vi, eventType, mechanism)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!isEventType(eventType, true)) return VI_ERROR_INV_EVENT;
  if (mechanism == 0 ||
      (mechanism != VI_ALL_MECH && (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) != 0)) {
    return VI_ERROR_INV_MECH;
  }
  SessionEvents::Change change = s->events->disable(mechanism);
  if (change.before != 0 && change.after == 0) {
    std::lock_guard lock(s->ioMutex);
    s->io->enableServiceRequests({}, timeoutOf(*s));
  }
  return change.status;
}

ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
  FORWARD_OPTIONAL(viDiscardEvents, vi, eventType, mechanism)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!isEventType(eventType, true)) return VI_ERROR_INV_EVENT;
  if (mechanism == 0 ||
      (mechanism != VI_ALL_MECH && (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) != 0)) {
    return VI_ERROR_INV_MECH;
  }
  return s->events->discard(mechanism);
}

ViStatus _VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                ViPEventType outEventType, ViPEvent outContext) {
  FORWARD_OPTIONAL(viWaitOnEvent, vi, inEventType, timeout, outEventType, outContext)
  if (outEventType != nullptr) *outEventType = 0;
  if (outContext != nullptr) *outContext = VI_NULL;
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!isEventType(inEventType, true)) return VI_ERROR_INV_EVENT;
  ViEventType type = 0;
  ViStatus status = s->events->wait(waitOf(timeout), type);
  if (status < VI_SUCCESS) return status;
  if (outEventType != nullptr) *outEventType = type;
  // Without a place for it the event object is closed at once, as VISA has it.
  if (outContext != nullptr) {
    auto event = std::make_shared<EventObject>();
    event->type = type;
    *outContext = registry().add(event);
  }
  return status;
}

ViStatus _VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                   ViAddr userHandle) {
  FORWARD_OPTIONAL(viInstallHandler, vi, eventType, handler, userHandle)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!isEventType(eventType, false)) return VI_ERROR_INV_EVENT;
  return s->events->install(handler, userHandle);
}

ViStatus _VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                     ViAddr userHandle) {
  FORWARD_OPTIONAL(viUninstallHandler, vi, eventType, handler, userHandle)
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (!isEventType(eventType, false)) return VI_ERROR_INV_EVENT;
  return s->events->uninstall(handler, userHandle);
}

#undef FORWARD_OPTIONAL

ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                ViPUInt16 intfNum, ViChar _VI_FAR rsrcClass[],
                                ViChar _VI_FAR expandedUnaliasedName[],
                                ViChar _VI_FAR aliasIfExists[]) {
  if (VendorVisa* vendor = vendorVisa()) {
    if (vendor->viParseRsrcEx == nullptr) return VI_ERROR_NSUP_OPER;
    return vendor->viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, rsrcClass,
                                 expandedUnaliasedName, aliasIfExists);
  }
  if (!registry().find<ResourceManager>(rmSesn)) return VI_ERROR_INV_OBJECT;
  auto name = rsrcName != nullptr ? parseResourceName(rsrcName) : std::nullopt;
  if (!name) return VI_ERROR_INV_RSRC_NAME;
  if (intfType != nullptr) {
    *intfType = name->interface == Interface::Tcpip ? VI_INTF_TCPIP
                : name->interface == Interface::Usb ? VI_INTF_USB
                                                    : VI_INTF_GPIB;
  }
  if (intfNum != nullptr) *intfNum = static_cast<ViUInt16>(name->board);
  copyName(rsrcClass, isSocket(*name) ? "SOCKET" : "INSTR");
  copyName(expandedUnaliasedName, name->canonical());
  copyName(aliasIfExists, "");  // the library keeps no aliases
  return VI_SUCCESS;
}

ViStatus _VI_FUNC viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viVPrintf ? vendor->viVPrintf(vi, writeFmt, params) : VI_ERROR_NSUP_OPER;
  }
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard buffers(s->bufferMutex);
  va_list args;
  va_copy(args, params);
  ViStatus status = printToSession(*s, writeFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNCC viPrintf(ViSession vi, ViConstString writeFmt, ...) {
  va_list args;
  va_start(args, writeFmt);
  ViStatus status = viVPrintf(vi, writeFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNC viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viVScanf ? vendor->viVScanf(vi, readFmt, params) : VI_ERROR_NSUP_OPER;
  }
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard buffers(s->bufferMutex);
  va_list args;
  va_copy(args, params);
  ViStatus status = scanFromSession(*s, readFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNCC viScanf(ViSession vi, ViConstString readFmt, ...) {
  va_list args;
  va_start(args, readFmt);
  ViStatus status = viVScanf(vi, readFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNC viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt,
                            ViVAList params) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viVQueryf ? vendor->viVQueryf(vi, writeFmt, readFmt, params)
                             : VI_ERROR_NSUP_OPER;
  }
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  std::lock_guard buffers(s->bufferMutex);
  va_list args;
  va_copy(args, params);
  // The query goes out whole (with END) before its reply is read, whatever the write mode.
  ViStatus status = printToSession(*s, writeFmt, args);
  if (status >= VI_SUCCESS) status = flushWrite(*s, true);
  if (status >= VI_SUCCESS) status = scanFromSession(*s, readFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNCC viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...) {
  va_list args;
  va_start(args, readFmt);
  ViStatus status = viVQueryf(vi, writeFmt, readFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNC viVSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viVSPrintf ? vendor->viVSPrintf(vi, buf, writeFmt, parms) : VI_ERROR_NSUP_OPER;
  }
  if (!registry().find<InstrumentSession>(vi)) return VI_ERROR_INV_OBJECT;
  if (buf == nullptr) return VI_ERROR_USER_BUF;
  MemorySink sink(buf);
  va_list args;
  va_copy(args, parms);
  ViStatus status = formatOutput(sink, writeFmt, args);
  va_end(args);
  sink.terminate();
  return status;
}

ViStatus _VI_FUNCC viSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ...) {
  va_list args;
  va_start(args, writeFmt);
  ViStatus status = viVSPrintf(vi, buf, writeFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNC viVSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ViVAList parms) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viVSScanf ? vendor->viVSScanf(vi, buf, readFmt, parms) : VI_ERROR_NSUP_OPER;
  }
  if (!registry().find<InstrumentSession>(vi)) return VI_ERROR_INV_OBJECT;
  if (buf == nullptr) return VI_ERROR_USER_BUF;
  StringInput input(reinterpret_cast<const char*>(buf));
  va_list args;
  va_copy(args, parms);
  ViStatus status = scanInput(input, readFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNCC viSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ...) {
  va_list args;
  va_start(args, readFmt);
  ViStatus status = viVSScanf(vi, buf, readFmt, args);
  va_end(args);
  return status;
}

ViStatus _VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viSetBuf ? vendor->viSetBuf(vi, mask, size) : VI_ERROR_NSUP_OPER;
  }
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  constexpr ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;
  if (mask == 0 || (mask & ~known) != 0) return VI_ERROR_INV_MASK;
  if (size > kLargestBuffer) return VI_ERROR_ALLOC;
  std::size_t bytes = std::max<std::size_t>(size, 1);
  std::lock_guard buffers(s->bufferMutex);
  if ((mask & VI_WRITE_BUF) != 0) {
    // What waits in the buffer goes out first when it would not fit the new size.
    if (s->writeBuffer.size() > bytes) {
      ViStatus status = flushWrite(*s, false);
      if (status < VI_SUCCESS) return status;
    }
    s->writeBufferSize = bytes;
  }
  // Unread bytes stay; the next piece read from the instrument is of the new size.
  if ((mask & VI_READ_BUF) != 0) s->readBufferSize = bytes;
  // The transports keep no low-level buffers of a size to set.
  return (mask & (VI_IO_IN_BUF | VI_IO_OUT_BUF)) != 0 ? VI_WARN_NSUP_BUF : VI_SUCCESS;
}

ViStatus _VI_FUNC viFlush(ViSession vi, ViUInt16 mask) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viFlush ? vendor->viFlush(vi, mask) : VI_ERROR_NSUP_OPER;
  }
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  auto both = [mask](ViUInt16 a, ViUInt16 b) { return (mask & a) != 0 && (mask & b) != 0; };
  if (mask == 0 || mask > 0xFF || both(VI_READ_BUF, VI_READ_BUF_DISCARD) ||
      both(VI_WRITE_BUF, VI_WRITE_BUF_DISCARD) || both(VI_IO_IN_BUF, VI_IO_IN_BUF_DISCARD) ||
      both(VI_IO_OUT_BUF, VI_IO_OUT_BUF_DISCARD)) {
    return VI_ERROR_INV_MASK;
  }
  std::lock_guard buffers(s->bufferMutex);
  ViStatus status = VI_SUCCESS;
  if ((mask & VI_WRITE_BUF) != 0) status = flushWrite(*s, true);
  if ((mask & VI_WRITE_BUF_DISCARD) != 0) s->writeBuffer.clear();
  if ((mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)) != 0) {
    ViStatus read = flushRead(*s, (mask & VI_READ_BUF_DISCARD) != 0);
    if (status >= VI_SUCCESS) status = read;
  }
  // Writes reach the transport at once, so VI_IO_OUT_BUF[_DISCARD] find nothing to send or drop;
  // received input not yet read is dropped.
  if ((mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) != 0) {
    std::lock_guard lock(s->ioMutex);
    s->io->discardInput();
  }
  return status;
}

ViStatus _VI_FUNC viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viBufWrite ? vendor->viBufWrite(vi, buf, cnt, retCnt) : VI_ERROR_NSUP_OPER;
  }
  if (retCnt != nullptr) *retCnt = 0;
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  if (buf == nullptr && cnt > 0) return VI_ERROR_USER_BUF;
  std::lock_guard buffers(s->bufferMutex);
  std::size_t taken = 0;
  ViStatus status = bufferWrite(*s, buf, cnt, taken);
  if (status >= VI_SUCCESS && s->writeMode.load() == VI_FLUSH_ON_ACCESS) {
    status = flushWrite(*s, true);
  }
  if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(taken);
  return status;
}

ViStatus _VI_FUNC viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (VendorVisa* vendor = vendorVisa()) {
    return vendor->viBufRead ? vendor->viBufRead(vi, buf, cnt, retCnt) : VI_ERROR_NSUP_OPER;
  }
  if (retCnt != nullptr) *retCnt = 0;
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
  if (buf == nullptr && cnt > 0) return VI_ERROR_USER_BUF;
  std::lock_guard buffers(s->bufferMutex);
  if (s->readPos >= s->readLen && s->readState != ReadState::More) s->readState = ReadState::Idle;
  std::size_t copied = 0;
  ViStatus status = VI_SUCCESS;
  while (copied < cnt) {
    if (s->readPos < s->readLen) {
      std::size_t n = std::min<std::size_t>(cnt - copied, s->readLen - s->readPos);
      std::memcpy(buf + copied, s->readBuffer.data() + s->readPos, n);
      copied += n;
      s->readPos += n;
      continue;
    }
    if (s->readState != ReadState::Idle && s->readState != ReadState::More) break;
    status = fillRead(*s);
    if (status < VI_SUCCESS) {
      // What did come before the error is handed over with it.
      std::size_t n = std::min<std::size_t>(cnt - copied, s->readLen);
      std::memcpy(buf + copied, s->readBuffer.data(), n);
      copied += n;
      s->readPos = n;
      break;
    }
  }
  if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(copied);
  if (status < VI_SUCCESS) return status;
  if (s->readPos < s->readLen || s->readState == ReadState::More) return VI_SUCCESS_MAX_CNT;
  return s->readState == ReadState::TermChar ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS;
}

}  // extern "C"
