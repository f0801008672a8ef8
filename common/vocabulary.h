#pragma once
// The words every part of the front panel shares, defined once below all of them: the program's
// title, the measurement function codes, the language-text look-up and the language file's keys.

#include <cstdio>
#include <functional>
#include <string>

namespace common {

// The caption of the program's window and message boxes.
inline constexpr const char* kProgramTitle = "Model 6284_AP";

// Function codes. They group the functions and are compared as numbers: 11 to 14 are the time
// functions, 31 to 33 the "other" functions.
enum class MeasurementFunction : int {
  None = -1,
  Freq = 0,
  Volt = 2,
  Ratio = 10,
  Period = 11,
  Edge = 12,
  Width = 13,
  Intval = 14,
  Phase = 31,
  DutyCycle = 32,
  Total = 33,
};

constexpr int code(MeasurementFunction f) {
  return static_cast<int>(f);
}
constexpr bool isTimeFunction(MeasurementFunction f) {
  return code(f) >= 11 && code(f) <= 14;
}
constexpr bool isOtherFunction(MeasurementFunction f) {
  return code(f) >= 31 && code(f) <= 33;
}

// Looks a text up in the current language by its id, with the English default; the window
// supplies the language table. Id 0 marks a text shown as it is.
using TextLookup = std::function<std::string(int id, const std::string& englishDefault)>;
// The look-up without a language file: the English default.
inline std::string englishText(int, const std::string& englishDefault) {
  return englishDefault;
}

// The language file writes ids of fewer than three digits with leading zeros ("003").
inline std::string languageKey(int id) {
  char key[16];
  std::snprintf(key, sizeof key, "%03d", id);
  return key;
}

}  // namespace common
