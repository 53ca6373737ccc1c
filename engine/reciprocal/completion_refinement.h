// Refinement of the working model of structure completion: the model
// evaluator and the least-squares call-backs of the three minimisers, the
// cycle report, and the staged restrained refinement step with the removal
// of atoms that came too close to another or drifted far out of the cell.
//
// Every routine works on the module state of structure completion
// (completion_module(), reciprocal/completion_state.h) and on the
// least-squares work area (lsq_module(), base/lsq.h); none takes the model
// as an argument. Parameter vector: the scale first when it is refined
// (scale.index 1), then for each atom in list order its refined x, y, z, B
// and occupancy; an atom's parameter word > 0 is its position in the vector.
// Positions and rows are 1-based as in the work area.
#pragma once

#include <cstdint>
#include <span>

#include "crystal/atom_basic.h"
#include "pattern/refinement/setref.h"
#include "reciprocal/completion_state.h"

namespace zarn {

// ------------------------------------------------------------------ model evaluator

/// Rows 1..observation_row_count of lsq_jacobian for the current model by
/// the observation mode, weighted by -w, for n parameters; then the
/// restraint rows with their derivatives.
void evaluate_model_jacobian(std::int32_t n);
/// NL2SOL residual routine: a refined B outside [-1, 1000] is taken out of
/// the refinement (nf = 0, status = 1, residuals not computed); otherwise x
/// is applied to the model and r(1..m) receives the weighted residuals.
void model_residuals_nl2sol(std::int32_t m, std::int32_t p, const double* x, std::int32_t& nf, double* r,
                            std::int32_t& status);
/// NL2SOL Jacobian routine: the Jacobian of the model left by the last
/// residual evaluation into jac (m x p, leading dimension m).
void model_jacobian_nl2sol(std::int32_t m, std::int32_t p, const double* x, std::int32_t& nf, double* jac,
                           std::int32_t& status);

// ------------------------------------------------------------------ objectives and report

/// The engine's own minimiser's job routine (codes -1 and 0 to 5); changed,
/// when given, is 1 when a displacement factor was taken out, else 0.
void lsq_job_objective(std::int32_t n, std::int32_t job, std::int32_t* ignored = nullptr,
                       std::int32_t* changed = nullptr);
/// The MINPACK residual-and-Jacobian routine: flag 1 residuals, 2 Jacobian,
/// 0 progress call (flag -1 on return ends the run).
void lsq_residuals_and_jacobian(std::int32_t m, std::int32_t n, const double* x, double* fvec, double* fjac,
                                std::int32_t ldfjac, std::int32_t& flag);
/// The cycle report of the model refinement on the unit; the agreement
/// lines always go to the standard listing.
void report_refinement_cycle(std::int32_t unit, std::int32_t n, const completion_lsq_settings& settings);
/// One minimisation of the model on the least-squares work area (numbered
/// and sized by the caller): m rows, n parameters, the module's settings and
/// the four objective routines above; NL2SOL reports each iteration to the
/// set-up's iteration update. request receives the user request taken
/// (1 stop, 2 skip), failure the minimiser's failure or restart word.
void solve_model_least_squares(std::int32_t m, std::int32_t n, int& request, int& failure);

// ------------------------------------------------------------------ refinement step

/// Refines the working model by stages (coordinates, then coordinates and
/// displacement factors; one stage of both when the model has restraints),
/// then removes atoms closer than 0.3 of their radii sum to an earlier atom
/// and atoms with a fractional coordinate beyond 3. status receives the last
/// minimisation's status (1 stop, 2 skip: the remaining stages are skipped).
/// assemble is the bond search's fragment assembly after each stage.
void run_refinement_step(std::int32_t& status, bool assemble = true);
/// Adds the stages "XYZ" and "XYZB"; mode is not read.
void build_strategy_xyz_then_xyzb(std::int32_t mode, REFINEMENT_STRATEGY_TYPE& strategy, const atom_list& atoms,
                                  std::int32_t radiation);
/// Adds the stage "XYZB"; mode is not read.
void build_strategy_xyzb(std::int32_t mode, REFINEMENT_STRATEGY_TYPE& strategy, const atom_list& atoms,
                         std::int32_t radiation);
/// marks(i) = 1 for every atom i (entry i - 1) with |x|, |y| or |z| above
/// 3.0; other entries are left as they are.
void mark_distant_atoms(const atom_list& atoms, std::span<std::int32_t> marks);

}  // namespace zarn
