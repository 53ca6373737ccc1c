// The job's crystal data outside the data command: a content given as a
// formula, a cell given as six parameters, the cell-content summary after a
// new cell or group, and the job summary.
#include <cmath>
#include <cstdio>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "driver/data_command.h"
#include "driver/reflection_generation.h"
#include "pattern/datasetmod.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

/// A number in the narrowest width that holds it.
std::string narrow(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

float first_wavelength() {
    const auto& sets = engine_datasets();
    if (!sets.empty() && !sets.front().wavelengths.empty()) return sets.front().wavelengths[0];
    return DATA_DEFAULT_WAVELENGTH;
}

}  // namespace

int derive_largest_e_count(float atoms_per_asu, bool centrosymmetric, int n_operators) {
    int m = static_cast<int>(4.0f * atoms_per_asu + 100.5f);
    if (centrosymmetric) m += 50;
    if (n_operators == 1) m += 50;
    m = std::min(m, 499);
    const int h = std::min(100, 499 - m);
    return m + h / 2;
}

void set_content_from_formula(std::string_view formula, int& status) {
    status = 0;
    element_list content;
    cell_content_from_formula(formula, status, &content);
    if (status > 0 || content.empty()) return;
    auto& d = data_settings();
    select_radiation_coefficients(content, d.radiation_type);
    sort_element_list(content, d.radiation_type);
    CRYSTAL_PHASE_T& phase = job_phase();
    element_list& species = current_crystal().job_species;
    if (same_element_lists(content, species)) return;
    assign_element_list(species, content);
    phase.phase_set_elements(species);
    phase.phase_set_label(formula);
    report_cell_content(species, engine_listing().listing_unit, d.radiation_type, first_wavelength());
}

void set_job_cell(const cell6& p, bool& changed) {
    changed = false;
    auto& d = data_settings();
    CRYSTAL_PHASE_T& phase = job_phase();
    if (phase.cell_set) {
        cell6 current = job_cell();
        for (int k = 0; k < 6; ++k) {
            if (std::fabs(p[k] - current[k]) > 1.0e-4f) {
                current[k] = p[k];
                changed = true;
            }
        }
        if (!changed) return;
        // The phase receives the parameters exactly as given.
        install_job_cell(p);
        d.cell_given = 1;
        cell_changed_mark() = true;
        return;
    }
    install_job_cell(p);
    d.cell_given = 1;
    changed = true;
}

void print_cell_content_summary(int data_kind, int& status) {
    status = 0;
    auto& d = data_settings();
    // Reflection data are read again under the group current now.
    if (data_kind == 2) {
        read_job_reflection_file(status);
        if (status < 0) return;
    }
    // The pattern as it is now, for the reciprocal-space stages.
    for (int i = 1; i <= data_modules().pattern_point_count; ++i) {
        counts_at(i, 4) = counts_at(i, 1);
        counts_at(i, 5) = counts_at(i, 2);
    }
    const element_list& species = current_crystal().job_species;
    const bool xray = d.radiation_type == 0;
    const SPACEG_TYPE& group = current_crystal().current_space_group;
    d.atoms_per_asymmetric_unit = 0.0f;
    int equivalent = 0;
    const int atoms = static_cast<int>(std::lround(count_atoms_in_content(species, xray)));
    if (atoms > 0 && group.n_operators > 0) {
        d.atoms_per_asymmetric_unit = atoms_per_asymmetric_unit(species, group.n_operators, xray);
        const float r = sigma3_sigma2_ratio(species, d.radiation_type, std::max(group.n_centring, 1));
        d.content_sigma_ratio = r;
        if (r != 0.0f) equivalent = static_cast<int>(1.0f / (r * r) + 0.5f);
    }
    if (d.space_group_search_stage == 0) {
        const bool s = !species.empty();
        const bool c = d.cell_given == 1;
        if (s || c) write_listing("");
        if (s) {
            write_listing(std::string(19, ' ') +
                          "Number of atoms in asymmetric unit = " + narrow(d.atoms_per_asymmetric_unit, 2));
            write_listing(std::string(11, ' ') + "Equivalent number of equal atoms in primitive cell = " +
                          std::to_string(equivalent));
        }
        if (c) {
            const float v = cell_volume_from_parameters(job_cell());
            if (s)
                write_listing(std::string(26, ' ') +
                              "Volume per atom = " + narrow(volume_per_atom(species, v), 2));
            write_listing(std::string(26, ' ') + "Volume of the cell = " + narrow(v, 2));
        }
        if (s || c) write_listing("");
    }
    if (d.largest_e_count <= 0)
        d.largest_e_count =
            derive_largest_e_count(d.atoms_per_asymmetric_unit, group.centric_code != 0, group.n_operators);
}

void write_structure_summary(int unit) {
    const auto& sets = engine_datasets();
    float wavelength = DATA_DEFAULT_WAVELENGTH;
    int radiation = 0;
    if (sets.empty()) {
        fio::write_line(unit, " Wavelength =" + fio::fmt_f(DATA_DEFAULT_WAVELENGTH, 10, 6));
        fio::write_line(unit, "");
    } else {
        dataset_print_info(sets.front(), unit, true);
        if (!sets.front().wavelengths.empty()) wavelength = sets.front().wavelengths[0];
        radiation = sets.front().radiation_kind;
    }
    const auto& phases = crystal_phase_module().phases;
    const int n = phase_count(phases);
    for (int i = 0; i < n; ++i) {
        const CRYSTAL_PHASE_T& p = phases[static_cast<std::size_t>(i)];
        if (n > 1) {
            fio::write_line(unit, "");
            fio::write_line(unit, std::string(100, '='));
            fio::write_line(unit, "");
        }
        p.phase_print_summary(unit, "NCSE", radiation, wavelength);
        const int atoms = p.phase_atom_count();
        if (atoms <= 0) continue;
        fio::write_line(unit, " Nr. of atoms in the asymmetric unit: " + std::to_string(atoms));
        write_atom_list(p.atoms, false, {}, false, unit);
        element_list formula_list;
        const int z = formula_and_z_from_atoms(p.atoms, p.space_group.n_operators, &formula_list);
        std::string formula;
        formula_of_element_list(formula_list, formula);
        fio::write_line(unit, " Formula:         " + formula);
        fio::write_line(unit, " Z:               " + std::to_string(z));
        const float volume = p.cell.cell_volume();
        fio::write_line(unit,
                        " Volume per atom: " +
                            narrow(atom_list_volume_per_atom(p.atoms, p.space_group.n_operators, volume), 3) +
                            " °A3");
        const float density = p.phase_calculated_density();
        fio::write_line(unit, " Density:         " + narrow(density, 3) + " g/cm3");
        fio::write_line(
            unit, " Mu:              " + narrow(mean_absorption_of_atoms(p.atoms, density, wavelength), 3) +
                      " cm-1");
    }
}

}  // namespace zarn
