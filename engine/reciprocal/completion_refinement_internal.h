// What the three parts of the completion refinement share beyond their
// public interface (completion_refinement.h).
#pragma once

#include <cstdint>

namespace zarn {

/// The first crystal phase's atom-refinement flag (false without a phase).
bool completion_atoms_refined();
void completion_set_atoms_refined(bool on);
/// |Fc| and phases of work_reflections from work_atoms.
void completion_recompute_structure_factors();
/// The restraint rows after row_offset (values, and derivatives when asked).
void completion_restraint_rows(std::int32_t row_offset, bool derivatives);
/// x (1-based positions) applied to the scale and the refined atomic
/// parameters; the atoms' working arrays, the restraint rows after
/// row_offset and the calculated amplitudes follow.
void completion_apply_parameters(const double* x, std::int32_t row_offset);
/// x applied, then model_r_factors; lsq_cost receives the residual sum.
void completion_evaluate_at(const double* x);
/// The refined displacement factors of x outside [-1, 1000] are taken out
/// of the refinement (warning with option "V"); true when one was.
bool completion_check_thermal_factors(const double* x, std::int32_t n);

}  // namespace zarn
