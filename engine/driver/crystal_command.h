// The crystal command: one crystal phase whose structure is known, from a
// structure file named on the command line or by "file", with the "cell",
// "spacegroup", "name", "content" and "known" lines.
#pragma once

#include "base/errormod.h"
#include "crystal/crystal_phase.h"
#include "driver/commandsmod.h"

namespace zarn {

/// Fills `phase` from the command's lines; the error names a bad line.
void parse_known_structure_directives(const COMMAND_TYPE& command, CRYSTAL_PHASE_T& phase, ERROR_TYPE& status);

/// The command as the dispatcher runs it: the phase replaces the first
/// phase when one holds a cell and group, else it is appended. Status -1 on
/// an error, which is shown.
void run_crystal_command(const COMMAND_TYPE& command, int& status);

}  // namespace zarn
