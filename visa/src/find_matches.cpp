#include "find_matches.h"

#include "resource_name.h"

namespace visa {

InterfacesWanted interfacesFor(const ResourcePattern& pattern) {
  const std::string& prefix = pattern.literalPrefix();
  auto wants = [&](const std::string& word) {
    return word.rfind(prefix, 0) == 0 || prefix.rfind(word, 0) == 0;
  };
  return {wants("GPIB"), wants("USB"), wants("TCPIP")};
}

std::vector<std::string> selectMatches(const ResourcePattern& pattern,
                                       const DiscoveredResources& found) {
  std::vector<std::string> matches;
  for (const std::string& r : found.gpib) {
    if (pattern.matches(r)) matches.push_back(r);
  }
  for (const std::string& r : found.usb) {
    if (pattern.matches(r)) {
      matches.push_back(r);
      continue;
    }
    auto name = parseResourceName(r);
    if (!name) continue;
    std::string decimal = "USB" + std::to_string(name->board) +
                          "::" + std::to_string(name->vendorId) +
                          "::" + std::to_string(name->productId) + "::" + name->serial;
    if (name->usbInterface >= 0) decimal += "::" + std::to_string(name->usbInterface);
    decimal += "::INSTR";
    if (pattern.matches(decimal)) matches.push_back(decimal);
  }
  for (const std::string& r : found.tcpip) {
    if (pattern.matches(r)) matches.push_back(r);
  }
  return matches;
}

}  // namespace visa
