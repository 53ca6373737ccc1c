// The engine-wide reset for a new job: the window runs many jobs in one
// process, so every module's state goes back to its initial value here.
#pragma once

namespace zarn {

/// Releases every module of every engine folder for a new job. What lives
/// for the whole run or program (the listing, the support tables, the run's
/// names and instruction file, the window's bridge, the plot's view, the
/// structure file and its workspace) is kept; engine_reset.cpp names each
/// kept module and why. A new module adds its release here.
void reset_engine_for_new_job();

/// Frees the pattern data modules of a job (part of the reset; the run
/// entries call it on its own before a run).
void free_pattern_modules();

}  // namespace zarn
