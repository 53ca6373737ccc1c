// Crystal-phase operations that do their work through the reflection,
// symmetry, element and atom services: reflection generation and angle
// factors, reference factors of a model, neighbour lists, the symmetry-
// expanded cell atoms, density, instability index, setting transformations
// and the phase reports.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/hook_call.h"
#include "base/fortran_io.h"
#include "base/numlib_util.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/structure_factors.h"

namespace zarn {

namespace {

void write_report_line(int unit, std::string_view text) {
    fio::write_line(unit, " " + std::string(text));
}

std::vector<std::string> labels_of(const atom_list& atoms) {
    std::vector<std::string> labels;
    labels.reserve(static_cast<std::size_t>(atoms.size()));
    for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
    return labels;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reflections and their factors
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_generate_reflections(float low, float high, std::span<const float> wavelengths) {
    if (!phase_is_defined()) return;
    // The generation takes over the amplitudes, phases and factors of
    // whatever record held a position before; regenerating into the phase's
    // own list would hand the new reflections the old reflections' values.
    // The list is therefore generated fresh, so every record starts clean and
    // its amplitudes are recomputed by the structure-factor step.
    reflection_list fresh;
    std::int32_t count = 0;
    std::array<std::int32_t, 3> index_max{};
    generate_reflections(low, high, cell.cell_parameters(), space_group, wavelengths, fresh, count,
                         index_max);
    reflections = std::move(fresh);
    if (reflection_list_size(reflections) > 0) phase_reflection_two_theta(wavelengths);
}

void CRYSTAL_PHASE_T::phase_generate_reflections_to_d(float d_min) {
    if (!phase_is_defined()) return;
    reflection_list fresh;  // fresh records, as above
    std::int32_t count = 0;
    std::array<std::int32_t, 3> index_max{};
    const std::array<float, 1> wavelength{-1.0f};
    generate_reflections_to_d(d_min, cell.cell_parameters(), space_group, wavelength, fresh, count,
                              index_max);
    reflections = std::move(fresh);
}

void CRYSTAL_PHASE_T::phase_reflection_two_theta(std::span<const float> wavelengths) {
    reflection_list_two_theta(reflections, cell.cell_parameters(), wavelengths);
}

void CRYSTAL_PHASE_T::phase_lp_factors(int radiation, bool no_polarisation, int n_wavelengths) {
    const std::int32_t n = reflection_list_size(reflections);
    if (n_wavelengths < 1 || n < 1) return;
    std::vector<float> two_theta(static_cast<std::size_t>(n)), factors(static_cast<std::size_t>(n));
    for (int k = 0; k < std::min(n_wavelengths, 2); ++k) {
        for (std::int32_t i = 0; i < n; ++i)
            two_theta[static_cast<std::size_t>(i)] = reflections[static_cast<std::size_t>(i)].two_theta[k];
        lorentz_polarisation_factors(factors, two_theta, radiation, no_polarisation);
        for (std::int32_t i = 0; i < n; ++i)
            reflections[static_cast<std::size_t>(i)].lp[k] = factors[static_cast<std::size_t>(i)];
    }
}

void CRYSTAL_PHASE_T::phase_absorption_factors(int n_wavelengths) {
    const std::int32_t n = reflection_list_size(reflections);
    if (n_wavelengths < 1 || n < 1) return;
    const auto hook = required_hook(crystal_phase_hooks().absorption_correction_factors, "The absorption correction");
    std::vector<float> two_theta(static_cast<std::size_t>(n)), factors(static_cast<std::size_t>(n));
    for (int k = 0; k < std::min(n_wavelengths, 2); ++k) {
        for (std::int32_t i = 0; i < n; ++i)
            two_theta[static_cast<std::size_t>(i)] = reflections[static_cast<std::size_t>(i)].two_theta[k];
        hook(factors, two_theta, absorption_kind, absorption_params[0], absorption_params[1]);
        for (std::int32_t i = 0; i < n; ++i)
            reflections[static_cast<std::size_t>(i)].absorption[k] = factors[static_cast<std::size_t>(i)];
    }
}

void CRYSTAL_PHASE_T::phase_compute_model_factors(const atom_list& list, int radiation, bool dispersion) {
    if (atom_count(list) < 1) return;
    copy_atom_list(model_atoms, list);
    if (radiation == 0) {
        // X-rays: the stored model leaves out the atoms of element-table entry 1.
        std::vector<std::int32_t> marks;
        for (const ATOM_TYPE& a : model_atoms) marks.push_back(a.element_index == 1 ? 1 : 0);
        delete_marked_atoms(model_atoms, marks, 1);
    }
    if (reflection_list_size(reflections) < 1) return;
    reflection_list copy = reflections;
    structure_factors_of_model(copy, list, space_group, species, radiation, dispersion);
    for (std::size_t i = 0; i < copy.values().size(); ++i) {
        REFLECTION_TYPE& r = reflections[i];
        r.f_ref = copy[i].f_calc;
        std::int32_t p = copy[i].phase_calc % 360;
        if (p <= 0) p += 360;
        r.phase_ref = p;
    }
    model_present = true;
}

bool CRYSTAL_PHASE_T::structure_factors_possible() const {
    return cell_set && phase_atom_count() > 0 && phase_element_count() > 0 && phase_reflection_count() > 0;
}

void CRYSTAL_PHASE_T::phase_compute_structure_factors(int radiation, bool dispersion) {
    if (!structure_factors_possible()) return;
    structure_factors_dispatch(reflections, atoms, space_group, species, radiation, dispersion);
}

void CRYSTAL_PHASE_T::phase_structure_factors_for(int radiation, bool dispersion) {
    if (!structure_factors_possible()) return;
    structure_factors_aniso_dispatch(reflections, atoms, space_group, species, radiation, dispersion);
}

// ---------------------------------------------------------------------------
// Connectivity and the symmetry-expanded cell
// ---------------------------------------------------------------------------

crystal_phase_hooks_type& crystal_phase_hooks() {
    static crystal_phase_hooks_type hooks;
    return hooks;
}

namespace {

// The degree-of-freedom flags and the rotation-origin atom of a fragment, and
// the refinement flag of a torsion axis, as far as the records carry them.
template <typename F>
void save_fragment_flags(const F& f, std::array<std::int32_t, 7>& saved) {
    if constexpr (requires { f.dof_codes; }) std::copy(f.dof_codes.begin(), f.dof_codes.end(), saved.begin());
    if constexpr (requires { f.centre_atom; }) saved[6] = f.centre_atom;
}
template <typename F>
void restore_fragment_flags(F& f, const std::array<std::int32_t, 7>& saved) {
    if constexpr (requires { f.dof_codes; }) std::copy(saved.begin(), saved.begin() + 6, f.dof_codes.begin());
    if constexpr (requires { f.centre_atom; }) f.centre_atom = saved[6];
}

}  // namespace

void CRYSTAL_PHASE_T::phase_build_neighbour_lists() {
    build_neighbour_lists(phase_atom_count(), bonds, neighbours);
    neighbours_valid = true;
}

void CRYSTAL_PHASE_T::phase_prepare_fragments(std::optional<bool> keep) {
    if (!neighbours_valid) phase_build_neighbour_lists();
    std::vector<std::array<std::int32_t, 7>> saved;
    if (keep.value_or(false) && phase_dof_count() > 0)
        for (const FRAGMENT_TYPE& f : fragments) save_fragment_flags(f, saved.emplace_back());
    required_hook(crystal_phase_hooks().find_fragments, "The fragment search")(*this);
    if (!saved.empty() && static_cast<std::size_t>(phase_dof_count()) == saved.size())
        for (std::size_t i = 0; i < saved.size(); ++i) restore_fragment_flags(fragments[i], saved[i]);
}

void CRYSTAL_PHASE_T::phase_find_torsion_axes(std::optional<bool> keep) {
    if (!neighbours_valid) phase_build_neighbour_lists();
    std::vector<std::int32_t> saved;
    if (keep.value_or(false) && phase_rotation_count() > 0)
        for (const ROTATION_TYPE& r : rotations) saved.push_back(r.refined);
    required_hook(crystal_phase_hooks().find_torsion_axes, "The torsion-axis search")(*this);
    if (!saved.empty() && static_cast<std::size_t>(phase_rotation_count()) == saved.size())
        for (std::size_t i = 0; i < saved.size(); ++i) rotations[i].refined = saved[i];
}

void CRYSTAL_PHASE_T::phase_build_cell_atoms() {
    const std::int32_t m = space_group.n_operators;
    const std::int32_t n = phase_atom_count();
    cell_atoms.release();
    allocate_atom_list(cell_atoms, m * n);
    for (std::int32_t i = 1; i <= m; ++i) {
        const SYMOP_TYPE& op = space_group.operators[static_cast<std::size_t>(i - 1)];
        for (std::int32_t j = 1; j <= n; ++j) {
            ATOM_TYPE copy = atoms(j);
            vec3 p{copy.x, copy.y, copy.z};
            apply_symmetry_operator_in_place(p, op);
            vec3 shift{};
            move_point_into_cell(p, &shift);
            copy.x = p[0];
            copy.y = p[1];
            copy.z = p[2];
            copy.source_atom = j;
            copy.symmetry_key = {i, static_cast<std::int32_t>(shift[0]), static_cast<std::int32_t>(shift[1]),
                                 static_cast<std::int32_t>(shift[2])};
            cell_atoms((i - 1) * n + j) = copy;
        }
    }
}

float CRYSTAL_PHASE_T::phase_bond_window_max() const {
    const auto& e = bond_valence_table.entries;
    if (!e.allocated() || e.size() == 0) return 3.0f;
    float m = e.values().front().rmax;
    for (const bond_valence_entry& v : e.values()) m = std::max(m, v.rmax);
    return m;
}

float CRYSTAL_PHASE_T::phase_global_instability_index(std::span<const float> valence_sums) const {
    const std::int32_t n = phase_atom_count();
    if (n < 1) return 0.0f;
    std::vector<float> e(static_cast<std::size_t>(n), 0.0f);
    for (std::int32_t i = 1; i <= n; ++i) {
        const ATOM_TYPE& a = atoms(i);
        // An element code beyond the species list has no formal valence of
        // its own; the element's common oxidation state stands in for it.
        std::int32_t v = 0;
        const std::int32_t k = atom_species_index(a);
        if (k >= 1 && k <= element_count(species)) v = atom_species_charge(a, species);
        if (v == 0 && atom_species_index(a) != 0) v = default_oxidation_state(atom_atomic_number(a));
        const float s = static_cast<std::size_t>(i) <= valence_sums.size()
                            ? valence_sums[static_cast<std::size_t>(i - 1)]
                            : 0.0f;
        e[static_cast<std::size_t>(i - 1)] = static_cast<float>(std::abs(v)) - s;
    }
    return vector_norm(e) / std::sqrt(static_cast<float>(n));
}

void CRYSTAL_PHASE_T::phase_set_site_multiplicities(std::optional<bool> move) {
    set_site_multiplicities(atoms, space_group, cell, move.value_or(true));
}

float CRYSTAL_PHASE_T::phase_calculated_density() const {
    float m = 0.0f;
    if (phase_atom_count() > 0) {
        std::vector<int> indices;
        std::vector<float> weights;
        for (const ATOM_TYPE& a : atoms) {
            indices.push_back(a.element_index);
            weights.push_back(a.occupancy * a.site_factor);
        }
        m = formula_weight(indices, weights);
    } else if (phase_element_count() > 0) {
        std::vector<int> indices;
        std::vector<float> counts;
        for (const ELEMENT_TYPE& e : species.entries) {
            indices.push_back(e.table_index);
            counts.push_back(e.cell_count);
        }
        m = formula_weight(indices, counts);
    } else {
        return 0.0f;
    }
    return calculated_density(m, cell.cell_volume(), space_group.n_operators);
}

// ---------------------------------------------------------------------------
// Cell, symmetry and content
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_replace_cell_keeping_atoms(const SPACEG_TYPE& group, const CELL_TYPE& new_cell) {
    transform_atom_coordinates(atoms, cell.cell_orthogonalisation_matrix());
    phase_set_symmetry_and_cell(group, new_cell);
    transform_atom_coordinates(atoms, cell.cell_fractionalisation_matrix());
}

void CRYSTAL_PHASE_T::phase_set_formula(std::string_view text, float wavelength, int radiation, int& status) {
    element_list fresh;
    status = 0;
    cell_content_from_formula_with_dispersion(text, wavelength, radiation, fresh, status);
    if (status != 0) return;
    assign_element_list(species, fresh);
    phase_set_label(text);
    select_radiation_coefficients(species, radiation);
    sort_element_list(species, radiation);
}

void CRYSTAL_PHASE_T::phase_set_radiation(float wavelength, int radiation) {
    ERROR_TYPE ignored;
    set_dispersion_of_elements(species, wavelength, radiation, ignored);
    select_radiation_coefficients(species, radiation);
    sort_element_list(species, radiation);
}

namespace {

// x' = M (x - t) for every atom of the list.
void move_atoms_to_setting(atom_list& atoms, const mat3& m, const vec3& t) {
    vec3 shift{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            shift[static_cast<std::size_t>(i - 1)] -= m3(m, i, j) * t[static_cast<std::size_t>(j - 1)];
    transform_atoms_affine(atoms, m, shift);
}

}  // namespace

void CRYSTAL_PHASE_T::phase_transform_cell(int& status, std::optional<int> option) {
    status = 1;
    if (!phase_is_defined()) return;
    mat3 m{};
    vec3 t{};
    transform_to_standard_setting(space_group, cell, option.value_or(-1), status, &m, &t);
    if (status != 0) return;
    move_atoms_to_setting(atoms, m, t);
}

void CRYSTAL_PHASE_T::phase_transform_setting(const SPACEG_TYPE& target, std::optional<int> option) {
    if (!phase_is_defined()) return;
    mat3 m{};
    vec3 t{};
    int status = 1;
    transform_to_setting(space_group, target, cell, option.value_or(-1), status, &m, &t);
    if (status != 0) return;
    phase_set_space_group(target);
    move_atoms_to_setting(atoms, m, t);
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

void CRYSTAL_PHASE_T::phase_print_summary(int unit, std::string_view selection, std::optional<int> radiation,
                                          std::optional<float> wavelength) const {
    const auto has = [&](char c) { return selection.find(c) != std::string_view::npos; };
    if (has('N')) write_report_line(unit, "Crystal name: " + name);
    if (has('S')) {
        write_space_group_info(space_group, unit, 1);
        fio::write_line(unit, "");
        fio::write_line(unit, "");
    }
    if (has('C')) write_cell_parameters(cell.cell_parameters(), std::nullopt, "", unit);
    if (has('E') && phase_element_count() > 0) {
        if (phase_atom_count() > 0) {
            element_list counted;
            assign_element_list(counted, species);
            content_counts_from_atoms(atoms, counted, space_group);
            report_cell_content(counted, unit, radiation.value_or(0), wavelength.value_or(0.0f));
        } else {
            report_cell_content(species, unit, radiation.value_or(0), wavelength.value_or(0.0f));
        }
    }
    if (has('A')) write_atom_list(atoms, false, {}, false, unit);
}

void CRYSTAL_PHASE_T::phase_print_model_dof(int unit, std::string_view selection) const {
    const std::vector<std::string> labels = labels_of(atoms);
    if (selection.find('B') != std::string_view::npos)
        print_connectivity_table(labels, &bonds, nullptr, nullptr, unit);
    if (selection.find('C') != std::string_view::npos)
        print_connectivity_table(labels, nullptr, neighbours.size() > 0 ? &neighbours : nullptr, nullptr,
                                 unit);
}

void CRYSTAL_PHASE_T::phase_print_occupancy_correction(int unit) const {
    if (occupancy_mode == 0) return;
    if (occupancy_mode == 1) {
        write_report_line(unit, "Dynamical Occupancy Correction is active on all atoms");
        return;
    }
    const std::vector<std::string> labels = labels_of(atoms);
    const std::span<const std::int32_t> indices(corrected_atoms.values());
    if (indices.size() == 1) {
        write_report_line(unit, "Dynamical Occupancy Correction is active on selected atom: " +
                                    atom_label_list_text(indices, labels));
    } else {
        write_report_line(unit, "Dynamical Occupancy Correction is active on " +
                                    std::to_string(indices.size()) +
                                    " selected atoms: " + atom_label_list_text(indices, labels, false, 60));
    }
}

}  // namespace zarn
