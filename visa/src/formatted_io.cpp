#include "formatted_io.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace visa {

StringInput::StringInput(const char* text) {
  data_ = reinterpret_cast<const ViByte*>(text);
  len_ = text != nullptr ? std::strlen(text) : 0;
}

namespace {

// Widths, precisions and counts past this are format errors, not allocations.
constexpr long kLargestField = 1 << 24;
// The longest number token the scanner collects; longer digit runs are not numbers it can store.
constexpr std::size_t kLongestNumber = 400;

enum class Size { None, H, L, LL, BigL, Z, BigZ };

struct Spec {
  bool minus = false, plus = false, space = false, zero = false, alt = false;
  bool suppress = false;         // scanning: '*'
  bool sizeFromPointer = false;  // scanning: '#', the size or count comes through a pointer
  bool widthFromArg = false;     // printing: '*'
  long width = -1;
  long precision = -1;
  bool array = false;
  long arrayCount = -1;
  bool arrayFromArg = false;  // printing: ",*" (or ",#"), an int argument
  bool arrayPointer = false;  // scanning: ",#", a ViInt32* in/out
  Size size = Size::None;
  char at = 0;                // '1', '2', '3', 'H', 'Q', 'B'
  bool littleEndian = false;  // !ol
  char conv = 0;
  std::string set;  // %[...]
  bool negated = false;
};

bool parseNumber(const char*& p, long& out) {
  if (*p < '0' || *p > '9') return false;
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > kLargestField) return false;
    ++p;
  }
  out = v;
  return true;
}

// Parses one conversion after its '%'; p ends past the conversion character.
ViStatus parseSpec(const char*& p, Spec& s, bool scanning) {
  for (;;) {
    char c = *p;
    if (c == '-') {
      s.minus = true;
    } else if (c == '+') {
      s.plus = true;
    } else if (c == ' ') {
      s.space = true;
    } else if (c == '0') {
      s.zero = true;
    } else if (c == '#') {
      if (scanning) {
        s.sizeFromPointer = true;
      } else {
        s.alt = true;
      }
    } else if (c == '*' && scanning) {
      s.suppress = true;
    } else if (c == '@') {
      char m = p[1];
      if (m != '1' && m != '2' && m != '3' && m != 'H' && m != 'Q' && m != 'B') {
        return VI_ERROR_INV_FMT;
      }
      s.at = m;
      ++p;
    } else if (c == '!') {
      if (p[1] != 'o' || (p[2] != 'l' && p[2] != 'b')) return VI_ERROR_INV_FMT;
      s.littleEndian = p[2] == 'l';
      p += 2;
    } else {
      break;
    }
    ++p;
  }
  if (!scanning && *p == '*') {
    s.widthFromArg = true;
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    if (!parseNumber(p, s.width)) return VI_ERROR_INV_FMT;
  }
  if (*p == '.') {
    ++p;
    if (!scanning && *p == '*') {
      s.precision = -2;  // from an argument
      ++p;
    } else {
      s.precision = 0;
      if (*p >= '0' && *p <= '9' && !parseNumber(p, s.precision)) return VI_ERROR_INV_FMT;
    }
  }
  if (*p == ',') {
    s.array = true;
    ++p;
    if (*p == '*' || *p == '#') {
      if (scanning) {
        if (*p == '*') return VI_ERROR_INV_FMT;
        s.arrayPointer = true;
      } else {
        s.arrayFromArg = true;
      }
      ++p;
    } else if (!parseNumber(p, s.arrayCount)) {
      return VI_ERROR_INV_FMT;
    }
  }
  switch (*p) {
    case 'h':
      s.size = Size::H;
      ++p;
      break;
    case 'l':
      ++p;
      s.size = Size::L;
      if (*p == 'l') {
        s.size = Size::LL;
        ++p;
      }
      break;
    case 'L':
      s.size = Size::BigL;
      ++p;
      break;
    case 'z':
      s.size = Size::Z;
      ++p;
      break;
    case 'Z':
      s.size = Size::BigZ;
      ++p;
      break;
    default:
      break;
  }
  s.conv = *p;
  if (s.conv == '\0') return VI_ERROR_INV_FMT;
  ++p;
  if (s.conv == '[') {
    if (!scanning) return VI_ERROR_INV_FMT;
    if (*p == '^') {
      s.negated = true;
      ++p;
    }
    if (*p == ']') s.set += *p++;
    while (*p != ']') {
      if (*p == '\0') return VI_ERROR_INV_FMT;
      s.set += *p++;
    }
    ++p;
  }
  return VI_SUCCESS;
}

