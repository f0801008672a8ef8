#include "resource_name.h"

#include <arpa/inet.h>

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

// Splits at "::", except inside brackets: an IPv6 literal ("[::1]") and a gateway's USB device
// ("usb0[0x1E3B::0x0A6F::S1]") hold the separator themselves. nullopt: unbalanced brackets.
std::optional<std::vector<std::string_view>> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      if (++depth > 1) return std::nullopt;
    } else if (text[i] == ']') {
      if (--depth < 0) return std::nullopt;
    } else if (depth == 0 && text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      fields.push_back(text.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  if (depth != 0) return std::nullopt;
  fields.push_back(text.substr(start));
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

// A field of a name: brackets belong to the forms that use them (IPv6 literals, gateway USB
// devices), so a plain field has none.
bool plainText(std::string_view s) {
  return validText(s) && s.find_first_of("[]") == std::string_view::npos;
}

// USB ids, serial and optional interface number, as "USB0::" names and gateway devices give them.
bool parseUsbFields(const std::vector<std::string_view>& rest, ResourceName& r) {
  if (rest.size() != 3 && rest.size() != 4) return false;
  auto vid = usbId(rest[0]);
  auto pid = usbId(rest[1]);
  if (!vid || !pid || !plainText(rest[2])) return false;
  r.vendorId = *vid;
  r.productId = *pid;
  r.serial = std::string(rest[2]);
  if (rest.size() == 4) {
    auto intf = decimal(rest[3], 255);
    if (!intf) return false;
    r.usbInterface = static_cast<int>(*intf);
  }
  return true;
}

// A VXI-11 device name other than "instN": a gateway's GPIB device ("gpib0,22", "gpib0,22,3") or
// USB device ("usb0[0x1E3B::0x0A6F::S1]"). The name goes to the gateway as written; its parts are
// kept so callers can tell which instrument is behind it. True when `dev` is a valid device name.
bool parseGatewayDevice(const std::string& dev, ResourceName& r) {
  std::string_view d = dev;
  std::size_t digits = 0;
  auto wordAndBoard = [&](std::string_view word) {
    if (d.size() <= word.size() || !iequals(d.substr(0, word.size()), word)) return false;
    digits = word.size();
    while (digits < d.size() && std::isdigit(static_cast<unsigned char>(d[digits]))) ++digits;
    return digits > word.size() && digits - word.size() <= 4;
  };
  if (d.find(',') != std::string_view::npos) {
    if (!wordAndBoard("gpib") || d[digits] != ',') return false;
    std::string_view rest = d.substr(digits + 1);
    std::size_t comma = rest.find(',');
    auto primary = decimal(rest.substr(0, comma), 30);
    if (!primary) return false;
    int secondary = -1;
    if (comma != std::string_view::npos) {
      auto s = decimal(rest.substr(comma + 1), 30);
      if (!s) return false;
      secondary = static_cast<int>(*s);
    }
    r.gateway = GatewayDevice::Gpib;
    r.primary = static_cast<int>(*primary);
    r.secondary = secondary;
    return true;
  }
  if (d.find('[') != std::string_view::npos) {
    if (!wordAndBoard("usb") || d[digits] != '[' || d.back() != ']') return false;
    auto inner = splitFields(d.substr(digits + 1, d.size() - digits - 2));
    if (!inner) return false;
    if (!parseUsbFields(*inner, r)) return false;
    r.gateway = GatewayDevice::Usb;
    return true;
  }
  return plainText(d);
}

std::optional<ResourceName> parseTcpip(const std::vector<std::string_view>& f, int board) {
  ResourceName r;
  r.interface = Interface::Tcpip;
  r.board = board;
  if (f.size() < 2) return std::nullopt;
  if (!f[1].empty() && f[1].front() == '[') {
    // An IPv6 literal, kept without its brackets: that is what the resolver and the
    // VI_ATTR_TCPIP_ADDR attribute take.
    if (f[1].size() < 3 || f[1].back() != ']') return std::nullopt;
    std::string literal(f[1].substr(1, f[1].size() - 2));
    std::string address = literal.substr(0, literal.find('%'));  // a zone ("%eth0") may follow
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return std::nullopt;
    if (address.size() != literal.size() && !validText(literal.substr(address.size() + 1))) {
      return std::nullopt;
    }
    r.host = literal;
  } else {
    if (!plainText(f[1])) return std::nullopt;
    r.host = std::string(f[1]);
  }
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
  std::string dev = std::string(device);
  if (upper(device).rfind("HISLIP", 0) == 0) {
    if (!plainText(device)) return std::nullopt;
    r.tcpipKind = TcpipKind::Hislip;
    r.port = 4880;
    std::size_t comma = dev.find(',');
    if (comma != std::string::npos) {
      auto port = decimal(std::string_view(dev).substr(comma + 1), 65535);
      if (!port || *port == 0) return std::nullopt;
      r.port = static_cast<std::uint16_t>(*port);
      dev.resize(comma);
    }
  } else if (!parseGatewayDevice(dev, r)) {
    return std::nullopt;
  }
  r.deviceName = dev;
  return r;
}

std::optional<ResourceName> parseUsb(const std::vector<std::string_view>& f, int board) {
  std::vector<std::string_view> rest(f.begin() + 1, f.end());
  if (!rest.empty() && iequals(rest.back(), "INSTR")) rest.pop_back();
  ResourceName r;
  r.interface = Interface::Usb;
  r.board = board;
  if (!parseUsbFields(rest, r)) return std::nullopt;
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
  auto fields = splitFields(text);
  if (!fields) return std::nullopt;
  const std::vector<std::string_view>& f = *fields;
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
    case Interface::Tcpip: {
      std::string where = host.find(':') != std::string::npos ? "[" + host + "]" : host;
      if (tcpipKind == TcpipKind::Socket) {
        return "TCPIP" + b + "::" + where + "::" + std::to_string(port) + "::SOCKET";
      }
      if (tcpipKind == TcpipKind::Hislip && port != 4880) {
        return "TCPIP" + b + "::" + where + "::" + deviceName + "," + std::to_string(port) +
               "::INSTR";
      }
      return "TCPIP" + b + "::" + where + "::" + deviceName + "::INSTR";
    }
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
