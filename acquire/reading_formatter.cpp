#include "acquire/reading_formatter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace acquire {
namespace {

using F = MeasurementFunction;

std::string printf1(const char* format, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

const char* digitsFormat(F f) {
  switch (f) {
    case F::Freq:
      return "%.10f";
    case F::Ratio:
      return "%.11f";
    case F::Period:
      return "%.13f";
    case F::Edge:
    case F::Width:
    case F::Intval:
    case F::Phase:
    case F::DutyCycle:
      return "%.4f";
    case F::Volt:
    case F::Total:
      return "%.3f";
    default:
      return "%.13f";
  }
}

bool isTime(F f) {
  return common::isTimeFunction(f);
}

enum class Display { Current, Extreme, Stdev };

const char* unitOf(F f, Display d) {
  if (f == F::Freq) return d == Display::Current ? " Hz" : d == Display::Extreme ? "  Hz" : "Hz";
  if (isTime(f)) return d == Display::Current ? " Sec" : d == Display::Extreme ? "  Sec" : "Sec";
  if (f == F::Volt) return d == Display::Current ? " V" : d == Display::Extreme ? "  V" : "V";
  if (f == F::Phase) return d == Display::Current ? " Deg" : "  Deg";
  return "";
}

const char* zeroText(F f, bool is6284, bool stdev) {
  if (!is6284) return "0";
  if (f == F::Freq) return "0  Hz";
  if (isTime(f)) return stdev ? "0 Sec" : "0  Sec";
  if (f == F::Volt) return stdev ? "0 V" : "0  V";
  if (f == F::Phase) return stdev ? "0 Deg" : "0  Deg";
  return "0";
}

// The prefix and the scaled mantissa of "<mantissa>E<sign><exponent>" with exponent E.
struct Scaled {
  double value;
  const char* prefix;
};

Scaled scale(double mantissa, bool positive, int exponent) {
  int e = std::abs(exponent);
  const char* prefix = "";
  if (e >= 15) {
    prefix = positive ? " P" : " f";
  } else if (e >= 12) {
    prefix = positive ? " T" : " p";
  } else if (e >= 9) {
    prefix = positive ? " G" : " n";
  } else if (e >= 6) {
    prefix = positive ? " M" : " u";
  } else if (e >= 3) {
    prefix = positive ? " K" : " m";
  }
  int step = e >= 3 ? e % 3 : e;
  double factor = std::pow(10.0, step);
  return {positive ? mantissa * factor : mantissa / factor, prefix};
}

// Reads a reply-shaped text: exponent from its last `exponentChars` characters, the sign after
// the first 'E', the mantissa before it.
Scaled readScientific(const std::string& s, std::size_t exponentChars) {
  std::string tail = s.size() > exponentChars ? s.substr(s.size() - exponentChars) : s;
  int exponent = std::atoi(tail.c_str());
  std::size_t e = s.find('E');
  bool positive = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '+';
  double mantissa = e == std::string::npos ? 0.0 : std::atof(s.substr(0, e).c_str());
  return scale(mantissa, positive, exponent);
}

}  // namespace

std::string ReadingFormatter::FormatCurrent(const std::string& reply) const {
  Scaled v = readScientific(reply, 3);
  if (!is6284_) return reply + v.prefix;
  return printf1(digitsFormat(function_), v.value) + v.prefix + unitOf(function_, Display::Current);
}

std::string ReadingFormatter::formatValue(const std::string& valueText, bool stdev) const {
  double x = std::atof(valueText.c_str());
  if (x == 0) return zeroText(function_, is6284_, stdev);
  // An infinite value would never scale into [1, 10); such a reply shows as it reads.
  if (!is6284_ || !std::isfinite(x)) return printf1("%.12g", x);
  bool negative = x < 0;
  double a = std::fabs(x);
  // Scientific text with a three-digit exponent, built by repeated scaling as the panel always
  // did (the repeated products round in the last digits, and the shown figures follow them).
  std::string text;
  int k = 0;
  if (a >= 1 && a < 10) {
    text = printf1("%.20f", a) + "E+000";
  } else if (a < 1) {
    while (a < 1) {
      a *= 10;
      ++k;
    }
    text = printf1("%.20f", a) + (k < 10 ? "E-00" : "E-0") + std::to_string(k);
  } else {
    while (a >= 10) {
      a *= 0.1;
      ++k;
    }
    text = printf1("%.20f", a) + (k < 10 ? "E+00" : "E+0") + std::to_string(k);
  }
  Scaled v = readScientific(text, 2);
  std::string out = printf1(stdev ? "%.6f" : digitsFormat(function_), v.value) + v.prefix +
                    unitOf(function_, stdev ? Display::Stdev : Display::Extreme);
  return negative ? "-" + out : out;
}

std::string ReadingFormatter::FormatExtreme(const std::string& valueText) const {
  return formatValue(valueText, false);
}

std::string ReadingFormatter::FormatStdev(const std::string& valueText) const {
  return formatValue(valueText, true);
}

std::string ReadingFormatter::FormatElapsed(std::int64_t n) {
  if (n < 0) n = 0;
  std::string text;
  bool days = false;
  bool hours = false;
  if (n >= 86400) {
    text += std::to_string(n / 86400) + "d:";
    n %= 86400;
    days = true;
  }
  if (n / 3600 > 0) {
    text += std::to_string(n / 3600) + "h:";
    n %= 3600;
    hours = true;
  } else if (days) {
    text += "0h:";
  }
  if (n / 60 > 0) {
    text += std::to_string(n / 60) + "m:";
    n %= 60;
  } else if (days || hours) {
    text += "0m:";
  }
  return text + std::to_string(n) + "s";
}

}  // namespace acquire
