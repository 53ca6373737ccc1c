// The normalisation of the extracted intensities for the space-group tests:
// Lorentz-polarisation factors and overlap runs of the working reflections,
// the Wilson scaling with fixed settings, E values, the pseudo-translation
// test and the absence survey (E², reliability weight, sure mark and single
// flag of every working reflection) that the extinction analysis reads.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/extinction_analysis.h"

namespace zarn {

/// Gives every working reflection its Lorentz-polarisation factor
/// (refl_lp) and returns, per reflection in list order, the number of
/// reflections in the overlap run it belongs to: a reflection joins the run
/// of the one before it when their 2θ differ by at most width_factor times
/// the lower one's width (a chain; 1 for a reflection that overlaps none).
std::vector<std::int32_t> prepare_reflections_for_space_group_tests(float width_factor);

/// The survey of the working reflections (the current group is the working
/// group of the cell's Laue class, their intensities extracted): E² and
/// weight, code (2 a sure reflection) and single flag per reflection in list
/// order, and the pseudo-translation found (catalogue type and its fraction
/// of the scattering power). status -1 with the reason on the listing when
/// the group, the cell content or the reflections are missing or the
/// Wilson plot fails.
void normalize_for_space_group_tests(std::vector<absence_survey_reflection>& survey,
                                     std::vector<pseudo_translation_candidate>& pseudo, int& status);

}  // namespace zarn
