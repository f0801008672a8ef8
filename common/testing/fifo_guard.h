#pragma once
// Runs code that must not wait on a FIFO, with a bound: when the code is still running after the
// bound, the FIFO's writing end is opened and closed (which lets a reader stuck in open() or
// read() go on to end of file) until the code returns, and the call reports the hang instead of
// hanging the test.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace common::testing {

// True when body returned within bound without help.
inline bool returnsWithoutWaitingOn(const std::filesystem::path& fifo,
                                    const std::function<void()>& body,
                                    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  std::future<void> done = std::async(std::launch::async, body);
  if (done.wait_for(bound) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  done.get();
  return false;
}

}  // namespace common::testing
