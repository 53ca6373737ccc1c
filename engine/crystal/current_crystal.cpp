// The current crystal: transfers between atom lists, the working arrays, the
// current structure and the phases, and the installation of a space group
// with its symmetry area and origin table.
#include "crystal/current_crystal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/hook_call.h"
#include "base/fortran_io.h"
#include "base/text_case.h"
#include "crystal/atom_lists.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"

namespace zarn {

current_crystal_state& current_crystal() {
    static current_crystal_state state;
    return state;
}

void current_crystal_release() {
    current_crystal() = current_crystal_state{};
}

atomi_state& atomi_module() {
    static atomi_state state;
    return state;
}

namespace {

void ensure_work_arrays() {
    if (!atomi_module().allocated) alloc_atomi_arrays(1);
}

void atom_to_work(const ATOM_TYPE& a, std::size_t i) {
    atomi_state& w = atomi_module();
    w.work_coords[i] = {a.x, a.y, a.z, a.height, a.occupancy};
    w.work_element_code[i] = atom_element_code(a);
    w.work_site[i] = a.site_factor;
    w.work_b[i] = a.b_iso;
    w.work_label[i] = a.label;
}

}  // namespace

void copy_atoms_to_work_list(const atom_list& atoms) {
    ensure_work_arrays();
    const atomi_state& w = atomi_module();
    // The callers guarantee the list and the capacity; both are still checked.
    const std::int32_t n = std::min({w.work_atom_count, atom_count(atoms), w.work_atom_capacity});
    for (std::int32_t i = 1; i <= n; ++i) atom_to_work(atoms(i), static_cast<std::size_t>(i - 1));
}

void atoms_to_work_list(const atom_list& atoms, const bond_list* bonds) {
    ensure_work_arrays();
    atomi_state& w = atomi_module();
    const std::int32_t n = atom_count(atoms);
    w.work_atom_count = n;
    if (n > w.work_atom_capacity) {
        // Readers of the arrays trust the count: it never exceeds the capacity,
        // and no atom of the list was stored.
        w.work_atom_count = 0;
        return;
    }
    for (std::int32_t i = 1; i <= n; ++i) atom_to_work(atoms(i), static_cast<std::size_t>(i - 1));
    if (bonds) pack_bond_pairs(*bonds, w.work_bond_pairs);
}

void atoms_to_current_structure(const atom_list& atoms, const bond_list& bonds) {
    const atom_list atoms_copy = atoms;  // the caller may pass the current structure itself
    const bond_list bonds_copy = bonds;
    atoms_to_work_list(atoms_copy, &bonds_copy);
    current_crystal().current_atoms = atoms_copy;
    current_crystal().current_bonds = bonds_copy;
}

void phase_from_atoms(const atom_list& atoms, const bond_list& bonds, std::int32_t k) {
    const atom_list atoms_copy = atoms;
    const bond_list bonds_copy = bonds;
    atoms_to_current_structure(atoms_copy, bonds_copy);
    phase_list& phases = crystal_phase_module().phases;
    if (atom_count(atoms_copy) < 1 || k < 1 || k > phase_count(phases)) return;
    CRYSTAL_PHASE_T& p = phases(k);
    p.phase_set_atoms(atoms_copy);
    p.phase_clear_shift_constraints();
    p.phase_clear_restraints();
    p.phase_set_bonds(bonds_copy);
}

void work_list_to_atoms(atom_list& atoms) {
    ensure_work_arrays();
    const atomi_state& w = atomi_module();
    const std::int32_t n = std::clamp(w.work_atom_count, 0, w.work_atom_capacity);
    if (n == 0) {
        atoms.release();
        return;
    }
    const std::size_t m = static_cast<std::size_t>(n);
    std::vector<float> xyz(3 * m), occupancy(m), heights(m);
    for (std::size_t i = 0; i < m; ++i) {
        xyz[3 * i] = w.work_coords[i][0];
        xyz[3 * i + 1] = w.work_coords[i][1];
        xyz[3 * i + 2] = w.work_coords[i][2];
        heights[i] = w.work_coords[i][3];
        occupancy[i] = w.work_coords[i][4];
    }
    atom_arrays fields;
    fields.b = std::span<const float>(w.work_b.data(), m);
    fields.occupancy = occupancy;
    fields.site = std::span<const float>(w.work_site.data(), m);
    fields.codes = std::span<const std::int32_t>(w.work_element_code.data(), m);
    fields.labels = std::span<const std::string>(w.work_label.data(), m);
    fields.heights = heights;
    fields.species = &current_crystal().job_species;
    set_atoms_from_arrays(atoms, xyz, fields);
}

void build_current_model() {
    ensure_work_arrays();
    current_crystal_state& c = current_crystal();
    if (atomi_module().work_atom_count <= 0) return;
    work_list_to_atoms(c.current_atoms);
    const CELL_TYPE cell = cell_from_parameters(c.current_cell);
    unpack_bond_pairs(atomi_module().work_bond_pairs, c.current_bonds, c.current_atoms,
                      cell.cell_metric_tensor());
    phase_list& phases = crystal_phase_module().phases;
    if (phase_count(phases) < 1) return;
    phases(1).phase_set_atoms(c.current_atoms);
    phases(1).phase_set_bonds(c.current_bonds);
}

int polar_axes_code(const SPACEG_TYPE& group) {
    return (group.polar[0] ? 100 : 0) + (group.polar[1] ? 10 : 0) + (group.polar[2] ? 1 : 0);
}

int build_origin_table(const SPACEG_TYPE& group) {
    current_crystal_state& c = current_crystal();
    const symmetry_area_type& area = symmetry_area();
    const int n = std::clamp(group.n_origins, 0, 8);
    c.origin_count = n;
    const bool pa = group.polar[0], pb = group.polar[1], pc = group.polar[2];
    const int free_axes = (pa ? 1 : 0) + (pb ? 1 : 0) + (pc ? 1 : 0);
    const float free_code = free_axes == 1 ? 256.0f : 128.0f;
    for (int k = 0; k < n; ++k) {
        const vec3f& o = group.origins[static_cast<std::size_t>(k)];
        c.origin_a[static_cast<std::size_t>(k)] = pa ? free_code : o[0];
        c.origin_b[static_cast<std::size_t>(k)] = pb ? free_code : o[1];
        float oc = pc ? free_code : o[2];
        if (pc && free_axes == 1 && area.sg_family == 5 && area.lattice_type == 1) oc = 128.0f;
        c.origin_c[static_cast<std::size_t>(k)] = oc;
    }
    const std::array<const std::array<float, 8>*, 3> axes{&c.origin_a, &c.origin_b, &c.origin_c};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        float m = -9999.0f;
        for (int k = 0; k < n; ++k) m = std::max(m, (*axes[axis])[static_cast<std::size_t>(k)]);
        c.origin_grid[axis] = m < 0.6f ? 2.0f : m < 0.9f ? 32.0f : m < 1.0f ? 4.0f : m;
    }
    const int code = polar_axes_code(group);
    const bool hexagonal = area.sg_family == 5;
    c.hexagonal_origin_flag =
        hexagonal && ((area.centrosymmetric == 1 && area.lattice_type == 7) ||
                      (area.centrosymmetric != 1 && area.lattice_type == 1 && code == 1))
            ? 1
            : 0;
    return code;
}

