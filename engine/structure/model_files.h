// Structure files of every format: reading one into an atom list, cell,
// space group and content (`read_model_file`), writing a structure in the
// format its code or extension names (`export_structure`), and making a
// structure the definition of the job's first crystal phase.
#pragma once

#include <string>
#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

/// The read request of a structure file (the lists belong to the caller).
struct model_read_request {
    std::string file_name;
    int format_code = 0;  // 0: from the extension
    atom_list* atoms = nullptr;
    bond_list* bonds = nullptr;
    element_list* content = nullptr;
    CELL_TYPE* cell = nullptr;           // replaced by the file's unless keep_cell
    SPACEG_TYPE* space_group = nullptr;  // replaced by the file's unless keep_cell
    bool keep_cell = false;
    float wavelength = 1.54056f;
    int radiation = 0;  // 0 X-rays, 1 neutrons, 2 electrons
    bool interactive = false;
    bool quiet = false;
    bool merge_content = true;
};

/// Reads the file with the reader of its format and completes the structure
/// (site factors, content, links to the content, bonds, B and heights).
/// The status is cleared on entry; an unknown format gives "Unknown file
/// format. File <name>". Errors are shown, warnings unless quiet; on an
/// error the caller's atoms, bonds, content and group are unchanged.
void read_model_file(const model_read_request& request, ERROR_TYPE& status);

/// The export request of a structure.
struct structure_export_request {
    std::string file_name;
    const atom_list* atoms = nullptr;
    const CELL_TYPE* cell = nullptr;
    const SPACEG_TYPE* space_group = nullptr;
    const element_list* content = nullptr;
    int format_code = 0;  // 0: from the extension
    std::string structure_name;
    float wavelength = 1.54056f;
    const bond_list* bonds = nullptr;
    std::string remark;  // CIF only: the first comment line
    bool draw_cell = false;
};

/// Writes the structure in the format of the code. An unknown or unwritable
/// format gives "Unknown file format. File <name>"; a file that cannot be
/// written gives the writer's reason. The error is shown and false returned.
/// A POV-Ray scene is rendered to a PNG beside it when the renderer is found;
/// without it one listing line says so and the export still succeeds.
bool export_structure(const structure_export_request& request, ERROR_TYPE& status);

/// The renderer of the POV-Ray export: the setting when given, else
/// `povray` on PATH. Kept across jobs like the other program paths.
struct povray_settings_state {
    std::string program;
};
povray_settings_state& povray_settings();

/// What the import needs of the job.
struct structure_import_context {
    float wavelength = 1.54056f;
    int radiation = 0;
    std::string job_structure_name;  // blank: the phase is named after the file
};

/// Reads the file into the caller's lists and makes its structure phase 1's
/// (unless keep_cell, also the current cell and space group). On an error
/// nothing of the job changes.
void import_structure_into_phase(std::string_view file_name, int format_code, atom_list& atoms, bond_list& bonds,
                                 element_list& content, bool interactive, bool keep_cell,
                                 const structure_import_context& job, ERROR_TYPE& status);

/// Phase 1 (and unless keep_cell the current cell and group) from a
/// structure already in memory.
void set_phase_from_structure(std::string_view file_name, bool keep_cell, const element_list& content,
                              const CELL_TYPE& cell, const SPACEG_TYPE& group, const structure_import_context& job);

/// The phase's name of an imported file: the job's structure name when not
/// blank, else the file's base name without an extension of up to 4 characters.
std::string imported_phase_name(std::string_view file_name, std::string_view job_structure_name);

}  // namespace zarn
