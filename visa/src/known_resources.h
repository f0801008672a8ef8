// Where the known-resources file is: the list of TCP/IP resources a "TCPIP?*" search reports.
#pragma once

#include <string>

namespace visa {

// $MODEL6284_VISA_RESOURCES, else $XDG_CONFIG_HOME (or ~/.config) /model6284/visa-resources.conf;
// empty when neither the setting nor a home folder is known.
std::string knownResourcesPath();

}  // namespace visa
