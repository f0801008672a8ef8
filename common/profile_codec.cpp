#include "common/profile_codec.h"

#include <iconv.h>

#include <cerrno>

namespace common::profile_codec {

namespace {

class Iconv {
 public:
  Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of [in, in + left) as possible, appending to out. Returns 0 when all input
  // was consumed, else the errno that stopped it (EILSEQ, EINVAL).
  int run(const char*& in, std::size_t& left, std::string& out) {
    char buffer[1024];
    while (left > 0) {
      char* dst = buffer;
      std::size_t room = sizeof buffer;
      std::size_t rc = iconv(cd_, const_cast<char**>(&in), &left, &dst, &room);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return errno;
    }
    return flush(out);
  }

  int flush(std::string& out) {
    char buffer[64];
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    std::size_t rc = iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return rc == static_cast<std::size_t>(-1) ? errno : 0;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned min;
    unsigned cp;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, min = 0x80, cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, min = 0x800, cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, min = 0x10000, cp = b & 0x07u;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> convert(std::string_view bytes, const char* from, const char* to) {
  Iconv cd(from, to);
  if (!cd.ok()) return std::nullopt;
  std::string out;
  const char* in = bytes.data();
  std::size_t left = bytes.size();
  if (cd.run(in, left, out) != 0) return std::nullopt;
  return out;
}

std::string decodeToUtf8(std::string_view bytes, const char* from, std::size_t unitSize) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  Iconv cd(from, "UTF-8");
  if (!cd.ok()) {
    for (std::size_t i = 0; i < bytes.size(); i += unitSize) out += kReplacement;
    return out;
  }
  const char* in = bytes.data();
  std::size_t left = bytes.size();
  while (cd.run(in, left, out) != 0) {
    // Skip one unit (or what is left of an incomplete one) and go on after it.
    std::size_t skip = left < unitSize ? left : unitSize;
    if (skip == 0) break;
    out += kReplacement;
    in += skip;
    left -= skip;
    cd.flush(out);
  }
  return out;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t end = limit;
  // Back off continuation bytes so the cut falls before the start of a sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace common::profile_codec
