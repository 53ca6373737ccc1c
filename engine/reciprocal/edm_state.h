// The electron-density-modification state: the settings and counters of
// the density modification (stages, cycles, the kept fraction of map points,
// the growth of the reflection set) and the per-reflection arrays of the
// phasing table that its cycles read and write. The phases, weights and the
// coefficient work array of a cycle are the recycling state's
// model_phase_deg, fom_m and coef_weight, in phasing-table order while the
// density modification runs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

struct edm_state {
    float keep_fraction = -1.0e-8f;  // "thrm"; up to 1e-8 means the default 0.025
    int edm_cycle = 1;
    int edm_cycles = 6;
    float edm_cell_volume = 1.0f;
    /// Per reflection of the phasing table: the packed index
    /// h 262144 + (k + 256) 512 + (l + 256) and the map coefficient.
    std::vector<std::int32_t> refl_packed;
    std::vector<float> map_coef;
    /// 0: the map coefficients are the |E| of the phasing table, else its |F|.
    int data_kind = 0;

    int edm_stage = 1;          // current stage
    int edm_increment = 0;      // reflections added to the kept weights per cycle
    int edm_mode = 1;           // 1: the section's mode (no power modification)
    int nrefl_total = 0;        // reflections of the density modification
    float e_threshold = 0.8f;   // |E| limit shown in the phase-error report
    int reference_phases_known = 0;
    int procedure_flag = 0;     // set to 1 by every cycle (shared with the Patterson phasing)

    /// Per reflection of the phasing table (0-based): h, k, l at [3 i ..],
    /// the synthesis |E|, |F|, the list's status word (negative: |E| from the
    /// calculated value), the phase restriction, (sin theta / lambda)^2, the
    /// reference phase, the cycle's work array and the copy of the weights.
    std::vector<std::int32_t> hkl;
    std::vector<float> phasing_e_amp;
    std::vector<float> phasing_f_amp;
    std::vector<float> e_status;
    std::vector<std::int32_t> phase_restriction;
    std::vector<float> stol_squared;
    std::vector<std::int32_t> reference_phase_deg;
    std::vector<float> edm_work;
    std::vector<float> weight_copy;
    std::vector<float> phasing_e_saved;   // |E| after a stage, put back once a reflection choice ran
    std::vector<float> refl_epsilon;      // statistical weight
    /// By reflection-list index: the phasing index of the reflection's
    /// values, 0 for none.
    std::vector<std::int32_t> refl_table_index;

    // --- the section's stages ---------------------------------------------
    std::array<int, 3> stage_marks{};
    int edm_stage_setting = 5;  // "ninv" first value: q = setting / 3
    int edm_cycle_setting = 6;  // "ninv" second value: cycles per stage
    int nrefl_counted = 0;
    int refl_in_play = 0;
    int choice_pass_limit = 2;
    int edm_final_set = 0;

    // --- the E-map interpretation inside the density modification ---------
    int emap_cycle = 0;
    int emap_cycle_limit = 10;
    int cycle_limit_stop = 0;
    int final_limit_stop = 0;
    int final_passes_started = 0;
    int final_pass_flag = 0;
    int choice_cycles_done = 0;
    int edm_only = 0;
    int square_map = 0;
    int skip_final_passes = 0;
    int asym_atoms = 1;
    int emap_r_mode = 2;
    int emap_coef_type = 0;
    int known_fragment_atoms = 0;
    int choice_cycles = 0;                // cycles planned by the last reflection choice
    std::vector<float> cycle_refl_target;  // target reflections of each cycle (entry C + 1 repeats C)
    int choice_nrefl_start = 0;
};
edm_state& edm_module();
void edm_release();

}  // namespace zarn
