#include "driver/crystal_command.h"

#include <vector>

#include "base/getnum.h"
#include "base/keyword_lookup.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "base/words.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "structure/model_files.h"

namespace zarn {

namespace {

struct crystal_job_values {
    std::vector<float> wavelengths;
    int radiation = 0;
    bool anomalous = false;
};

crystal_job_values crystal_job() {
    crystal_job_values v;
    const dataset_list& sets = engine_datasets();
    if (dataset_count(sets) > 0) {
        v.radiation = sets[0].radiation_kind;
        v.wavelengths = sets[0].wavelengths;
    }
    if (v.wavelengths.empty()) v.wavelengths = {DEFAULT_WAVELENGTH_1, DEFAULT_WAVELENGTH_2};
    v.anomalous = data_settings().anomalous_flag;
    return v;
}

// The structure file into the phase: atoms, bonds, content, cell, group and name.
bool load_structure_into_phase(CRYSTAL_PHASE_T& phase, const std::string& file_name, const crystal_job_values& job,
                               ERROR_TYPE& status) {
    atom_list atoms;
    bond_list bonds;
    element_list content;
    CELL_TYPE cell = phase.cell;
    SPACEG_TYPE group = phase.space_group;
    model_read_request r;
    r.file_name = file_name;
    r.atoms = &atoms;
    r.bonds = &bonds;
    r.content = &content;
    r.cell = &cell;
    r.space_group = &group;
    r.wavelength = job.wavelengths.front();
    r.radiation = job.radiation;
    r.merge_content = false;
    read_model_file(r, status);
    if (status.error) return false;
    phase.phase_set_symmetry_and_cell(group, cell);
    phase.phase_set_atoms(atoms);
    phase.phase_set_bonds(bonds);
    phase.phase_set_elements(content);
    phase.phase_set_name(strip_file_extension(strip_directory(file_name)));
    return true;
}

}  // namespace

void parse_known_structure_directives(const COMMAND_TYPE& command, CRYSTAL_PHASE_T& phase, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    phase = CRYSTAL_PHASE_T{};
    const crystal_job_values job = crystal_job();
    const int n = std::min<int>(command.line_count, static_cast<int>(command.lines.size()));
    std::string known_file, content_text, argument_name;
    bool name_given = false;
    auto fail = [&](const std::string& line) { set_error(status, "Error reading directive " + trimmed_text(line)); };
    for (int i = 0; i < n && !status.error; ++i) {
        const std::string& line = command.lines[static_cast<std::size_t>(i)];
        if (i == 0 && command.first_on_command_line) {
            const std::string file = trimmed_both(line);
            if (!load_structure_into_phase(phase, file, job, status)) return;
            argument_name = strip_file_extension(strip_directory(file));
            continue;
        }
        std::string rest = trimmed_text(line);
        std::string word;
        split_first_word_alloc(rest, &word);
        const std::string arg = trimmed_both(rest);
        if (matches_abbreviation(word, "cell")) {
            std::vector<float> values;
            int count = 0;
            getnum_to_arrays(arg, &values, nullptr, count);
            if (count != 6) {
                fail(line);
                break;
            }
            const CELL_TYPE cell = cell_from_parameters({values[0], values[1], values[2], values[3], values[4], values[5]});
            if (phase.atoms.size() > 0) change_cell_of_atoms(phase.atoms, phase.cell, cell);
            phase.phase_set_cell(cell);
        } else if (matches_abbreviation(word, "file")) {
            if (!load_structure_into_phase(phase, arg, job, status)) return;
        } else if (matches_abbreviation(word, "known")) {
            known_file = arg;
        } else if (matches_abbreviation(word, "name")) {
            phase.phase_set_name(arg);
            name_given = true;
        } else if (matches_abbreviation(word, "spacegroup")) {
            phase.phase_set_space_group_by_symbol(arg, status);
        } else if (matches_abbreviation(word, "content")) {
            content_text = arg;
        } else {
            set_error(status, "The crystal directive " + trimmed_text(line) + " is not available in this build");
        }
    }
    if (status.error) return;
    // Reflections over the pattern's range.
    const dataset_list& sets = engine_datasets();
    if (dataset_count(sets) > 0 && dataset_point_count(sets[0]) > 1) {
        const float low = dataset_range_start_2theta(sets[0]), high = dataset_range_end_2theta(sets[0]);
        if (high > low) phase.phase_generate_reflections(low, high, job.wavelengths);
    }
    if (!content_text.empty() && phase.species.empty()) {
        int st = 0;
        phase.phase_set_formula(content_text, job.wavelengths.front(), job.radiation, st);
        if (st != 0) {
            set_error(status, "Error reading directive content " + content_text);
            return;
        }
    }
    if (!known_file.empty()) {
        atom_list atoms;
        bond_list bonds;
        CELL_TYPE cell;
        SPACEG_TYPE group;
        model_read_request r;
        r.file_name = known_file;
        r.atoms = &atoms;
        r.bonds = &bonds;
        r.content = &phase.species;
        r.cell = &cell;
        r.space_group = &group;
        r.wavelength = job.wavelengths.front();
        r.radiation = job.radiation;
        read_model_file(r, status);
        if (status.error) return;
        phase.phase_compute_model_factors(atoms, job.radiation, job.anomalous);
    }
    if (!argument_name.empty() && !name_given) phase.phase_set_name(argument_name);
}

void run_crystal_command(const COMMAND_TYPE& command, int& status) {
    CRYSTAL_PHASE_T work;
    ERROR_TYPE error;
    parse_known_structure_directives(command, work, error);
    if (error.error) {
        print_error(error);
        status = -1;
        return;
    }
    phase_list& phases = crystal_phase_module().phases;
    if (phases.size() >= 1) {
        if (trimmed_text(work.name).empty()) work.phase_set_name(phases(1).name);
        work.plot_style = phases(1).plot_style;
        phases(1) = work;
    } else {
        phase_array_append(phases, work);
    }
    // The job's current structure follows the first phase.
    if (phases.size() >= 1 && phases(1).phase_is_defined()) {
        const CRYSTAL_PHASE_T& first = phases(1);
        current_crystal_state& c = current_crystal();
        c.current_cell = first.cell.cell_parameters();
        set_current_space_group(first.space_group);
        c.current_atoms = first.atoms;
        c.current_bonds = first.bonds;
    }
}

}  // namespace zarn
