#include "dns_message.h"

#include <cctype>

namespace dns {
namespace {

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xff));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
}

bool putName(std::string& out, std::string_view name) {
  std::size_t total = 0;
  while (!name.empty()) {
    std::size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    total += label.size() + 1;
    out.push_back(static_cast<char>(label.size()));
    out.append(label);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  }
  out.push_back('\0');
  return total + 1 <= 255;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool u16(std::uint16_t& v) {
    if (pos_ + 2 > bytes_.size()) return false;
    v = static_cast<std::uint16_t>(byte(pos_) << 8 | byte(pos_ + 1));
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint16_t hi = 0, lo = 0;
    if (!u16(hi) || !u16(lo)) return false;
    v = static_cast<std::uint32_t>(hi) << 16 | lo;
    return true;
  }
  // A name at the current position; the position moves past its in-place part.
  bool name(std::string& out) {
    std::size_t end = 0;
    if (!nameAt(pos_, out, end)) return false;
    pos_ = end;
    return true;
  }
  bool nameAt(std::size_t at, std::string& out, std::size_t& end) const {
    out.clear();
    bool jumped = false;
    for (int steps = 0; steps < 128; ++steps) {
      if (at >= bytes_.size()) return false;
      unsigned length = byte(at);
      if (length == 0) {
        if (!jumped) end = at + 1;
        return out.size() <= 255;
      }
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= bytes_.size()) return false;
        if (!jumped) end = at + 2;
        jumped = true;
        at = (length & 0x3F) << 8 | byte(at + 1);
        continue;
      }
      if ((length & 0xC0) != 0 || at + 1 + length > bytes_.size()) return false;
      if (!out.empty()) out.push_back('.');
      out.append(bytes_.substr(at + 1, length));
      at += 1 + length;
    }
    return false;
  }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t p) { pos_ = p; }
  std::size_t size() const { return bytes_.size(); }
  unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> encode(const Message& message) {
  std::string out;
  put16(out, message.id);
  put16(out, message.flags);
  if (message.questions.size() > 0xffff || message.records.size() > 0xffff) return std::nullopt;
  put16(out, static_cast<std::uint16_t>(message.questions.size()));
  put16(out, static_cast<std::uint16_t>(message.records.size()));
  put16(out, 0);
  put16(out, 0);
  for (const Question& q : message.questions) {
    if (!putName(out, q.name)) return std::nullopt;
    put16(out, q.type);
    put16(out, q.klass);
  }
  for (const Record& r : message.records) {
    if (!putName(out, r.name)) return std::nullopt;
    put16(out, r.type);
    put16(out, r.klass);
    put32(out, r.ttl);
    std::string data;
    switch (r.type) {
      case kTypeA:
        data.assign(r.a.begin(), r.a.end());
        break;
      case kTypePtr:
        if (!putName(data, r.target)) return std::nullopt;
        break;
      case kTypeSrv:
        put16(data, 0);  // priority
        put16(data, 0);  // weight
        put16(data, r.port);
        if (!putName(data, r.target)) return std::nullopt;
        break;
      case kTypeTxt:
        for (const std::string& t : r.texts) {
          if (t.size() > 255) return std::nullopt;
          data.push_back(static_cast<char>(t.size()));
          data += t;
        }
        if (r.texts.empty()) data.push_back('\0');  // a TXT record holds at least one string
        break;
      default:
        return std::nullopt;
    }
    if (data.size() > 0xffff) return std::nullopt;
    put16(out, static_cast<std::uint16_t>(data.size()));
    out += data;
  }
  return out;
}

std::optional<Message> decode(std::string_view bytes) {
  Reader in(bytes);
  Message m;
  std::uint16_t counts[4] = {};
  if (!in.u16(m.id) || !in.u16(m.flags)) return std::nullopt;
  for (std::uint16_t& c : counts) {
    if (!in.u16(c)) return std::nullopt;
  }
  for (unsigned i = 0; i < counts[0]; ++i) {
    Question q;
    if (!in.name(q.name) || !in.u16(q.type) || !in.u16(q.klass)) return std::nullopt;
    m.questions.push_back(std::move(q));
  }
  unsigned records = unsigned{counts[1]} + counts[2] + counts[3];
  for (unsigned i = 0; i < records; ++i) {
    Record r;
    std::uint16_t length = 0;
    if (!in.name(r.name) || !in.u16(r.type) || !in.u16(r.klass) || !in.u32(r.ttl) ||
        !in.u16(length)) {
      return std::nullopt;
    }
    std::size_t start = in.pos();
    std::size_t end = start + length;
    if (end > in.size()) return std::nullopt;
    std::size_t after = 0;
    switch (r.type) {
      case kTypeA:
        if (length != 4) return std::nullopt;
        for (std::size_t k = 0; k < 4; ++k) r.a[k] = static_cast<std::uint8_t>(in.byte(start + k));
        break;
      case kTypePtr:
        if (!in.nameAt(start, r.target, after) || after > end) return std::nullopt;
        break;
      case kTypeSrv:
        if (length < 7) return std::nullopt;
        r.port = static_cast<std::uint16_t>(in.byte(start + 4) << 8 | in.byte(start + 5));
        if (!in.nameAt(start + 6, r.target, after) || after > end) return std::nullopt;
        break;
      case kTypeTxt:
        for (std::size_t at = start; at < end;) {
          std::size_t n = in.byte(at);
          if (at + 1 + n > end) return std::nullopt;
          r.texts.emplace_back(in.bytes().substr(at + 1, n));
          at += 1 + n;
        }
        break;
      default:
        break;
    }
    in.seek(end);
    m.records.push_back(std::move(r));
  }
  return m;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace dns
