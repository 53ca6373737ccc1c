// Packed reflection codes.
//
// A reflection (h, k, l) with h >= 0 and k, l in -256..255 is packed into one
// 32-bit integer as code = h * 262144 + (k + 256) * 512 + (l + 256).
#pragma once

#include <cstdint>

namespace zarn {

/// Splits a packed reflection code into h, k and l (integer divisions
/// truncate toward zero). Cannot fail.
inline void hkl_code_unpack(std::int32_t code, std::int32_t& h, std::int32_t& k, std::int32_t& l) {
    h = code / 262144;
    const std::int32_t r = code - 262144 * h;
    k = r / 512 - 256;
    l = r - 512 * (k + 256) - 256;
}

}  // namespace zarn
