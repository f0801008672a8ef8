// Which discovered resources a search expression reports.
#pragma once

#include <string>
#include <vector>

#include "pattern.h"

namespace visa {

struct DiscoveredResources {
  std::vector<std::string> gpib;
  std::vector<std::string> usb;  // in the reported form "USB0::0x1E3B::0x0A6F::SERIAL::INSTR"
  std::vector<std::string> tcpip;
};

// Which interfaces a search can match at all, from its literal prefix, so that slow discovery
// (GPIB probing, USB enumeration) runs only when needed.
struct InterfacesWanted {
  bool gpib = true;
  bool usb = true;
  bool tcpip = true;
};
InterfacesWanted interfacesFor(const ResourcePattern& pattern);

// The matches in GPIB, USB, TCP/IP order. A USB device also answers to its ids in decimal
// ("USB0::7739::2671::SERIAL::INSTR"), the form some installations know it by; it is reported in
// the form that matched, hexadecimal first, and never twice.
std::vector<std::string> selectMatches(const ResourcePattern& pattern,
                                       const DiscoveredResources& found);

}  // namespace visa
