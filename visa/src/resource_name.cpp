#include "resource_name.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace visa {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return upper(a) == upper(b);
}

std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = text.find("::", start);
    fields.push_back(text.substr(start, sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 2;
  }
  return fields;
}

// Decimal digits only, within [0, maximum].
std::optional<long> decimal(std::string_view s, long maximum) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > maximum) return std::nullopt;
  return v;
}

// "0x1E3B" or "7739".
std::optional<std::uint16_t> usbId(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    if (s.empty() || s.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : std::isxdigit(static_cast<unsigned char>(c))
                  ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                  : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(v);
  }
  auto v = decimal(s, 0xFFFF);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

// Splits "TCPIP3" into the interface word and the board number.
bool interfaceAndBoard(std::string_view first, std::string_view word, int& board) {
  if (first.size() < word.size() || !iequals(first.substr(0, word.size()), word)) return false;
  std::string_view digits = first.substr(word.size());
  if (digits.empty()) {
    board = 0;
    return true;
  }
  auto v = decimal(digits, 9999);
  if (!v) return false;
  board = static_cast<int>(*v);
  return true;
}

// A field: printable, no blanks, and no ':' (a colon at a field's edge would run into the "::"
// separators and make the name read differently once written out again).
bool validText(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ':') return false;
  }
  return true;
}

std::optional<ResourceName> parseTcpip(const std::vector<std::string_view>& f, int board) {
  ResourceName r;
  r.interface = Interface::Tcpip;
  r.board = board;
  if (f.size() < 2 || !validText(f[1])) return std::nullopt;
  r.host = std::string(f[1]);
  std::vector<std::string_view> rest(f.begin() + 2, f.end());
  if (!rest.empty() && iequals(rest.back(), "SOCKET")) {
    if (rest.size() != 2) return std::nullopt;
    auto port = decimal(rest[0], 65535);
    if (!port || *port == 0) return std::nullopt;
    r.tcpipKind = TcpipKind::Socket;
    r.port = static_cast<std::uint16_t>(*port);
    return r;
  }
  if (!rest.empty() && iequals(rest.back(), "INSTR")) rest.pop_back();
  if (rest.size() > 1) return std::nullopt;
  std::string_view device = rest.empty() ? "inst0" : rest[0];
  if (!validText(device)) return std::nullopt;
  std::string dev = std::string(device);
  if (upper(device).rfind("HISLIP", 0) == 0) {
    r.tcpipKind = TcpipKind::Hislip;
    r.port = 4880;
    std::size_t comma = dev.find(',');
    if (comma != std::string::npos) {
      auto port = decimal(std::string_view(dev).substr(comma + 1), 65535);
      if (!port || *port == 0) return std::nullopt;
      r.port = static_cast<std::uint16_t>(*port);
      dev.resize(comma);
    }
  } else if (dev.find(',') != std::string::npos) {
    return std::nullopt;
  }
  r.deviceName = dev;
  return r;
}

std::optional<ResourceName> parseUsb(const std::vector<std::string_view>& f, int board) {
  std::vector<std::string_view> rest(f.begin() + 1, f.end());
  if (!rest.empty() && iequals(rest.back(), "INSTR")) rest.pop_back();
  if (rest.size() != 3 && rest.size() != 4) return std::nullopt;
  ResourceName r;
  r.interface = Interface::Usb;
  r.board = board;
  auto vid = usbId(rest[0]);
  auto pid = usbId(rest[1]);
  if (!vid || !pid || !validText(rest[2])) return std::nullopt;
  r.vendorId = *vid;
  r.productId = *pid;
  r.serial = std::string(rest[2]);
  if (rest.size() == 4) {
    auto intf = decimal(rest[3], 255);
    if (!intf) return std::nullopt;
    r.usbInterface = static_cast<int>(*intf);
  }
  return r;
}

std::optional<ResourceName> parseGpib(const std::vector<std::string_view>& f, int board) {
  std::vector<std::string_view> rest(f.begin() + 1, f.end());
  if (!rest.empty() && iequals(rest.back(), "INSTR")) rest.pop_back();
  if (rest.empty() || rest.size() > 2) return std::nullopt;
  ResourceName r;
  r.interface = Interface::Gpib;
  r.board = board;
  auto primary = decimal(rest[0], 30);
  if (!primary) return std::nullopt;
  r.primary = static_cast<int>(*primary);
  if (rest.size() == 2) {
    auto secondary = decimal(rest[1], 30);
    if (!secondary) return std::nullopt;
    r.secondary = static_cast<int>(*secondary);
  }
  return r;
}

}  // namespace

std::optional<ResourceName> parseResourceName(std::string_view text) {
  if (text.empty() || text.size() > 255) return std::nullopt;
  std::vector<std::string_view> f = splitFields(text);
  for (std::string_view field : f) {
    if (field.empty()) return std::nullopt;
  }
  int board = 0;
  if (interfaceAndBoard(f[0], "TCPIP", board)) return parseTcpip(f, board);
  if (interfaceAndBoard(f[0], "USB", board)) return parseUsb(f, board);
  if (interfaceAndBoard(f[0], "GPIB", board)) return parseGpib(f, board);
  return std::nullopt;
}

std::string ResourceName::canonical() const {
  std::string b = std::to_string(board);
  switch (interface) {
    case Interface::Tcpip:
      if (tcpipKind == TcpipKind::Socket) {
        return "TCPIP" + b + "::" + host + "::" + std::to_string(port) + "::SOCKET";
      }
      if (tcpipKind == TcpipKind::Hislip && port != 4880) {
        return "TCPIP" + b + "::" + host + "::" + deviceName + "," + std::to_string(port) +
               "::INSTR";
      }
      return "TCPIP" + b + "::" + host + "::" + deviceName + "::INSTR";
    case Interface::Usb: {
      char ids[32];
      std::snprintf(ids, sizeof ids, "0x%04X::0x%04X", vendorId, productId);
      std::string s = "USB" + b + "::" + ids + "::" + serial;
      if (usbInterface >= 0) s += "::" + std::to_string(usbInterface);
      return s + "::INSTR";
    }
    case Interface::Gpib: {
      std::string s = "GPIB" + b + "::" + std::to_string(primary);
      if (secondary >= 0) s += "::" + std::to_string(secondary);
      return s + "::INSTR";
    }
  }
  return {};
}

}  // namespace visa
