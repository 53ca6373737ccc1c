// The phase command: the invariants of the invariants command turned into
// ranked trial phase sets. Directives; the selection of the invariants and
// seminvariants; the alpha estimates and the origin check; convergence,
// origin, enantiomorph and starting set; multisolution phasing from
// magic-integer permutations or random starts; tangent refinement; the
// phase-dependent figures of merit; the kept sets ranked in the phase-set
// list (list 16); the set of lowest phase error against a known structure;
// and the converge/diverge cut-off with its re-run.
//
// Reflections are numbered 1 .. nref in the order of the phasing table (the
// first nref reflections of the reflections list in its phasing order,
// strongest first); per-reflection arrays hold reflection i at [i - 1]
// and are reached through 1-based accessors. The arrays of the data module
// "PhaseStuff" (store/dm_data_modules.h) hold the restriction codes, the
// phase words and the phasing records (array 1, three columns), alpha,
// start phases, phase weights and |E| (arrays 2 to 5); the module's
// lifetime is that of one phase command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/sine_table.h"

namespace zarn {

/// sin(k degrees) for whole degrees k = 0 .. 449 (cos(k) is entry k + 90),
/// read from the engine's sine table.
struct whole_degree_sines {
    const float* table;
    float operator[](std::size_t k) const { return table[100 * k]; }
};
inline whole_degree_sines degree_sines() {
    return {sine_table().data()};
}

inline constexpr int IORDE_CAPACITY = 4000;
inline constexpr int START_LIST_CAPACITY = 500;
inline constexpr int KEPT_SET_SLOTS = 302;
inline constexpr int CONTRIBUTOR_CAPACITY = 80;
inline constexpr int SUBLATTICE_CAPACITY = 500;
inline constexpr int PSI_ZERO_GROUPS = 300;
inline constexpr int PSI_ZERO_WORDS = 20000;
inline constexpr int FOM_BUFFER_CAPACITY = 500;

/// The twelve values the phase command passes to the invariant selection
/// and the multisolution step.
struct phase_run_parameters {
    int relation_link_count = 0;
    int relation_word_count = 0;
    int seminvariant_quota = 3;
    float two_phase_alpha_limit = 0.0f;
    int trials_given = 0;
    int run_limit = 100;
    std::int32_t reflection_list_info = 0;
    float minfom_value = 1.0f;
    int minfom_count = 20;
    int status = 0;
    std::array<float, 12> phase_constant_table{5.5f, 4.7f, 3.2f, 2.6f, 2.4f, 2.2f, 2.1f, 2.0f, 1.9f, 1.8f, 1.7f, 1.7f};
    int use_sublattice = 1;
};

/// The phase directives (reset by every phase command).
struct phase_directives {
    int yneg = 0;
    int set_trial = -1;
    int max_random_trials = 100;
    int random_mode = 0;
    int random_phase_count = 0;
    std::array<int, 3> origin_reflections{};
    std::array<int, 3> origin_phases{};
    int origin_pairs = 0;
    int origin_given = 0;
    std::string origin_line;
    std::vector<int> permutations;
    std::string permutation_line;
    std::string phase_line;
    int list_request = 0;
    int nsymb = 7;
    int print_level = 0;
    int enantiomorph = 0;
    int specials = 0;
    std::vector<int> trials;
    float percentage = 0.0f;
    int elim = 0, alfp = 0, alfa = 0, pealp = 0;
    int table = 0;
    int all = 0;
    int las = 0;
    int keep_seed = 1;
    float delta_x = 0.0f;
};

/// One row of the table of kept sets.
struct kept_set {
    float mabs = 0, a = 0, p = 0, n = 0, cfom = 0, nund = 0, error = 0, werr = 0, enantiomorph = 0, trial = 0,
          psi0_check = 0, correlation = 0;
};

/// The module state of the phasing layer.
struct phasing_state {
    phase_directives dir;
    phase_run_parameters run;
    int nref = 0;      // reflections of the phasing table
    int n_all = 0;     // reflections of the reflections list
    int n_weak = 0;    // weak reflections kept after the phasing table (mode 2 records)
    int known_phase_count = 0;

    // Kept across phase commands of one run.
    std::vector<int> elimination_mark;  // per reflection of the phasing table
    int marks_kept = 0;
    int rerun_offered = 0;

