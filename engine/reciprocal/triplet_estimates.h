// Phase estimates from the triplet relations of the density modification's
// reflections (the tangent-formula sum over the pairs k, h - k of the
// weighted reflections), checked against the reference phases, and the
// table of phase errors by ranges of a key value. Nothing in the Fourier
// procedures calls them; they serve checks of the density modification.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zarn {

/// New phases and weights from the triplets: reflections 1..n first, then
/// the rest, each from the reflections of weight at least 0.001 (phasing
/// order: edm_state's hkl and |E|, the recycling state's phases and fom_m).
/// Returns the number of triplet terms used.
int triplet_phase_estimates(int n);

/// Mean phase errors (and their weighted means) of the reflections after
/// `first` with a positive weight, by up to ten ranges of the key.
void phase_error_table(const std::string& title, std::span<const float> key, std::span<const std::int32_t> hkl, int count,
                       int first, std::span<const std::int32_t> phase1, std::span<const std::int32_t> phase2,
                       const std::array<float, 3>& shift, std::span<const float> weight, float step);

}  // namespace zarn
