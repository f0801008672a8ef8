/*
 * Runs one background worker thread per process that executes queued jobs and timer procedures,
 * and lets that worker borrow the office's main thread for work that must run there. call queues a
 * job and blocks until it finishes, meanwhile running any main-thread jobs the worker asks for;
 * post queues a job without waiting; onMain, from the worker, queues onto mainJobs_ and waits
 * until either the event-loop callback or a blocked call runs it. One mutex and one condition
 * variable guard and signal both queues and the stop flag.
 */
#include "launcher/libreoffice/extension/logging_thread.h"

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <cppuhelper/implbase1.hxx>

#include "meterlog/host.h"

namespace office::extension {

using namespace com::sun::star;

namespace {

// The office calls this back from its main thread's event loop.
class MainCallback : public cppu::WeakImplHelper1<awt::XCallback> {
 public:
  explicit MainCallback(LoggingThread& thread) : thread_(thread) {}
  void SAL_CALL notify(const uno::Any&) override { thread_.drainMainJobs(); }

 private:
  LoggingThread& thread_;
};

std::mutex instanceMutex;
std::unique_ptr<LoggingThread>& instanceSlot() {
  static std::unique_ptr<LoggingThread> slot;
  return slot;
}

}  // namespace

// The context is used only by the first call, which creates the worker; later contexts are
// ignored.
LoggingThread& LoggingThread::instance(const uno::Reference<uno::XComponentContext>& context) {
  std::lock_guard lock(instanceMutex);
  auto& slot = instanceSlot();
  if (!slot) slot.reset(new LoggingThread(context));
  return *slot;
}

LoggingThread* LoggingThread::running() {
  std::lock_guard lock(instanceMutex);
  return instanceSlot().get();
}

LoggingThread::LoggingThread(uno::Reference<uno::XComponentContext> context)
    : context_(std::move(context)) {
  thread_ = std::thread([this] { run(); });
}

LoggingThread::~LoggingThread() {
  shutdown();
}

void LoggingThread::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopWaiting_ = true;
  changed_.notify_all();
  // Joining from the worker itself would wait on its own thread, so the join is skipped there.
  if (thread_.joinable() && !onLoggingThread()) thread_.join();
}

void LoggingThread::run() {
  for (;;) {
    // Due timers run first; the returned time bounds the wait, and max means there are no timers,
    // so the wait is unbounded.
    auto next = ticker_.runDue();
    std::shared_ptr<Job> task;
    {
      std::unique_lock lock(mutex_);
      auto ready = [&] { return stopping_ || !tasks_.empty(); };
      if (next == std::chrono::steady_clock::time_point::max())
        changed_.wait(lock, ready);
      else
        changed_.wait_until(lock, next, ready);
      // Queued tasks are still run after stopping_ is set; the loop returns only once the queue is
      // empty.
      if (tasks_.empty()) {
        if (stopping_) return;
        continue;
      }
      task = tasks_.front();
      tasks_.pop_front();
    }
    try {
      task->work();
    } catch (...) {
      // The exception is kept on the job so that the waiting call() rethrows it on its own thread.
      task->error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      task->done = true;
    }
    changed_.notify_all();
  }
}

void LoggingThread::call(const std::function<void()>& task) {
  // Queuing from the worker and then waiting would block the worker on itself, so the task runs
  // inline instead.
  if (onLoggingThread()) {
    task();
    return;
  }
  auto job = std::make_shared<Job>();
  job->work = task;
  std::unique_lock lock(mutex_);
  if (stopping_) throw meterlog::host::HostError("the office is closing");
  tasks_.push_back(job);
  changed_.notify_all();
  for (;;) {
    // While this thread waits, the worker may be blocked in onMain waiting for it; running those
    // main jobs here prevents the two from waiting on each other.
    changed_.wait(lock, [&] { return job->done || !mainJobs_.empty(); });
    if (job->done) break;
    // The logging thread waits for this thread's help: run its spreadsheet calls here.
    auto main = mainJobs_.front();
    mainJobs_.pop_front();
    lock.unlock();
    try {
      main->work();
    } catch (...) {
      main->error = std::current_exception();
    }
    lock.lock();
    main->done = true;
    changed_.notify_all();
  }
  if (job->error) std::rethrow_exception(job->error);
}

void LoggingThread::post(std::function<void()> task) {
  auto job = std::make_shared<Job>();
  job->work = [task = std::move(task)] {
    try {
      task();
    } catch (...) {  // nobody waits for it
    }
  };
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(job);
  }
  changed_.notify_all();
}

void LoggingThread::onMain(const std::function<void()>& work) {
  // Any thread other than the worker runs the work directly.
  if (!onLoggingThread()) {
    work();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  auto job = std::make_shared<Job>();
  job->work = work;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw meterlog::host::HostError("the office is closing");
    mainJobs_.push_back(job);
  }
  changed_.notify_all();
  // hops_ and hopNs_ add up the number of hand-offs and their total wait time.
  ++hops_;
  try {
    // Whichever comes first, this callback's drainMainJobs or a blocked call(), takes the job; the
    // other finds it already gone from the queue.
    awt::AsyncCallback::create(context_)->addCallback(new MainCallback(*this), uno::Any());
  } catch (const uno::Exception&) {
    // No event loop to call us back: a waiting macro call may still run it.
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return job->done || stopping_; });
  // On shutdown the unrun job is removed so that nobody runs it after this frame has returned.
  if (!job->done) {
    std::erase(mainJobs_, job);
    throw meterlog::host::HostError("the office is closing");
  }
  hopNs_ += static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
  if (job->error) std::rethrow_exception(job->error);
}

void LoggingThread::drainMainJobs() {
  std::unique_lock lock(mutex_);
  while (!mainJobs_.empty()) {
    auto job = mainJobs_.front();
    mainJobs_.pop_front();
    lock.unlock();
    try {
      job->work();
    } catch (...) {
      job->error = std::current_exception();
    }
    lock.lock();
    job->done = true;
    changed_.notify_all();
  }
}

// ---- timer
// ---------------------------------------------------------------------------------------

std::uintptr_t LoggingThread::Ticker::setTimer(int intervalMs, std::function<void()> procedure) {
  // Intervals below 1 ms are clamped; for example 0 or -5 becomes 1 ms.
  const auto interval = std::chrono::milliseconds(std::max(1, intervalMs));
  const auto id = nextId_++;
  timers_[id] = Timer{interval, std::chrono::steady_clock::now() + interval, std::move(procedure)};
  return id;
}

void LoggingThread::Ticker::killTimer(std::uintptr_t id) {
  timers_.erase(id);
}

std::chrono::steady_clock::time_point LoggingThread::Ticker::runDue() {
  auto now = std::chrono::steady_clock::now();
  // Ids are collected first because a procedure may set or kill timers and so change the map
  // during the loop.
  std::vector<std::uintptr_t> due;
  for (const auto& [id, timer] : timers_)
    if (timer.due <= now) due.push_back(id);
  for (auto id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // killed by an earlier procedure
    // The procedure is copied, so a procedure that kills its own timer does not destroy itself
    // while running.
    auto procedure = it->second.procedure;
    // A timer that fell behind (a slow reading) fires once, not once per missed interval.
    it->second.due =
        std::max(it->second.due + it->second.interval, std::chrono::steady_clock::now());
    try {
      procedure();
    } catch (...) {  // the library traps its own errors; nothing may end the thread
    }
  }
  auto next = std::chrono::steady_clock::time_point::max();
  for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
  return next;
}

}  // namespace office::extension
