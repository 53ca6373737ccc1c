#include "reciprocal/map_coefficients.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/engine_channel.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/map_density.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

void write_map_coefficients(const std::int32_t* indices, const float* a, const float* b, int n,
                            std::array<int, 3>& max_index, int& status, bool patterson,
                            std::vector<int>* first_sign) {
    const symmetry_area_type& sym = symmetry_area();
    const auto& g = map_density_module().grid_points;
    const int nops = std::clamp(sym.op_count, 1, 24);
    std::vector<std::int32_t> out_index;
    std::vector<float> out_a, out_b;
    out_index.reserve(3 * static_cast<std::size_t>(std::max(n, 0)) * nops);
    std::vector<std::int32_t> seen;
    double sum = 0.0;
    if (first_sign) first_sign->assign(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (int i = 0; i < n; ++i) {
        const int h[3] = {indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]};
        seen.clear();
        for (int j = 0; j < nops; ++j) {
            std::array<int, 3> hp{0, 0, 0};
            if (sym.op_count < 1) {
                hp = {h[0], h[1], h[2]};
            } else {
                const auto& code = sym.op_codes[static_cast<std::size_t>(j)];
                for (int r = 0; r < 3; ++r)
                    for (int slot = 0; slot < 2; ++slot) {
                        const int v = code[static_cast<std::size_t>(2 * r + slot)];
                        if (v != 0) hp[static_cast<std::size_t>(std::abs(v) - 1)] += v > 0 ? h[r] : -h[r];
                    }
            }
            const int s = (hp[2] < 0 || (hp[2] == 0 && hp[0] < 0) || (hp[2] == 0 && hp[0] == 0 && hp[1] < 0)) ? -1 : 1;
            bool inside = true;
            for (int q = 0; q < 3; ++q)
                if (std::abs(hp[static_cast<std::size_t>(q)]) >= g[static_cast<std::size_t>(q)] / 2) inside = false;
            if (!inside) continue;
            const std::int32_t key = s * (hp[0] * 262144 + hp[1] * 512 + hp[2]);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            for (int q = 0; q < 3; ++q)
                max_index[static_cast<std::size_t>(q)] = std::max(max_index[static_cast<std::size_t>(q)], std::abs(hp[static_cast<std::size_t>(q)]));
            // The exact phase shift -2 pi h.t of the operator's translation.
            double ht = 0.0;
            if (sym.op_count >= 1 && !patterson) {
                const auto& t = sym.op_shifts[static_cast<std::size_t>(j)];
                ht = h[0] * static_cast<double>(t[0]) + h[1] * static_cast<double>(t[1]) + h[2] * static_cast<double>(t[2]);
            }
            const double phi = -2.0 * std::numbers::pi * (ht - std::floor(ht));
            const double c = std::cos(phi), sn = std::sin(phi);
            const double A = a[i] * c - b[i] * sn;
            const double B = s * (b[i] * c + a[i] * sn);
            if (j == 0 && first_sign) (*first_sign)[static_cast<std::size_t>(i)] = s;
            out_index.insert(out_index.end(), {s * hp[0], s * hp[1], s * hp[2]});
            out_a.push_back(static_cast<float>(A));
            out_b.push_back(static_cast<float>(B));
            sum += std::sqrt(A * A + B * B);
        }
    }
    const int count = static_cast<int>(out_a.size());
    recycling_module().refl_written = count;
    if (count == 0) {
        write_listing("");
        write_listing(" *** error *** no reflections supplied");
        status = -1;
        return;
    }
    write_emap_coefficients(out_index.data(), out_a.data(), out_b.data(), count, status);
    // A map of zero coefficients keeps the unit scale.
    emap_module().map_scale = sum > 0.0 ? static_cast<float>(3000.0 / sum) : 1.0f;
}

}  // namespace zarn
