// The invariants command: from the normalised reflections of the
// reflections list, the invariant reflection table of strong and weak
// reflections, psi-zero and positive triplets with their P3 strengths,
// negative and enantiomorph-sensitive quartets, the P10 re-estimate and
// split of the triplets, stored as lists 8, 9, 10, 11, 20 and 21, and the
// invariants report with its statistics by concentration.
//
// Working arrays live in the data modules "InvarStuff" and "Isr"
// (store/dm_data_modules.h), allocated and released by every invariants
// command: array 2 the super-indices of the strong reflections' images,
// 3 their codes, 4 the relation table (3 words per relation), 5 and 6 the
// strengths and the initial strengths, 12 the invariant reflection table
// (7 words per row), 13 the negative-quartet buffer (7 words per quartet)
// and Isr's array the reflection index table `isr`.
//
// Rows, relations and operators are numbered from 1 in the interface; the
// accessors below take those numbers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zarn {

// ---------------------------------------------------------------------------
// Capacities
// ---------------------------------------------------------------------------

inline constexpr int RELATION_CAPACITY = 10000;
inline constexpr int PSI_ZERO_CAPACITY = 4000;
inline constexpr int EQUIVALENT_CAPACITY = 8000;
inline constexpr int INVARIANT_ROWS = 1000;  // rows of the invariant reflection table
inline constexpr int MAX_DM_OPERATORS = 24;
inline constexpr int SUPER_INDEX_LIMIT = 100000;
inline constexpr int QUARTET_CAPACITY = 500;
inline constexpr int QUARTET_OVERFLOW_LIMIT = 2000;
inline constexpr std::int32_t QUARTET_CODE_BASE = 268435456;  // P = 2^28
inline constexpr std::int32_t QUARTET_SPECIAL = 134217728;    // Q = 2^27
inline constexpr std::int32_t QUARTET_MODULUS = 32768;

/// Statistics of relations by concentration: cumulative bins of |G|.
struct g_statistics_table {
    int bins = 0;
    std::array<float, 26> limits{};
    std::array<int, 26> no{};
    std::array<float, 26> nc{};
    std::array<float, 26> phi_sum{};
};

/// Known-structure tables by class (S-S-S, S-S-W, S-W-W, W-W-W) or, in the
/// P10 statistics, by the sign of the strength (positive 0, negative 1).
struct class_statistics_table {
    int bins = 0;
    std::array<float, 26> limits{};
    std::array<std::array<int, 26>, 4> no{};
    std::array<std::array<float, 26>, 4> nc{};
    std::array<std::array<float, 26>, 4> phi_sum{};
};

struct invariant_options {
    int nrtr = 0;
    int nrps = 0;
    int nlar = 0;
    float emin = 0.0f;
    float emax = 0.3f;
    float gmin = 0.6f;
    float gmin_lower = 0.2f;
    int pten = 0;
    int numk = 0;
    int print_level = 0;
    int sigma2_option = 1;
    int psi_zero_option = 1;
    int quartet_option = 1;
    int estimate_mode = 1;
    int cochran_flag = 0;
};

struct invariants_state {
    invariant_options opt;
    // Working parameters reset by every command.
    float sensitive_limit = 0.2f;
    float negative_limit = -0.2f;
    std::array<int, 2> p10_counters{};
    std::array<float, 4> quartet_parameters{1.0f, 3.0f, 100.0f, 300.0f};
    float www_coefficient = 99999.0f;  // applied coefficient for weak-weak-weak triplets
    int table_limit = 1000;
    std::array<int, 14> relation_counts{};

    // Set-up values (set_up_invariants).
    int n_all = 0;
    int strong_count = 0;
    int weak_count = 0;
    float rho = 0.0f;  // sigma3 / sigma2^(3/2)
    float inv_rho2 = 0.0f;
    int n_eq = 0;
    int w = 1;  // n_sym (1 + c)
    int nsym = 1;
    int centric = 0;  // 1 for a centrosymmetric group
    int hmax = 0, kmax = 0, lmax = 0;
    int m1 = 1, m2 = 1, s_max = 0;
    // Operators: rotations (integers, [k-1][row][col]) and translations; in a
    // centrosymmetric group -R of operator k is stored as operator nsym + k.
    std::vector<std::array<std::array<int, 3>, 3>> rot;
    std::vector<std::array<float, 3>> trans;
    // Pseudo-translation.
    int pseudo_count = 0;
    std::array<std::array<int, 4>, 3> pseudo_conditions{};
    float pseudo_slope = 0.0f, pseudo_intercept = 0.0f;
    int u = 1, u2 = 1;
    float suggested_coefficient = 0.0f;
    std::array<float, 6> reciprocal{};  // a*, b*, c*, cos alpha*, cos beta*, cos gamma*
    std::vector<float> pt_weight;       // per reflection of the full table (1-based at [i-1])
    int known = 0;                      // reference phases present

