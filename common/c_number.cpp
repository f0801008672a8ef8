#include "common/c_number.h"

#include <locale.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace common {
namespace {

// The "C" locale, created once and never freed: it lives as long as the process.
locale_t classicLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Switches the calling thread to the "C" locale for the lifetime of the object.
class ClassicLocaleScope {
 public:
  ClassicLocaleScope() : previous_(uselocale(classicLocale())) {}
  ~ClassicLocaleScope() { uselocale(previous_); }
  ClassicLocaleScope(const ClassicLocaleScope&) = delete;
  ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

 private:
  locale_t previous_;
};

std::string vformat(const char* format, va_list args) {
  ClassicLocaleScope scope;
  va_list sizing;
  va_copy(sizing, args);
  int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

double atof(std::string_view text) {
  // strtod needs a terminated string; the copy also stops at an embedded NUL as C would.
  std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, classicLocale());
}

int atoi(std::string_view text) {
  std::string copy(text);
  long value = strtol_l(copy.c_str(), nullptr, 10, classicLocale());
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::string cformat(const char* format, double value) {
  return cprintf(format, value);
}

std::string cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat(format, args);
  va_end(args);
  return out;
}

}  // namespace common