    // Per-reflection arrays of the phasing layer (beside those of PhaseStuff).
    std::vector<float> preset_phase, first_alpha, partial_alpha, elimination_key, sigma_kappa_squared;
    std::vector<int> elimination_index, seminvariant_vector, reference_phase, saved_restriction;
    std::vector<int> current_phase, fixed_flag, random_phased_flag, contributor_count;
    std::vector<float> alpha_expected, alpha_sigma, alpha_squared, alpha_from_phases, alpha_per_relation;
    std::vector<float> rf_weight, amplitude_a, amplitude_b;
    std::vector<std::array<int, 3>> rf_hkl;
    std::vector<int> hkl_code;  // h D1 + k D2 + l of the records (mode 2 keeps the weak ones too)

    // Order, origin, symbols.
    std::vector<int> iorde;  // 1-based positions at [p - 1], 4000 positions
    int head = 1;            // next free head position of iorde
    int preset_count = 0;    // one-phase seminvariants and known phases at the head
    int one_phase_count = 0;
    std::array<int, 3> igin{};
    std::array<int, 3> origin_phase{};
    int origin_count = 0;
    std::array<int, 5> enantiomorph_list{};  // four entries, then the acentric count
    int& acentric_count() { return enantiomorph_list[4]; }
    std::vector<int> symbol_list;
    int nsymb = 0;
    int start_set_count = 0;
    int preset_flag = 0;
    int elimination_position = 0;
    std::vector<int> random_start_list;
    std::vector<int> one_phase_reflections;  // accepted one-phase seminvariants

    // Seminvariants.
    std::array<int, 3> seminvariant_modulus{2, 2, 2};
    int crystal_system = 1;
    int centric_flag = 0;  // > 0 centrosymmetric, 0 not, < 0 enantiomorph fixed by the group

    // Phasing radices.
    int radix_k = 0, radix_l = 0, d1 = 1, d2 = 1, offset = 0;

    // Relations.
    std::vector<std::int32_t> relation_store;  // packed words
    std::vector<int> relation_index;           // per reflection r at [r - 1]: links first(r) + 1 .. first(r + 1)
    std::vector<int> relation_link;            // position (1-based) of the relation's first word
    std::array<int, 4> member_slots{};
    float total_alpha = 0.0f;
    double partial_alpha_total = 0.0;
    int triplet_count = 0;
    int two_phase_count = 0;

    // Multisolution.
    std::vector<int> magic;  // the magic-integer sequence M1 > M2 > ...
    int intervals = 1;
    float dx = 0.0f;
    std::array<int, START_LIST_CAPACITY> start_list{};
    std::array<int, 3> class_counter{};
    int total_trials = 0;
    float current_cfom = -0.1f;
    int sets_held = 0;
    int low_cfom_sets_rejected = 0;
    int equivalent_sets_rejected = 0;
    int reference_trial_mode = 0;
    int permutation_bits = 0;
    int trials_made = 0;
    int current_trial = 0;  // the trial whose figures are being kept
    float rho = 0.0f;  // sigma3 / sigma2^(3/2)
    double variance_total = 0.0;
    float triplet_ratio = 1.0f, psi_zero_ratio = 1.0f;
    // Psi-zero tables: words, groups with their reflection (index into
    // e_modulus, 1-based), expected resultant, root sum and word range.
    std::vector<std::int32_t> psi_zero_words;
    std::vector<int> psi_zero_reflection, psi_zero_first, psi_zero_last;
    std::vector<float> psi_zero_expected, psi_zero_sum;
    // Invariant buffers of the figures of merit.
    std::vector<std::array<std::int32_t, 3>> negative_quartets, ens_quartets;
    std::vector<std::array<std::int32_t, 2>> negative_triplets, ens_triplets;
    int negative_count = 0;
    int enantiomorph_invariant_count = 0;

    // Figures of merit of the current trial.
    float alpha_correlation = -9999.0f, alpha_ratio = 0.0f;
    float nalf1 = 0, nalf2 = 0, nalf3 = 0, nalf4 = 0;
    int undetermined_count = 0;
    float phase_error = 0.0f, weighted_phase_error = 0.0f;
    std::array<float, 15> figures{};  // mabs, nalf(1..4), ss1, ss2, nqu, ntr, nps(0..3), entr, enqu
    float alcomb = 0, pscomb = 0, pscomb_overlap = 0, weight_n = 0, comb_a = 0, comb_p = 0, comb_n = 0;
    float enantiomorph_angle = 0.0f;
    std::array<float, 21> fom_max{}, fom_min{};
    int too_many_undetermined_count = 0;
    int evaluated_count = 0;

