// The TCP/IP resources a "TCPIP?*" search reports: the list the user keeps, like a VISA
// configuration's LAN instruments.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "instrument_io.h"

namespace visa {

std::string knownResourcesPath() {
  if (const char* path = std::getenv("MODEL6284_VISA_RESOURCES"); path != nullptr && *path) {
    return path;
  }
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home) {
    config = std::string(home) + "/.config";
  } else {
    return {};
  }
  return config + "/model6284/visa-resources.conf";
}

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
