// The normalisation of the extracted intensities for the space-group tests:
// Lorentz-polarisation factors and overlap runs of the working reflections,
// the Wilson scaling with fixed settings, E values, the pseudo-translation
// test and the absence survey (E², reliability weight, sure mark and single
// flag of every working reflection) that the extinction analysis reads.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/extinction_analysis.h"
#include "pattern/normalisation.h"

namespace zarn {

/// Gives every working reflection its Lorentz-polarisation factor
/// (refl_lp) and its raw intensity m·I·Lp in refl_f (multiplicity times the
/// intensity of column 4 of refl_intensities times the factor), and returns, per reflection in list order, the number of
/// reflections in the overlap run it belongs to: a reflection joins the run
/// of the one before it when their 2θ differ by at most width_factor times
/// the lower one's width (a chain; 1 for a reflection that overlaps none).
std::vector<std::int32_t> prepare_reflections_for_space_group_tests(float width_factor);

/// 2θ (degrees) of the second line of a reflection seen at `two_theta` with
/// the first, `ratio` the second wavelength over the first; 0 when the
/// second line is beyond 180°.
float second_line_two_theta(float two_theta, float ratio);

/// A pattern measured with two lines (Cu Kα1 and Kα2) shows, above some
/// angle, the second line of each reflection as a peak of its own. The
/// survey counts the reflections under a peak at their first-line 2θ, so
/// such a peak would pass for a lone observation of whatever reflection sits
/// at that angle (often one that the true group makes absent). Removes from
/// `peaks` every peak whose window (±0.5 FWHM, ±0.6 FWHM above 70°) holds
/// the second line of a reflection whose first line lies outside it, when
/// no first line lies in the window or when that second line (its raw
/// intensity times `line_ratio`) has at least a quarter of the strength of
/// the strongest first line there; returns the 2θ of the peaks removed.
/// `two_theta` are the reflections' first-line 2θ and `raw` their raw
/// intensities m·I·Lp (refl_f after prepare_reflections_for_space_group_tests),
/// `ratio` the second wavelength over the first (nothing is removed for a
/// ratio of 0 or 1 or a line ratio of 0).
std::vector<float> drop_second_line_images(std::vector<absence_peak>& peaks, const std::vector<float>& two_theta,
                                           const std::vector<float>& raw, float ratio, float line_ratio);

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
