// The TCP/IP resources a "TCPIP?*" search reports: the list the user keeps, like a VISA
// configuration's LAN instruments.
#include <fstream>
#include <string>
#include <vector>

#include "instrument_io.h"
#include "known_resources.h"
#include "known_resources_file.h"

namespace visa {

std::vector<std::string> listKnownTcpipResources() {
  std::vector<std::string> resources;
  std::string path = knownResourcesPath();
  if (path.empty()) return resources;
  std::ifstream in(path);
  if (!in) return resources;
  KnownResourcesContent content = readKnownResources(in);
  reportRejectedOnce(path, content.rejected);
  return std::move(content.resources);
}

}  // namespace visa
