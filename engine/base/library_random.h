// Random numbers from the engine's one shared, seedable uniform source
// (a Mersenne twister), seeded by the engine driver at start-up. This is a
// different generator from the stateless random_uniform of engine_random.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>

namespace zarn {

struct library_random_state {
    std::mt19937 source;
};
library_random_state& library_random_module();

/// One uniform number u, 0 <= u < 1, from the shared source.
float random_number();
/// Fills the span with uniform numbers in order.
void random_numbers(std::span<float> u);

/// Seeds the source: every seed word is seed, or, for seed 0, a value derived
/// from the wall clock (0 .. 104728). A positive warm-up count discards that
/// many numbers afterwards.
void init_random_seed(std::int32_t seed, std::optional<std::int32_t> warm_up = std::nullopt);
/// a + u (b - a).
float random_in_range(float a, float b);
/// array(1..n) uniform in [a, b): n numbers are drawn first, then mapped.
/// n is limited to the array's length.
void fill_random_in_range(std::span<float> array, std::int32_t n, float a, float b);
/// i + 0.5 + u (j - i) truncated: i..j for 0 <= i <= j (the ends half as likely).
std::int32_t random_int_in_range(std::int32_t i, std::int32_t j);
/// array(1..n) = lo + (hi - lo) u rounded; with distinct, min(n, hi - lo + 1)
/// different values, the rest of the array left alone. n is limited to the
/// array's length.
void random_int_array(std::span<std::int32_t> array, std::int32_t n, std::int32_t lo, std::int32_t hi,
                      bool distinct = false);
/// A standard normal deviate (ratio of uniforms).
float random_gaussian();
/// A random direction (unit vector).
std::array<float, 3> random_unit_vector();
/// The point of the unit ball that three uniform numbers u select (uniform for uniform u).
std::array<float, 3> point_in_ball(const std::array<float, 3>& u);
/// An integer 0 .. 104728 derived from the wall clock and k (0 for k = 83).
std::int32_t clock_random_int(std::int32_t k);

}  // namespace zarn
