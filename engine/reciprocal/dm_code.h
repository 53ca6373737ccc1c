// The direct-methods reflection code: three signed fields packed into one
// 32-bit word, n = (a + 2048) * 131072 + (b + 2048) * 32 + (c + 1), that
// carries Miller indices and the words of the invariant records (reflection
// numbers with signs, a scaled strength, a phase shift). The top field takes
// a in -2048..14335 (14 bits), the middle b in -2048..2047 (12 bits), the
// low c in -1..30 (5 bits); every valid code is >= 0. (The reflection lists
// of the crystal-phase model pack h 262144 + (k + 256) 512 + (l + 256): a
// different code, base/hkl_code.h.)
#pragma once

#include <cstdint>

namespace zarn {

inline constexpr std::int32_t DM_TOP = 131072;  // 2^17
inline constexpr std::int32_t DM_MID = 32;      // 2^5
inline constexpr std::int32_t DM_OFFSET = 2048;
/// The mark the psi-zero list adds to the first record of a group (8192 in the top field).
inline constexpr std::int32_t DM_GROUP_MARK = 1073741824;  // 2^30

/// Packs a, b, c (no range check; the fields are those above).
constexpr std::int32_t pack_dm_code(std::int32_t a, std::int32_t b, std::int32_t c) {
    return (a + DM_OFFSET) * DM_TOP + (b + DM_OFFSET) * DM_MID + (c + 1);
}

/// a = n / 131072 - 2048, b = (n / 32) mod 4096 - 2048, c = n mod 32 - 1
/// (division truncating toward zero, remainder with the sign of n).
constexpr void unpack_hkl(std::int32_t n, std::int32_t& a, std::int32_t& b, std::int32_t& c) {
    a = n / DM_TOP - DM_OFFSET;
    b = (n / DM_MID) % 4096 - DM_OFFSET;
    c = n % DM_MID - 1;
}

/// True when a, b, c fit their fields (so that unpacking gives them back).
constexpr bool dm_code_fits(std::int32_t a, std::int32_t b, std::int32_t c) {
    return a >= -DM_OFFSET && a <= 14335 && b >= -DM_OFFSET && b <= 2047 && c >= -1 && c <= 30;
}

}  // namespace zarn
