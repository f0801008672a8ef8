// Writing and reading text through the VISA C API, for tests.
#pragma once

#include <cstddef>
#include <string>

#include "visa.h"

namespace visa_test {

struct ReadResult {
  ViStatus status;
  std::string bytes;
};

inline ViStatus writeText(ViSession vi, const std::string& text, ViUInt32* count = nullptr) {
  ViUInt32 n = 0;
  ViStatus s = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                       static_cast<ViUInt32>(text.size()), &n);
  if (count != nullptr) *count = n;
  return s;
}

// One viRead of at most `count` bytes.
inline ReadResult readText(ViSession vi, std::size_t count) {
  std::string buffer(count, '\0');
  ViUInt32 n = 0;
  ViStatus s =
      viRead(vi, reinterpret_cast<ViPBuf>(buffer.data()), static_cast<ViUInt32>(count), &n);
  buffer.resize(n);
  return {s, buffer};
}

}  // namespace visa_test
