// VISA locks among the sessions of this process. VISA locks a resource, not a session: every
// session open on the same resource (by its canonical name) shares one table. Across processes
// the instrument's own lock decides (VXI-11 device_lock, HiSLIP AsyncLock); the C API takes that
// too, through the session's transport.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tcp_connection.h"
#include "visa.h"

namespace visa {

class ResourceLocks {
 public:
  struct Grant {
    ViStatus status = VI_SUCCESS;  // VI_SUCCESS, VI_SUCCESS_NESTED_*, or an error
    bool first = false;            // the session did not hold this kind before
    std::string key;               // the shared lock's access key
    bool joined = false;           // shared: other sessions of this process held it already
  };
  // Exclusive, or shared under `requestedKey` (empty: a new key is made when nobody holds the
  // shared lock). Waits until `deadline` for conflicting locks of other sessions to go:
  // VI_ERROR_TMO then. VI_ERROR_INV_ACCESS_KEY: the session holds the shared lock under another
  // key.
  Grant lock(ViSession session, bool exclusive, const std::string& requestedKey, Deadline deadline);

  struct Release {
    ViStatus status = VI_SUCCESS;  // VI_SUCCESS, VI_SUCCESS_NESTED_*, VI_ERROR_SESN_NLOCKED
    bool last = false;             // the session no longer holds this kind
    bool exclusive = false;        // which kind was released
  };
  // The exclusive lock first, if the session holds both.
  Release unlock(ViSession session);

  // Takes back a grant whose transport part failed.
  void undo(ViSession session, bool exclusive);

  // Whether the session may operate on the resource: no other session holds the exclusive lock,
  // and while others hold the shared lock, this session holds a lock too.
  bool mayAccess(ViSession session) const;

  // VI_NO_LOCK, VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK: the resource's state.
  ViAccessMode state() const;

  void forget(ViSession session);  // the session closed

  // The session whose link holds the instrument's lock on behalf of this process's shared lock,
  // where that lock keeps the process's other links out too (VXI-11's device lock); 0: none.
  // takeSharedWireHolder() hands it over and clears it.
  void setSharedWireHolder(ViSession session);
  ViSession takeSharedWireHolder();
  void dropSharedWireHolder(ViSession session);  // if it is this session

 private:
  struct Holder {
    unsigned exclusive = 0;  // nesting counts
    unsigned shared = 0;
  };
  bool othersHold(ViSession session, bool exclusive) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<ViSession, Holder> holders_;
  std::string sharedKey_;
  ViSession sharedWireHolder_ = 0;
};

// The table of the resource with this canonical name, made on first use.
std::shared_ptr<ResourceLocks> locksFor(const std::string& resource);

}  // namespace visa
