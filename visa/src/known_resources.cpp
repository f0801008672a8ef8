// The TCP/IP resources a "TCPIP?*" search reports: the list the user keeps, like a VISA
// configuration's LAN instruments.
#include <fstream>
#include <string>
#include <vector>

#include "instrument_io.h"
#include "known_resources.h"

namespace visa {

std::vector<std::string> listKnownTcpipResources() {
  std::vector<std::string> resources;
  std::string path = knownResourcesPath();
  if (path.empty()) return resources;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::size_t last = line.find_last_not_of(" \t\r");
    resources.push_back(line.substr(first, last - first + 1));
  }
  return resources;
}

}  // namespace visa
