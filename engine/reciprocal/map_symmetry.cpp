#include "reciprocal/map_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"

namespace zarn {

namespace {

/// Centring vectors of apply_symop, four per lattice type 1..7 (P A B C I F R).
constexpr float symop_centring[7][4][3] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0.5f, 0, 0.5f}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0.5f, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}},
    {{0, 0, 0}, {0.6666f, 0.3333f, 0.3333f}, {0.3333f, 0.6666f, 0.6666f}, {0, 0, 0}},
};

/// The lattice table of the map state, slots 1..7.
constexpr map_vec3 lattice_slots[7] = {
    {0, 0, 0},           {0, 0.5f, 0.5f},           {0.5f, 0, 0.5f},          {0.5f, 0.5f, 0},
    {0.5f, 0.5f, 0.5f},  {0.333333f, 0.666667f, 0.666667f}, {0.666667f, 0.333333f, 0.333333f},
};

}  // namespace

map_symmetry_state& map_symmetry_module() {
    static map_symmetry_state s;
    return s;
}

void map_symmetry_release() { map_symmetry_module() = map_symmetry_state{}; }

void apply_symop(const map_vec3& position, int n, float s, map_vec3& result, int m) {
    const symmetry_area_type& a = symmetry_area();
    // Out-of-range numbers (a caller's error) act as the identity and the
    // zero centring vector rather than reading outside the tables.
    const bool op_ok = n >= 1 && n <= SYMAREA_MAX_OPERATORS;
    const bool c_ok = m >= 1 && m <= 4 && a.lattice_type >= 1 && a.lattice_type <= 7;
    map_vec3 out{};
    for (int i = 0; i < 3; ++i) {
        float rot = 0.0f;
        float t = 0.0f;
        if (op_ok) {
            const auto& R = a.sg_rotations[static_cast<std::size_t>(n - 1)];
            for (int j = 0; j < 3; ++j) rot += static_cast<float>(R[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]) * position[static_cast<std::size_t>(j)];
            t = a.sg_translations[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(i)];
        } else {
            rot = position[static_cast<std::size_t>(i)];
        }
        const float c = c_ok ? symop_centring[a.lattice_type - 1][m - 1][i] : 0.0f;
        out[static_cast<std::size_t>(i)] = rot * s + (t + c);
    }
    result = out;
}

void nth_equivalent_position(int n, map_vec3& result, float x, float y, float z) {
    const symmetry_area_type& a = symmetry_area();
    const map_symmetry_state& m = map_symmetry_module();
    const int N = std::clamp(a.op_count, 1, SYMAREA_MAX_COMPACT);
    const int C = m.map_centring_count;
    int k = n % N;
    if (k == 0) k = N;
    const int q = (n - 1) / N;
    const int j = C > 0 ? q % C : 0;
    const float s = q >= C ? -1.0f : 1.0f;
    const auto& M = m.map_operator_matrices[static_cast<std::size_t>(k - 1)];
    const auto& t = a.op_shifts[static_cast<std::size_t>(k - 1)];
    const map_vec3& c = m.map_centring_vectors[static_cast<std::size_t>(std::clamp(j, 0, 3))];
    const float p[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        const float rot = M[static_cast<std::size_t>(3 * r)] * p[0] + M[static_cast<std::size_t>(3 * r + 1)] * p[1] +
                          M[static_cast<std::size_t>(3 * r + 2)] * p[2];
        result[static_cast<std::size_t>(r)] = s * rot + t[static_cast<std::size_t>(r)] + c[static_cast<std::size_t>(r)];
    }
}

