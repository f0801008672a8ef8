/*
 * Counts, for one resource, how deep each session of this process has nested its exclusive and its
 * shared lock. lock() waits on the condition variable until no other session's lock conflicts.
 * unlock(), undo() and forget() lower or erase counts and wake the waiters. mayAccess() and
 * state() read the same map under the same mutex. locksFor() gives every caller with the same
 * canonical name the same table while any shared_ptr to it lives.
 */
#include "session_locks.h"

#include <unistd.h>

#include <atomic>
#include <utility>

namespace visa {

bool ResourceLocks::othersHold(ViSession session, bool exclusive) const {
  for (const auto& [s, h] : holders_) {
    // Only sessions other than the asking one count, so a session's own locks never block it.
    if (s != session && (exclusive ? h.exclusive : h.shared) > 0) return true;
  }
  return false;
}

ResourceLocks::Grant ResourceLocks::lock(ViSession session, bool exclusive,
                                         const std::string& requestedKey, Deadline deadline) {
  std::unique_lock lock(mutex_);
  // operator[] inserts an empty Holder for a new session; the time-out path removes it again.
  Holder& mine = holders_[session];
  Grant grant;
  // Nesting never waits: a session already holding this kind counts up, whatever other sessions
  // hold.
  if (exclusive && mine.exclusive > 0) {
    ++mine.exclusive;
    grant.status = VI_SUCCESS_NESTED_EXCLUSIVE;
    return grant;
  }
  if (!exclusive && mine.shared > 0) {
    // An empty key on a nested shared request accepts the current key.
    if (!requestedKey.empty() && requestedKey != sharedKey_) {
      grant.status = VI_ERROR_INV_ACCESS_KEY;
      return grant;
    }
    ++mine.shared;
    grant.status = VI_SUCCESS_NESTED_SHARED;
    grant.key = sharedKey_;
    return grant;
  }
  auto grantable = [&] {
    if (othersHold(session, true)) return false;
    if (exclusive) return !othersHold(session, false);
    // Joining a shared lock that others hold needs their key; with any other key the request waits
    // until they all release.
    return !othersHold(session, false) || requestedKey == sharedKey_;
  };
  // The predicate is rechecked on every wake, so spurious wakes and releases that do not resolve
  // the conflict keep it waiting.
  if (!changed_.wait_until(lock, deadline, grantable)) {
    Holder& h = holders_[session];
    // The entry is erased only if the session holds neither kind, which keeps a session's other
    // lock intact.
    if (h.exclusive == 0 && h.shared == 0) holders_.erase(session);
    grant.status = VI_ERROR_TMO;
    return grant;
  }
  Holder& h = holders_[session];  // the map may have changed while waiting
  grant.first = true;
  // Computed before this session's count is set, though othersHold() ignores this session anyway.
  grant.joined = !exclusive && othersHold(session, false);
  if (exclusive) {
    h.exclusive = 1;
  } else {
    // Only the first shared holder sets the key. A given key is kept; otherwise one is made from
    // the process id and a counter, such as lock-4321-3 for the third made in process 4321. The
    // counter is shared by every table.
    if (!othersHold(session, false)) {
      static std::atomic<unsigned> serial{0};
      sharedKey_ = requestedKey.empty()
                       ? "lock-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)
                       : requestedKey;
    }
    h.shared = 1;
    grant.key = sharedKey_;
  }
  return grant;
}

// Releases one level, exclusive first. With exclusive 2 and shared 1, three calls return
// NESTED_EXCLUSIVE, then NESTED_SHARED with last set, then VI_SUCCESS with the entry erased.
ResourceLocks::Release ResourceLocks::unlock(ViSession session) {
  Release release;
  {
    std::lock_guard lock(mutex_);
    auto it = holders_.find(session);
    if (it == holders_.end() || (it->second.exclusive == 0 && it->second.shared == 0)) {
      release.status = VI_ERROR_SESN_NLOCKED;
      return release;
    }
    Holder& h = it->second;
    release.exclusive = h.exclusive > 0;
    unsigned& count = release.exclusive ? h.exclusive : h.shared;
    release.last = --count == 0;
    if (h.exclusive > 0) {
      release.status = VI_SUCCESS_NESTED_EXCLUSIVE;
    } else if (h.shared > 0) {
      release.status = VI_SUCCESS_NESTED_SHARED;
    } else {
      holders_.erase(it);
    }
  }
  changed_.notify_all();
  return release;
}

// Zeroes the whole count of that kind, not one level.
void ResourceLocks::undo(ViSession session, bool exclusive) {
  {
    std::lock_guard lock(mutex_);
    auto it = holders_.find(session);
    if (it == holders_.end()) return;
    (exclusive ? it->second.exclusive : it->second.shared) = 0;
    if (it->second.exclusive == 0 && it->second.shared == 0) holders_.erase(it);
  }
  changed_.notify_all();
}

bool ResourceLocks::mayAccess(ViSession session) const {
  std::lock_guard lock(mutex_);
  if (othersHold(session, true)) return false;
  if (!othersHold(session, false)) return true;
  auto it = holders_.find(session);
  return it != holders_.end() && (it->second.exclusive > 0 || it->second.shared > 0);
}

// Any exclusive holder makes the state VI_EXCLUSIVE_LOCK, even while others hold shared.
ViAccessMode ResourceLocks::state() const {
  std::lock_guard lock(mutex_);
  bool shared = false;
  for (const auto& [s, h] : holders_) {
    if (h.exclusive > 0) return VI_EXCLUSIVE_LOCK;
    shared = shared || h.shared > 0;
  }
  return shared ? VI_SHARED_LOCK : VI_NO_LOCK;
}

// Erases all of a closing session's counts at once and wakes waiters that it blocked.
void ResourceLocks::forget(ViSession session) {
  {
    std::lock_guard lock(mutex_);
    holders_.erase(session);
    if (sharedWireHolder_ == session) sharedWireHolder_ = 0;
  }
  changed_.notify_all();
}

void ResourceLocks::setSharedWireHolder(ViSession session) {
  std::lock_guard lock(mutex_);
  sharedWireHolder_ = session;
}

ViSession ResourceLocks::takeSharedWireHolder() {
  std::lock_guard lock(mutex_);
  // Returns the holder and leaves none, so it is handed over at most once.
  return std::exchange(sharedWireHolder_, 0);
}

void ResourceLocks::dropSharedWireHolder(ViSession session) {
  std::lock_guard lock(mutex_);
  if (sharedWireHolder_ == session) sharedWireHolder_ = 0;
}

// Each call first sweeps out the entries whose tables have expired.
std::shared_ptr<ResourceLocks> locksFor(const std::string& resource) {
  static std::mutex mutex;
  // Allocated and never destroyed, so calls made during static destruction still find it.
  static auto* tables = new std::map<std::string, std::weak_ptr<ResourceLocks>>;
  std::lock_guard lock(mutex);
  for (auto it = tables->begin(); it != tables->end();) {
    it = it->second.expired() ? tables->erase(it) : std::next(it);
  }
  auto& slot = (*tables)[resource];
  auto table = slot.lock();
  // A fresh table when none exists or every holder of the old one let go; the old table's counts
  // and key went with it.
  if (!table) {
    table = std::make_shared<ResourceLocks>();
    slot = table;
  }
  return table;
}

}  // namespace visa
