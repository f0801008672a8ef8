// Events of one session (service requests): the queue read by viWaitOnEvent, the handlers
// installed with viInstallHandler and the library thread that calls them. Transports report a
// request with serviceRequest(), from their own threads; it only queues, so that a handler may
// call back into the library (viReadSTB, viRead) without waiting on the transport's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "visa.h"

namespace visa {

class SessionEvents : public std::enable_shared_from_this<SessionEvents> {
 public:
  // `makeEvent` creates the event object handed to a handler, `closeEvent` closes it after.
  SessionEvents(ViSession session, std::function<ViEvent(ViEventType)> makeEvent,
                std::function<void(ViEvent)> closeEvent);
  ~SessionEvents();
  SessionEvents(const SessionEvents&) = delete;
  SessionEvents& operator=(const SessionEvents&) = delete;

  void serviceRequest();

  // The mechanisms (VI_QUEUE, VI_HNDLR, VI_SUSPEND_HNDLR) enabled before and after.
  struct Change {
    ViStatus status = VI_SUCCESS;
    ViUInt16 before = 0;
    ViUInt16 after = 0;
  };
  Change enable(ViUInt16 mechanism);
  Change disable(ViUInt16 mechanism);
  ViStatus discard(ViUInt16 mechanism);
  // Takes the oldest queued event, waiting up to `timeout`: VI_SUCCESS,
  // VI_SUCCESS_QUEUE_NEMPTY (more are queued), VI_WARN_QUEUE_OVERFLOW (events were dropped on a
  // full queue since the last wait or discard), VI_ERROR_TMO, VI_ERROR_NENABLED.
  ViStatus wait(std::chrono::milliseconds timeout, ViEventType& type);

  ViStatus install(ViHndlr handler, ViAddr userHandle);
  ViStatus uninstall(ViHndlr handler, ViAddr userHandle);

  ViUInt32 maxQueueLength() const;
  void setMaxQueueLength(ViUInt32 length);

  // Stops the handler thread; no handler starts after this returns. (A handler running then may
  // be the caller itself, closing its own session: the thread keeps this object alive until it
  // ends.)
  void shutdown();

 private:
  void dispatch();

  const ViSession session_;
  std::function<ViEvent(ViEventType)> makeEvent_;
  std::function<void(ViEvent)> closeEvent_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ViUInt16 mechanisms_ = 0;
  std::deque<ViEventType> queue_;
  ViUInt32 maxQueue_ = 50;
  bool overflowed_ = false;
  std::vector<std::pair<ViHndlr, ViAddr>> handlers_;  // newest last
  unsigned handlerPending_ = 0;                       // for the handler thread
  unsigned suspendedPending_ = 0;                     // arrived under VI_SUSPEND_HNDLR
  bool stopping_ = false;
  std::thread dispatcher_;
};

}  // namespace visa
