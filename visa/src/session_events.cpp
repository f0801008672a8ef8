/*
 * Keeps one session's service-request events. serviceRequest() records each arrival under the
 * mutex in whichever enabled stores apply: the queue and the two handler counters. It then wakes
 * the waiters. wait() takes events off the queue for its callers. A dispatcher thread, started by
 * enable() once VI_HNDLR is on, works through handlerPending_ and calls the installed handlers
 * outside the lock. shutdown(), also run by the destructor, stops that thread. The thread's lambda
 * calls shared_from_this(), so the object must already be owned by a shared_ptr when handlers are
 * enabled.
 */
#include "session_events.h"

#include <algorithm>
#include <utility>

namespace visa {

SessionEvents::SessionEvents(ViSession session, std::function<ViEvent(ViEventType)> makeEvent,
                             std::function<void(ViEvent)> closeEvent)
    : session_(session), makeEvent_(std::move(makeEvent)), closeEvent_(std::move(closeEvent)) {}

SessionEvents::~SessionEvents() {
  shutdown();
}

void SessionEvents::serviceRequest() {
  {
    std::lock_guard lock(mutex_);
    // A full queue keeps its oldest events; the next wait tells that some were lost.
    if (mechanisms_ & VI_QUEUE) {
      // With maxQueue_ at 50 and 50 events queued, the 51st is dropped and sets overflowed_. A
      // later wait still returns the first 50 in order.
      if (queue_.size() < maxQueue_) {
        queue_.push_back(VI_EVENT_SERVICE_REQ);
      } else {
        overflowed_ = true;
      }
    }
    // Each count is one handler dispatch to come. A count made while suspended waits until
    // enable(VI_HNDLR) moves it over.
    if (mechanisms_ & VI_HNDLR) ++handlerPending_;
    if (mechanisms_ & VI_SUSPEND_HNDLR) ++suspendedPending_;
  }
  changed_.notify_all();
}

SessionEvents::Change SessionEvents::enable(ViUInt16 mechanism) {
  Change change;
  {
    std::lock_guard lock(mutex_);
    change.before = mechanisms_;
    // Either handler mechanism needs at least one installed handler. On refusal nothing changes,
    // and `after` equals `before`.
    if ((mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) && handlers_.empty()) {
      change.status = VI_ERROR_HNDLR_NINSTALLED;
      change.after = mechanisms_;
      return change;
    }
    // A mechanism whose bits are all on already still goes through the steps below, but reports
    // VI_SUCCESS_EVENT_EN.
    if ((mechanisms_ & mechanism) == mechanism) change.status = VI_SUCCESS_EVENT_EN;
    // The two handler mechanisms exclude each other; events held while suspended are handled
    // once handlers are enabled again.
    if (mechanism & VI_HNDLR) {
      mechanisms_ = static_cast<ViUInt16>(mechanisms_ & ~VI_SUSPEND_HNDLR);
      // Three requests arriving while suspended leave suspendedPending_ at 3. Enabling VI_HNDLR
      // adds them, so the dispatcher makes three rounds of handler calls.
      handlerPending_ += std::exchange(suspendedPending_, 0);
    }
    if (mechanism & VI_SUSPEND_HNDLR) mechanisms_ = static_cast<ViUInt16>(mechanisms_ & ~VI_HNDLR);
    mechanisms_ = static_cast<ViUInt16>(mechanisms_ | mechanism);
    change.after = mechanisms_;
    // The thread is started only when none is running, and later disable calls do not stop it;
    // only shutdown() does.
    if ((mechanisms_ & VI_HNDLR) && !dispatcher_.joinable()) {
      // Reset so that a thread started again after shutdown() does not exit at once.
      stopping_ = false;
      dispatcher_ = std::thread([self = shared_from_this()] { self->dispatch(); });
    }
  }
  changed_.notify_all();
  return change;
}

// Dropping a handler counter loses the requests not yet dispatched. The queue keeps its events,
// though wait() refuses while VI_QUEUE is off. VI_SUCCESS_EVENT_DIS means none of the given bits
// was on.
SessionEvents::Change SessionEvents::disable(ViUInt16 mechanism) {
  Change change;
  std::lock_guard lock(mutex_);
  change.before = mechanisms_;
  if ((mechanisms_ & mechanism) == 0) change.status = VI_SUCCESS_EVENT_DIS;
  mechanisms_ = static_cast<ViUInt16>(mechanisms_ & ~mechanism);
  if (mechanism & VI_HNDLR) handlerPending_ = 0;
  if (mechanism & VI_SUSPEND_HNDLR) suspendedPending_ = 0;
  change.after = mechanisms_;
  return change;
}

// VI_SUCCESS_QUEUE_EMPTY is returned only when every selected store was already empty. Clearing
// the queue also forgets a past overflow.
ViStatus SessionEvents::discard(ViUInt16 mechanism) {
  std::lock_guard lock(mutex_);
  bool empty = true;
  if (mechanism & VI_QUEUE) {
    empty = empty && queue_.empty();
    queue_.clear();
    overflowed_ = false;
  }
  if (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) {
    empty = empty && suspendedPending_ == 0 && handlerPending_ == 0;
    suspendedPending_ = 0;
    handlerPending_ = 0;
  }
  return empty ? VI_SUCCESS_QUEUE_EMPTY : VI_SUCCESS;
}

ViStatus SessionEvents::wait(std::chrono::milliseconds timeout, ViEventType& type) {
  std::unique_lock lock(mutex_);
  if (!(mechanisms_ & VI_QUEUE)) return VI_ERROR_NENABLED;
  // The predicate also wakes on stopping_, so shutdown() ends a wait early; the empty-queue check
  // then reports it as VI_ERROR_TMO.
  if (!changed_.wait_for(lock, timeout, [&] { return !queue_.empty() || stopping_; }) ||
      queue_.empty()) {
    return VI_ERROR_TMO;
  }
  type = queue_.front();
  queue_.pop_front();
  // The overflow warning outranks VI_SUCCESS_QUEUE_NEMPTY and is given once, because the exchange
  // clears it.
  if (std::exchange(overflowed_, false)) return VI_WARN_QUEUE_OVERFLOW;
  return queue_.empty() ? VI_SUCCESS : VI_SUCCESS_QUEUE_NEMPTY;
}

ViStatus SessionEvents::install(ViHndlr handler, ViAddr userHandle) {
  if (handler == nullptr) return VI_ERROR_INV_HNDLR_REF;
  std::lock_guard lock(mutex_);
  // The same pair may be installed twice; it is then called twice per event.
  handlers_.emplace_back(handler, userHandle);
  return VI_SUCCESS;
}

// VI_NULL as handler removes every handler of the session.
ViStatus SessionEvents::uninstall(ViHndlr handler, ViAddr userHandle) {
  std::lock_guard lock(mutex_);
  if (handler == nullptr) {
    handlers_.clear();
    return VI_SUCCESS;
  }
  // A pair matches only on both handler and user handle, and only the first match is removed.
  auto it = std::find(handlers_.begin(), handlers_.end(), std::make_pair(handler, userHandle));
  if (it == handlers_.end()) return VI_ERROR_INV_HNDLR_REF;
  handlers_.erase(it);
  return VI_SUCCESS;
}

ViUInt32 SessionEvents::maxQueueLength() const {
  std::lock_guard lock(mutex_);
  return maxQueue_;
}

// Lowering the limit drops nothing already queued; later arrivals are refused until the queue is
// shorter than the limit.
void SessionEvents::setMaxQueueLength(ViUInt32 length) {
  std::lock_guard lock(mutex_);
  maxQueue_ = length;
}

void SessionEvents::shutdown() {
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Moving the thread out under the lock leaves nothing to join for a second call, such as the
    // destructor's after an explicit shutdown.
    worker = std::move(dispatcher_);
  }
  changed_.notify_all();
  if (!worker.joinable()) return;
  // A handler that closes its own session ends up here on the handler thread.
  if (worker.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself, so it is detached. Its captured shared_ptr keeps this object
    // alive until dispatch() returns.
    worker.detach();
  } else {
    worker.join();
  }
}

// The handler thread: each request goes to the handlers, newest first, until one answers
// VI_SUCCESS_NCHAIN.
void SessionEvents::dispatch() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // stopping_ is tested first, so requests still pending at shutdown are never delivered.
    changed_.wait(lock, [&] { return stopping_ || handlerPending_ > 0; });
    if (stopping_) return;
    --handlerPending_;
    // A copy, so handlers may install, uninstall or call back into the library while the lock is
    // released.
    std::vector<std::pair<ViHndlr, ViAddr>> handlers = handlers_;
    lock.unlock();
    // One event object per request, shared by the whole chain and closed after it.
    ViEvent event = makeEvent_(VI_EVENT_SERVICE_REQ);
    // handlers_ appends new ones at the end, so walking it in reverse gives newest first.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
      if (it->first(session_, VI_EVENT_SERVICE_REQ, event, it->second) == VI_SUCCESS_NCHAIN) {
        break;
      }
    }
    closeEvent_(event);
    lock.lock();
  }
}

}  // namespace visa
