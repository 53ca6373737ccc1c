// Figures of merit of the phase sets in trial runs of direct methods: the
// ring listing and the Emap Rwp ranking of the sets, the model figure of the
// labelled peaks, the GEOMETRIC and COMBINED GEOMETRIC figures of a set with
// their ring bonuses, the final order and the figure-of-merit table.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zarn {

/// Rings of a set's labelled model: members (atom numbers) of each ring.
struct ring_table_type {
    std::vector<std::vector<int>> rings;  // at most 200 rings
};

/// One atom of the labelled model, as the model figure reads it.
struct labelled_atom {
    bool labelled = false;
    int fragment = 0;       // 0: in no fragment
    int species = 0;        // 1-based position in the cell content, 0 none
    float height = 0.0f;    // the stored height
    float second = 0.0f;    // the atom's second value
};

/// Per-set data of a trial run (sets 1..S at [i - 1]).
struct trial_figures_state {
    int set_count = 0;                      // S
    std::vector<float> rwp;                 // Emap Rwp R(i)
    std::vector<float> second_figure;       // P(i): high is favourable
    std::vector<std::array<float, 2>> phase_error;  // with a reference structure
    std::vector<float> geometric;           // G(i)
    std::vector<float> combined;            // C(i)
    std::vector<int> fragments;             // nfrag(i)
    std::vector<std::vector<int>> ring_sizes;  // per set, at most 50 ring sizes
    std::vector<std::array<float, 11>> heading;  // words 0..10 of each set's heading
    std::vector<int> order;                 // sets by rank (1-based)
    std::vector<int> candidates;            // sets with a positive sorted G, in order
};
trial_figures_state& trial_figures_module();
void trial_figures_release();

/// Sizes the per-set arrays for S sets.
void allocate_trial_figures(int sets);

/// The ring listing of set c, R(c) = rwp, and after the last set (c = S)
/// the adjustment of outstanding sets and the ranking by Emap Rwp (order
/// receives the 560 positions). The model figure of the labelled atoms
/// (connections: pairs of atom numbers) fills figure1, figure2 and count.
void rank_phase_sets(int c, const ring_table_type& rings, float rwp, const std::vector<labelled_atom>& atoms,
                     const std::vector<std::array<int, 2>>& connections, int atom_count, bool reference_known,
                     float& figure1, float& figure2, int& count, std::vector<int>& order);

/// The set's combined figures: G from the model figures x, y and the
/// expected scattering power E; C from G, the set's heading words 4 and 5
/// and the reported atom count m, with the ring bonuses of its ring sizes.
void set_figures(float x, float y, float E, int nfrag, float h4, float h5, int m,
                 const std::vector<int>& ring_sizes, float& G, float& C);

/// After the last set: the order by descending C, the best-set
/// bonus, the figure-of-merit table lines (returned, one per set) and the
/// candidate list by descending G.
std::vector<std::string> finish_trial_figures(bool second_trial_flag);

}  // namespace zarn
