#include "base/library_random.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace zarn {

library_random_state& library_random_module() {
    static library_random_state state;
    return state;
}

namespace {

// The wall clock as a 32-bit tick count.
std::int32_t clock_ticks() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
}

// c × f in 32-bit arithmetic with wrap-around, then the remainder by 104729
// (with the sign of the product), made non-negative.
std::int32_t clock_mix(std::int32_t c, std::int32_t f) {
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) * static_cast<std::uint32_t>(f));
    return std::abs(v % 104729);
}

}  // namespace

float random_number() {
    // The top 24 bits of one draw: exactly representable, and never 1.
    return static_cast<float>(library_random_module().source() >> 8) * (1.0f / 16777216.0f);
}

void random_numbers(std::span<float> u) {
    for (float& x : u) x = random_number();
}

void init_random_seed(std::int32_t seed, std::optional<std::int32_t> warm_up) {
    constexpr std::size_t words = std::mt19937::state_size;  // seed size in bits / 32
    const std::int32_t word = seed != 0 ? seed : clock_mix(clock_ticks(), -5328278);
    std::vector<std::uint32_t> seed_words(words, static_cast<std::uint32_t>(word));
    std::seed_seq seq(seed_words.begin(), seed_words.end());
    library_random_module().source.seed(seq);
    if (warm_up && *warm_up > 0)
        for (std::int32_t i = 0; i < *warm_up; ++i) random_number();
}

float random_in_range(float a, float b) {
    return a + random_number() * (b - a);
}

void fill_random_in_range(std::span<float> array, std::int32_t n, float a, float b) {
    if (n <= 0) return;
    auto part = array.first(std::min(static_cast<std::size_t>(n), array.size()));
    random_numbers(part);
    for (float& x : part) x = a + (b - a) * x;
}

std::int32_t random_int_in_range(std::int32_t i, std::int32_t j) {
    const float u = random_number();
    return static_cast<std::int32_t>(static_cast<float>(i) + 0.5f + u * static_cast<float>(j - i));
}

void random_int_array(std::span<std::int32_t> array, std::int32_t n, std::int32_t lo, std::int32_t hi,
                      bool distinct) {
    const auto len =
        static_cast<std::int32_t>(std::min(static_cast<std::size_t>(std::max(n, 0)), array.size()));
    if (len <= 0) return;
    const float range = static_cast<float>(hi) - static_cast<float>(lo);
    if (!distinct) {
        std::vector<float> u(static_cast<std::size_t>(len));
        random_numbers(u);
        for (std::int32_t k = 0; k < len; ++k)
            array[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(
                std::round(static_cast<float>(lo) + range * u[static_cast<std::size_t>(k)]));
        return;
    }
    array[0] = lo + static_cast<std::int32_t>(random_number() * range + 0.5f);
    const std::int64_t available = static_cast<std::int64_t>(hi) - lo + 1;
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(len, available));
    std::int32_t stored = 1;
    while (stored < wanted) {
        const auto w = static_cast<std::int32_t>((static_cast<float>(lo) + 0.5f) + random_number() * range);
        bool seen = false;
        for (std::int32_t k = 0; k < stored && !seen; ++k) seen = array[static_cast<std::size_t>(k)] == w;
        if (!seen) array[static_cast<std::size_t>(stored++)] = w;
    }
}

float random_gaussian() {
    for (;;) {
        const float u = random_number();
        float v = random_number();
        v = 1.7156f * (v - 0.5f);
        const float x = u - 0.449871f;
        const float y = std::fabs(v) + 0.386595f;
        const float q = x * x + y * (0.196f * y - 0.25472f * x);
        if (q < 0.27597f) return v / u;
        if (q > 0.27846f) continue;
        if (-4.0f * u * u * std::log(u) > v * v) return v / u;
    }
}

std::array<float, 3> random_unit_vector() {
    float x1, x2, s;
    do {
        const float u1 = random_number();
        const float u2 = random_number();
        x1 = 1.0f - 2.0f * u1;
        x2 = 1.0f - 2.0f * u2;
        s = x1 * x1 + x2 * x2;
    } while (s > 1.0f);
    const float root = std::sqrt(1.0f - s);
    return {2.0f * x1 * root, 2.0f * x2 * root, 1.0f - 2.0f * s};
}

std::array<float, 3> point_in_ball(const std::array<float, 3>& u) {
    const float r = std::cbrt(u[2]);
    const float phi = 2.0f * 3.1415927f * u[0];
    const float theta = std::acos(2.0f * u[1] - 1.0f);
    return {r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta)};
}

std::int32_t clock_random_int(std::int32_t k) {
    const auto f = static_cast<std::int32_t>(64979u * (static_cast<std::uint32_t>(k) - 83u));
    return clock_mix(clock_ticks(), f);
}

}  // namespace zarn
