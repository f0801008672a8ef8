// Reading texts as an instrument (or a broken link) may send them: every display format of every
// function must come back in bounded time with bounded text, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acquire/reading_formatter.h"
#include "common/c_number.h"

namespace {
using F = common::MeasurementFunction;
constexpr F kFunctions[] = {F::None,  F::Freq,   F::Volt,  F::Ratio,     F::Period, F::Edge,
                            F::Width, F::Intval, F::Phase, F::DutyCycle, F::Total};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  F function = kFunctions[data[0] % std::size(kFunctions)];
  bool is6284 = (data[0] & 0x80) == 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  acquire::ReadingFormatter formatter(function, is6284);
  std::string current = formatter.FormatCurrent(text);
  std::string extreme = formatter.FormatExtreme(text);
  std::string stdev = formatter.FormatStdev(text);
  // The texts are built from printf output of at most a few hundred characters, plus the reply
  // itself on another model's Current display.
  if (extreme.size() > 600 || stdev.size() > 600 || current.size() > text.size() + 600)
    std::abort();

  (void)common::atof(text);
  (void)common::atoi(text);
  return 0;
}