namespace {

void copy_origins_to_dm() {
    current_crystal_state& c = current_crystal();
    std::copy(c.origin_a.begin(), c.origin_a.end(), c.dm_origin_copy.begin());
    std::copy(c.origin_b.begin(), c.origin_b.end(), c.dm_origin_copy.begin() + 8);
    std::copy(c.origin_c.begin(), c.origin_c.end(), c.dm_origin_copy.begin() + 16);
}

bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

void set_current_space_group(const SPACEG_TYPE& group) {
    current_crystal_state& c = current_crystal();
    c.current_space_group = group;
    const std::string* symbol = !blank(group.hm_symbol)        ? &group.hm_symbol
                                : !blank(group.alt_symbols[0]) ? &group.alt_symbols[0]
                                                               : nullptr;
    if (symbol) {
        c.current_symbol_cells.fill(' ');
        for (std::size_t i = 0; i < std::min<std::size_t>(16, symbol->size()); ++i)
            c.current_symbol_cells[i] = (*symbol)[i];
    }
    c.centring_vector_count = static_cast<float>(group.n_centring);
    extinction_data data;
    space_group_extinction_data(group, c.current_cell, data);
    symmetry_area_type& area = symmetry_area();
    const std::size_t n = std::min<std::size_t>(data.rotations.size(), SYMAREA_MAX_OPERATORS);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) area.sg_rotations[k][i][j] = data.rotations[k][i][j];
        area.sg_translations[k] = data.translations[k];
    }
    area.op_count = data.n_used;
    area.lattice_type = data.centring_code;
    area.sg_family = data.lattice_system;
    area.centrosymmetric = data.centric;
    // The compact operator table holds at most 24 operators; with more the
    // previous group's table stays, as the readers of that table expect.
    if (area.op_count <= SYMAREA_MAX_COMPACT) {
        encode_symmetry_operators();
        if (symmetry_area_hooks().set_lattice_centring_vectors)
            symmetry_area_hooks().set_lattice_centring_vectors();
    }
    build_origin_table(group);
    c.rhombohedral_axes =
        is_rhombohedral_setting(std::string_view(c.current_symbol_cells.data(), 16), c.current_cell) ? 1 : 0;
    copy_origins_to_dm();
}

