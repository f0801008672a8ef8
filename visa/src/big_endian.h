// Big-endian fields, as ONC RPC and HiSLIP put them on the wire.
#pragma once

#include <cstdint>

namespace visa {

inline void putBig32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

inline void putBig64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

inline std::uint32_t getBig32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 |
         in[3];
}

inline std::uint64_t getBig64(const std::uint8_t* in) {
  return std::uint64_t{getBig32(in)} << 32 | getBig32(in + 4);
}

}  // namespace visa
