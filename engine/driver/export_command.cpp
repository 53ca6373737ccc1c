#include "driver/export_command.h"

#include <cctype>

#include "base/engine_channel.h"
#include "base/getnum.h"
#include "base/keyword_lookup.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "base/words.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/fileutil.h"
#include "structure/export_files.h"
#include "store/riflessi.h"
#include "structure/model_files.h"

namespace zarn {

namespace {

// The value of an sftype line without its blanks, in lower case.
std::string export_value_word(std::string_view value) {
    std::string s;
    for (char ch : value)
        if (ch != ' ' && ch != '\t') s += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

bool read_export_command(const COMMAND_TYPE& command, export_settings& s, ERROR_TYPE& status) {
    const int n = std::min<int>(command.line_count, static_cast<int>(command.lines.size()));
    if (n < 1) {
        set_error(status, "Error reading directive ");
        return false;
    }
    s = export_settings{};
    s.file_name = trimmed_both(command.lines[0]);
    for (int i = 1; i < n; ++i) {
        std::string rest = command.lines[static_cast<std::size_t>(i)];
        std::string word;
        split_first_word_alloc(rest, &word);
        const std::string value = trimmed_both(rest);
        bool ok = false;
        if (matches_abbreviation(word, "sftype")) {
            const std::string v = export_value_word(value);
            if (v == "fobs" || v == "fcal") {
                s.choice = v == "fobs" ? 1 : 2;
                ok = true;
            }
        } else if (matches_abbreviation(word, "dvalue")) {
            float d = 0.0f;
            if (text_to_real(value, d) == 0 && d >= 0.0f) {
                s.d_value = d;
                ok = true;
            }
        }
        if (!ok) {
            set_error(status, "Error reading directive " + trimmed_text(command.lines[static_cast<std::size_t>(i)]));
            return false;
        }
    }
    return true;
}

bool export_file(const export_settings& s, ERROR_TYPE& status, std::optional<std::string_view> type_key) {
    const std::string name = trimmed_text(s.file_name);
    std::string key;
    if (type_key)
        key = std::string(*type_key);
    else if (file_name_has_dot(strip_directory(name)))
        key = file_extension(strip_directory(name));
    key = to_upper(trimmed_text(key));
    if (key.empty()) {
        set_error(status, "The export file " + name + " has no extension that names its kind");
        return false;
    }
    phase_list& phases = crystal_phase_module().phases;
    dataset_list& datasets = engine_datasets();
    const DATASET_TYPE* first_set = dataset_count(datasets) > 0 ? &datasets[0] : nullptr;
    const data_settings_state& d = data_settings();
    if (key == "HKL") {
        if (phases.size() < 1) {
            set_error(status, "No crystal phase to write to " + name);
            return false;
        }
        return write_reflection_export(name, phases(1), s.choice, s.d_value, first_set, d.radiation_type,
                                       d.anomalous_flag, status);
    }
    if (key == "XY") {
        if (!first_set) {
            set_error(status, "No powder pattern to write to " + name);
            return false;
        }
        return write_profile_export(name, *first_set, status);
    }
    if (key == "FC" || key == "INT") {
        set_error(status, "The " + to_lower(key) + " export is not available in this build");
        return false;
    }
    if (phases.size() < 1 || phases(1).atoms.size() < 1) {
        set_error(status, "No atoms in the first crystal phase to write to " + name);
        return false;
    }
    const CRYSTAL_PHASE_T& ph = phases(1);
    structure_export_request r;
    r.file_name = name;
    r.atoms = &ph.atoms;
    r.cell = &ph.cell;
    r.space_group = &ph.space_group;
    r.content = &ph.species;
    r.structure_name = ph.name;
    r.wavelength = riflessi_module().working_wavelength;
    r.bonds = &ph.bonds;
    return export_structure(r, status);
}

void export_directive(const COMMAND_TYPE& command, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    export_settings s;
    if (!read_export_command(command, s, status)) return;
    ERROR_TYPE written;
    if (!export_file(s, written)) {
        std::string why = trimmed_text(written.message);
        set_error(status, "The export file " + trimmed_text(s.file_name) + " was not written" +
                              (why.empty() ? std::string() : ": " + why));
        return;
    }
    write_listing(" Exported " + trimmed_text(s.file_name));
}

void apply_export_commands() {
    for (const COMMAND_TYPE& c : command_list()) {
        if (c.code != CMD_EXPORT) continue;
        export_settings s;
        ERROR_TYPE status;
        if (!read_export_command(c, s, status)) continue;
        ERROR_TYPE written;
        if (!export_file(s, written))
            write_listing(" WARNING: the export file " + trimmed_text(s.file_name) +
                          " was not written: " + trimmed_text(written.message));
    }
}

void apply_export_commands_to_structure(const atom_list& atoms, const bond_list& bonds, int structure_index,
                                        int phase_index) {
    if (structure_index != 1) return;
    phase_from_atoms(atoms, bonds, phase_index);
    apply_export_commands();
}

extern "C" void export_from_gui(const int* kind, const char* chars, int length) {
    if (!kind) return;
    std::string name = chars && length > 0 ? std::string(chars, static_cast<std::size_t>(std::min(length, 256))) : "";
    if (const std::size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    name = trimmed_text(name);
    ERROR_TYPE status;
    export_settings s;
    s.file_name = name;
    if (*kind == 16) {
        s.choice = 0;
        s.d_value = 0.0f;
        if (!export_file(s, status, "XY")) print_error(status);
    } else if (*kind == 17) {
        phase_list& phases = crystal_phase_module().phases;
        if (phases.size() < 1 || phases(1).phase_reflection_count() < 1) {
            show_message("ERROR", "Reflections are not available!", MSG_ERROR);
            return;
        }
        reflection_list copy = phases(1).reflections;
        if (!extraction_module().intensities_extracted)
            for (std::int32_t k = 1; k <= copy.size(); ++k) copy(k).f_obs = 0.0f;
        if (!write_observed_reflections(name, copy, status)) print_error(status);
    }
}

}  // namespace zarn
