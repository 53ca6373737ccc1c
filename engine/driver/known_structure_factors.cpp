#include "driver/known_structure_factors.h"

#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/text_fields.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "pattern/column_files_reflections.h"
#include "pattern/fileutil.h"
#include "structure/structure_cif.h"
#include "structure/structure_lines.h"

namespace zarn {

known_structure_state& known_structure_module() {
    static known_structure_state s;
    return s;
}

void known_structure_release() { known_structure_module() = known_structure_state{}; }

int known_phase_in_range(int phase) {
    int r = phase % 360;
    if (r <= 0) r += 360;
    return r;
}

void attach_known_rows(reflection_list& list, int count, const SPACEG_TYPE& group, const reflection_list& rows,
                       int row_count) {
    const int nops = std::max(1, group.n_primitive);
    for (int j = 0; j < row_count; ++j) {
        const REFLECTION_TYPE& row = rows[static_cast<std::size_t>(j)];
        const int h[3] = {row.h, row.k, row.l};
        bool attached = false;
        for (int o = 0; o < nops && !attached; ++o) {
            const SYMOP_TYPE& op = group.operators[static_cast<std::size_t>(o)];
            // The equivalent h·R and the phase shift −2π h·t of the operator.
            int e[3];
            for (int b = 0; b < 3; ++b) e[b] = h[0] * op.rotation[0][b] + h[1] * op.rotation[1][b] + h[2] * op.rotation[2][b];
            const double ht = h[0] * op.translation[0] + h[1] * op.translation[1] + h[2] * op.translation[2];
            for (int i = 0; i < count; ++i) {
                REFLECTION_TYPE& r = list[static_cast<std::size_t>(i)];
                if (r.h != e[0] || r.k != e[1] || r.l != e[2]) continue;
                r.f_ref = row.f_obs;
                const long shifted = std::lround(static_cast<double>(row.phase_calc) - 360.0 * ht);
                r.phase_ref = known_phase_in_range(static_cast<int>(shifted % 360));
                attached = true;
                break;
            }
        }
    }
}

void attach_job_known_structure(reflection_list& list, int count, const SPACEG_TYPE& group, float wavelength,
                                int& status) {
    data_settings_state& d = data_settings();
    if (d.known_structure_flag <= 0) return;
    const int known = known_structure_factors(list, count, group, run_file_name(3), wavelength);
    if (known == 2) {
        // The step that asked for it fails, and no later list tries again.
        show_message("ERROR",
                     "Matching the known structure " + trimmed_text(run_file_name(3)) +
                         " is not available in this build",
                     MSG_ERROR);
        status = -1;
    }
    if (known != 0) d.known_structure_flag = 0;
}

bool read_model_file_atoms(const std::string& name, atom_list& atoms) {
    ERROR_TYPE error;
    if (file_extension_is(name, "cif")) {
        read_cif_structure_atoms(name, atoms, error);
    } else {
        bool b_given = false, occupancy_given = false;
        read_structure_lines(name, atoms, b_given, occupancy_given, error);
    }
    if (!error.error) return true;
    print_error(error);
    return false;
}

int known_model_factors(reflection_list& list, int count, const SPACEG_TYPE& group, std::string_view file_name,
                        float wavelength) {
    const std::string name = trimmed_text(file_name);
    const data_settings_state& d = data_settings();
    // A working copy of the list with (sinθ/λ)² from each reflection's 2θ.
    const double lambda = wavelength > 0.0f ? wavelength : DATA_DEFAULT_WAVELENGTH;
    reflection_list copy = list;
    resize_array_discard(copy, count);
    for (int i = 0; i < count; ++i) {
        REFLECTION_TYPE& r = copy[static_cast<std::size_t>(i)];
        r = list[static_cast<std::size_t>(i)];
        const double s = std::sin(static_cast<double>(r.two_theta[0]) * 0.008726647) / lambda;
        r.stol2 = static_cast<float>(s * s);
    }
    atom_list atoms;
    if (!read_model_file_atoms(name, atoms)) return 1;
    const element_list& species = current_crystal().job_species;
    link_atoms_to_elements(atoms, species);
    structure_factors_of_model(copy, atoms, group, species, d.radiation_type, d.anomalous_flag);
    for (int i = 0; i < count; ++i) {
        REFLECTION_TYPE& r = list[static_cast<std::size_t>(i)];
        r.f_ref = copy[static_cast<std::size_t>(i)].f_calc;
        r.phase_ref = known_phase_in_range(copy[static_cast<std::size_t>(i)].phase_calc);
    }
    // X-rays and electrons do not see the hydrogen atoms of the reference.
    if (d.radiation_type != 1) {
        std::vector<std::int32_t> marks;
        for (const ATOM_TYPE& a : atoms) marks.push_back(atom_element_code(a) != 0 && atom_atomic_number(a) == 1 ? 1 : 0);
        delete_marked_atoms(atoms, marks, 1);
    }
    known_structure_module().atoms = atoms;
    return 0;
}

int known_structure_factors(reflection_list& list, int count, const SPACEG_TYPE& group, std::string_view file_name,
                            float wavelength) {
    const std::string name = trimmed_text(file_name);
    if (file_extension_is(name, "fra") || file_extension_is(name, "cif"))
        return known_model_factors(list, count, group, name, wavelength);
    if (!file_extension_is(name, "fc")) return 2;
    for (int i = 0; i < count; ++i) list[static_cast<std::size_t>(i)].f_ref = 0.0f;
    reflection_list rows;
    int row_count = 0;
    ERROR_TYPE error;
    read_reflection_file(name, rows, row_count, "fc", error);
    if (error.error) {
        print_error(error);
        return 1;
    }
    attach_known_rows(list, count, group, rows, row_count);

    // The atoms of the known structure from the companion model file.
    const std::string model = strip_file_extension(name) + ".fra";
    atom_list atoms;
    bool b_given = false, occupancy_given = false;
    read_structure_lines(model, atoms, b_given, occupancy_given, error);
    if (error.error) {
        write_listing(trimmed_text(error.message.substr(0, std::min<std::size_t>(error.message.size(), 500))));
        write_listing("Match between Zarn model and fragment is not possible!");
        return 0;
    }
    link_atoms_to_elements(atoms, current_crystal().job_species);
    known_structure_module().atoms = atoms;
    return 0;
}

}  // namespace zarn
