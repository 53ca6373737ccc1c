#include "base/engine_random.h"

#include <cmath>
#include <utility>

#include "base/engine_channel.h"
#include "base/fortran_io.h"

namespace zarn {

void random_uniform(std::int32_t seed, std::int32_t& next_seed, float& r) {
    // The product is taken modulo 2^32 in unsigned arithmetic (a signed 32-bit
    // product would overflow); clearing the sign bit is the same as adding 2^31
    // to a negative two's-complement value.
    const std::uint32_t p = (static_cast<std::uint32_t>(seed) * 65539u) & 0x7FFFFFFFu;
    next_seed = static_cast<std::int32_t>(p);
    const float scale = 4.656612873077392578125e-10f;  // 2^-31 exactly
    const float value = static_cast<float>(p) * scale;
    // Seeds from 2^31 - 64 up round to exactly 1.0 in single precision, while
    // every caller expects a value below 1: give the largest float below 1.
    r = value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}

namespace {

// Element (i, j), 1-based, of a column-major 3 x 3 matrix.
inline std::int64_t el(const int_matrix_3x3& m, int i, int j) {
    return m[(i - 1) + 3 * (j - 1)];
}

}  // namespace

void int_matrix_adjugate(const int_matrix_3x3& m, std::int32_t& det, int_matrix_3x3& inv) {
    // Cofactors in 64-bit arithmetic and wrapped to 32 bits, which gives the
    // 32-bit result without signed overflow.
    int_matrix_3x3 adj{};
    auto set = [&adj](int i, int j, std::int64_t v) {
        adj[(i - 1) + 3 * (j - 1)] = static_cast<std::int32_t>(v);
    };
    set(1, 1, el(m, 2, 2) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 2));
    set(1, 2, el(m, 1, 3) * el(m, 3, 2) - el(m, 1, 2) * el(m, 3, 3));
    set(1, 3, el(m, 1, 2) * el(m, 2, 3) - el(m, 1, 3) * el(m, 2, 2));
    set(2, 1, el(m, 2, 3) * el(m, 3, 1) - el(m, 2, 1) * el(m, 3, 3));
    set(2, 2, el(m, 1, 1) * el(m, 3, 3) - el(m, 1, 3) * el(m, 3, 1));
    set(2, 3, el(m, 1, 3) * el(m, 2, 1) - el(m, 1, 1) * el(m, 2, 3));
    set(3, 1, el(m, 2, 1) * el(m, 3, 2) - el(m, 2, 2) * el(m, 3, 1));
    set(3, 2, el(m, 1, 2) * el(m, 3, 1) - el(m, 1, 1) * el(m, 3, 2));
    set(3, 3, el(m, 1, 1) * el(m, 2, 2) - el(m, 1, 2) * el(m, 2, 1));
    det = static_cast<std::int32_t>(el(m, 1, 1) * el(adj, 1, 1) + el(m, 1, 2) * el(adj, 2, 1) +
                                    el(m, 1, 3) * el(adj, 3, 1));
    if (det != 0) {
        for (int k = 0; k < 9; ++k)
            inv[k] = static_cast<std::int32_t>(static_cast<std::int64_t>(adj[k]) / det);
        return;
    }
    const int unit = engine_listing().listing_unit;
    const int_matrix_3x3* listed[2] = {&m, &adj};
    for (const int_matrix_3x3* a : listed)
        for (int i = 1; i <= 3; ++i)
            fio::write_line(unit, fio::format("(5X,3I8)", {el(*a, i, 1), el(*a, i, 2), el(*a, i, 3)}));
    inv.fill(0);
}

void swap_8byte(double& a, double& b) {
    std::swap(a, b);
}
void swap_8byte(std::int64_t& a, std::int64_t& b) {
    std::swap(a, b);
}
void swap_4byte(float& a, float& b) {
    std::swap(a, b);
}
void swap_4byte(std::int32_t& a, std::int32_t& b) {
    std::swap(a, b);
}

}  // namespace zarn
