// Peak labelling and the E-statistics order of two-wavelength data.
#include "reciprocal/mad_peaks.h"

#include <algorithm>
#include <cmath>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/maincl.h"
#include "reciprocal/mad_state.h"

namespace zarn {

void label_peaks_by_anomalous_species(const element_list& species, int general_positions, atom_block& block) {
    const mad_state& m = mad_module();
    const int n = species.size();
    std::vector<int> flag(static_cast<std::size_t>(n) + 1, 0), expected(static_cast<std::size_t>(n) + 1, 0);
    int first = 0;
    for (int i = 1; i <= n; ++i) {
        for (int k = 0; k < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++k) {
            const int p = m.anomalous_species_index[static_cast<std::size_t>(k)];
            if (p >= 1 && p <= n && species(species.lower + i - 1).atomic_number == species(species.lower + p - 1).atomic_number)
                flag[static_cast<std::size_t>(i)] = 1;
        }
        if (flag[static_cast<std::size_t>(i)] == 1 && first == 0) first = i;
    }
    const int atoms = std::min({block.count, static_cast<int>(block.code.size()), static_cast<int>(block.coords.size())});
    for (int j = 0; j < atoms; ++j) block.code[static_cast<std::size_t>(j)] = 100 * first;
    float s = 0.0f;
    for (int i = 1; i <= n; ++i) {
        expected[static_cast<std::size_t>(i)] =
            static_cast<int>(static_cast<float>(flag[static_cast<std::size_t>(i)]) * species(species.lower + i - 1).cell_count);
        s += static_cast<float>(expected[static_cast<std::size_t>(i)]);
    }
    float s13 = 1.3f * s;
    const float first_height = atoms > 0 ? block.coords[0][3] : 0.0f;
    for (int j = 0; j < atoms; ++j) {
        auto& c = block.coords[static_cast<std::size_t>(j)];
        const int q = static_cast<int>(std::lround(static_cast<float>(general_positions) * c[4]));
        for (int l = n; l >= 1; --l) {
            if (flag[static_cast<std::size_t>(l)] == 1 && expected[static_cast<std::size_t>(l)] >= q) {
                expected[static_cast<std::size_t>(l)] -= q;
                block.code[static_cast<std::size_t>(j)] = 100 * l + 1;
                if (static_cast<std::size_t>(j) < block.fragment.size())
                    block.fragment[static_cast<std::size_t>(j)] = 100 * (n - l + 1) + 1;
                break;
            }
        }
        s -= static_cast<float>(q);
        if (s < 0.0f && first_height != 0.0f) c[4] = c[4] * c[3] / first_height;
        s13 -= static_cast<float>(q);
        if (s13 < 0.0f && j > 0) block.code[static_cast<std::size_t>(j)] = 0;
    }
}

void label_work_peaks_by_anomalous_species() {
    atomi_state& w = atomi_module();
    const int n = std::clamp(w.work_atom_count, 0,
                             static_cast<int>(std::min({w.work_coords.size(), w.work_element_code.size(), w.work_fragment.size()})));
    atom_block block;
    block.count = n;
    block.coords.assign(w.work_coords.begin(), w.work_coords.begin() + n);
    block.code.assign(w.work_element_code.begin(), w.work_element_code.begin() + n);
    block.fragment.assign(static_cast<std::size_t>(n), 0);
    const symmetry_area_type& area = symmetry_area();
    const int general = std::max(area.op_count, 1) * (area.centrosymmetric == 1 ? 2 : 1) *
                        std::max(static_cast<int>(std::lround(area.lattice_points)), 1);
    label_peaks_by_anomalous_species(current_crystal().job_species, general, block);
    std::copy(block.coords.begin(), block.coords.end(), w.work_coords.begin());
    std::copy(block.code.begin(), block.code.end(), w.work_element_code.begin());
    // The peak report takes its species from the labelling codes: a labelled
    // peak gets its code there, every other peak (one that lost its species
    // too) none.
    std::vector<std::int32_t>& labels = maincl_module().izpk;
    if (static_cast<int>(labels.size()) < n) labels.resize(static_cast<std::size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        labels[jj] = block.code[jj] % 100 == 1 ? block.fragment[jj] : 0;
    }
}

void sort_by_mad_selection_value(std::vector<std::span<std::int32_t>> integer_arrays,
                                 std::vector<std::span<float>> real_arrays, int n) {
    std::vector<float>& key = mad_module().selection_values_a;
    n = std::min(n, static_cast<int>(key.size()));
    for (const auto& a : integer_arrays) n = std::min(n, static_cast<int>(a.size()));
    for (const auto& a : real_arrays) n = std::min(n, static_cast<int>(a.size()));
    if (n < 2) return;
    int gmax = 4;
    while (gmax < n) gmax *= 2;
    int g = std::min(3 * gmax / 4 - 1, n);
    std::vector<std::int32_t> ti(integer_arrays.size());
    std::vector<float> tr(real_arrays.size());
    do {
        g /= 2;
        if (g < 1) break;
        for (int i = 0; i + g < n; ++i) {
            if (!(key[static_cast<std::size_t>(i)] < key[static_cast<std::size_t>(i + g)])) continue;
            const std::size_t from = static_cast<std::size_t>(i + g);
            const float tk = key[from];
            for (std::size_t a = 0; a < integer_arrays.size(); ++a) ti[a] = integer_arrays[a][from];
            for (std::size_t a = 0; a < real_arrays.size(); ++a) tr[a] = real_arrays[a][from];
            int at = i + g;
            while (at - g >= 0 && key[static_cast<std::size_t>(at - g)] < tk) {
                const std::size_t dst = static_cast<std::size_t>(at), src = static_cast<std::size_t>(at - g);
                key[dst] = key[src];
                for (auto& a : integer_arrays) a[dst] = a[src];
                for (auto& a : real_arrays) a[dst] = a[src];
                at -= g;
            }
            const std::size_t dst = static_cast<std::size_t>(at);
            key[dst] = tk;
            for (std::size_t a = 0; a < integer_arrays.size(); ++a) integer_arrays[a][dst] = ti[a];
            for (std::size_t a = 0; a < real_arrays.size(); ++a) real_arrays[a][dst] = tr[a];
        }
    } while (g > 1);
}

}  // namespace zarn
