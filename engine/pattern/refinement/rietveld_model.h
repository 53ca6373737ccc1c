// What the whole-pattern refinement (Rietveld refinement, Le Bail and Pawley
// fits) and the profile code share: the refinement control record, the
// agreement figures, the count and numbering of the refined parameters, the
// reflections' profile-range multipliers and the objective with its
// agreement factors.
//
// The refinement stage itself builds on these; they live with the profile
// code because the calculated pattern and its derivatives read them.
//
// Refinement codes: an integer beside every refinable quantity; > 0 refined
// (after numbering: its parameter number, the column of the Jacobian), 0
// fixed, negative fixed by a rule (a cell code of -1 ties the parameter to
// the preceding refined one). The whole-profile logical of a phase is its
// `extraction_on` flag, the structure-refinement logical its
// `refinement_flag`; a reflection's Pawley code is its `mark`.
//
// Rows of the least-squares arrays: rows 1..N are the points of the first
// data set's active range (row i is point first - 1 + i), the restraint rows
// follow.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "crystal/crystal_phase.h"
#include "pattern/datasetmod.h"

namespace zarn {

/// How a refinement is run.
struct REFINEMENT_CONTROL_TYPE {
    std::int32_t lsq_method = 3;  // 2 Levenberg-Marquardt, otherwise the engine's own minimiser
    bool dialog_flag = false;
    bool auto_profile = false;
    bool auto_structure = false;
    std::int32_t auto_passes = 3;
    std::int32_t weighting = 2;  // 1 unit, 2 1/y, 3 1/y² (0 where y <= 0)
    float tolerance = 0.0001f;
    std::int32_t cycles = 30;
    std::int32_t profile_mode = 0;  // 0 Rietveld, 1 Le Bail, 2 Pawley
    std::string options = "S     ";
};

/// The agreement figures of the last evaluation. Slots 0 Rp, 1 Rwp, 2 Rp',
/// 3 Rwp', 4 Re, 5 Re', 6 χ², 7 goodness of fit with restraints, 8 R-Bragg;
/// integer slots 9-12: refined parameters (final report, current step),
/// reflections, restraints; 13 the hydrogen-constraint logical.
struct agreement_figures_type {
    bool profile_refined = false;
    float dw = 0.0f;  // Durbin-Watson statistic
    std::array<float, 9> r{};
    std::int32_t final_parameters = 0;     // slot 9
    std::int32_t refined_parameters = 0;   // slot 10
    std::int32_t reflection_count = 0;     // slot 11
    std::int32_t restraint_count = 0;      // slot 12
    bool hydrogen_constraints = false;     // slot 13
};

struct rietveld_model_state {
    REFINEMENT_CONTROL_TYPE control;
    agreement_figures_type figures;
    bool refinement_initialised = false;
    /// The structure-factor variant of the refinement (anomalous dispersion).
    bool dispersion = false;
};
rietveld_model_state& rietveld_model();
/// A new job's state: default control record and cleared figures.
void rietveld_model_release();

/// Switch 1: lsq_method 2, one pass; any other: profile_mode 0, lsq_method 3, three passes.
void set_pawley_settings(std::int32_t on, REFINEMENT_CONTROL_TYPE& control);

/// Counts the refined parameters of the job (stored in the figures' slot 10)
/// and sets profile_refined and every phase's structure-refinement flag.
std::int32_t count_refined_parameters(const REFINEMENT_CONTROL_TYPE& control);
/// Numbers the refined quantities 1, 2, ... in the order of the parameter
/// vector, writing the numbers into their codes and the values, names and
/// scales into the least-squares arrays (allocated for at least that many).
void assign_parameter_numbers();
/// The atom and constraint block of the numbering: after count, each refined
/// word of x, y, z, B and occupancy in atom order, then each active
/// constraint, receives the next number, with value, name ("x3 (C2)",
/// " co.  4") and scale (10 for coordinates, 35 / max (sin θ/λ)² for B) in
/// the least-squares arrays. count is the last number given.
void number_atom_parameters(atom_list& atoms, const reflection_list& reflections, constraint_list& constraints,
                            std::int32_t& count);

/// Profile-range multiplier of every reflection of the phase: 1 + I/max(I)
/// with I = F² × multiplicity × orientation × LP × absorption (component 1).
void phase_reflection_intensities(CRYSTAL_PHASE_T& phase, const REFINEMENT_CONTROL_TYPE& control);

/// The weights of the first data set's active range by the scheme (1 unit,
/// 2 1/y, 3 1/y², 0 where y <= 0) into the least-squares row weights; another
/// scheme leaves them as they are.
void refinement_point_weights(std::int32_t scheme);

/// The weighted residuals of the first data set's active range and of the
/// first phase's restraints, the objective value and the agreement figures
/// for P refined parameters. Returns the Durbin-Watson statistic.
float rietveld_restraint_terms(std::int32_t parameters);

}  // namespace zarn
