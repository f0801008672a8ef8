#pragma once
// The component's threads. The logging library keeps its state per thread and runs its timer
// procedures on the thread that owns its objects, so every Application object, the engine and
// its timer live on one logging thread of the component. The office's API, in turn, is used
// from the office's main thread: the logging thread hands every spreadsheet call and message
// box there (through the office's asynchronous callback service) and waits for it. Macro calls
// come from the main thread, are queued for the logging thread and awaited; while the main
// thread waits it runs the spreadsheet calls the logging thread queued meanwhile, so neither
// waits for the other. Readings are taken on the logging thread, so a slow or silent counter
// never blocks the office's window.

#include <atomic>
#include <chrono>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "meterlog/platform.h"

namespace office::extension {

class LoggingThread {
 public:
  // The process's logging thread, started on first use. `context` reaches the office's
  // asynchronous callback service (the first caller's is kept).
  static LoggingThread& instance(
      const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context);
  // The running instance or null (for the office's shutdown listener).
  static LoggingThread* running();

  // Runs `task` on the logging thread and waits for it, running main-thread jobs queued
  // meanwhile on the calling thread. Exceptions of the task are rethrown here. From the logging
  // thread itself the task runs at once.
  void call(const std::function<void()>& task);
  template <typename F>
  auto callFor(F&& f) -> decltype(f()) {
    if constexpr (std::is_void_v<decltype(f())>) {
      call(std::function<void()>(std::forward<F>(f)));
    } else {
      std::optional<decltype(f())> result;
      call([&] { result.emplace(f()); });
      return std::move(*result);
    }
  }
  // Queues `task` for the logging thread without waiting (closing documents, shutdown).
  void post(std::function<void()> task);

  // Runs `job` on the office's main thread and waits for it (from the logging thread; from any
  // other thread it runs at once). Throws meterlog::host::HostError when the office is closing.
  void onMain(const std::function<void()>& job);
  template <typename F>
  auto onMainFor(F&& f) -> decltype(f()) {
    if constexpr (std::is_void_v<decltype(f())>) {
      onMain(std::function<void()>(std::forward<F>(f)));
    } else {
      std::optional<decltype(f())> result;
      onMain([&] { result.emplace(f()); });
      return std::move(*result);
    }
  }

  // Asked by a reply in progress: a stop is waiting, so a silent counter's reply is given up.
  void requestStop() { stopWaiting_ = true; }
  bool stopRequested() const { return stopWaiting_; }
  void clearStopRequest() {
    stopWaiting_ = false;
    abandoned_ = false;
  }
  // The library's question while a reply is awaited: true gives it up (and is remembered).
  bool abandonReply() {
    if (!stopWaiting_) return false;
    abandoned_ = true;
    return true;
  }
  // Whether a reply was given up since the last call.
  bool takeAbandoned() { return abandoned_.exchange(false); }

  // The logging thread's timer (the library's Ticker).
  meterlog::Ticker& ticker() { return ticker_; }
  bool onLoggingThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Main-thread hops made so far and the time they took, from queueing to the result (for the
  // benchmark).
  std::uint64_t hops() const { return hops_; }
  std::uint64_t hopNanoseconds() const { return hopNs_; }

  // Stops the thread: pending tasks run, timers are dropped, jobs for the main thread fail.
  void shutdown();

  // Runs the main-thread jobs queued now on the calling thread (the office's callback).
  void drainMainJobs();

  ~LoggingThread();

 private:
  explicit LoggingThread(
      com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context);
  void run();

  class Ticker : public meterlog::Ticker {
   public:
    std::uintptr_t setTimer(int intervalMs, std::function<void()> procedure) override;
    void killTimer(std::uintptr_t id) override;
    // Runs the timers due; returns the time of the next one (max when none).
    std::chrono::steady_clock::time_point runDue();

   private:
    struct Timer {
      std::chrono::milliseconds interval;
      std::chrono::steady_clock::time_point due;
      std::function<void()> procedure;
    };
    std::map<std::uintptr_t, Timer> timers_;
    std::uintptr_t nextId_ = 1;
  };

  struct Job {
    std::function<void()> work;
    bool done = false;
    std::exception_ptr error;
  };

  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> tasks_;     // for the logging thread
  std::deque<std::shared_ptr<Job>> mainJobs_;  // for the main thread
  bool stopping_ = false;
  std::atomic<bool> stopWaiting_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<std::uint64_t> hops_{0};
  std::atomic<std::uint64_t> hopNs_{0};
  Ticker ticker_;
  std::thread thread_;
};

}  // namespace office::extension
