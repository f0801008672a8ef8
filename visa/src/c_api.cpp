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
#include "instrument_io.h"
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

struct InstrumentSession {
  ViSession resourceManager = 0;
  ResourceName name;
  std::string canonicalName;
  std::unique_ptr<InstrumentIo> io;
  std::mutex ioMutex;  // one operation at a time on the transport
  std::atomic<ViUInt32> timeoutMs{kDefaultTimeoutMs};
  std::atomic<ViUInt8> termChar{'\n'};
  std::atomic<bool> termCharEnabled{false};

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
  if (wanted.tcpip) found.tcpip = listKnownTcpipResources();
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

template <typename T>
ViStatus putAttribute(void* target, T value) {
  std::memcpy(target, &value, sizeof value);
  return VI_SUCCESS;
}

ViStatus putString(void* target, const std::string& text) {
  copyName(static_cast<ViChar*>(target), text);
  return VI_SUCCESS;
}

ViStatus getSessionAttribute(const InstrumentSession& s, ViAttr attr, void* value) {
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
      return putAttribute<ViBoolean>(value, VI_TRUE);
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
        return putAttribute<ViBoolean>(value, VI_TRUE);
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
      // SOCKET reads end at the termination character when this is on (and only at a full
      // buffer otherwise: a byte stream has no END). The other transports end reads on END,
      // so for them only "off" describes what they do.
      if (value > 1 || (value == 1 && !isSocket(s.name))) return VI_ERROR_NSUP_ATTR_STATE;
      s.termCharEnabled = value != 0;
      return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN:
      // Every write ends its message with END: that is the only state offered.
      return value == VI_TRUE ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    case VI_ATTR_MAX_QUEUE_LENGTH:
      if (value < 1 || value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
      s.events->setMaxQueueLength(static_cast<ViUInt32>(value));
      return VI_SUCCESS;
    case VI_ATTR_RSRC_LOCK_STATE:
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_PORT:
    case VI_ATTR_TCPIP_DEVICE_NAME:
    case VI_ATTR_MANF_ID:
    case VI_ATTR_MODEL_CODE:
    case VI_ATTR_USB_SERIAL_NUM:
    case VI_ATTR_GPIB_PRIMARY_ADDR:
    case VI_ATTR_GPIB_SECONDARY_ADDR:
      return VI_ERROR_ATTR_READONLY;
    default:
      return VI_ERROR_NSUP_ATTR;
  }
}

// ---- locks and events ----

Milliseconds waitOf(ViUInt32 timeout) {
  return timeout == VI_TMO_INFINITE ? kLongestWait : Milliseconds(timeout);
}

// VI_ERROR_RSRC_LOCKED when another session's lock keeps this one out.
ViStatus checkAccess(const InstrumentSession& s) {
  return s.locks->mayAccess(s.handle) ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
}

// The lock within this process first, then, for the first lock of its kind, the instrument's
// own lock through the transport (which other processes' links respect). A transport without
// one (SOCKET, USB, GPIB; VXI-11 for shared locks) leaves the lock within this process.
ViStatus lockSession(InstrumentSession& s, ViAccessMode type, ViUInt32 timeout,
                     const char* requestedKey, ViChar* accessKey) {
  if (type != VI_EXCLUSIVE_LOCK && type != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
  const bool exclusive = type == VI_EXCLUSIVE_LOCK;
  std::string key = !exclusive && requestedKey != nullptr ? requestedKey : "";
  if (key.size() >= VI_FIND_BUFLEN) return VI_ERROR_INV_ACCESS_KEY;
  Deadline deadline = deadlineAfter(waitOf(timeout));
  ResourceLocks::Grant grant = s.locks->lock(s.handle, exclusive, key, deadline);
  if (grant.status < VI_SUCCESS) return grant.status;
  if (grant.first) {
    std::lock_guard lock(s.ioMutex);
    auto left = std::max(Milliseconds(0), std::chrono::duration_cast<Milliseconds>(
                                              deadline - std::chrono::steady_clock::now()));
    ViStatus taken = s.io->lockInstrument(exclusive, grant.key, left);
    if (taken == VI_SUCCESS) {
      (exclusive ? s.instrumentLockedExclusive : s.instrumentLockedShared) = true;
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
  ViStatus status = s->io->write(buf, cnt, written, timeoutOf(*s));
  if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(written);
  return status;
}

ViStatus _VI_FUNC viClear(ViSession vi) {
  if (VendorVisa* vendor = vendorVisa()) return vendor->viClear(vi);
  auto s = registry().find<InstrumentSession>(vi);
  if (!s) return VI_ERROR_INV_OBJECT;
  if (ViStatus access = checkAccess(*s); access != VI_SUCCESS) return access;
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

}  // extern "C"
