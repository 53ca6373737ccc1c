// The crystal phase record: read access, setters, occupancy-correction
// marks, reflection-list management, the phase list and its project section.
#include "crystal/crystal_phase.h"

#include <algorithm>
#include <cmath>

#include "base/fortran_io.h"
#include "crystal/atom_lists.h"

namespace zarn {

namespace {

std::string fixed_text(std::string_view text) {
    std::string s(text.substr(0, std::min(text.size(), PHASE_TEXT_LENGTH)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The six degree-of-freedom flags belong to the fragment record of the
// direct-space layer; they are counted once that record carries them.
template <typename F>
std::int32_t refined_fragment_flags(const F& f) {
    std::int32_t n = 0;
    if constexpr (requires { f.dof_codes; }) {
        for (std::int32_t flag : f.dof_codes)
            if (flag > 0) ++n;
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Read access
// ---------------------------------------------------------------------------

std::int32_t CRYSTAL_PHASE_T::phase_cell_code(int i) const {
    return cell.cell_constraint_code(i);
}
std::array<int, 6> CRYSTAL_PHASE_T::phase_cell_codes() const {
    return cell.cell_constraint_codes();
}
float CRYSTAL_PHASE_T::phase_cell_parameter(int i) const {
    return cell.cell_parameter(i);
}
cell6 CRYSTAL_PHASE_T::phase_cell_parameters() const {
    return cell.cell_parameters();
}
cell6 CRYSTAL_PHASE_T::phase_reciprocal_parameters() const {
    return reciprocal_parameters_from_parameters(cell.cell_parameters());
}
void CRYSTAL_PHASE_T::phase_get_reflections(reflection_list& list) const {
    list = reflections;
}
void CRYSTAL_PHASE_T::phase_get_atoms(atom_list& list) const {
    copy_atom_list(list, atoms);
}
void CRYSTAL_PHASE_T::phase_copy_bonds(bond_list& list) const {
    assign_bond_list(list, bonds);
}
void CRYSTAL_PHASE_T::phase_copy_species(element_list& list) const {
    assign_element_list(list, species);
}
std::string CRYSTAL_PHASE_T::phase_get_label() const {
    return fixed_text(content_text);
}
std::int32_t CRYSTAL_PHASE_T::phase_atom_count() const {
    return atom_count(atoms);
}
std::int32_t CRYSTAL_PHASE_T::phase_bond_count() const {
    return bond_count(bonds);
}
std::int32_t CRYSTAL_PHASE_T::phase_element_count() const {
    return element_count(species);
}
std::int32_t CRYSTAL_PHASE_T::phase_restraint_count(std::optional<std::int32_t> kind) const {
    return kind ? count_restraints_of_kind(restraints, *kind) : restraint_count(restraints);
}
std::int32_t CRYSTAL_PHASE_T::phase_kind5_restraint_count() const {
    return count_restraints_of_kind(restraints, 5);
}
std::int32_t CRYSTAL_PHASE_T::phase_second_restraint_count() const {
    return restraint_count(restraints_2);
}
std::int32_t CRYSTAL_PHASE_T::phase_reflection_count() const {
    return reflection_list_size(reflections);
}
std::int32_t CRYSTAL_PHASE_T::phase_dof_count() const {
    return fragment_count(fragments);
}
std::int32_t CRYSTAL_PHASE_T::phase_shift_constraint_count() const {
    return constraint_count(shift_constraints);
}
std::int32_t CRYSTAL_PHASE_T::phase_rigid_body_count() const {
    return rigid_body_count(rigid_bodies);
}
std::int32_t CRYSTAL_PHASE_T::phase_model_atom_count() const {
    return atom_count(model_atoms);
}
std::int32_t CRYSTAL_PHASE_T::phase_scan_rotations() const {
    if (phase_rotation_count() <= 0) return 0;
    return static_cast<std::int32_t>(std::count_if(rotations.begin(), rotations.end(),
                                                   [](const ROTATION_TYPE& r) { return r.refined > 0; }));
}
std::int32_t CRYSTAL_PHASE_T::phase_scan_fragments() const {
    if (phase_dof_count() <= 0) return 0;
    std::int32_t n = 0;
    for (const FRAGMENT_TYPE& f : fragments) n += refined_fragment_flags(f);
    return n;
}
std::int32_t CRYSTAL_PHASE_T::phase_rotation_count() const {
    return rotation_count(rotations);
}
std::int32_t CRYSTAL_PHASE_T::phase_model_size() const {
    return model_count(models);
}
bool CRYSTAL_PHASE_T::phase_is_defined() const {
    return cell_set && space_group_set;
}
bool CRYSTAL_PHASE_T::phase_has_cell() const {
    return cell_set;
}
bool CRYSTAL_PHASE_T::phase_has_space_group() const {
    return space_group_set;
}
bool CRYSTAL_PHASE_T::phase_has_model_atoms() const {
    return model_present;
}
bool CRYSTAL_PHASE_T::phase_occupancy_correction_on() const {
    return occupancy_mode != 0;
}
bool CRYSTAL_PHASE_T::phase_occupancy_correction_all() const {
    return occupancy_mode == 1;
}
bool CRYSTAL_PHASE_T::phase_cell_refined() const {
    const auto codes = phase_cell_codes();
    return std::any_of(codes.begin(), codes.end(), [](int c) { return c > 0; });
}
bool CRYSTAL_PHASE_T::phase_has_setting_a() const {
    return standard_given;
}
bool CRYSTAL_PHASE_T::phase_has_setting_b() const {
    return true_given;
}
bool CRYSTAL_PHASE_T::phase_is_empty() const {
    return phase_atom_count() < 1 && !phase_is_defined();
}
bool CRYSTAL_PHASE_T::phase_factor_not_one() const {
    return std::fabs(po_parameter - 1.0f) > 1.1920929e-7f;
}

// ---------------------------------------------------------------------------
// Changes
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_set_parts(const atom_list* new_atoms, const bond_list* new_bonds,
                                      std::optional<std::string_view> new_name, const SPACEG_TYPE* group,
                                      const CELL_TYPE* new_cell, const element_list* new_species) {
    if (new_atoms) phase_set_atoms(*new_atoms);
    if (new_bonds) phase_set_bonds(*new_bonds);
    if (new_name) phase_set_name(*new_name);
    if (group && new_cell) phase_set_symmetry_and_cell(*group, *new_cell);
    if (new_species) phase_set_elements(*new_species);
}
void CRYSTAL_PHASE_T::phase_set_name(std::string_view text) {
    name = fixed_text(text);
}
void CRYSTAL_PHASE_T::phase_set_atoms(const atom_list& list) {
    copy_atom_list(atoms, list);
}
void CRYSTAL_PHASE_T::phase_set_bonds(const bond_list& list) {
    assign_bond_list(bonds, list);
    neighbours_valid = false;
}
void CRYSTAL_PHASE_T::phase_set_space_group(const SPACEG_TYPE& group) {
    if (spg_is_undefined(group) && group.number == 0) return;
    space_group = group;
    space_group_set = true;
    if (cell_set) cell.cell_codes_from_system(space_group, false);
}
void CRYSTAL_PHASE_T::phase_set_space_group_by_symbol(std::string_view symbol, ERROR_TYPE& status) {
    const SPACEG_TYPE group = make_space_group_by_symbol(symbol);
    if (!spg_is_undefined(group)) {
        phase_set_space_group(group);
        return;
    }
    std::string text(symbol);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    set_error(status, "Error reading space group: " + text);
}
void CRYSTAL_PHASE_T::phase_set_cell(const CELL_TYPE& new_cell) {
    cell = new_cell;
    cell_set = true;
    if (space_group_set) cell.cell_codes_from_system(space_group, false);
}
void CRYSTAL_PHASE_T::phase_set_occupancy_correction(bool on) {
    for (ATOM_TYPE& a : atoms) a.occupancy_correction = on;
    occupancy_mode = on ? 1 : 0;
    phase_collect_corrected_atoms();
}
void CRYSTAL_PHASE_T::phase_set_atom_mark(std::int32_t i, bool on) {
    if (i < 1 || i > phase_atom_count()) return;
    atoms(i).occupancy_correction = on;
    phase_update_occupancy_mode();
}
void CRYSTAL_PHASE_T::phase_set_atom_marks(std::span<const std::int32_t> indices, bool on) {
    for (std::int32_t i : indices) phase_set_atom_mark(i, on);
}
void CRYSTAL_PHASE_T::phase_set_symmetry_and_cell(const SPACEG_TYPE& group, const CELL_TYPE& new_cell) {
    phase_set_space_group(group);
    phase_set_cell(new_cell);
}
void CRYSTAL_PHASE_T::phase_set_reflections(const reflection_list& list) {
    reflections = list;
}
void CRYSTAL_PHASE_T::phase_set_elements(const element_list& list) {
    assign_element_list(species, list);
}
void CRYSTAL_PHASE_T::phase_set_label(std::string_view text) {
    content_text = fixed_text(text);
}
void CRYSTAL_PHASE_T::phase_set_cell_constraint_code(int i, int code) {
    cell.cell_set_constraint_code(i, code);
}
void CRYSTAL_PHASE_T::phase_set_cell_parameters(const cell6& p) {
    cell.cell_set_parameters(p);
}
void CRYSTAL_PHASE_T::phase_apply_cell_values(const cell6& values) {
    cell.cell_uncertainties_from_refinement(values, space_group);
}
void CRYSTAL_PHASE_T::phase_cell_symmetry_equalities() {
    cell.cell_symmetry_equalities(space_group);
}
void CRYSTAL_PHASE_T::phase_set_cell_codes(int option) {
    cell.cell_codes_from_system(space_group, option != 0);
}
void CRYSTAL_PHASE_T::phase_mark_reflections(std::int32_t v) {
    for (REFLECTION_TYPE& r : reflections) r.mark = v;
}
void CRYSTAL_PHASE_T::phase_append_atoms(const atom_list& list, const bond_list& more_bonds) {
    std::int32_t n = 0;
    append_atoms(atoms, list, n, &bonds, &more_bonds);
    neighbours_valid = false;
}
void CRYSTAL_PHASE_T::phase_clear_restraints() {
    clear_restraints(restraints, restraint_weights);
    clear_restraints(restraints_2, restraint_weights);
}
void CRYSTAL_PHASE_T::phase_clear_shift_constraints() {
    clear_constraints(shift_constraints);
}
void CRYSTAL_PHASE_T::phase_update_density() {
    density = phase_calculated_density();
}
void CRYSTAL_PHASE_T::phase_set_setting_a(float w) {
    standard_fraction = w;
    standard_given = true;
}
void CRYSTAL_PHASE_T::phase_set_setting_b(float w) {
    true_fraction = w;
    true_given = true;
}

// ---------------------------------------------------------------------------
// Reflection lists kept by the phase
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_save_reflections() {
    saved_reflections = reflections;
}
void CRYSTAL_PHASE_T::phase_restore_reflections() {
    reflections = saved_reflections;
}
void CRYSTAL_PHASE_T::phase_resize_reflections(std::int32_t n) {
    const std::int32_t c = reflection_list_size(reflections);
    if (n == c) return;
    reflection_list_resize(reflections, n, true);
    if (n > c && reflection_list_size(saved_reflections) > 0) {
        // Growing beyond the saved list keeps the default records there.
        const std::int32_t last = std::min(n, reflection_list_size(saved_reflections));
        for (std::int32_t i = c + 1; i <= last; ++i) reflections(i) = saved_reflections(i);
    }
}

// ---------------------------------------------------------------------------
// Dynamical occupancy correction
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_update_occupancy_mode() {
    phase_collect_corrected_atoms();
    const std::int32_t k = corrected_atoms.size();
    if (k == 0)
        occupancy_mode = 0;
    else if (k == phase_atom_count())
        occupancy_mode = 1;
    else
        occupancy_mode = 2;
}
void CRYSTAL_PHASE_T::phase_collect_corrected_atoms() {
    std::int32_t k = 0;
    for (const ATOM_TYPE& a : atoms)
        if (a.occupancy_correction) ++k;
    resize_int_array(corrected_atoms, k);
    std::int32_t j = 0;
    for (std::int32_t i = 1; i <= phase_atom_count(); ++i)
        if (atoms(i).occupancy_correction) corrected_atoms(++j) = i;
}

// ---------------------------------------------------------------------------
// Project section of one phase
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_write(fio::record_writer& out) const {
    out.put_text(name, PHASE_TEXT_LENGTH);
    out.end_record();
    write_cell_binary(out, cell);
    write_space_group_binary(out, space_group);
    write_cell_content_binary(out, species, fixed_text(content_text));
    write_atoms_binary(out, atoms, &bonds);
    out.put(model_present);
    out.end_record();
    if (model_present) write_atoms_binary(out, model_atoms, nullptr);
    reflection_list_write(out, reflections);
    model_write(out, models);
    out.put(std::span<const std::int32_t>(plot_style.values));
    out.end_record();
}

void CRYSTAL_PHASE_T::phase_read(fio::record_reader& in, ERROR_TYPE& status) {
    // Everything is read into a fresh phase, which replaces this one only
    // when the whole section was read: a damaged section leaves the phase as
    // it was and the error in the status.
    CRYSTAL_PHASE_T fresh;
    status = ERROR_TYPE{};
    std::string text;
    if (!in.next_record() || !in.get_text(text, PHASE_TEXT_LENGTH))
        return set_error(status, "Error on reading crystal");
    fresh.phase_set_name(text);

    CELL_TYPE new_cell;
    read_cell_binary(in, new_cell, status);
    if (status.error) return;
    fresh.phase_set_cell(new_cell);

    SPACEG_TYPE group;
    read_space_group_binary(in, group, status);
    if (status.error) return;
    fresh.phase_set_space_group(group);

    std::string content;
    read_cell_content_binary(in, fresh.species, content, status);
    if (status.error) return;
    if (!content.empty()) fresh.phase_set_label(content);

    read_atoms_binary(in, fresh.atoms, &fresh.bonds, status);
    if (status.error) return;

    bool flag = false;
    if (!in.next_record() || !in.get(flag)) return set_error(status, "Error on reading crystal");
    fresh.model_present = flag;
    if (flag) {
        read_atoms_binary(in, fresh.model_atoms, nullptr, status);
        if (status.error) return;
    }

    reflection_list_read(in, fresh.reflections, status);
    if (status.error) return;
    model_read(in, fresh.models, status);
    if (status.error) return;

    if (!in.next_record() || !in.get(std::span<std::int32_t>(fresh.plot_style.values)))
        return set_error(status, "Error on reading crystal style");
    *this = std::move(fresh);
}

// ---------------------------------------------------------------------------
// Phase lists
// ---------------------------------------------------------------------------

crystal_phase_state& crystal_phase_module() {
    static crystal_phase_state state;
    return state;
}

void crystal_phase_release() {
    crystal_phase_module().phases.release();
}

std::int32_t phase_count(const phase_list& list) {
    return list.size();
}

void phase_array_allocate(phase_list& list, std::int32_t n) {
    resize_array_discard(list, n);
}

void phase_array_free(phase_list& list) {
    list.release();
}

void phase_array_append(phase_list& list, const CRYSTAL_PHASE_T& phase) {
    const CRYSTAL_PHASE_T copy = phase;  // the phase may be an element of the list itself
    phase_array_resize(list, phase_count(list) + 1);
    list(list.size()) = copy;
}

void phase_array_resize(phase_list& list, std::int32_t n) {
    resize_array_keep(list, n, true);
}

void phase_array_write(fio::record_writer& out, const phase_list& list) {
    out.put(phase_count(list));
    out.end_record();
    for (const CRYSTAL_PHASE_T& phase : list) phase.phase_write(out);
}

void phase_array_read(fio::record_reader& in, phase_list& list, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) return set_error(status, "Error on reading crystal phases");
    // The phases are read one by one into a fresh list that grows with each
    // phase read, so a damaged count cannot size a huge list; the job's list
    // is replaced only when every phase of the section was read.
    phase_list fresh;
    for (std::int32_t k = 1; k <= n; ++k) {
        CRYSTAL_PHASE_T phase;
        phase.phase_read(in, status);
        if (status.error) return;
        if (!fresh.allocated()) fresh.allocate(0);
        fresh.values().push_back(std::move(phase));
    }
    list = std::move(fresh);
}

std::int32_t total_restraint_count(const phase_list& list) {
    std::int32_t n = 0;
    for (const CRYSTAL_PHASE_T& phase : list) n += restraint_count(phase.restraints);
    return n;
}

}  // namespace zarn
