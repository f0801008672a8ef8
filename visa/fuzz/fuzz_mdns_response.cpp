// Whatever arrives on the discovery socket: reading a DNS message never crashes or loops, and
// every resource read from a response is a valid name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dns_message.h"
#include "lan_discovery.h"
#include "resource_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> found;
  visa::collectMdnsResources(bytes, "10.0.0.9", found);
  for (const std::string& name : found) {
    if (!visa::parseResourceName(name)) std::abort();
  }
  return 0;
}
