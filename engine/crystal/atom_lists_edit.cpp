// Atom duplication and the compound class of a content.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/library_random.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/site_symmetry.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {
vec3 draw_displacement() {
    std::array<float, 3> v{};
    fill_random_in_range(v, 3, 0.0f, 0.5f);
    return v;
}
}  // namespace

void duplicate_atoms(atom_list& atoms, bond_list& bonds, const element_list& species,
                     std::optional<std::span<const std::int32_t>> selection, bool displace) {
    const std::int32_t n = atoms.size();
    if (n < 1) return;
    if (selection) {
        const auto& sel = *selection;
        const std::int32_t m = static_cast<std::int32_t>(sel.size());
        atom_list work;
        allocate_atom_list(work, m);
        std::int32_t next = 0;
        for (std::int32_t s : sel)
            if (s >= 1 && s <= n) work(++next) = atoms(s);
        if (displace) {
            translate_atoms(work, draw_displacement());
            move_centroid_into_cell(work);
        }
        bond_list among;
        std::int32_t c = 0;
        if (bonds.size() > 0) bonds_within_selection(bonds, sel, among, c);
        std::int32_t count = 0;
        append_atoms(atoms, work, count);
        append_bonds(bonds, among, n);
        std::vector<std::int32_t> fresh(static_cast<std::size_t>(m));
        std::iota(fresh.begin(), fresh.end(), n + 1);
        assign_atom_labels(atoms, species, std::span<const std::int32_t>(fresh));
        return;
    }
    resize_atoms_keeping(atoms, 2 * n);
    for (std::int32_t i = 1; i <= n; ++i) atoms(n + i) = atoms(i);
    atom_list copies(std::vector<ATOM_TYPE>(atoms.begin() + n, atoms.end()));
    translate_atoms(copies, draw_displacement());
    move_centroid_into_cell(copies);
    for (std::int32_t i = 1; i <= n; ++i) atoms(n + i) = copies(i);
    const std::int32_t m = bonds.size();
    if (m >= 1) {
        resize_bond_list_keep(bonds, 2 * m);
        for (std::int32_t k = 1; k <= m; ++k) bonds(m + k) = offset_bond(bonds(k), n);
    }
    std::vector<std::int32_t> fresh(static_cast<std::size_t>(n));
    std::iota(fresh.begin(), fresh.end(), n + 1);
    assign_atom_labels(atoms, species, std::span<const std::int32_t>(fresh));
}

std::int32_t compound_class_of_content(const element_list& species, std::span<const std::int32_t> counts) {
    const std::size_t n = std::min(static_cast<std::size_t>(species.size()), counts.size());
    auto z = [&](std::size_t k) { return species.entries[k].atomic_number; };
    bool carbon = false;
    for (std::size_t k = 0; k < n; ++k) carbon = carbon || z(k) == 6;
    if (!carbon) return 0;
    std::int64_t inorganic = 0, total = 0;
    std::vector<std::int64_t> inorganic_count(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        inorganic_count[k] = is_organic_element(z(k)) ? 0 : counts[k];
        inorganic += inorganic_count[k];
        total += counts[k];
    }
    if (inorganic == 0) return 1;
    std::int64_t s = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (z(k) == 8) {
            const std::int64_t oxygen = counts[k];
            if (oxygen > 0) {
                for (std::size_t j = 0; j < n; ++j)
                    if (inorganic_count[j] > 0 || z(j) == 15)
                        s +=
                            std::lround(0.7f * static_cast<float>(default_oxidation_state(z(j)))) * counts[j];
                s = std::min(s, oxygen);
            }
            break;
        }
    // No atoms at all cannot be a metal-organic content.
    if (total <= 0) return 0;
    return 100 * (inorganic + s) / total <= 20 ? 2 : 0;
}

std::int32_t compound_class_of_atoms(const atom_list& atoms) {
    element_list list;
    std::vector<int> types;
    for (const ATOM_TYPE& a : atoms) types.push_back(a.element_index);
    elements_from_atom_list(list, types);
    if (list.empty()) return 0;
    std::vector<std::int32_t> counts;
    for (const ELEMENT_TYPE& e : list.entries)
        counts.push_back(static_cast<std::int32_t>(std::lround(e.cell_count)));
    return compound_class_of_content(list, counts);
}

