// Atom-list storage, element links, site refinement codes, symmetry copies
// and the small utilities for molecules, symmetry texts and transforms.
#include <algorithm>
#include <cmath>
#include <string>

#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/site_symmetry.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Site refinement codes
// ---------------------------------------------------------------------------

namespace {

// Header-written flag of the site listing, cleared for the first atom of a list.
int& site_header_flag() {
    static int flag = 0;
    return flag;
}

}  // namespace

void special_position_codes_release() {
    site_header_flag() = 0;
}

void special_position_codes(std::array<std::int32_t, 10>& codes, const ATOM_TYPE& atom,
                            const SPACEG_TYPE& group, const CELL_TYPE& cell, std::int32_t serial) {
    ATOM_TYPE position;
    position.x = atom.x;
    position.y = atom.y;
    position.z = atom.z;
    const int family = crystal_family_of_lattice_system(spg_lattice_system(group, cell.cell_parameters()));
    if (serial == 1) site_header_flag() = 0;
    ATOM_TYPE corrected;
    site_codes_type scratch{};
    const int serial_number = serial;
    const std::string label = atom.label;
    find_site_symmetry(position, corrected, scratch, group, family, cell.cell_metric_tensor(), 2,
                       &serial_number, &label, &site_header_flag());
    for (std::size_t i = 0; i < 10; ++i) codes[i] = scratch[i];
    if (serial == 1 && spg_is_polar(group)) {
        std::array<int, 3> xyz{codes[0], codes[1], codes[2]};
        const int fixed = -1;
        set_polar_axis_codes(group, xyz, &fixed);
        for (std::size_t i = 0; i < 3; ++i) codes[i] = xyz[i];
    }
}

// ---------------------------------------------------------------------------
// Atom-list storage and element links
// ---------------------------------------------------------------------------

void resize_atom_list(atom_list& atoms, std::int32_t n, bool keep) {
    resize_array_keep(atoms, n, keep);
}

void append_atom_to_list(atom_list& atoms, const ATOM_TYPE& atom) {
    const ATOM_TYPE copy = atom;  // the atom may be an element of the list
    const std::int32_t n = atom_count(atoms);
    resize_atom_list(atoms, n + 1, true);
    atoms(n + 1) = copy;
}

void free_atom_list(atom_list& atoms) {
    atoms.release();
}

void set_atoms_element_z(atom_list& atoms, std::int32_t z, const element_list& elements,
                         std::optional<std::int32_t> first, std::optional<std::int32_t> last) {
    const std::int32_t n = atom_count(atoms);
    if (n < 1) return;
    const std::int32_t i1 = first.value_or(1), i2 = last.value_or(n);
    if (i1 < 1 || i1 > n || i2 < 1 || i2 > n) return;
    for (std::int32_t i = i1; i <= i2; ++i) atom_set_element_code(atoms(i), 100 * z, elements);
}

void link_atoms_to_elements(atom_list& atoms, const element_list& elements) {
    for (ATOM_TYPE& a : atoms) atom_set_element_by_index(a, elements);
}

// ---------------------------------------------------------------------------
// Symmetry copies
// ---------------------------------------------------------------------------

void append_symmetry_copies(atom_list& atoms, bond_list& bonds, std::int32_t operator_number,
                            const SYMOP_TYPE& op, const std::array<std::int32_t, 3>& shift,
                            std::optional<std::span<const std::int32_t>> selection) {
    const std::int32_t n = atom_count(atoms);
    atom_list copies;
    bond_list copied_bonds;
    if (selection) {
        copies.allocate(0);
        for (std::int32_t i : *selection)
            if (i >= 1 && i <= n) copies.values().push_back(atoms(i));
        if (bond_count(bonds) > 0) {
            std::int32_t m = 0;
            bonds_within_selection(bonds, *selection, copied_bonds, m);
        }
    } else {
        copy_atom_list(copies, atoms);
        assign_bond_list(copied_bonds, bonds);
    }
    for (ATOM_TYPE& a : copies) {
        vec3 p{a.x, a.y, a.z};
        apply_symmetry_operator_in_place(p, op);
        a.x = p[0] + static_cast<float>(shift[0]);
        a.y = p[1] + static_cast<float>(shift[1]);
        a.z = p[2] + static_cast<float>(shift[2]);
        a.symmetry_key = {operator_number, shift[0], shift[1], shift[2]};
    }
    const std::int32_t m = atom_count(copies);
    if (n + m == 0) return;
    resize_atom_list(atoms, n + m, true);
    for (std::int32_t i = 1; i <= m; ++i) atoms(n + i) = copies(i);
    if (bond_count(copied_bonds) > 0) append_bonds(bonds, copied_bonds, n);
}

