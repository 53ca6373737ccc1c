// The result files of the export command beside the structure files: the
// reflection file of the first phase (".hkl", SHELX layout) and the powder
// profile of the first data set (".xy").
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "crystal/crystal_phase.h"
#include "pattern/datasetmod.h"

namespace zarn {

/// Observed (choice 1) or calculated squared structure factors of the
/// phase's reflections. For calculated values a phase without reflections
/// gets them generated first: down to d_value when it is 0 or more
/// (0: no bound, taken as 0.5 Å), else over the data set's range, else down
/// to 1.7 Å; the structure factors come from the phase's model. False with
/// the reason in the status when there is nothing to write or the file
/// cannot be written.
bool write_reflection_export(std::string_view file_name, CRYSTAL_PHASE_T& phase, int choice, float d_value,
                             const DATASET_TYPE* dataset, int radiation, bool dispersion, ERROR_TYPE& status);

/// The observed reflection file of a reflection list (1000 for the strongest |Fo|).
bool write_observed_reflections(std::string_view file_name, const reflection_list& list, ERROR_TYPE& status);

/// The data set's profile: corrected 2θ, counts, calculated, background and
/// difference over the active range when a profile was calculated, else the
/// measured 2θ and counts of every point.
bool write_profile_export(std::string_view file_name, const DATASET_TYPE& dataset, ERROR_TYPE& status);

}  // namespace zarn
