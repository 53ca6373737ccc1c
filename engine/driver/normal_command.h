// The `normal` command: the intensities of the reflections list put on an
// absolute scale (Wilson plot), turned into normalised intensities E², tested
// for pseudo-translational symmetry, their statistics listed and the
// reflections to phase chosen; the list is written back with the E values.
#pragma once

#include <string>
#include <vector>

#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/commandsmod.h"
#include "pattern/normalisation.h"

namespace zarn {

/// Runs one `normal` command on the job's reflections list, cell, space
/// group and cell content. status 0 when everything asked for was done, -1
/// after a directive error, missing data or a failed Wilson fit.
void run_normal_command(const COMMAND_TYPE& command, int& status);

/// The 80-character summary line of a `normal` step: "B =" and B (F8.3),
/// then, with `remarks`, from column 12 what corrected the E's (the
/// preferred-orientation correction, the pseudo-translation renormalisation
/// or both).
std::string normal_step_summary(float b, bool orientation_corrected, bool renormalised, bool remarks);

/// The distinct rotations of the group up to sign (the identity first) and
/// whether it holds the inversion, as the normalisation's ε counts them.
/// The normalisation table of the working reflections in list order (indices,
/// multiplicity, s², group words): |F| from the stored amplitudes with their
/// phase words, or, when `from_intensities`, the root of the extraction's
/// intensities (column 4).
std::vector<normalisation_column> working_normalisation_table(const cell6& cell, bool from_intensities);
void normalisation_rotations(const SPACEG_TYPE& group, std::vector<rotation_matrix>& rotations, bool& centrosymmetric);

/// Σ f² of the cell content at s = 0.00 .. 1.41 Å⁻¹ for the radiation type.
expected_intensity_table expected_scattering_of_content(const element_list& species, int radiation);

}  // namespace zarn