    // Results of the triplet steps.
    int positive_triplets = 0;
    int n_psi_zero = 0;
    double strength_sum = 0.0;
    int heading_done = 0;
    int inconsistent_count = 0;
    std::array<std::array<int, 5>, 10> weight_combinations{};
    int weight_combination_count = 0;
    g_statistics_table g_centric, g_acentric;
    class_statistics_table known_centric, known_acentric;

    // P10 results.
    int p10_loaded = 0;  // L, the triplets of list 8
    int p10_positive = 0, p10_sensitive = 0, p10_negative = 0;
    int first_sensitive = 0, first_negative = 0;
    float p10_scale = 1.0f;
    int sensitive_cap = 500, negative_cap = 500;
    int p10_first_wrong = 0;
    std::array<int, 2> p10_totals{};
    std::array<std::array<float, 2>, 3> class_errors{};  // <dphi>, <|dphi|> per class

    // Quartets.
    float quartet_g_min = 0.0f;
    float g_ens = 0.0f;
    std::vector<std::array<std::int32_t, 7>> ens_buffer;
    int negative_quartets = 0;
    int overflow_candidates = 0;
};
invariants_state& invariants_module();
void invariants_release();

// ---------------------------------------------------------------------------
// Working arrays in the data modules (valid between the allocation and the
// release of the command). Accessors take 1-based numbers.
// ---------------------------------------------------------------------------

/// Word w (1-3) of relation j.
std::int32_t& relation_word(int j, int w);
float& relation_strength(int j);
float& relation_strength_initial(int j);
/// Word w (1-7) of row r of the invariant reflection table.
std::int32_t& invariant_row(int r, int w);
std::int32_t& equivalent_super_index(int position);
std::int32_t& equivalent_code(int position);
/// Clears the equivalents arrays, made large enough for `entries` images
/// (8000 at least: the tables grow with the job rather than overflow).
void clear_equivalents(int entries);
/// isr(s), s = 1 .. s_max.
std::int32_t& isr_entry(int s);
/// Word w (1-7) of negative quartet q.
std::int32_t& quartet_word(int q, int w);

// ---------------------------------------------------------------------------
// The command and its steps
// ---------------------------------------------------------------------------

/// The invariants command (status 0, or -1 when it failed).
void compute_invariants(int& status);
/// Reads the command's directive lines into the options (status 0 / -1).
void read_invariant_directives(int& status);
/// Orders the first n relations by decreasing strength.
void sort_relations_by_strength(int n);

/// Set-up of the run and the invariant reflection table. status -1 when the
/// super-index range is too large or the table cannot hold the rows asked.
void set_up_invariants(int& status, float& suggested_coefficient);

/// mode 0 sigma2 (positive triplets, list 8), 1 psi-zero (list 9).
void set_up_triplet_relations(int mode, int psie, int spare, std::array<int, 14>& counts, int& heading_done);
/// Mode 1 list 8, 2 list 9, 3 lists 8, 10 and 11 of the P10 step.
void store_relation_list(int mode, int value, int spare);
/// g = u o / w for the reflection (see the pseudo-translation conditions).
void pseudo_translation_weight(float& g, int h, int k, int l);
void reset_g_statistics_centric();
void reset_g_statistics_acentric();
void add_g_statistics_centric(float x, float s);
void add_g_statistics_acentric(float x, float r, float q, float phi);
void print_g_statistics_centric();
void print_g_statistics_acentric();

/// Quartets from pairs of psi-zero relations (lists 20 and 21).
void set_up_negative_quartets(std::array<int, 14>& counts);
void sort_quartets_by_concentration(int count, std::span<std::array<std::int32_t, 7>> rows);
/// Marks the special reflections of the group in isr.
void mark_special_reflections();

/// The P10 re-estimate, sort and split of the positive triplets.
void apply_p10_formula(std::array<int, 14>& counts);
void p10_triplet_statistics();

}  // namespace zarn