    // Kept sets.
    std::array<kept_set, KEPT_SET_SLOTS> kept{};
    float lowest_kept_cfom = 9.0f;
    int slot_counter = 0;
    std::vector<float> ranked_cfom;
    std::vector<int> ranked_slots;

    // Sub-lattice reflections.
    std::vector<int> sublattice;
    int sublattice_hidden = 0;

    // Lowest-phase-error set: the reflections of positive weight of the
    // best set (reflection number, weight, phase), and the reflection-list
    // index h 262144 + (k + 256) 512 + (l + 256) of every phased reflection.
    std::vector<int> best_set_reflections;
    std::vector<float> best_set_weights;
    std::vector<int> best_set_phases;
    std::vector<std::int32_t> reflection_list_index;
    /// Per ranked set of a systematic-decomposition run: mean error,
    /// weighted error, the two errors of the other hand, compared count.
    std::vector<std::array<float, 5>> per_set_errors;
};
phasing_state& phasing_module();
/// Frees everything and clears the switches of the run (marks, re-run).
void phasing_release();

// Accessors of the per-reflection arrays of "PhaseStuff" (1-based).
int& restriction_code(int i);
int& phase_word(int i);
int& phasing_record(int i);
float& alpha(int i);
float& start_phase(int i);
float& phase_weight(int i);
float& e_modulus(int i);
/// Sizes the phasing layer's own arrays for nref (and keeps the marks).
void size_phasing_arrays(int nref);

// ---------------------------------------------------------------------------
// The command
// ---------------------------------------------------------------------------

/// Handler of phase, of the first half of pemvo and of the Fourier
/// procedure's phase step. status 0, or negative after a failed step.
void assign_phases(int& status);
void read_phase_directives(phase_run_parameters& p);

/// Invariant selection: relation list, presets, relation index; then the
/// alpha estimates and the starting set.
void select_invariants(phase_run_parameters& p);
/// Alpha estimates, weights and origin check (second stage of select_invariants).
void alpha_estimates_and_origin(phase_run_parameters& p);
void select_starting_set(phase_run_parameters& p);
int fix_enantiomorph(int nsymb, int& status);

// Helpers.
void build_phasing_records(int mode);
void unpack_phasing_hkl(int code, int& h, int& k, int& l);
/// Decodes relation q (rewritten relative to r when r != 0); members in
/// member_slots; returns kappa; shift and word count out.
float depacc(int r, int q, float& kappa, int& shift, int& words);
void relation_pass(int mode, int r, float& partial_sum);
void find_origin_set(int& status, int store, int required, std::array<int, 3>& igin);
void analyse_seminvariants();
/// Phase-restriction class of a reflection of the current group, from the
/// magnitudes of its indices: 13 (0/180) in a centrosymmetric group; else
/// 1 (any phase) unless an operator turns it into its negative, which fixes
/// the class 1 + (translation phase in 15-degree units mod 12), 13 for 0.
int phasing_restriction_class(int h, int k, int l);
void operator_shift_test(const std::array<int, 3>& v, int m, int& result);

// Phasing.
/// The expected alpha of every reflection of the phasing table from its
/// relations (triplets and quartets), with its sigma, the variance total and
/// the ratio of the expected alphas to the summed |E|.
void compute_expected_reliabilities(bool centric, float scale);
/// The magic-integer sequence for n phases (M1 > M2 > ..., Fibonacci
/// differences) and its number of x intervals (even; 4 for n = 1, 1 for n = 0).
void magic_integers(int n, std::vector<int>& seq, int& intervals);
void multisolution_phasing(phase_run_parameters& p);
void tangent_refinement(int trials_given, int trial_number, int skip_flag, phase_run_parameters& p);
void rf_table_by_alpha(int nref);
void alpha_statistics(float scale);
void phase_dependent_foms(int trial, float scale, int centric, phase_run_parameters& p);
void keep_phase_set(int max_sets);
void fom_table(int& n_sets, int n_enantiomorph, int& status);
/// The end of a phasing that kept no usable set: the reflections list is
/// made current again and the peak and phase-set lists go (or, in a
/// systematic-decomposition run, the run's counters move on).
void end_failed_phasing();
/// Compares every kept set, in ranked order, with the reference phases
/// over the permissible origins and both hands, lists one line per set and
/// reports the set of lowest error (repeated as the table's last line).
void lowest_phase_error_set();

}  // namespace zarn