void load_current_from_phase(const CRYSTAL_PHASE_T& phase) {
    current_crystal_state& c = current_crystal();
    c.current_cell = phase.phase_cell_parameters();
    if (phase.phase_has_space_group()) set_current_space_group(phase.space_group);
    phase.phase_copy_species(c.job_species);
    phase.phase_get_reflections(c.current_reflections);
    if (reflection_list_size(c.current_reflections) > 0) {
        c.hkl_max.fill(std::numeric_limits<std::int32_t>::min());
        for (const REFLECTION_TYPE& r : c.current_reflections) {
            c.hkl_max[0] = std::max(c.hkl_max[0], std::abs(r.h));
            c.hkl_max[1] = std::max(c.hkl_max[1], std::abs(r.k));
            c.hkl_max[2] = std::max(c.hkl_max[2], std::abs(r.l));
        }
    }
    required_hook(current_crystal_hooks().reflections_to_module_arrays, "The job's reflection arrays")(
        c.current_reflections);
    phase.phase_get_atoms(c.current_atoms);
    phase.phase_copy_bonds(c.current_bonds);
}

void set_space_group_from_symbol(std::string_view symbol, int* status) {
    int s = 0;
    if (!blank(symbol)) {
        std::string text(symbol.substr(0, std::min<std::size_t>(16, symbol.size())));
        int length = 0, number = 0;
        lookup_spg_symbol(text, length, &number);
        s = number > 0 ? 0 : 1;
        if (s == 0) {
            set_symmetry_symbol(text);
            int interpreted = 0;
            interpret_space_group_symbol(0, {0, 0, 0}, interpreted);
            current_crystal().current_space_group = make_space_group_by_symbol(symbol);
            phase_list& phases = crystal_phase_module().phases;
            if (phase_count(phases) >= 1)
                phases(1).phase_set_space_group(current_crystal().current_space_group);
            build_origin_table(current_crystal().current_space_group);
            copy_origins_to_dm();
        }
    }
    if (status) *status = s;
}

current_crystal_hooks_type& current_crystal_hooks() {
    static current_crystal_hooks_type hooks;
    return hooks;
}

void edit_phase_cell_and_space_group(CRYSTAL_PHASE_T& phase, int& status) {
    CELL_TYPE reference = default_cell();
    if (phase.phase_has_cell()) reference = cell_from_parameters(phase.phase_cell_parameters());
    cell6 proposed_cell = reference.cell_parameters();
    std::string proposed_symbol =
        phase.phase_has_space_group() ? phase.space_group.hm_symbol.substr(0, 18) : "P 1";
    proposed_symbol.resize(18, ' ');
    std::string dialog_symbol = proposed_symbol;
    int return_code = 0;
    required_hook(current_crystal_hooks().cell_and_spg_dlg, "The cell and space-group dialog")(
        proposed_cell, dialog_symbol, return_code);
    ERROR_TYPE error;
    if (return_code != 1) {
        if (!phase.phase_has_space_group()) {
            phase.phase_set_space_group_by_symbol(dialog_symbol, error);
            if (error.error) print_error(error);
        }
        return;
    }
    status = 0;
    const cell6 old = reference.cell_parameters();
    bool changed = false;
    for (std::size_t i = 0; i < 6; ++i)
        if (std::fabs(old[i] - proposed_cell[i]) > 1.1920929e-7f) changed = true;
    if (changed) {
        status = -1;
        phase.phase_set_cell_parameters(proposed_cell);
        if (phase.phase_atom_count() > 0) change_cell_of_atoms(phase.atoms, reference, phase.cell);
        const cell6 p = phase.phase_cell_parameters();
        fio::write_line(0, fio::list_directed({std::string("cell modificata: new"), p[0], p[1], p[2], p[3],
                                               p[4], p[5], phase.phase_atom_count()}));
    }
    if (!equal_nocase_noblanks(dialog_symbol, proposed_symbol)) {
        status = -1;
        phase.phase_set_space_group_by_symbol(dialog_symbol, error);
        if (error.error) print_error(error);
    }
    if (status == -1) {
        float low = 0.0f, high = 0.0f, wavelength = 0.0f;
        if (required_hook(current_crystal_hooks().job_range, "The job's 2θ range")(low, high, wavelength)) {
            const std::array<float, 1> lambda{wavelength};
            phase.phase_generate_reflections(low, high, lambda);
        }
        load_current_from_phase(phase);
    }
}

std::string current_space_group_symbol() {
    std::string text(current_crystal().current_symbol_cells.data(), 16);
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

bool cell_is_complete() {
    const current_crystal_state& c = current_crystal();
    return std::all_of(c.current_cell.begin(), c.current_cell.end(), [](float v) { return v > 0.0f; }) &&
           c.cell_stored == 1;
}

}  // namespace zarn
