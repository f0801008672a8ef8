#include "records/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace records {

char* writeFixed(char* out, double value, int decimals) {
  // to_chars gives the same digits as glibc's printf (exact, ties to even) several times faster,
  // and it ignores the locale. NaN keeps printf's spelling; SQLite never hands one back anyway.
  if (std::isnan(value)) {
    const char* text = std::signbit(value) ? "-nan" : "nan";
    while (*text) *out++ = *text++;
    return out;
  }
  auto result =
      std::to_chars(out, out + kFixedTextCapacity - 1, value, std::chars_format::fixed, decimals);
  return result.ptr;
}

std::string fixedText(double value, int decimals) {
  char buffer[kFixedTextCapacity];
  return std::string(buffer, writeFixed(buffer, value, decimals));
}

double roundedReading(double value) {
  if (!std::isfinite(value)) return value;
  char buffer[kFixedTextCapacity];
  char* end = writeFixed(buffer, value, 30);
  double stored = 0;
  std::from_chars(buffer, end, stored);
  return stored;
}

std::string statisticText(double value) {
  std::string text = fixedText(value, 22);
  if (text.find('.') == std::string::npos) return text;  // inf, nan
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace records