bool isIntConv(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}
bool isFloatConv(char c) {
  return c == 'f' || c == 'e' || c == 'E' || c == 'g' || c == 'G';
}

// Bytes of one element of %b/%y data (0: no such element size).
std::size_t elementSize(Size s) {
  switch (s) {
    case Size::None:
      return 1;
    case Size::H:
      return 2;
    case Size::L:
    case Size::Z:
      return 4;
    case Size::LL:
    case Size::BigZ:
      return 8;
    case Size::BigL:
      return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------- printing

class Printer {
 public:
  Printer(FormatSink& sink, va_list& args) : sink_(sink), args_(args) {}

  ViStatus run(const char* p) {
    const char* literal = p;
    while (*p != '\0') {
      if (*p == '\n') {
        // A line feed of the format ends the message: END goes with it and the buffer goes out.
        ViStatus s = putRaw(literal, static_cast<std::size_t>(p - literal) + 1);
        if (s == VI_SUCCESS) s = sink_.endOfMessage();
        if (s < VI_SUCCESS) return s;
        literal = ++p;
        continue;
      }
      if (*p != '%') {
        ++p;
        continue;
      }
      ViStatus s = putRaw(literal, static_cast<std::size_t>(p - literal));
      if (s < VI_SUCCESS) return s;
      ++p;
      if (*p == '%') {
        literal = p++;
        continue;
      }
      Spec spec;
      s = parseSpec(p, spec, false);
      if (s == VI_SUCCESS) s = conversion(spec);
      if (s < VI_SUCCESS) return s;
      literal = p;
    }
    return putRaw(literal, static_cast<std::size_t>(p - literal));
  }

 private:
  ViStatus putRaw(const char* text, std::size_t n) {
    return n == 0 ? VI_SUCCESS : sink_.put(reinterpret_cast<const ViByte*>(text), n);
  }
  ViStatus put(const std::string& text) { return putRaw(text.data(), text.size()); }

  // "%<flags><width>.<precision><length><conv>" for snprintf.
  std::string cSpec(const Spec& s, const char* length, char conv) const {
    std::string f = "%";
    if (s.minus) f += '-';
    if (s.plus) f += '+';
    if (s.space) f += ' ';
    if (s.zero) f += '0';
    if (s.alt) f += '#';
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += '.' + std::to_string(s.precision);
    f += length;
    f += conv;
    return f;
  }

  template <typename T>
  std::string cFormat(const std::string& spec, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
      return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
  }

  std::string formatInteger(const Spec& s, long long v) {
    switch (s.at) {
      case '2':
        return cFormat(cSpec(s, "", 'f'), static_cast<double>(v));
      case '3':
        return cFormat(cSpec(s, "", 'E'), static_cast<double>(v));
      case 'H':
        return "#H" + cFormat("%llX", static_cast<unsigned long long>(v));
      case 'Q':
        return "#Q" + cFormat("%llo", static_cast<unsigned long long>(v));
      case 'B': {
        auto u = static_cast<unsigned long long>(v);
        std::string bits;
        do {
          bits.insert(bits.begin(), static_cast<char>('0' + (u & 1)));
          u >>= 1;
        } while (u != 0);
        return "#B" + bits;
      }
      default:
        break;
    }
    char conv = s.at == '1' ? 'd' : s.conv;
    if (conv == 'd' || conv == 'i') return cFormat(cSpec(s, "ll", 'd'), v);
    return cFormat(cSpec(s, "ll", conv), static_cast<unsigned long long>(v));
  }

  std::string formatReal(const Spec& s, long double v) {
    char conv = s.conv;
    if (s.at == '1') {
      Spec integral = s;
      integral.precision = 0;
      return cFormat(cSpec(integral, "L", 'f'), v);
    }
    if (s.at == '2') conv = 'f';
    if (s.at == '3') conv = 'E';
    if (s.at == 'H' || s.at == 'Q' || s.at == 'B') {
      Spec asInt = s;
      asInt.width = asInt.precision = -1;
      return formatInteger(asInt, static_cast<long long>(std::llround(v)));
    }
    return cFormat(cSpec(s, "L", conv), v);
  }

  long intArg() { return static_cast<long>(va_arg(args_, int)); }

  ViStatus conversion(Spec& s) {
    if (s.widthFromArg) {
      long w = intArg();
      if (w < 0) {
        s.minus = true;
        w = -w;
      }
      if (w > kLargestField) return VI_ERROR_INV_FMT;
      s.width = w;
    }
    if (s.precision == -2) {
      long pr = intArg();
      if (pr > kLargestField) return VI_ERROR_INV_FMT;
      s.precision = pr < 0 ? -1 : pr;
    }
    long count = s.arrayCount;
    if (s.arrayFromArg) count = intArg();
    if (s.array && (count < 0 || count > kLargestField)) return VI_ERROR_INV_FMT;

    if (s.conv == 'b' || s.conv == 'B' || s.conv == 'y') return block(s);
    if (s.conv == 'n' || s.conv == 'p') return VI_ERROR_NSUP_FMT;
    if (s.array) return array(s, count);

    if (isIntConv(s.conv) || s.conv == 'c') {
      if (s.size == Size::BigL || s.size == Size::Z || s.size == Size::BigZ)
        return VI_ERROR_INV_FMT;
      long long v = 0;
      if (s.size == Size::LL) {
        v = va_arg(args_, long long);
      } else if (s.size == Size::L) {
        v = va_arg(args_, long);
      } else {
        int i = va_arg(args_, int);
        v = s.size == Size::H ? static_cast<short>(i) : i;
        if (s.conv != 'd' && s.conv != 'i' && s.conv != 'c') {
          v = s.size == Size::H ? static_cast<unsigned short>(i) : static_cast<unsigned>(i);
        }
      }
      if (s.conv == 'c') {
        if (s.size != Size::None) return VI_ERROR_INV_FMT;
        return put(cFormat(cSpec(s, "", 'c'), static_cast<int>(v)));
      }
      return put(formatInteger(s, v));
    }
    if (isFloatConv(s.conv)) {
      long double v = s.size == Size::BigL ? va_arg(args_, long double) : va_arg(args_, double);
      return put(formatReal(s, v));
    }
    if (s.conv == 's') {
      const char* text = va_arg(args_, const char*);
      if (text == nullptr) return VI_ERROR_USER_BUF;
      if (s.width < 0 && s.precision < 0) return putRaw(text, std::strlen(text));
      return put(cFormat(cSpec(s, "", 's'), text));
    }
    return VI_ERROR_INV_FMT;
  }

  // "%,Nd", "%,*lf": the elements of an array separated by commas.
  ViStatus array(const Spec& s, long count) {
    const void* data = va_arg(args_, const void*);
    if (data == nullptr && count > 0) return VI_ERROR_USER_BUF;
    std::string out;
    for (long i = 0; i < count; ++i) {
      if (i > 0) out += ',';
      if (isIntConv(s.conv)) {
        long long v = 0;
        bool sgn = s.conv == 'd' || s.conv == 'i';
        switch (s.size) {
          case Size::H:
            v = sgn ? static_cast<const ViInt16*>(data)[i] : static_cast<const ViUInt16*>(data)[i];
            break;
          case Size::LL:
            v = static_cast<const ViInt64*>(data)[i];
            break;
          case Size::None:
          case Size::L:
            v = sgn ? static_cast<long long>(static_cast<const ViInt32*>(data)[i])
                    : static_cast<long long>(static_cast<const ViUInt32*>(data)[i]);
            break;
          default:
            return VI_ERROR_INV_FMT;
        }
        out += formatInteger(s, v);
      } else if (isFloatConv(s.conv)) {
        long double v = 0;
        if (s.size == Size::None) {
          v = static_cast<const ViReal32*>(data)[i];
        } else if (s.size == Size::L) {
          v = static_cast<const ViReal64*>(data)[i];
        } else if (s.size == Size::BigL) {
          v = static_cast<const long double*>(data)[i];
        } else {
          return VI_ERROR_INV_FMT;
        }
        out += formatReal(s, v);
      } else {
        return VI_ERROR_INV_FMT;
      }
    }
    return put(out);
  }

  // %b: an IEEE 488.2 definite length block; %y: the data alone. The count of elements comes
  // from the width, or an argument ("*", or "#" as VISA writes it for blocks).
  ViStatus block(const Spec& s) {
    if (s.conv == 'B') return VI_ERROR_NSUP_FMT;
    std::size_t element = elementSize(s.size);
    if (element == 0 || s.array) return VI_ERROR_INV_FMT;
    long count = s.width;
    if (s.alt) count = static_cast<long>(va_arg(args_, ViUInt32));
    if (count < 0 || count > (1L << 30)) return VI_ERROR_INV_FMT;
    const ViByte* data = va_arg(args_, const ViByte*);
    if (data == nullptr && count > 0) return VI_ERROR_USER_BUF;
    std::size_t bytes = static_cast<std::size_t>(count) * element;
    if (s.conv == 'b') {
      std::string length = std::to_string(bytes);
      if (length.size() > 9) return VI_ERROR_INV_FMT;
      std::string header = "#" + std::to_string(length.size()) + length;
      ViStatus st = put(header);
      if (st < VI_SUCCESS) return st;
    }
    // Multi-byte elements go out big-endian unless "!ol" asks for little-endian.
    bool swap = element > 1 && (s.littleEndian != (std::endian::native == std::endian::little));
    if (!swap) return bytes == 0 ? VI_SUCCESS : sink_.put(data, bytes);
    ViByte piece[512];
    std::size_t fill = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      for (std::size_t b = 0; b < element; ++b)
        piece[fill + b] = data[i * element + element - 1 - b];
      fill += element;
      if (fill + element > sizeof piece || i + 1 == static_cast<std::size_t>(count)) {
        ViStatus st = sink_.put(piece, fill);
        if (st < VI_SUCCESS) return st;
        fill = 0;
      }
    }
    return VI_SUCCESS;
  }

  FormatSink& sink_;
  va_list& args_;
};

// ---------------------------------------------------------------------------------- scanning

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class Scanner {
 public:
  Scanner(ScanInput& in, va_list& args) : in_(in), args_(args) {}

  ViStatus run(const char* p) {
    while (*p != '\0') {
      if (isSpace(static_cast<unsigned char>(*p))) {
        while (isSpace(static_cast<unsigned char>(*p))) ++p;
        skipSpace();
        continue;
      }
      if (*p != '%' || p[1] == '%') {
        if (*p == '%') ++p;
        if (in_.peek() != static_cast<unsigned char>(*p)) return mismatch();
        in_.advance();
        ++p;
        continue;
      }
      ++p;
      Spec spec;
      ViStatus s = parseSpec(p, spec, true);
      if (s == VI_SUCCESS) s = conversion(spec);
      if (s < VI_SUCCESS) return s;
    }
    return VI_SUCCESS;
  }

 private:
  // Input that does not match the format: a read error if that is why, else a format error.
  ViStatus mismatch() const { return in_.error() < VI_SUCCESS ? in_.error() : VI_ERROR_INV_FMT; }

  void skipSpace() {
    while (isSpace(in_.peek())) in_.advance();
  }

  // The size argument of "%#s", "%#t", "%#[", "%#b", "%#y": in, the room; out, what was stored.
  ViUInt32* sizeArg(const Spec& s) {
    return s.sizeFromPointer ? va_arg(args_, ViUInt32*) : nullptr;
  }

  ViStatus conversion(Spec& s) {
    if (s.suppress && (s.sizeFromPointer || s.arrayPointer)) return VI_ERROR_INV_FMT;
    switch (s.conv) {
      case 'n':
      case 'p':
      case 'B':
        return VI_ERROR_NSUP_FMT;
      case 'b':
      case 'y':
        return block(s);
      case 's':
      case 't':
      case 'T':
      case '[':
        return text(s);
      case 'c':
        return chars(s);
      default:
        break;
    }
    if (!isIntConv(s.conv) && !isFloatConv(s.conv)) return VI_ERROR_INV_FMT;
    if (!s.array) return number(s, nullptr, 0);
    long max = s.arrayCount;
    ViInt32* countOut = nullptr;
    if (s.arrayPointer) {
      countOut = va_arg(args_, ViInt32*);
      if (countOut == nullptr) return VI_ERROR_USER_BUF;
      max = *countOut;
      *countOut = 0;
    }
    void* data = s.suppress ? nullptr : va_arg(args_, void*);
    if (data == nullptr && !s.suppress && max > 0) return VI_ERROR_USER_BUF;
    long n = 0;
    while (n < max) {
      ViStatus st = number(s, data, n);
      if (st < VI_SUCCESS) return st;
      ++n;
      if (countOut != nullptr) *countOut = static_cast<ViInt32>(n);
      skipSpace();
      if (n == max || in_.peek() != ',') break;
      in_.advance();
    }
    return VI_SUCCESS;
  }

  // Collects one number's characters (bounded), then converts and stores it.
  ViStatus number(const Spec& s, void* array, long index) {
    skipSpace();
    std::string token;
    std::size_t limit = s.width > 0 ? static_cast<std::size_t>(s.width) : kLongestNumber;
    limit = std::min(limit, kLongestNumber);
    auto take = [&] {
      token += static_cast<char>(in_.peek());
      in_.advance();
    };
    bool real = isFloatConv(s.conv);
    int base = s.conv == 'x' || s.conv == 'X' ? 16 : s.conv == 'o' ? 8 : 10;
    bool nonDecimal = in_.peek() == '#';
    if (nonDecimal) {
      // IEEE 488.2 non-decimal numbers: #H1F, #Q17, #B101.
      in_.advance();
      int kind = in_.peek();
      base = kind == 'H' || kind == 'h'   ? 16
             : kind == 'Q' || kind == 'q' ? 8
             : kind == 'B' || kind == 'b' ? 2
                                          : 0;
      if (base == 0) return mismatch();
      in_.advance();
    } else {
      if ((in_.peek() == '+' || in_.peek() == '-') && token.size() < limit) take();
      if (base == 16 && in_.peek() == '0' && token.size() < limit) {
        take();
        if ((in_.peek() == 'x' || in_.peek() == 'X') && token.size() < limit) take();
      }
    }
    auto digit = [&](int c) {
      if (c < 0) return false;
      if (base == 16) return std::isxdigit(c) != 0;
      if (base == 8) return c >= '0' && c <= '7';
      if (base == 2) return c == '0' || c == '1';
      return c >= '0' && c <= '9';
    };
    std::size_t digits = 0;
    while (token.size() < limit && digit(in_.peek())) {
      take();
      ++digits;
    }
    // Decimal numbers in any IEEE 488.2 form (NR1, NR2, NR3), for integers too: an instrument
    // may answer "+5.00000E+00" where the program expects a count.
    if (base == 10 && !nonDecimal) {
      if (token.size() < limit && in_.peek() == '.') {
        take();
        while (token.size() < limit && digit(in_.peek())) {
          take();
          ++digits;
        }
      }
      if (digits > 0 && token.size() < limit && (in_.peek() == 'e' || in_.peek() == 'E')) {
        take();
        if (token.size() < limit && (in_.peek() == '+' || in_.peek() == '-')) take();
        std::size_t exponent = 0;
        while (token.size() < limit && digit(in_.peek())) {
          take();
          ++exponent;
        }
        if (exponent == 0) return mismatch();
      }
    }
    if (digits == 0) return mismatch();
    if (s.suppress) return VI_SUCCESS;
    if (real) {
      long double v = nonDecimal
                          ? static_cast<long double>(std::strtoull(token.c_str(), nullptr, base))
                          : std::strtold(token.c_str(), nullptr);
      if (array != nullptr) {
        if (s.size == Size::None) {
          static_cast<ViReal32*>(array)[index] = static_cast<ViReal32>(v);
        } else if (s.size == Size::L) {
          static_cast<ViReal64*>(array)[index] = static_cast<ViReal64>(v);
        } else if (s.size == Size::BigL) {
          static_cast<long double*>(array)[index] = v;
        } else {
          return VI_ERROR_INV_FMT;
        }
        return VI_SUCCESS;
      }
      void* target = va_arg(args_, void*);
      if (target == nullptr) return VI_ERROR_USER_BUF;
      if (s.size == Size::None) {
        *static_cast<float*>(target) = static_cast<float>(v);
      } else if (s.size == Size::L) {
        *static_cast<double*>(target) = static_cast<double>(v);
      } else if (s.size == Size::BigL) {
        *static_cast<long double*>(target) = v;
      } else {
        return VI_ERROR_INV_FMT;
      }
      return VI_SUCCESS;
    }
    bool negative = !token.empty() && token[0] == '-';
    long long v = negative ? std::strtoll(token.c_str(), nullptr, base)
                           : static_cast<long long>(std::strtoull(token.c_str(), nullptr, base));
    if (base == 10 && token.find_first_of(".eE") != std::string::npos) {
      // A real number for an integer: the nearest one, kept inside the range of long long.
      long double r = std::strtold(token.c_str(), nullptr);
      constexpr long double kLimit = 9.2e18L;
      v = r >= kLimit ? LLONG_MAX : r <= -kLimit ? LLONG_MIN : std::llround(r);
    }
    if (array != nullptr) {
      switch (s.size) {
        case Size::H:
          static_cast<ViInt16*>(array)[index] = static_cast<ViInt16>(v);
          return VI_SUCCESS;
        case Size::None:
        case Size::L:
          static_cast<ViInt32*>(array)[index] = static_cast<ViInt32>(v);
          return VI_SUCCESS;
        case Size::LL:
          static_cast<ViInt64*>(array)[index] = v;
          return VI_SUCCESS;
        default:
          return VI_ERROR_INV_FMT;
      }
    }
    void* target = va_arg(args_, void*);
    if (target == nullptr) return VI_ERROR_USER_BUF;
    switch (s.size) {
      case Size::H:
        *static_cast<short*>(target) = static_cast<short>(v);
        return VI_SUCCESS;
      case Size::None:
        *static_cast<int*>(target) = static_cast<int>(v);
        return VI_SUCCESS;
      case Size::L:
        *static_cast<long*>(target) = static_cast<long>(v);
        return VI_SUCCESS;
      case Size::LL:
        *static_cast<long long*>(target) = v;
        return VI_SUCCESS;
      default:
        return VI_ERROR_INV_FMT;
    }
  }

  // %c: one character (or width characters), white space included, no NUL added.
  ViStatus chars(const Spec& s) {
    if (s.array || s.size != Size::None || s.sizeFromPointer) return VI_ERROR_INV_FMT;
    long n = s.width > 0 ? s.width : 1;
    char* out = s.suppress ? nullptr : va_arg(args_, char*);
    if (out == nullptr && !s.suppress) return VI_ERROR_USER_BUF;
    for (long i = 0; i < n; ++i) {
      int c = in_.peek();
      if (c < 0) return mismatch();
      if (out != nullptr) out[i] = static_cast<char>(c);
      in_.advance();
    }
    return VI_SUCCESS;
  }

  bool inSet(const Spec& s, int c) const {
    bool found = false;
    const std::string& set = s.set;
    for (std::size_t i = 0; i < set.size() && !found; ++i) {
      if (i + 2 < set.size() && set[i + 1] == '-') {
        found =
            c >= static_cast<unsigned char>(set[i]) && c <= static_cast<unsigned char>(set[i + 2]);
        i += 2;
      } else {
        found = c == static_cast<unsigned char>(set[i]);
      }
    }
    return found != s.negated;
  }

  // %s (a word), %[set] (a run of the set), %t (to the end of the message, termination
  // character included), %T (to END only). Stored with a NUL. A width ends the field (the rest
  // stays for the next conversion); with '#', what does not fit the room given is read and
  // dropped.
  ViStatus text(const Spec& s) {
    if (s.array || s.size != Size::None) return VI_ERROR_INV_FMT;
    ViUInt32* room = sizeArg(s);
    char* out = s.suppress ? nullptr : va_arg(args_, char*);
    if (!s.suppress && (out == nullptr || (s.sizeFromPointer && room == nullptr))) {
      return VI_ERROR_USER_BUF;
    }
    // Characters that may be stored, the NUL aside; -1: as many as come (VISA's plain "%s").
    bool noRoom = room != nullptr && *room == 0;
    long long capacity = room != nullptr ? static_cast<long long>(*room) - 1 : -1;
    if (s.width > 0 && !noRoom && (capacity < 0 || s.width < capacity)) capacity = s.width;
    bool bounded = room != nullptr || s.width > 0;
    if (s.conv == 's') skipSpace();
    if (s.conv == 'T') in_.setBinary(true);
    long long stored = 0;
    long long taken = 0;
    for (;;) {
      if (s.conv == 's' && s.width > 0 && taken >= s.width) break;
      if (s.conv == '[' && s.width > 0 && taken >= s.width) break;
      int c = in_.peek();
      if (c < 0) break;
      if (s.conv == 's' && isSpace(c)) break;
      if (s.conv == '[' && !inSet(s, c)) break;
      if ((s.conv == 't' || s.conv == 'T') && s.width > 0 && taken >= s.width) break;
      in_.advance();
      ++taken;
      if (out != nullptr && (!bounded || stored < capacity)) out[stored++] = static_cast<char>(c);
    }
    in_.setBinary(false);
    if (in_.error() < VI_SUCCESS) return in_.error();
    if ((s.conv == 's' || s.conv == '[') && taken == 0) return mismatch();
    if (out != nullptr && !noRoom) out[stored] = '\0';
    if (room != nullptr) *room = static_cast<ViUInt32>(stored);
    return VI_SUCCESS;
  }

  // %b: an IEEE 488.2 block, definite (#<n><length><data>) or indefinite (#0<data> up to the
  // message's end, its final line feed dropped); %y: raw data. Elements beyond the room given
  // (width, or '#' with a count pointer: in, the room; out, the elements stored) are read and
  // dropped, so the next reply starts in step.
  ViStatus block(const Spec& s) {
    std::size_t element = elementSize(s.size);
    if (element == 0 || s.array) return VI_ERROR_INV_FMT;
    ViUInt32* room = sizeArg(s);
    if (!s.sizeFromPointer && s.width <= 0 && !s.suppress) return VI_ERROR_INV_FMT;  // unbounded
    ViByte* out = s.suppress ? nullptr : va_arg(args_, ViByte*);
    if (!s.suppress && (out == nullptr || (s.sizeFromPointer && room == nullptr))) {
      return VI_ERROR_USER_BUF;
    }
    unsigned long long maxElements =
        room != nullptr ? *room : static_cast<unsigned long long>(std::max(s.width, 0L));
    if (s.suppress) maxElements = 0;

    bool indefinite = false;
    unsigned long long length = 0;
    if (s.conv == 'b') {
      skipSpace();
      if (in_.peek() != '#') return mismatch();
      in_.advance();
      int d = in_.peek();
      if (d < '0' || d > '9') return mismatch();
      in_.advance();
      if (d == '0') {
        indefinite = true;
      } else {
        for (int i = 0; i < d - '0'; ++i) {
          int c = in_.peek();
          if (c < '0' || c > '9') return mismatch();
          length = length * 10 + static_cast<unsigned long long>(c - '0');
          in_.advance();
        }
      }
    } else {
      length = s.sizeFromPointer || s.width > 0 ? maxElements * element : 0;
    }

    bool swap = element > 1 && (s.littleEndian != (std::endian::native == std::endian::little));
    unsigned long long stored = 0;
    unsigned long long got = 0;
    ViByte current[8];
    in_.setBinary(!indefinite);
    ViStatus result = VI_SUCCESS;
    for (;;) {
      if (!indefinite && got == length) break;
      int c = in_.peek();
      if (c < 0) {
        if (!indefinite) result = in_.error() < VI_SUCCESS ? in_.error() : VI_ERROR_INV_FMT;
        break;
      }
      in_.advance();
      if (indefinite && c == '\n' && in_.peek() < 0) break;  // the block's closing NL^END
      current[got % element] = static_cast<ViByte>(c);
      ++got;
      if (got % element == 0 && stored < maxElements && out != nullptr) {
        ViByte* at = out + stored * element;
        for (std::size_t b = 0; b < element; ++b) at[b] = current[swap ? element - 1 - b : b];
        ++stored;
      }
    }
    in_.setBinary(false);
    if (indefinite && in_.error() < VI_SUCCESS) result = in_.error();
    // %y read with a '#' count may end early; the count says how much came.
    if (s.conv == 'y' && s.sizeFromPointer && result == VI_ERROR_INV_FMT) result = VI_SUCCESS;
    if (room != nullptr) *room = static_cast<ViUInt32>(stored);
    return result;
  }

  ScanInput& in_;
  va_list& args_;
};

}  // namespace

ViStatus formatOutput(FormatSink& sink, const char* format, va_list& args) {
  if (format == nullptr) return VI_ERROR_USER_BUF;
  return Printer(sink, args).run(format);
}

ViStatus scanInput(ScanInput& input, const char* format, va_list& args) {
  if (format == nullptr) return VI_ERROR_USER_BUF;
  return Scanner(input, args).run(format);
}

}  // namespace visa
