// The working atom arrays of the older structure stages (direct methods,
// Fourier recycling, completion, the list store): fixed-capacity parallel
// arrays, one element per atom. Defined here, at the lowest layer that fills
// them (the current-crystal transfers); the job set-up uses the same store.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

inline constexpr std::int32_t WORK_BOND_PAIR_SIZE = 9800;

struct atomi_state {
    std::int32_t work_atom_capacity = 2500;
    std::int32_t work_atom_count = 0;
    bool allocated = false;
    std::vector<std::array<float, 5>> work_coords;  // x, y, z, peak height, occupancy
    std::vector<float> work_b;
    std::vector<float> work_site;
    std::vector<std::int32_t> work_element_code;
    std::vector<std::string> work_label;        // 16 characters at most
    std::vector<std::int32_t> work_fragment;    // fragment number of the atom
    std::vector<std::int32_t> work_bond_pairs;  // count, then atom 1, atom 2, flag per bond
};

atomi_state& atomi_module();

/// Mode 1 sizes every array for work_atom_capacity atoms, mode 2 frees them.
inline void alloc_atomi_arrays(int mode) {
    atomi_state& s = atomi_module();
    const std::size_t n = mode == 1 ? static_cast<std::size_t>(std::max(s.work_atom_capacity, 0)) : 0;
    s.work_coords.assign(n, {});
    s.work_b.assign(n, 0.0f);
    s.work_site.assign(n, 0.0f);
    s.work_element_code.assign(n, 0);
    s.work_label.assign(n, std::string());
    s.work_fragment.assign(n, 0);
    s.work_bond_pairs.assign(mode == 1 ? static_cast<std::size_t>(WORK_BOND_PAIR_SIZE) : 0, 0);
    s.allocated = mode == 1;
}

}  // namespace zarn
