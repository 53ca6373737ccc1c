#include "structure/bond_search.h"

#include <cmath>

#include "crystal/unit_cell.h"

namespace zarn {

namespace {

template <typename T>
void append(growable_array<T>& list, const T& value) {
    if (!list.allocated()) list.allocate(0);
    list.values().push_back(value);
}

}  // namespace

void search_bonds(const atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell, const SPACEG_TYPE&) {
    bond_list found;
    const mat3f g = cell.cell_metric_tensor();
    const std::int32_t n = atoms.size();
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t zi = atom_atomic_number(atoms[i - 1]);
        for (std::int32_t j = i + 1; j <= n; ++j) {
            const std::int32_t zj = atom_atomic_number(atoms[j - 1]);
            const float d = atom_pair_distance(atoms, i, j, g);
            for (std::int32_t k = 1; k <= 3; ++k) {
                const float hi = bond_dist_max(k, zi, zj);
                if (hi <= 0.0f) break;
                if (d >= bond_dist_min(k, zi, zj) && d <= hi) {
                    BOND_TYPE b;
                    b.atom1 = i;
                    b.atom2 = j;
                    b.length = d;
                    append(found, b);
                    break;
                }
            }
        }
    }
    assign_bond_list(bonds, found);
}

}  // namespace zarn