// ---------------------------------------------------------------------------
// Molecules, symmetry texts and transforms
// ---------------------------------------------------------------------------

void copy_molecule_atoms_and_bonds(const atom_list& source, const bond_list& source_bonds, atom_list& target,
                                   bond_list& target_bonds) {
    const atom_list atoms_copy = source;  // source and target may be one list
    const bond_list bonds_copy = source_bonds;
    target.release();
    target_bonds.release();
    if (atom_count(atoms_copy) > 0) target = atoms_copy;
    assign_bond_list(target_bonds, bonds_copy);
    for (std::int32_t i = 1; i <= atom_count(target); ++i) target(i).source_atom = i;
}

void reset_atom_origins(atom_list& atoms) {
    for (std::int32_t i = 1; i <= atom_count(atoms); ++i) {
        atoms(i).source_atom = i;
        atoms(i).symmetry_key = SYMMETRY_KEY_TYPE{};
    }
}

void transform_atoms_affine(atom_list& atoms, const mat3f& r, const vec3& t) {
    for (ATOM_TYPE& a : atoms) {
        const vec3 x{a.x, a.y, a.z};
        vec3 y{};
        for (int i = 1; i <= 3; ++i) {
            y[static_cast<std::size_t>(i - 1)] = t[static_cast<std::size_t>(i - 1)];
            for (int j = 1; j <= 3; ++j)
                y[static_cast<std::size_t>(i - 1)] += m3(r, i, j) * x[static_cast<std::size_t>(j - 1)];
        }
        a.x = y[0];
        a.y = y[1];
        a.z = y[2];
        if (a.aniso[0] > 0.0f) {
            const mat3f u = atom_aniso_matrix(a);
            mat3f v{};
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) {
                    float s = 0.0f;
                    for (int k = 1; k <= 3; ++k)
                        for (int l = 1; l <= 3; ++l) s += m3(r, i, k) * m3(u, k, l) * m3(r, j, l);
                    m3(v, i, j) = s;
                }
            atom_set_aniso_matrix(a, v);
        }
    }
}

std::string symmetry_operation_text(const std::array<std::int32_t, 4>& operation, const SPACEG_TYPE& group) {
    std::string text;
    const std::int32_t k = operation[0];
    if (k >= 1 && k <= SPG_MAX_OPERATORS) text = group.operator_texts[static_cast<std::size_t>(k - 1)];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + " + (" + std::to_string(operation[1]) + "," + std::to_string(operation[2]) + "," +
           std::to_string(operation[3]) + ")";
}

std::int32_t atom_species_charge(const ATOM_TYPE& atom, const element_list& elements) {
    const std::int32_t k = atom_species_index(atom);
    if (k == 0) return 0;
    // A code that points outside the list has no species and no charge.
    if (k < elements.lower || k > elements.upper()) return 0;
    return elements(k).charge;
}

std::int32_t longest_atom_label(const atom_list& atoms) {
    std::size_t longest = 0;
    for (const ATOM_TYPE& a : atoms) {
        std::size_t n = a.label.find_last_not_of(' ');
        n = (n == std::string::npos) ? 0 : n + 1;
        longest = std::max(longest, n);
    }
    return static_cast<std::int32_t>(longest);
}

std::int32_t central_atom_of_group(const container_array& lists, std::span<const std::int32_t> group) {
    if (group.size() < 3) return 0;
    std::int32_t found = 0;
    for (std::int32_t a : group) {
        if (a < 1 || a > lists.size()) continue;
        if (lists(a).count > 1) {
            if (found != 0) return 0;
            found = a;
        }
    }
    return found;
}

}  // namespace zarn
