// Module state of structure completion: the working model and reflections
// that the model optimisation, its least squares, the agreement factors, the
// observation weights and the Fourier recycling of a partial structure share.
//
// One struct, one accessor, one release (reached from the engine-wide job
// reset). The routines that work on it live beside it in engine/reciprocal:
//   completion_refinement*.cpp  scale, profile agreement, atom bookkeeping,
//                               the model evaluator and least-squares
//                               call-backs, the cycle report and the
//                               restrained refinement step
//   completion_setup*.cpp       model-optimisation set-up, agreement factors,
//                               overlap clusters and weights, re-partition
//                               of overlapped amplitudes, model restraints
//   completion_recycling*.cpp   model load, peak-to-model merge, recycling
//                               map step, Fourier recycling and its entries
//
// Reflection and atom lists are 1-based growable arrays (list(i)); plain
// vectors here are 0-based: entry i - 1 belongs to reflection (or atom) i.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/constraints.h"
#include "crystal/reflection_type_util.h"
#include "crystal/rrestr.h"

namespace zarn {

/// The overall scale k between observed and calculated data (Fo² ≈ k·Fc²):
/// its value, a second real, its position in the parameter vector (index 1
/// when refined, 0 when not) and its ten-character name.
struct completion_scale_record {
    float value = 1.0f;
    float second = 0.0f;
    std::int32_t index = 0;
    std::string name = "scale     ";
};

/// Least-squares settings of the model refinement: method (1 NL2SOL,
/// 2 MINPACK, 3 the engine's own minimiser), step-mode switch, the real of
/// the own minimiser's step control, maximum cycles, the restrained-refinement
/// logical and the six option letters ("V" warnings and cycle reports, "E"
/// standard uncertainties, "S" the closing comparison with a known structure).
struct completion_lsq_settings {
    std::int32_t method = 3;
    bool step_mode = false;
    float step_control = 1.0e-4f;
    std::int32_t max_cycles = 30;
    bool restrained = false;
    std::string option_letters = "SW    ";
};

struct completion_state {
    // --- the working model and reflections -----------------------------------
    atom_list work_atoms;                 ///< the model being refined
    reflection_list work_reflections;     ///< the working reflection list
    bond_list work_bonds;                 ///< rebuilt by the bond search after each rebuild of work_atoms
    group_list overlap_groups;
    std::int32_t overlap_group_count = 0;
    restraint_list work_restraints;
    constraint_list work_constraints;
    // work_atom_count lives with the working atom arrays (crystal/atomi.h).

    // --- observations ----------------------------------------------------------
    /// 0 until a set-up; 1 one row per reflection on intensities, 2 one row
    /// per overlap group, 3 one row per reflection on amplitudes, 4 both.
    std::int32_t observation_mode = 0;
    std::int32_t reflection_count = 0;       ///< reflections used (first entries of work_reflections)
    std::int32_t observation_row_count = 0;  ///< observation rows; restraint rows follow
    float fraction_used = 1.0f;
    std::int32_t r_selector = 2;             ///< 2: RF(obs-calc) decides the best model
    std::int32_t own_scale_flag = 1;         ///< 1: factors and map coefficients use ΣFo/ΣFc
    std::int32_t repartition_flag = 1;       ///< 1: the map step re-shares overlap clusters
    float isolation_width_factor = 0.6f;
    float overlap_width_factor = 1.0f;       ///< the overlap tolerance of the set-up
    std::vector<std::int32_t> cluster_flags; ///< member count at a cluster's first member, 0 at the others
    std::vector<float> saved_observed_amplitudes;
    std::vector<float> weighted_observed_intensities;
    std::vector<float> reliability_weights;
    std::vector<std::int32_t> group_sizes;   ///< per-reflection overlap-group sizes
    float best_amplitude_r = 0.0f;           ///< kept by the re-partition between calls

    // --- scale and least squares ----------------------------------------------
    completion_scale_record scale;
    completion_lsq_settings lsq_settings;
    std::int32_t lsq_iteration_count = 0;
    std::int32_t lsq_cycle_count = 0;
    std::vector<double> lsq_last_parameters;  ///< xold of the call-backs
    std::int32_t recompute_structure_factors = 0;
    std::int32_t r_statistics_switch = 1;
    std::int32_t current_stage = 0;
    std::int32_t stage_count = 0;
    bool skip_final_compare = false;
    std::int32_t sdirect_running = 0;    ///< 1 while the sdirect command runs its model optimisation

    // --- restraints ------------------------------------------------------------
    std::array<float, 3> restraint_class_weights{1000.0f, 1000.0f, 1000.0f};
    std::array<float, 2> secondary_restraint_weights{0.0f, 0.0f};  ///< remembered balanced weights
    std::int32_t distance_restraint_count = 0;
    std::int32_t angle_restraint_count = 0;

    // --- agreement -------------------------------------------------------------
    double weighted_residual_sum = 0.0;  ///< S of the last model_r_factors
    float model_rf = 0.0f;               ///< RF(obs-calc), a fraction
    float model_rw = 0.0f;               ///< RFw(obs-calc)
    float model_rf_single = 0.0f;        ///< RF of the isolated reflections
    float model_r_true_calc = 0.0f;
    float model_r_true_obs = 0.0f;
    float model_rwp = 0.0f;              ///< profile agreement, per cent

    // --- Fourier recycling -------------------------------------------------------
    std::int32_t recycling_requested = 0;
    std::int32_t cycle_count = 0;        ///< 8 in the Fourier recycling (1 on its sdirect path)
    std::int32_t recycling_cycle = 0;
    std::int32_t atoms_before_search = 0;
    float best_r = 0.0f;
    std::string best_label;
    atom_list best_atoms;

    // --- resolution-bias minimisation ----------------------------------------
    /// p(s) = c0 + c1 s + c2 s^2 + c3 s^3 + c4 s^4, s = sin(theta)/lambda: the
    /// amplitude correction of the dual-space maps (correct_resolution_bias).
    std::array<float, 5> resolution_bias_coefficients{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t previous_atom_count = 0;  ///< atoms of the model before a peak search
    /// Two rows per distance shell (outer radius in A, correction as a
    /// fraction of the peak height), shell j at [2 (j - 1)], [2 (j - 1) + 1].
    std::vector<float> ripple_profile;
    /// The map copy the dual-space pass searches for missing atoms (the map
    /// grid's shape); empty outside a pass.
    std::vector<float> residual_map;
    std::vector<float> heights_of_model;   ///< peak height of each model atom after a direct-space stage
    std::int32_t rbm_set_number = 1;       ///< the set shown in the RBM rows
};

completion_state& completion_module();
/// Frees every list and array and puts every value back to its start.
void completion_release();

}  // namespace zarn
