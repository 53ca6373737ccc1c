#include "structure/model_files.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/indexing/indexing_frontend.h"
#include "structure/bond_search.h"
#include "structure/cif_structures.h"
#include "structure/cif_writer.h"
#include "structure/structure_formats.h"
#include "structure/structure_lines.h"
#include "structure/structure_writers.h"

namespace zarn {

namespace {

std::string unknown_format_text(std::string_view file_name) {
    return "Unknown file format. File " + trimmed_text(file_name);
}

// What a reader branch leaves for the common completion.
struct model_read_switches {
    bool search_bonds = false;
    bool file_gave_b = false;
    bool centroid_into_cell = false;
    bool new_labels = false;
    bool occupancy_to_one = false;
};

// The first executable of that name on PATH, "" when none.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) &&
            (std::filesystem::status(candidate, ec).permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none)
            return candidate.string();
    }
    return {};
}

void render_povray_scene(const std::string& scene) {
    std::string program = trimmed_text(povray_settings().program);
    if (program.empty()) program = program_on_path("povray");
    if (program.empty()) {
        write_listing(" The POV-Ray scene " + scene + " was written; the renderer povray was not found");
        return;
    }
    const std::filesystem::path png = std::filesystem::path(scene).replace_extension(".png");
    // The scene and image names go to the renderer as single arguments.
    const int rc = run_outside_program(program, {"+I" + scene, "+O" + png.string(), "-D"}, "", "", "");
    if (rc != 0)
        write_listing(" The POV-Ray scene " + scene + " was written; the renderer ended with status " +
                      std::to_string(rc));
}

}  // namespace

povray_settings_state& povray_settings() {
    static povray_settings_state state;
    return state;
}

void read_model_file(const model_read_request& r, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    const std::string name = trimmed_text(r.file_name);
    const int code = r.format_code != 0 ? r.format_code : format_from_extension(name);
    atom_list atoms;
    bond_list bonds;
    SPACEG_TYPE group;
    CELL_TYPE cell = r.cell ? *r.cell : CELL_TYPE{};
    bool have_bonds = false;
    model_read_switches sw;
    switch (code) {
        case 1: {
            std::vector<CRYSTAL_PHASE_T> phases;
            std::vector<ERROR_TYPE> statuses;
            int count = 0;
            read_cif_structures(name, phases, count, r.keep_cell, cell, statuses);
            int chosen = 0;  // 0-based block
            bool any_read = false;
            for (int k = 0; k < count && k < static_cast<int>(statuses.size()); ++k) any_read = any_read || !statuses[k].error;
            if (!any_read || phases.empty()) {
                status = statuses.empty() ? ERROR_TYPE{} : statuses[0];
                if (!status.error) set_error(status, "No crystal structure in file " + name);
                break;
            }
            // The first block that holds atoms; a choice among several needs
            // the window's list, so a batch read takes the first.
            for (int k = 0; k < static_cast<int>(phases.size()); ++k)
                if (phases[static_cast<std::size_t>(k)].atoms.size() > 0) {
                    chosen = k;
                    break;
                }
            const CRYSTAL_PHASE_T& ph = phases[static_cast<std::size_t>(chosen)];
            status = statuses[static_cast<std::size_t>(chosen)];
            if (status.error) break;
            if (!r.keep_cell) cell = ph.cell;
            if (ph.phase_has_space_group())
                group = ph.space_group;
            else
                group = make_space_group();
            atoms = ph.atoms;
            sw.search_bonds = true;
            sw.file_gave_b = true;
            break;
        }
        case 4: {
            group = make_space_group();
            bool b_given = false, occupancy_given = false;
            read_structure_lines(name, atoms, b_given, occupancy_given, status);
            if (status.error) break;
            if (!r.keep_cell) cell = CELL_TYPE{};
            sw.search_bonds = true;
            sw.new_labels = true;
            sw.file_gave_b = b_given;
            sw.occupancy_to_one = !occupancy_given;
            break;
        }
        case 2:
        case 3:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
        case 21:
        case 23:
            set_error(status, "Structure file " + name + ": reading this format is not available in this build");
            break;
        default:
            set_error(status, unknown_format_text(name));
            break;
    }
    if (status.error) {
        // The message names the file it is about.
        const std::string message = trimmed_text(status.message);
        if (message.find(name) == std::string::npos)
            set_error(status, "Structure file " + name + ": " + message, status.code);
        print_error(status);
        return;
    }
    // Completion.
    if (!r.keep_cell) {
        if (r.cell) *r.cell = cell;
        if (r.space_group) *r.space_group = group;
    }
    const SPACEG_TYPE& g = r.space_group ? *r.space_group : group;
    const CELL_TYPE& c = r.cell ? *r.cell : cell;
    if (atoms.size() == 0) {
        if (r.atoms) *r.atoms = atom_list{};
        if (r.bonds) *r.bonds = bond_list{};
    } else {
        if (sw.centroid_into_cell) move_centroid_into_cell(atoms);
        set_site_multiplicities(atoms, g, c, false);
        if (sw.occupancy_to_one)
            for (std::int32_t k = 1; k <= atoms.size(); ++k) atoms(k).occupancy = 1.0f;
        if (r.content) {
            std::vector<int> types;
            std::vector<float> weights;
            for (std::int32_t k = 1; k <= atoms.size(); ++k) {
                types.push_back(atoms(k).element_index);
                weights.push_back(atoms(k).occupancy * atoms(k).site_factor);
            }
            cell_content_from_atom_types(*r.content, types, r.wavelength, r.radiation, r.merge_content,
                                         g.n_operators, std::span<const float>(weights));
            link_atoms_to_elements(atoms, *r.content);
            if (sw.new_labels) assign_atom_labels(atoms, *r.content);
        }
        if (sw.search_bonds && !have_bonds) {
            search_bonds_options o;
            o.check_angles = atoms.size() <= 500;
            o.regroup = false;
            search_bonds(atoms, &bonds, c, g, o);
        }
        for (std::int32_t k = 1; k <= atoms.size(); ++k) {
            if (!sw.file_gave_b) set_default_b(atoms(k));
            set_height_from_z(atoms(k));
        }
        if (r.atoms) *r.atoms = atoms;
        if (r.bonds) *r.bonds = bonds;
    }
    if (status.warning && !r.quiet) print_error(status);
}

