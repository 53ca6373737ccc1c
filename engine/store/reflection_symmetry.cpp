#include "store/reflection_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/hkl_code.h"
#include "crystal/current_crystal.h"
#include "crystal/reflection_type_util.h"
#include "crystal/symmetry_area.h"
#include "store/cell_list.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

int operator_count() {
    return std::clamp(symmetry_area().op_count, 0, SYMAREA_MAX_OPERATORS);
}

// The row vector h R of operator j (1-based).
std::array<std::int32_t, 3> transformed(const std::array<std::int32_t, 3>& h, int j) {
    const auto& r = symmetry_area().sg_rotations[static_cast<std::size_t>(j - 1)];
    std::array<std::int32_t, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = h[0] * r[0][c] + h[1] * r[1][c] + h[2] * r[2][c];
    return out;
}

long long plain_key(const std::array<std::int32_t, 3>& h) {
    const riflessi_state& r = riflessi_module();
    return static_cast<long long>(h[0]) * r.hkl_key_multiplier_1 +
           static_cast<long long>(h[1]) * r.hkl_key_multiplier_2 + h[2];
}

// Rounds half away from zero.
int nint(float v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

void reflection_epsilon(const std::array<std::int32_t, 3>& hkl, float& eps, std::int32_t& mult) {
    const int n = operator_count();
    if (n <= 1) {
        eps = 1.0f;
        mult = 2;
        return;
    }
    const bool centric = symmetry_area().centrosymmetric == 1;
    const long long key = plain_key(hkl);
    int e = 1, c = 1;
    for (int j = 2; j <= n; ++j) {
        const long long kj = plain_key(transformed(hkl, j));
        if (kj == key) ++e;
        if (centric && kj == -key) ++e;
        if (kj == key || kj == -key) ++c;
    }
    eps = static_cast<float>(e);
    mult = 2 * (n / c);
}

void analyse_reflection_symmetry(int /*mode*/, std::int32_t& h, std::int32_t& k, std::int32_t& l,
                                 std::int32_t& shift, std::int32_t& restriction, std::int32_t& sign,
                                 std::int32_t& is_representative, float& inv_d2) {
    const symmetry_area_type& area = symmetry_area();
    riflessi_state& rf = riflessi_module();
    std::array<std::int32_t, 3>& maxima = current_crystal().hkl_max;
    const auto& metric = cell_list_module().resolution_coefficients;
    const int n = std::max(operator_count(), 1);
    const std::array<std::int32_t, 3> in{h, k, l};
    sign = 1;
    restriction = 13;
    std::vector<std::int32_t> codes(static_cast<std::size_t>(n)), shifts(static_cast<std::size_t>(n));
    int rep = 1;
    for (int j = 1; j <= n; ++j) {
        const auto& t = area.sg_translations[static_cast<std::size_t>(j - 1)];
        const auto s = [&](int c) { return static_cast<std::int32_t>(24.0f * t[static_cast<std::size_t>(c)] + 0.01f); };
        shifts[static_cast<std::size_t>(j - 1)] = (2400 - s(0) * in[0] - s(1) * in[1] - s(2) * in[2]) % 24;
        const std::array<std::int32_t, 3> img = area.op_count >= 1 ? transformed(in, j) : in;
        const std::int32_t p = img[0] * 262144 + img[1] * 512 + img[2];
        std::int32_t code = std::abs(p) + 131328;
        const float q = inverse_d_spacing(metric, img[0], img[1], img[2]);
        for (int c = 0; c < 3; ++c) maxima[static_cast<std::size_t>(c)] = std::max(maxima[static_cast<std::size_t>(c)], std::abs(img[static_cast<std::size_t>(c)]));
        rf.list_rho_max = std::max(rf.list_rho_max, q);
        inv_d2 = q * q;
        if (j >= 2) {
            for (int m = 1; m < j; ++m)
                if (codes[static_cast<std::size_t>(m - 1)] == code) code = 0;
            if (code > codes[static_cast<std::size_t>(rep - 1)]) {
                rep = j;
                sign = p < 0 ? -1 : 1;
            }
        }
        codes[static_cast<std::size_t>(j - 1)] = code;
    }
    hkl_code_unpack(codes[static_cast<std::size_t>(rep - 1)], h, k, l);
    shift = 15 * shifts[static_cast<std::size_t>(rep - 1)];
    if (area.centrosymmetric == 0) {
        const std::array<std::int32_t, 3> r{h, k, l};
        for (int j = 1; j <= n; ++j) {
            const std::array<std::int32_t, 3> s = area.op_count >= 1 ? transformed(r, j) : r;
            if (r[0] + s[0] == 0 && r[1] + s[1] == 0 && r[2] + s[2] == 0) {
                const auto& t = area.sg_translations[static_cast<std::size_t>(j - 1)];
                const int big = nint(12.0f * t[0]) * r[0] + nint(12.0f * t[1]) * r[1] + nint(12.0f * t[2]) * r[2] + 24000;
                int q = big % 24;
                q = std::min(q, (q + 12) % 24);
                restriction = q >= 1 ? q + 1 : q + 13;
                break;
            }
            restriction = 1;
        }
    }
    is_representative = 0;
}

void asymmetric_index_ranges(std::int32_t& hmin, std::int32_t& hmax, std::int32_t& kmin, std::int32_t& kmax,
                             std::int32_t& lmin, std::int32_t& lmax) {
    const auto& m = current_crystal().hkl_max;
    hmax = m[0];
    kmax = m[1];
    lmax = m[2];
    hmin = -hmax;
    kmin = -kmax;
    lmin = -lmax;
    const symmetry_area_type& area = symmetry_area();
    switch (area.sg_family) {
        case 1:
        case 7:
            hmin = 0;
            break;
        case 3:
        case 4:
        case 6:
            hmin = kmin = lmin = 0;
            break;
        case 5:
            hmin = lmin = 0;
            break;
        case 2:
            // "P 1 1 2": the unique axis is c.
            if (area.sg_symbol_words[2] == '1' && area.sg_symbol_words[4] == '1') {
                hmin = lmin = 0;
            } else {
                hmin = kmin = 0;
            }
            break;
        default:
            break;
    }
}

void shell_sort_ascending_index(std::span<float> values, std::span<std::int32_t> tags, int n) {
    n = std::min<int>(n, static_cast<int>(std::min(values.size(), tags.size())));
    if (n < 2) return;
    int p = 4;
    while (p < n) p *= 2;
    int g = std::min(3 * p / 4 - 1, n) / 2;
    while (g >= 1) {
        for (int i = 0; i + g < n; ++i) {
            if (!(values[static_cast<std::size_t>(i)] > values[static_cast<std::size_t>(i + g)])) continue;
            const float v = values[static_cast<std::size_t>(i + g)];
            const std::int32_t t = tags[static_cast<std::size_t>(i + g)];
            int j = i;
            while (j >= 0 && values[static_cast<std::size_t>(j)] > v) {
                values[static_cast<std::size_t>(j + g)] = values[static_cast<std::size_t>(j)];
                tags[static_cast<std::size_t>(j + g)] = tags[static_cast<std::size_t>(j)];
                j -= g;
            }
            values[static_cast<std::size_t>(j + g)] = v;
            tags[static_cast<std::size_t>(j + g)] = t;
        }
        if (g == 1) break;
        g /= 2;
    }
}

}  // namespace zarn
