#pragma once
// The run's periodic timer as a QTimer on the window's thread.

#include <QTimer>
#include <functional>

#include "acquire/run_controller.h"

namespace shell::window {

class TimerTicker : public acquire::Ticker {
 public:
  explicit TimerTicker(std::function<void()> onTick) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
  }
  void start(int intervalMs) override { timer_.start(intervalMs); }
  void stop() override { timer_.stop(); }
  bool active() const { return timer_.isActive(); }
  int interval() const { return timer_.interval(); }

 private:
  QTimer timer_;
};

}  // namespace shell::window