bool export_structure(const structure_export_request& r, ERROR_TYPE& status) {
    const std::string name = trimmed_text(r.file_name);
    const int code = r.format_code != 0 ? r.format_code : format_from_extension(name);
    static const atom_list no_atoms;
    static const bond_list no_bonds;
    static const element_list no_content;
    const atom_list& atoms = r.atoms ? *r.atoms : no_atoms;
    const bond_list& bonds = r.bonds ? *r.bonds : no_bonds;
    const element_list& content = r.content ? *r.content : no_content;
    const CELL_TYPE cell = r.cell ? *r.cell : CELL_TYPE{};
    const SPACEG_TYPE group = r.space_group ? *r.space_group : SPACEG_TYPE{};
    bool ok = false;
    switch (code) {
        case 1: {
            cif_block_options o;
            if (!trimmed_text(r.remark).empty()) o.title = r.remark;
            if (r.bonds) o.bonds = r.bonds;
            ok = write_cif(name, atoms, cell, group, content, structure_creation_text(), o, status);
            break;
        }
        case 2:
            ok = write_pdb(name, atoms, cell, bonds, group, status);
            break;
        case 3:
            ok = write_shelx_file(name, atoms, bonds, cell, group, r.wavelength, content, r.structure_name,
                                  structure_creation_text(), status);
            break;
        case 10:
            ok = write_povray_scene(name, atoms, bonds, cell, content, default_povray_style(content), r.draw_cell,
                                    status);
            if (ok) render_povray_scene(name);
            break;
        case 22:
            ok = write_qe_input(name, atoms, cell, group, r.structure_name, status);
            break;
        default:
            set_error(status, unknown_format_text(name));
            break;
    }
    if (!ok) print_error(status);
    return ok;
}

std::string imported_phase_name(std::string_view file_name, std::string_view job_structure_name) {
    const std::string job = trimmed_text(job_structure_name);
    if (!job.empty()) return job;
    return strip_file_extension(strip_directory(trimmed_text(file_name)));
}

void set_phase_from_structure(std::string_view file_name, bool keep_cell, const element_list& content,
                              const CELL_TYPE& cell, const SPACEG_TYPE& group, const structure_import_context& job) {
    phase_list& phases = crystal_phase_module().phases;
    if (phases.size() < 1) phase_array_resize(phases, 1);
    CRYSTAL_PHASE_T& phase = phases(1);
    if (!keep_cell) {
        current_crystal().current_cell = cell.cell_parameters();
        set_current_space_group(group);
        phase.phase_set_symmetry_and_cell(group, cell);
    }
    phase.phase_set_elements(content);
    std::string name = imported_phase_name(file_name, job.job_structure_name);
    if (name.size() > 300) name.resize(300);
    phase.phase_set_name(name);
    if (dataset_count(engine_datasets()) == 0) phase.reflections = reflection_list{};
}

void import_structure_into_phase(std::string_view file_name, int format_code, atom_list& atoms, bond_list& bonds,
                                 element_list& content, bool interactive, bool keep_cell,
                                 const structure_import_context& job, ERROR_TYPE& status) {
    CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    SPACEG_TYPE group = current_crystal().current_space_group;
    model_read_request r;
    r.file_name = std::string(file_name);
    r.format_code = format_code;
    r.atoms = &atoms;
    r.bonds = &bonds;
    r.content = &content;
    r.cell = &cell;
    r.space_group = &group;
    r.keep_cell = keep_cell;
    r.wavelength = job.wavelength;
    r.radiation = job.radiation;
    r.interactive = interactive;
    r.quiet = false;
    read_model_file(r, status);
    if (status.error) return;
    set_phase_from_structure(file_name, keep_cell, content, cell, group, job);
}

}  // namespace zarn
