// Arbitrary text as a resource name: parsing never crashes, and a parsed name's canonical form
// parses again to the same canonical form (when it fits the length limit).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resource_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto name = visa::parseResourceName(text)) {
    std::string canonical = name->canonical();
    // Writing a name out in full (board, "inst0", "::INSTR") may take it past the 255 characters
    // a resource name may have; below that it must read back the same.
    if (canonical.size() > 255) return 0;
    auto again = visa::parseResourceName(canonical);
    if (!again || again->canonical() != canonical) std::abort();
  }
  return 0;
}
