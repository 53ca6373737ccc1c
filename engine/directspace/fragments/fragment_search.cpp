#include "directspace/fragments/fragment_search.h"

#include <vector>

#include "crystal/atom_lists.h"
#include "crystal/unit_cell.h"

namespace zarn {

void set_default_fragment_fields(FRAGMENT_TYPE& f, const atom_list& atoms) {
    f.fragment_size = f.atom_indices.size();
    f.atoms.release();
    f.atoms.allocate(f.fragment_size);
    for (std::int32_t k = 1; k <= f.fragment_size; ++k) f.atoms(k) = atoms(f.atom_indices(k));
    f.centre = f.fragment_size > 0 ? centroid(f.atoms) : vec3{};
    f.aux_vector = {};
    f.dof_codes = {1, 1, 1, 1, 1, 1};
    if (f.fragment_size == 1) f.dof_codes[3] = f.dof_codes[4] = f.dof_codes[5] = 0;
    f.translation_lower = {0.0f, 0.0f, 0.0f};
    f.translation_upper = {1.0f, 1.0f, 1.0f};
    f.rotation_lower = 0.0f;
    f.rotation_upper = 1.0f;
}

void find_fragments_from_neighbours(const atom_list& atoms, const CELL_TYPE& cell, const bond_list* bonds,
                                    const container_array& neighbours, std::int32_t& count,
                                    fragment_list& fragments) {
    free_fragment_list(fragments);
    const std::int32_t n = atoms.size();
    std::vector<std::int32_t> number(static_cast<std::size_t>(n), 0);
    count = 0;
    // Isolated atoms first, in atom order.
    for (std::int32_t i = 1; i <= n; ++i) {
        const bool lonely = i > neighbours.size() || neighbours(i).count <= 0;
        if (lonely) number[static_cast<std::size_t>(i - 1)] = ++count;
    }
    bond_list derived;
    if (!bonds) {
        std::int32_t nb = 0;
        bonds_from_neighbour_lists(neighbours, atoms, cell.cell_metric_tensor(), derived, nb);
        bonds = &derived;
    }
    // Then one group per bond whose first atom has no number yet: both sides
    // of the bond together are the whole connected group.
    std::vector<std::int32_t> side(static_cast<std::size_t>(n) + 1, 0);
    for (const BOND_TYPE& b : *bonds) {
        if (b.atom1 < 1 || b.atom1 > n || b.atom2 < 1 || b.atom2 > n) continue;
        if (number[static_cast<std::size_t>(b.atom1 - 1)] != 0) continue;
        ++count;
        for (const auto& [start, excluded] : {std::pair{b.atom1, b.atom2}, std::pair{b.atom2, b.atom1}}) {
            std::fill(side.begin(), side.end(), 0);
            side[0] = start;
            std::int32_t size = 1;
            collect_side_atoms(neighbours, start, excluded, size, side);
            for (std::int32_t k = 0; k < size; ++k) number[static_cast<std::size_t>(side[k] - 1)] = count;
        }
    }
    for (std::int32_t k = 1; k <= count; ++k) {
        FRAGMENT_TYPE f;
        f.atom_indices.allocate(0);
        for (std::int32_t i = 1; i <= n; ++i)
            if (number[static_cast<std::size_t>(i - 1)] == k) f.atom_indices.values().push_back(i);
        if (f.atom_indices.size() == 0) continue;
        set_default_fragment_fields(f, atoms);
        append_fragment_record(fragments, f);
    }
}

void find_fragments(const atom_list& atoms, const CELL_TYPE& cell, const bond_list& bonds, std::int32_t& count,
                    fragment_list& fragments) {
    container_array neighbours;
    // Bonds naming atoms beyond the list are left out of the walk.
    bond_list usable;
    usable.allocate(0);
    for (const BOND_TYPE& b : bonds)
        if (b.atom1 >= 1 && b.atom1 <= atoms.size() && b.atom2 >= 1 && b.atom2 <= atoms.size())
            usable.values().push_back(b);
    build_neighbour_lists(atoms.size(), usable, neighbours);
    find_fragments_from_neighbours(atoms, cell, &usable, neighbours, count, fragments);
}

}  // namespace zarn
