// File-based inverse FFT of a map: the integer map sections on the map file
// are transformed back, out of core through the transposition file, into
// the moduli |F| = |sum rho' e^(-2 pi i (h x + k y + l z))| / (N1 N2 N3 s) of
// the reflections of a look-up table; and the Patterson step that chains the
// Patterson code's map pass, the peak search and this transform.
#pragma once

#include <cstdint>
#include <span>

namespace zarn {

struct map_inverse_state {
    float normalisation = 1.0f;  // 1 / (N1 N2 N3)
    // Strides of the look-up table: j = l + s1 k + s2 h, addresses up to `largest`.
    long long stride_k = 0, stride_h = 0, largest = 0;
    // Truncation of the map values read (truncation switch 1).
    float lower_limit = 0.0f, upper_limit = 0.0f;
    long long kept = 0, removed = 0;
};
map_inverse_state& map_inverse_module();
void map_inverse_release();

/// The moduli of every reflection of the look-up table: lookup[|j|] (|j|
/// from 1 to its size - 1) holds the signed number of the reflection with
/// those indices or of its Friedel mate, 0 for none; moduli[|e| - 1]
/// receives |F| when it exceeds 0.0001 (other entries keep their values).
/// Reads the map file from its start; status -1 when the space is too small
/// ("request too large") or a length cannot be transformed. A short or
/// unreadable map file stops the engine ("Reading End in invfft",
/// "Reading Error in invfft").
void invfft(int space, int n1, int n2, int n3, int truncate, std::span<const std::int32_t> lookup,
            std::span<float> moduli, int& status);

/// One step of the Patterson cycles: the Patterson code's map pass, the
/// peak search (mode as in the E-map procedure) and, unless the status is
/// negative, invfft without truncation.
void patterson_peaks_and_invfft(int print_option, int space, int mode, std::span<const std::int32_t> lookup,
                                std::span<float> moduli, int& status);

}  // namespace zarn
