// The export command: each names one result file, whose extension chooses
// what is written (reflections, a powder profile or a structure file). The
// commands run where the instruction file has them and again, all of them,
// after every step that makes a new model.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "driver/commandsmod.h"

namespace zarn {

/// The settings of one export command.
struct export_settings {
    std::string file_name;
    int choice = 1;         // 1 observed, 2 calculated structure factors
    float d_value = -1.0f;  // Å; below 0 when unset
};

/// Reads the command's lines; false with "Error reading directive <line>" in
/// the status when a line is bad or the command has no line.
bool read_export_command(const COMMAND_TYPE& command, export_settings& settings, ERROR_TYPE& status);

/// Writes one export file with the writer that the type key (else the
/// file's extension) chooses; false with the reason when nothing was written.
bool export_file(const export_settings& settings, ERROR_TYPE& status,
                 std::optional<std::string_view> type_key = std::nullopt);

/// The command as the dispatcher reaches it: a bad line or a file not
/// written ends the step in error naming it.
void export_directive(const COMMAND_TYPE& command, ERROR_TYPE& status);

/// Runs every export command of the instruction file in file order; a bad
/// command is skipped, a file not written gives one listing warning.
void apply_export_commands();

/// After an edit of the first structure: phase `phase_index` is rebuilt
/// from the atoms and bonds and the exports run.
void apply_export_commands_to_structure(const atom_list& atoms, const bond_list& bonds, int structure_index,
                                        int phase_index);

/// The window's Export Data As (kind 16: the profile) and Export
/// Reflections As (kind 17: observed reflections of the first phase).
extern "C" void export_from_gui(const int* kind, const char* chars, int length);

}  // namespace zarn
