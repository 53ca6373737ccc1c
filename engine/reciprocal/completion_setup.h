// Structure completion: the set-up of a model optimisation against extracted
// intensities and the bookkeeping that every completion procedure shares.
//
//   completion_setup.cpp           scale, profile agreement, overlap groups,
//                                  removal of marked atoms, release of work arrays
//   completion_setup_weights.cpp   overlap clusters, observation weights and the
//                                  re-partition of overlapped amplitudes
//   completion_setup_agreement.cpp agreement factors and the least-squares
//                                  iteration update
//   completion_setup_restraints.cpp distance and angle restraints of the model
//   completion_setup_model.cpp     the set-up itself and the observations
//   completion_setup_distances.cpp atoms too close to an earlier atom
//
// Everything works on the module state of completion_state.h: the working
// atoms work_atoms (count: atomi_module().work_atom_count) and the working
// reflections work_reflections, of which the first reflection_count are used.
// Least-squares rows live in lsq_module(): funcls_weights are the weights W
// of the observations, funcls_residuals the weighted residuals; the first
// observation_row_count rows are observations, the restraint rows follow
// (distances first, then angles).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "crystal/atom_basic.h"

namespace zarn {

// --------------------------------------------------------------- bookkeeping

/// Scale k between observed and calculated data by observation mode: modes
/// 1 and 4 Σ Fo²·m·c / Σ Fc²·m·c; mode 2 Σ Go / Σ Gc over the overlap groups
/// (brought up to date first); mode 3 Σ Fo / Σ Fc; any other mode 0. A zero
/// denominator gives 0.
float observed_calculated_scale(std::span<const float> observed, std::span<const float> calculated,
                                std::span<const std::int32_t> multiplicity, std::span<const float> factor);
/// The observed_calculated_scale of the first n working reflections (Fo, Fc,
/// multiplicity, LP).
float observed_calculated_scale_of_work_reflections(std::int32_t n);

/// Weighted-profile agreement of the amplitudes (one per reflection of the
/// working list) against the observed pattern up to 2θ = limit, left in
/// completion_module().model_rwp (per cent); 0 without a pattern. With a
/// pattern loaded the step ends "... is not available in this build".
void model_profile_r(std::span<const float> amplitudes, float limit);

/// sizes(i) := size of the run of consecutive working reflections, each
/// within 0.7 peak widths of the one before, that holds reflection i.
void group_overlapping_reflections(std::span<std::int32_t> sizes);

/// Removes the atoms marked 1 from work_atoms (kept ones first, order kept),
/// refreshes the working atom arrays and the calculated amplitudes. Nothing
/// changes when no atom or every atom is marked.
void discard_marked_atoms(std::span<const std::int32_t> marks);

/// Frees the per-reflection group sizes, the reliability weights, the
/// weighted observed intensities and the saved observed amplitudes.
void release_rbm_work_arrays();

// --------------------------------------------------------------- clusters and weights

/// Overlap clusters of the first flags.size() working reflections with the
/// width factor: the member count (at most 7) at a cluster's first member,
/// 0 at the others.
void mark_overlap_clusters(std::span<std::int32_t> flags, float tolerance);

/// Reliability weights (reliability_weights, one per used reflection) and the
/// observation rows 1..reflection_count of funcls_weights. Before a set-up
/// (observation mode 0) every reliability weight is 1 and W is not touched.
void compute_observation_weights();

/// Re-shares each cluster's observed intensity among its members in
/// proportion to the calculated intensities, blended with the reference
/// amplitudes by reliability and cycle; writes fo_new and keeps the best
/// amplitude R in completion_module().best_amplitude_r. All spans hold the
/// reflection_count used reflections.
void repartition_overlapped_amplitudes(std::span<const std::int32_t> flags, std::span<const float> fo,
                                       std::span<const float> fo_ref, std::span<const float> fc,
                                       std::span<const std::int32_t> multiplicity, std::span<const float> lp,
                                       std::span<float> fo_new, std::int32_t cycle);

// --------------------------------------------------------------- agreement

/// Least-squares objective and agreement factors of the current model over
/// the first n working reflections: weighted_residual_sum, model_rf,
/// model_rw, model_rf_single and, with a known structure, model_r_true_calc
/// and model_r_true_obs. own_scale 1 takes ΣFo/ΣFc for RF, else scale.
/// print > 0 writes the factors to the listing.
void model_r_factors(int n, int own_scale, float scale, int print = 0);

/// Per-iteration update of the model least squares: weights, the RF row of
/// the information table, the parameter vector remembered and written back
/// into the scale and the atoms, structure factors refreshed. flag 0 does
/// nothing.
void lsq_iteration_update(int flag, int n, const double* p);
/// The iteration report of NL2SOL (nl2sol_module().iteration_report) for the
/// model least squares: lsq_iteration_update with the iteration count as
/// the flag, so the start (iteration 0) changes nothing.
void completion_nl2sol_iteration_report(int niter, int p, const double* x);

// --------------------------------------------------------------- restraints

/// Distance and angle restraints of the working model from the bond and angle
/// tables of the map interpretation, into work_restraints; sets the restraint
/// counts and the distance and angle class weights (10⁴ up to 25 restraints,
/// else 10⁶).
void build_model_restraints();
/// Sets the distance and angle class weights so that each kind's weighted sum
/// of squares is a third of the observations'; leaves the restraint rows of
/// funcls_residuals evaluated with them.
void balance_restraint_weights();

/// Marks (flags(j) = 1) every atom j that lies closer than the limit to an
/// earlier atom i, over every symmetry image and lattice translation; the
/// limit is minimum_distance when given, else 0.3 × the sum of the two
/// element radii. Every entry of flags is written (0 for the others). With
/// print 1 the close pairs are listed under " CRITICAL DISTANCES ".
void check_critical_distances(const atom_list& atoms, std::span<std::int32_t> flags,
                              std::optional<float> minimum_distance, int print);

// --------------------------------------------------------------- set-up

/// Prepares the refinement of work_atoms against work_reflections: settings,
/// saved Fo, overlap tolerance, structure factors, observations, least-squares
/// rows, scale, weights, and the "Starting model" listing with its agreement.
void setup_model_optimisation();
/// Observations of mode 1 from the first n working reflections: cluster
/// flags, reflection and observation counts, weighted observed intensities.
void prepare_observations(std::int32_t& n, float& fraction, std::int32_t& mode);

}  // namespace zarn
