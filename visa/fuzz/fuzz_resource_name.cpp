// Arbitrary text as a resource name: parsing never crashes, and a parsed name's canonical form
// parses again to the same canonical form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resource_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto name = visa::parseResourceName(text)) {
    std::string canonical = name->canonical();
    auto again = visa::parseResourceName(canonical);
    if (!again || again->canonical() != canonical) std::abort();
  }
  return 0;
}
