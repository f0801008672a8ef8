#pragma once
// Ageing files for tests of the profile cache: a file changed a moment before it was read is read
// again at the next look-up (its timestamp may not have moved yet), so tests that count reads age
// their files first.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <stdexcept>

namespace common::testing {

// Sets a file's access and modification times `secondsAgo` before now.
inline void setAge(const std::filesystem::path& path, int secondsAgo) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2] = {now, now};
  times[0].tv_sec -= secondsAgo;
  times[1].tv_sec -= secondsAgo;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

}  // namespace common::testing
