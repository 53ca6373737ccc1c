// The `normal` command: the intensities of the reflections list put on an
// absolute scale (Wilson plot), turned into normalised intensities E², tested
// for pseudo-translational symmetry, their statistics listed and the
// reflections to phase chosen; the list is written back with the E values.
#pragma once

#include "driver/commandsmod.h"

namespace zarn {

/// Runs one `normal` command on the job's reflections list, cell, space
/// group and cell content. status 0 when everything asked for was done, -1
/// after a directive error, missing data or a failed Wilson fit.
void run_normal_command(const COMMAND_TYPE& command, int& status);

}  // namespace zarn
