/*
 * Picks the known-resources path from the environment. An empty variable counts as unset, and with
 * no $HOME either the result is empty, so no file is read.
 */
#include "known_resources.h"

#include <cstdlib>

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

}  // namespace visa