void sort_atoms_by_species(atom_list& atoms, bond_list* bonds, const CELL_TYPE& cell) {
    const std::int32_t n = atoms.size();
    if (n == 0) return;
    std::vector<std::int32_t> key(static_cast<std::size_t>(n) + 1), order(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t number = label_number(atoms(i));
        key[static_cast<std::size_t>(i)] = 1000 * atom_atomic_number(atoms(i)) - std::max(number, 0);
    }
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return key[static_cast<std::size_t>(a)] > key[static_cast<std::size_t>(b)];
    });
    std::vector<ATOM_TYPE> sorted;
    std::vector<std::int32_t> new_position(static_cast<std::size_t>(n) + 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(atoms(order[k]));
        new_position[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k) + 1;
    }
    atoms = atom_list(std::move(sorted));
    if (!bonds || bonds->size() == 0) return;
    atom_list cart;
    copy_atoms_transformed(atoms, cart, cell.cell_orthogonalisation_matrix());
    for (BOND_TYPE& b : *bonds) {
        if (b.atom1 < 1 || b.atom1 > n || b.atom2 < 1 || b.atom2 > n) continue;
        b.atom1 = new_position[static_cast<std::size_t>(b.atom1)];
        b.atom2 = new_position[static_cast<std::size_t>(b.atom2)];
        b.length = cartesian_distance(atom_position(cart(b.atom1)), atom_position(cart(b.atom2)));
    }
}

void apply_edited_atoms(atom_list& atoms, const atom_list& edited, const SPACEG_TYPE& group,
                        const CELL_TYPE& cell, const element_list& species, std::int32_t& changes) {
    changes = 0;
    const std::int32_t g = atoms.size(), h = edited.size();
    if (h > g) {
        resize_atoms_keeping(atoms, h);
        for (std::int32_t j = g + 1; j <= h; ++j) {
            ATOM_TYPE& a = atoms(j);
            a = edited(j);
            atom_set_element_by_z(a, edited(j).element_index, species);
            set_height_from_z(a);
            a.occupancy = 1.0f;
            ATOM_TYPE placed = a;
            site_codes_type codes{};
            const float tolerance = 0.6f;
            find_site_symmetry(
                a, placed, codes, group,
                crystal_family_of_lattice_system(spg_lattice_system(group, cell.cell_parameters())),
                cell.cell_metric_tensor(), 1, nullptr, nullptr, nullptr, &tolerance);
            a.site_factor = placed.site_factor;
            a.x = placed.x, a.y = placed.y, a.z = placed.z;
        }
        changes += h - g;
    }
    for (std::int32_t j = 1; j <= std::min(g, h); ++j) {
        ATOM_TYPE& a = atoms(j);
        const ATOM_TYPE& e = edited(j);
        for (auto [field, value] : {std::pair{&a.x, e.x}, {&a.y, e.y}, {&a.z, e.z}, {&a.b_iso, e.b_iso}})
            if (std::fabs(*field - value) >= 1e-5f) *field = value, ++changes;
        if (std::fabs(a.occupancy - e.occupancy) >= 0.001f) a.occupancy = e.occupancy, ++changes;
        if (a.element_index != e.element_index) {
            atom_set_element_by_z(a, e.element_index, species);
            ++changes;
        }
        if (atom_label_text(a) != atom_label_text(e)) a.label = e.label, ++changes;
    }
}

void bonds_between_images(const atom_list& shown, const bond_list& structure_bonds, bond_list& result,
                          const SPACEG_TYPE& group) {
    const std::int32_t na = shown.size(), nb = structure_bonds.size();
    if (na <= 0 || nb <= 0) return;
    const std::int64_t capacity = 27LL * nb * std::max(group.n_operators, 1);
    std::vector<BOND_TYPE> found;
    for (const BOND_TYPE& s : structure_bonds) {
        auto end_of_bond = [&](std::int32_t i) {
            return shown(i).source_atom == s.atom1 || shown(i).source_atom == s.atom2;
        };
        for (std::int32_t l = 1; l < na; ++l) {
            if (!end_of_bond(l)) continue;
            for (std::int32_t m = l + 1; m <= na; ++m) {
                if (!end_of_bond(m) || !equal_atom_keys(shown(m).symmetry_key, shown(l).symmetry_key))
                    continue;
                found.push_back(BOND_TYPE{l, m, s.length, 0.3f, s.kind});
                if (static_cast<std::int64_t>(found.size()) >= capacity) goto full;
            }
        }
    }
full:
    if (found.empty())
        result.release();
    else
        result = bond_list(std::move(found));
}

}  // namespace zarn
