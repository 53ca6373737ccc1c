// Invariant lists: triplets, quartets, psi-zero and psi-e relations and
// seminvariants, one list type per kind, moved record by record between the
// caller's array and the structure file (never resident as a whole).
//
// Layout: a 19-word preamble (whole numbers as reals): 1-5 head, 6 record
// length r, 7 caller stride s, 8 19, 9 N, 10-13 four words of the writer,
// 14-19 0; then N records of r words (copied raw), one spare record
// reserved behind them: 19 + r (N + 1) words.
//
// Types (r, s): 8 positive triplets (3, 3), 9 psi-zero (2, 3), 10 negative
// triplets (3, 3), 11 enantiomorph-sensitive triplets (3, 3), 20 negative
// quartets (3, 7), 21 enantiomorph-sensitive quartets (3, 7), 24 psi-e
// triplets (3, 3), 26 one-phase (1, 1) and 27 two-phase seminvariants
// (3, 3). Invariant j occupies elements (j - 1) s .. (j - 1) s + r - 1
// (0-based) of the caller's array; the other words of a stride are never
// touched.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarn {

/// Record length r and caller stride s of an invariant list type; false
/// for a type that is not an invariant list.
bool invariant_layout(int type, int& record, int& stride);

/// Writes N invariants of `values` as list `type` (mode < 0: the preamble
/// only). words = preamble words 10-13. False for an unknown type, for
/// values too short for N invariants, or when the list could not be written.
bool store_invariant_list(int mode, int type, int n, const std::array<std::int32_t, 4>& words,
                          std::span<const std::int32_t> values);

/// Reads list `type` into `destination`: preamble words 9-13 into w (always;
/// mode < 0 stops there); then w[0] (selector nonzero) or w[1] records.
/// A record count the destination cannot hold, or more records than the
/// list reserves, is refused and nothing is copied.
bool load_invariant_list(int mode, int type, std::array<std::int32_t, 5>& w, int selector,
                         std::span<std::int32_t> destination);

}  // namespace zarn
