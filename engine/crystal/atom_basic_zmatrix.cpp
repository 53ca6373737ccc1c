// Z-matrix <-> Cartesian coordinates of an atom list in list order: atom k
// refers only to atoms 1..k-1.
#include <algorithm>
#include <cmath>
#include <vector>

#include "crystal/atom_basic_ops.h"
#include "crystal/molecular_geometry_extra.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

constexpr float PI = 3.1415927f;

std::size_t at(std::int32_t k, int row) {
    return static_cast<std::size_t>(3 * (k - 1) + row - 1);
}

vec3 column(std::span<const float> c, std::int32_t k) {
    return {c[at(k, 1)], c[at(k, 2)], c[at(k, 3)]};
}

float length_of(const vec3& p, const vec3& q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                     (p[2] - q[2]) * (p[2] - q[2]));
}

// The angle p-v-q in degrees, arc cosine without clamping.
float plain_angle(const vec3& p, const vec3& v, const vec3& q) {
    const vec3 u{p[0] - v[0], p[1] - v[1], p[2] - v[2]};
    const vec3 w{q[0] - v[0], q[1] - v[1], q[2] - v[2]};
    const float d = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    return std::acos(d / (length_of(p, v) * length_of(q, v))) * RAD_TO_DEG;
}

}  // namespace

void zmatrix_to_cartesian(std::int32_t n, std::span<float> c, std::span<std::int32_t> r) {
    if (c.size() < 9 || r.size() < 9) return;  // atoms 1 to 3 are always written
    c[at(1, 1)] = c[at(1, 2)] = c[at(1, 3)] = 0.0f;
    r[at(1, 1)] = r[at(1, 2)] = r[at(1, 3)] = 0;
    c[at(2, 2)] = c[at(2, 3)] = 0.0f;
    r[at(2, 1)] = 1;
    r[at(2, 2)] = r[at(2, 3)] = 0;
    const float d = c[at(3, 1)];
    const float theta = c[at(3, 2)] * DEG_TO_RAD;
    if (r[at(3, 1)] == 1) {
        c[at(3, 1)] = d * std::cos(theta);
        c[at(3, 2)] = d * std::sin(theta);
        r[at(3, 2)] = 2;
    } else {
        c[at(3, 1)] = c[at(2, 1)] + d * std::cos(PI - theta);
        c[at(3, 2)] = d * std::sin(PI - theta);
        r[at(3, 1)] = 2;
        r[at(3, 2)] = 1;
    }
    c[at(3, 3)] = 0.0f;
    r[at(3, 3)] = 0;
    const std::int32_t last =
        std::min<std::int32_t>(n, static_cast<std::int32_t>(std::min(c.size(), r.size()) / 3));
    for (std::int32_t k = 4; k <= last; ++k) {
        const std::int32_t r1 = r[at(k, 1)], r2 = r[at(k, 2)], r3 = r[at(k, 3)];
        if (r1 == 0 || r2 == 0 || r3 == 0) continue;
        if (r1 < 1 || r2 < 1 || r3 < 1 || r1 >= k || r2 >= k || r3 >= k)
            continue;  // only earlier atoms exist
        const vec3 x = place_atom_from_internal(c[at(k, 1)], c[at(k, 2)], c[at(k, 3)], column(c, r1),
                                                column(c, r2), column(c, r3));
        for (int i = 1; i <= 3; ++i) c[at(k, i)] = x[static_cast<std::size_t>(i - 1)];
    }
}

void cartesian_to_zmatrix(const atom_list& atoms, const bond_list& bonds, std::span<float> internal,
                          std::span<std::int32_t> references) {
    const std::int32_t n = atom_count(atoms);
    if (n < 1 || internal.size() < static_cast<std::size_t>(3 * n) ||
        references.size() < static_cast<std::size_t>(3 * n))
        return;
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<float> length(nn * nn, 0.0f);
    const auto len = [&](std::int32_t i, std::int32_t j) -> float& {
        return length[static_cast<std::size_t>(i - 1) * nn + static_cast<std::size_t>(j - 1)];
    };
    for (const BOND_TYPE& b : bonds) {
        if (b.atom1 < 1 || b.atom2 < 1 || b.atom1 > n || b.atom2 > n || b.atom1 == b.atom2) continue;
        len(b.atom1, b.atom2) = b.length;
        len(b.atom2, b.atom1) = b.length;
    }
    // Nearest candidate (1..c-1) bonded to x, skipping the excluded atoms; 0 when none.
    const auto nearest = [&](std::int32_t x, std::int32_t c, std::int32_t ex1, std::int32_t ex2) {
        std::int32_t best = 0;
        for (std::int32_t j = 1; j < c; ++j) {
            if (j == ex1 || j == ex2 || j == x) continue;
            const float v = len(x, j);
            if (v > 0.0f && (best == 0 || v < len(x, best))) best = j;
        }
        return best;
    };
    const auto has_lower = [&](std::int32_t x, std::int32_t c, std::int32_t excluded) {
        for (std::int32_t j = 1; j < std::min(x, c); ++j)
            if (j != excluded && len(x, j) > 0.0f) return true;
        return false;
    };
    std::vector<std::array<std::int32_t, 3>> ref(nn, {0, 0, 0});
    for (std::int32_t c = 2; c <= n; ++c) {
        std::int32_t g = nearest(c, c, 0, 0);
        if (g == 0) g = 1;
        std::int32_t p = 0;
        if (c >= 3) {
            if (has_lower(g, c, 0))
                p = nearest(g, c, 0, 0);
            else if (nearest(c, c, g, 0) != 0)
                p = nearest(c, c, g, 0);
            else
                p = (g == 1) ? 2 : 1;
        }
        std::int32_t q = 0;
        if (c >= 4) {
            if (has_lower(p, c, g))
                q = nearest(p, c, g, 0);
            else if (has_lower(g, c, p))
                q = nearest(g, c, p, 0);
            else if (nearest(c, c, g, p) != 0)
                q = nearest(c, c, g, p);
            else
                for (std::int32_t j = 1; j < c; ++j)
                    if (j != g && j != p) {
                        q = j;
                        break;
                    }
        }
        ref[static_cast<std::size_t>(c - 1)] = {g, p, q};
    }
    const auto pos = [&](std::int32_t k) { return atom_position(atoms(k)); };
    const auto put = [&](std::int32_t k, float a, float b, float t, std::int32_t r1, std::int32_t r2,
                         std::int32_t r3) {
        internal[at(k, 1)] = a;
        internal[at(k, 2)] = b;
        internal[at(k, 3)] = t;
        references[at(k, 1)] = r1;
        references[at(k, 2)] = r2;
        references[at(k, 3)] = r3;
    };
    put(1, 0.0f, 0.0f, 0.0f, 1, 0, 0);
    if (n >= 2) put(2, length_of(pos(2), pos(1)), 0.0f, 0.0f, 1, 0, 0);
    if (n >= 3) {
        if (ref[2][0] == 1)
            put(3, length_of(pos(3), pos(1)), plain_angle(pos(3), pos(1), pos(2)), 0.0f, 1, 2, 0);
        else
            put(3, length_of(pos(3), pos(2)), plain_angle(pos(3), pos(2), pos(1)), 0.0f, 2, 1, 0);
    }
    for (std::int32_t c = 4; c <= n; ++c) {
        const auto& r = ref[static_cast<std::size_t>(c - 1)];
        const auto v = internal_coordinates(pos(c), pos(r[0]), pos(r[1]), pos(r[2]));
        put(c, v[0], v[1], v[2], r[0], r[1], r[2]);
    }
}

}  // namespace zarn