void set_lattice_centring_vectors() {
    const symmetry_area_type& a = symmetry_area();
    map_symmetry_state& m = map_symmetry_module();
    const int L = a.lattice_type;
    bool decided = false;
    if (a.centrosymmetric == 1) {
        m.y_section_symmetry = -1;
        decided = true;
    } else if (L == 2 || L == 4 || L == 5 || L == 6) {
        m.y_section_symmetry = 1;
        decided = true;
    } else {
        m.y_section_symmetry = 0;
    }
    m.map_centring_vectors = {};
    m.map_centring_vectors[0] = lattice_slots[0];
    switch (L) {
        case 2:
        case 3:
        case 4:
        case 5:
            m.map_centring_count = 2;
            m.map_centring_vectors[1] = lattice_slots[L - 1];
            break;
        case 6:
            m.map_centring_count = 4;
            m.map_centring_vectors[1] = lattice_slots[1];
            m.map_centring_vectors[2] = lattice_slots[2];
            m.map_centring_vectors[3] = lattice_slots[3];
            break;
        case 7:
            m.map_centring_count = 3;
            m.map_centring_vectors[1] = lattice_slots[5];
            m.map_centring_vectors[2] = lattice_slots[6];
            break;
        default:
            m.map_centring_count = 1;
            break;
    }
    const int N = a.op_count;
    if (N < 1 || N > SYMAREA_MAX_COMPACT) return;
    for (int i = 0; i < N; ++i) {
        auto& M = m.map_operator_matrices[static_cast<std::size_t>(i)];
        M.fill(0.0f);
        const auto& codes = a.op_codes[static_cast<std::size_t>(i)];
        for (int r = 0; r < 3; ++r)
            for (int slot = 0; slot < 2; ++slot) {
                const int c = codes[static_cast<std::size_t>(2 * r + slot)];
                if (c == 0 || std::abs(c) > 3) continue;
                M[static_cast<std::size_t>(3 * r + std::abs(c) - 1)] = c > 0 ? 1.0f : -1.0f;
            }
    }
    for (int i = 1; i < N && !decided; ++i) {
        const auto& codes = a.op_codes[static_cast<std::size_t>(i)];
        bool diagonal = true;
        for (int r = 0; r < 3; ++r)
            if (std::abs(codes[static_cast<std::size_t>(2 * r)]) != r + 1 || codes[static_cast<std::size_t>(2 * r + 1)] != 0)
                diagonal = false;
        if (!diagonal) continue;
        const float ty = a.op_shifts[static_cast<std::size_t>(i)][1];
        if (codes[2] == -2 && std::abs(ty) < 1.0e-6f) {
            m.y_section_symmetry = -1;
            decided = true;
        } else if (codes[2] == 2 && std::abs(ty - 0.5f) < 1.0e-6f) {
            m.y_section_symmetry = 1;
            decided = true;
        }
    }
}

void set_centring_vector(int a, int p) {
    map_symmetry_state& m = map_symmetry_module();
    if (a < 1 || a > 4 || p < 1 || p > 7) return;
    m.map_centring_count = a;
    m.map_centring_vectors[static_cast<std::size_t>(a - 1)] = lattice_slots[p - 1];
}

void refresh_space_group_common() {
    current_crystal_state& c = current_crystal();
    build_origin_table(c.current_space_group);
    std::copy(c.origin_a.begin(), c.origin_a.end(), c.dm_origin_copy.begin());
    std::copy(c.origin_b.begin(), c.origin_b.end(), c.dm_origin_copy.begin() + 8);
    std::copy(c.origin_c.begin(), c.origin_c.end(), c.dm_origin_copy.begin() + 16);
}

void shell_sort_records(std::span<float> records, int n, int k) {
    if (n < 2 || k < 1 || k > 5 || records.size() < static_cast<std::size_t>(5 * n)) return;
    int Q = 4;
    while (Q < n) Q *= 2;
    int g = std::min(3 * Q / 4 - 1, n);
    const std::size_t key = static_cast<std::size_t>(k - 1);
    do {
        g /= 2;
        if (g < 1) break;
        for (int i = 0; i + g < n; ++i) {
            if (!(records[static_cast<std::size_t>(5 * i) + key] < records[static_cast<std::size_t>(5 * (i + g)) + key]))
                continue;
            // Lift record i + g and move it down over every smaller key.
            float lifted[5];
            for (int c = 0; c < 5; ++c) lifted[c] = records[static_cast<std::size_t>(5 * (i + g) + c)];
            int j = i;
            int hole = i + g;
            while (j >= 0 && records[static_cast<std::size_t>(5 * j) + key] < lifted[key]) {
                for (int c = 0; c < 5; ++c)
                    records[static_cast<std::size_t>(5 * hole + c)] = records[static_cast<std::size_t>(5 * j + c)];
                hole = j;
                j -= g;
            }
            for (int c = 0; c < 5; ++c) records[static_cast<std::size_t>(5 * hole + c)] = lifted[c];
        }
    } while (g > 1);
}

float metric_scalar_product(const map_vec3& a, const map_vec3& b, const std::array<float, 9>& G) {
    float s = 0.0f;
    for (int j = 0; j < 3; ++j) {
        float t = 0.0f;
        for (int i = 0; i < 3; ++i) t += a[static_cast<std::size_t>(i)] * G[static_cast<std::size_t>(3 * i + j)];
        s += b[static_cast<std::size_t>(j)] * t;
    }
    return s;
}

void register_map_symmetry_hooks() {
    symmetry_area_hooks().set_lattice_centring_vectors = set_lattice_centring_vectors;
}

}  // namespace zarn
