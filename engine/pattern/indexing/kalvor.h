// KALVOR, the trial-cell indexing program built into the engine.
//
// A run is up to 20 passes over the first observed lines of the peak list;
// pass 1 takes the peaks as measured, later passes apply small systematic 2θ
// zero shifts. A pass writes its input data file, reads it back into the
// observed sin²θ values and the control keywords, and alternates the
// trial-cell search (cubic, tetragonal, hexagonal, orthorhombic, monoclinic,
// triclinic) with the checks of the queued trial cells. The cells a pass
// keeps are refined by least squares (cell_refinement.h); at the end of the
// run the refined cells are gathered into the found-cell table, re-scored and
// turned into plausible-cell records.
//
// Conventions of the core:
// - crystal-system codes 1 cubic, 2 tetragonal, 3 orthorhombic, 4 hexagonal,
//   5 monoclinic, 6 triclinic;
// - the quadratic form sin²θ = P1 h² + P2 k² + P3 l² + P4 hl + P5 hk + P6 kl
//   (tetragonal and hexagonal keep the l² coefficient in P2);
// - cells of the run state are six reals in the interleaved order
//   a, α, b, β, c, γ (Å, degrees); same_cell takes a, b, c, α, β, γ;
// - line numbers, queue entries, pass and cell numbers count from 1: the
//   arrays below have one unused element 0 so that formulas read as written.
// - sin²θ values are also held as integers round(10⁵ sin²θ).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/errormod.h"
#include "pattern/plausible_cells.h"

namespace zarn {

inline constexpr int KALVOR_MAX_PASSES = 20;
inline constexpr int KALVOR_STORE_PASSES = 22;
inline constexpr int KALVOR_CELLS_PER_PASS = 10;
inline constexpr int KALVOR_SLOTS = 3;
/// Observed lines the input data file holds at most.
inline constexpr int KALVOR_MAX_LINES = 25;
/// Lines the trial search uses at most.
inline constexpr int KALVOR_MAX_USE = 19;
inline constexpr int KALVOR_QUEUE_CAPACITY = 10;
inline constexpr int INDEXED_LINE_CAPACITY = 270;
inline constexpr int TESTED_CELL_CAPACITY = 15;
inline constexpr int FOUND_CELL_CAPACITY = 660;
inline constexpr int DENSITY_WINDOW_CAPACITY = 64;

using kcell = std::array<float, 6>;  // a, α, b, β, c, γ

/// Weighted-merit factor of a crystal system: 6, 5, 4, 5, 3, 1 (cubic ..
/// triclinic); 0 for any other code.
int system_merit_factor(int system);
/// "Cubic", "Tetragonal", "Orthorhombic", "Hexagonal", "Monoclinic", "Triclinic".
std::string_view kalvor_system_name(int system);
/// Interleaved a, α, b, β, c, γ to a, b, c, α, β, γ and back.
std::array<float, 6> kcell_to_abc(const kcell& c);
kcell abc_to_kcell(const std::array<float, 6>& c);

/// What the caller hands to a KALVOR run (the job's view of the pattern).
struct kalvor_job {
    /// Name of the printer or the condensed file ("kalvor.out", "condens.out")
    /// for this run's stem.
    std::string output_name(std::string_view base) const {
        return stem.empty() ? std::string(base) : stem + "_" + std::string(base);
    }
    float wavelength = 1.54056f;
    /// The working 2θ maximum of the pattern (degrees).
    float two_theta_max = 180.0f;
    /// Name of the input data file ("<job>.new") and of the d-spacing file
    /// ("<job>.pea"); full paths.
    std::string input_file;
    std::string pea_file;
    /// Folder of the printer file "<stem>_kalvor.out" and the condensed file
    /// "<stem>_condens.out" (empty: current folder).
    std::string folder;
    /// The run's stem that names those two files (empty: "kalvor.out" and
    /// "condens.out").
    std::string stem;
    /// Directive lines of the indexing command (the keyword cards).
    std::vector<std::string> directives;
    /// Zero-shift step set by the job's directives (0: none).
    float zero_shift_step = 0.0f;
    /// The peak list came from a peak file (no ".pea" file is written).
    bool peak_file_flag = false;
    bool gui = false;
    /// Space-group ranking already reached by the job (Part of the
    /// space-group determination); the best cell is then determined again.
    bool space_group_ranking = false;
    /// The job runs in window mode (the closing determination is skipped).
    bool window_mode = false;
    /// Called whenever a pass stores a new cell (a, α, b, β, c, γ and its
    /// crystal system); lets a caller time the search.
    void (*cell_stored)(const std::array<float, 6>& cell, int system, void* context) = nullptr;
    void* cell_stored_context = nullptr;
};

// ---------------------------------------------------------------------------
// Run state
// ---------------------------------------------------------------------------

/// One entry of the trial-cell queue: the number of indexed lines and the
/// stored words w1..w7 (index 1..7).
struct trial_cell_entry {
    int k = 0;
    std::array<float, 8> w{};
};

/// A stored cell of a pass (final part of the cell summary).
struct pass_cell_record {
    kcell cell{};
    float volume = 0.0f;
    int merit_word = 0;  // weighted merit
    int system = 0;
    int observed = 0;    // lines used
    int unindexed = 0;
    int calculated = 0;  // calculated lines up to the 20th (or last) line
};

/// The warning part of the cell summary (one per cell of the current pass).
struct pass_cell_warning {
    int mark = 0;  // 0 none, 1 transformed, 2 assumed to belong to another system
    kcell cell{};  // the cell before the test
    float volume = -9999.0f;
    int m = 0, m_prime = 0;
    int observed = 0, unindexed = 0, calculated = 0;
    int remark_flag = 0;
    std::string remark;       // 40 characters
    std::string system_line;  // 80 characters
};

/// One result slot of the refined-cell store (pass, cell, slot).
struct refined_cell_slot {
    int used = -1;  // weighted merit; negative: empty or deleted
    int m20 = 0;
    kcell cell{};
    kcell sigma{};
    float volume = 0.0f, volume_sigma = 0.0f;
    float shift = 0.0f;  // 2θ shift (degrees)
    int unindexed = 0;
    int system = 0;
    char lattice = 'P';
};

using refined_pass_slots = std::array<std::array<refined_cell_slot, KALVOR_SLOTS + 1>, KALVOR_CELLS_PER_PASS + 1>;

/// One entry of the tested-cell list.
struct tested_cell_entry {
    kcell cell{};
    int m = 0;
    int weighted = 0;
    float zero = 0.0f;  // 2θ zero
    int unindexed = 0;
    float volume = 0.0f;
    int system = 0;
};

/// One entry of the found-cell table.
struct found_cell_entry {
    kcell cell{-9999.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f, -9999.0f};
    kcell sigma{};
    float volume = 0.0f, volume_sigma = 0.0f;
    int m20 = -9999;
    float fom_new = -9999.0f;
    float shift = 0.0f;
    int nix = 9999;
    int observed = 0;
    int system = 6;
    std::string extinction = std::string(20, ' ');
};

/// An entry of an indexed-line list of the checks.
struct indexed_line {
    float q = 0.0f;      // recorded sin²θ
    float q_obs = 0.0f;  // the observed line it matched
    int h = 0, k = 0, l = 0;
    int single = 1;
};

/// The control keywords of the input data file (Part of the core input).
struct kalvor_keywords {
    // 54 integers
    int oh1 = 4, ok1 = 4, ol1 = 4, os1 = 6;
    int oh2 = 4, ok2 = 4, ol2 = 4, os2 = 6;
    int oh3 = 4, ok3 = 4, ol3 = 4, os3 = 6;
    int kh = 6, kk = 6, kl = 6, ks = 8;
    int thh = 6, thk = 6, thl = 8, ths = 10;
    int merit = 10, nix = 1, list = 0, omit = 0;
    int select = -1;
    int use = 0, iq = 0;
    int mono = 0;
    int mh1 = 2, mk1 = 2, ml1 = 2, mh2 = 2, mk2 = 2, ml2 = 2, mh3 = 2, mk3 = 2, ml3 = 2;
    int ms1 = 2, ms2 = 3, ms3 = 3;
    int mh4 = 2, mk4 = 2, ml4 = 2, ms4 = 4;
    int choice = 0;
    int cont = 0;
    int monogam = 1;
    int monoset = 0, zeroset = 0, kreduct = 0, vcrit = 0;
    int idiv = 1;
    int shrt = 1, tric = 0;
    // 9 reals
    float d1 = 0.00020001f, d2 = 0.00040001f, ssqtl = 0.05f, cem = 25.0f, vol = 2000.0f;
    float wave = 1.5405981f, dens = -1.0f, edens = 0.2f, molw = 0.0f;
};

/// The self-tightening limit of the ALVOR90 mode.
struct tightening_limit {
    float limit = 0.0f;
    float sum = 0.0f;
    int count = 0;
};

struct kalvor_state {
    kalvor_job job;
    /// Output units of the printer file "kalvor.out" and the condensed file
    /// "condens.out" (taken free at the start of a run; -1: closed).
    int printer_unit = -1;
    int condensed_unit = -1;

    // --- run (Part of the core driver) ---
    int pass = 1;
    std::array<int, KALVOR_STORE_PASSES + 1> pass_cell_count{};
    std::array<float, KALVOR_STORE_PASSES + 1> pass_theta_shift{};
    std::array<int, KALVOR_STORE_PASSES + 1> pass_best_merit{};
    int stall_count = 0;
    int empty_pass_count = 0;
    int best_merit_over_passes = -99999;
    float d_division_factor = 1.0f;
    bool d_divided = false;
    int input_error = 0;
    int total_found = 0;
    std::string best_system_name;
    int best_system_merit = -99999;
    float previous_shift = 0.0f;
    bool vol_given = false, cem_given = false;
    std::array<float, 2> alvorc{-999.0f, -999.0f};
    bool alvorc_cleared = false;  // the values were cleared after their run
    int command_runs = 0;
    bool run_finished = false;  // finish_kalvor_run has run

    // --- pass and sweep ---
    int sweep_count = 0;
    bool cycling_restart = false;
    int cycle_state = 0;  // also the checks' retry counter
    bool merit_override = false;
    int merit_override_value = 0;
    bool nix_override = false;
    int nix_override_value = 0;
    int system = 1;
    int saved_system = 1;
    bool saved_system_mark = false;
    int system_repeat = 0;
    int triclinic_stage = 1;
    int triclinic_step = 1;
    int plausible_count = 0;
    bool search_finished = false;
    int tests_closed = 0;
    int retry_word = 0;
    bool recheck = false;
    bool checks_end = false;
    bool impurity_flag = false;
    float impurity_d = 0.0f;
    int mono_restart_state = 0;
    float restart_volume = 0.0f;
    float start_volume = 0.0f;
    int test_mode = 0;
    bool search_start = false;
    std::array<int, 4> base_lines{};
    std::array<trial_cell_entry, KALVOR_QUEUE_CAPACITY + 1> queue{};
    int queue_count = 0;
    int queue_last = 0;
    int table_iq = 0;
    int table_mono020 = 0, table_monozone = 0, table_monogeneral = 0, table_triclinic = 0;
    bool report_flag = false;
    int mono_phase = 0;
    int mono_selection = 0;
    bool short_test = true;
    int skipped_mono_tests = 0;  // lives as long as the program
    tightening_limit tight;
    // triclinic base-line test, kept between calls
    std::array<int, 7> tri_rows{};  // r2..r6 in 2..6
    bool tri_under_way = false;
    bool tri_complete = false;
    std::array<double, 36> tri_inverse{};
    std::array<double, 5> tri_rhs{};
    std::array<double, 5> tri_rhs_saved{};
    std::array<float, 6> tri_base{};  // Q of base lines 1..6 (index 0..5)
    std::array<float, 5> tri_copy{};
    int tri_set_counter = 0;

    // --- observed lines and working parameters (Part of the core input) ---
    std::string title;
    int n_full = 0;                                  // lines read
    std::array<float, KALVOR_MAX_LINES + 1> q_full{};  // sin²θ, ascending
    std::array<int, KALVOR_MAX_LINES + 1> mark_full{};
    bool marks_present = false;
    int n = 0;                                       // lines in use (USE)
    std::array<float, KALVOR_MAX_LINES + 1> q{};
    std::array<int, KALVOR_MAX_LINES + 2> qi{};        // round(10⁵ q), qi(n+1) = qi(n) + 60
    std::array<int, KALVOR_MAX_LINES + 1> marks{};
    int line_limit = 0;  // L
    /// For every integer sin²θ u (units 1e-5) the first line that can lie
    /// within a tolerance of u, where the counters start their scan; 0 when
    /// no line can.
    std::vector<unsigned char> line_lookup;
    int deleted_lines = 0;
    kalvor_keywords kw;
    float d1p = 0.0f, d2p = 0.0f, ssqtlp = 0.0f;
    int d1i = 0, d2i = 0;
    float lambda = 1.5405981f;
    float cem = 25.0f;
    float max_volume = 2000.0f;
    bool kalvor_mode = false;
    bool alvor90 = false;
    int merit = 10, nix = 1, nix_read = 1, select = 0, mono = 0, monoset = 0, monogam = 1, list = 0;
    int use = 0, iq = 0;
    int idiv = 1;
    float k_v = 0.0f;       // λ⁶/64
    float p_min = 0.0f;     // K_V / V_max²
    float q_min = 0.0f;     // λ²/(4 CEM²)
    float q_min43 = 0.0f;   // 4/3 of it
    float work_min = 0.0f;  // working minimum coefficient
    float beta_bound = 0.0f;  // 4 cos²(MONO)
    float v_max = 0.0f;
    int z_max = 0;
    std::array<float, DENSITY_WINDOW_CAPACITY + 1> dens_lo{}, dens_hi{};

    // --- checks (Part of the cell checks) ---
    /// Lattice letter (character 1) and halving note (characters 2-4) that
    /// the lattice tests propose and the cell refinement applies.
    std::string lattice_symbol = "P   ";
    std::array<double, 7> p{};  // P1..P6 of the trial handed to the checks
    int solution_count_nontriclinic = 0;
    int run_counter = 0;
    bool solution_found = false;
    int advice_code = 0;
    bool tolerances_widened = false;
    int refine_counter = 3;
    kcell current_cell{};
    float current_volume = 0.0f;
    int current_weighted = 0;
    bool printing = false;
    bool final_stage = false;
    int matched_index = 0;
    /// The stored cells of every pass (cell summary, final part).
    std::array<std::array<pass_cell_record, KALVOR_CELLS_PER_PASS + 1>, KALVOR_STORE_PASSES + 1> pass_cells{};
    std::array<pass_cell_warning, KALVOR_CELLS_PER_PASS + 1> warnings{};

    // --- tested cells and results ---
    std::vector<tested_cell_entry> tested;  // at most 15
    int tested_max_unindexed = 2;
    int tested_min_m = 2000;
    /// refined_cell_store: [pass][cell][slot], all 1-based.
    std::vector<refined_pass_slots> refined = std::vector<refined_pass_slots>(KALVOR_STORE_PASSES + 1);
    std::vector<found_cell_entry> found;  // found_cell_table, found_cell_count = size
    std::vector<plausible_cell> collected;  // the records handed to the plausible-cell list
};

kalvor_state& kalvor_module();
/// A line on the main listing, on the condensed listing, or on both (main first).
void kalvor_printer(std::string_view line);
void kalvor_condensed(std::string_view line);
void kalvor_both(std::string_view line);
/// Releases the run state (the program-lifetime count of skipped monoclinic
/// tests is kept).
void kalvor_release();

// ---------------------------------------------------------------------------
// Driver, passes and end of run
// ---------------------------------------------------------------------------

/// Runs a whole KALVOR run for the job: resets the per-run tables, runs the
/// passes and appends the cells it found to the plausible-cell list. status
/// 0 on success, -1 on an open error or when no cell was found.
void run_kalvor_core(const kalvor_job& job, bool choose, int& status);
/// Resets the per-run result tables to their undefined markers.
void reset_kalvor_run();
/// One pass; `more` is set when another pass follows.
void run_kalvor_pass(bool choose, int& status, bool& more);
/// 1 check the next queued trial cell, 2 search again, 3 tests finished.
void choose_next_trial_step(int& step);
void refine_pass_cells();
/// Decides whether another pass follows (true) or the run ends.
bool plan_next_pass();
void report_found_cell_total(int& out);
void finish_kalvor_run(bool choose, int& status);

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

/// Writes the pass's input data file. status 0 or negative; stop 1 when the
/// zero shift of this pass would exceed the limit.
void write_kalvor_input(int& status, bool& stop);
/// Reads the input data file back into the observed lines and keywords;
/// sets the input-error flag on a keyword error.
void read_kalvor_input();
/// Parses keyword cards into the keyword block; false on a syntax error or
/// a value out of range (an integer keyword beyond the integers, D1, D2 or
/// SSQTL beyond 1), whose keyword then goes to out_of_range when given.
bool parse_kalvor_keywords(const std::vector<std::string>& cards, kalvor_keywords& kw,
                           std::string* out_of_range = nullptr);

// ---------------------------------------------------------------------------
// Trial-cell search
// ---------------------------------------------------------------------------

void search_trial_cells(int& search_flag, int& stop_flag);
int count_indexed_lines(const float* q, int n_lines, double p1, double p2, double p3, double p5, double p4,
                        double p6, float x_top, float d1, float d2, float ssqtl, int iq);
int count_indexed_lines_uniaxial(double p1, double p2, int system);
int count_indexed_lines_orthorhombic(double p1, double p2, double p3);
int count_indexed_lines_monoclinic(double p1, double p2, double p3, double p4);
void queue_trial_cell(int k, int system, double p1, double p2, double p3);
void queue_monoclinic_cell(int k, double p1, double p2, double p3, double p4);
void queue_triclinic_cell(float volume, double p1, double p2, double p3, double p5, double p4, double p6, int k);
bool density_windows_pass(double product);
/// Whether a trial form of the cubic, tetragonal, hexagonal or orthorhombic
/// tests could not enter the queue whatever it indexes: it duplicates an
/// entry, or the queue is full of cells that index every line and are not
/// larger. Its lines then need not be counted.
bool queued_orthogonal_duplicate(int system, double p1, double p2, double p3);

// index generators (1 = more, 0 = the run is over)
void next_index_triple(int hm, int km, int lm, int sm, int mode, int& more, int& h, int& k, int& l);
void next_ordered_index_triple(int hm, int km, int lm, int sm, int mode, int& more, int& h, int& k, int& l);
void next_base_line_triple(int& i1, int& i2, int& i3, int& counter, int select);
void next_zone_index_pair(int hm, int lm, int sm, int mode, int& more, int& h, int& l);
void next_signed_index_triple(int hm, int km, int lm, int start_mode, int sm, int& more, int& h, int& k, int& l);
int index_not_dominated(int h1, int k1, int l1, int h2, int k2, int l2);
/// Gauss-Jordan with full pivoting on a 5×5 system (column-major, leading
/// dimension 6); false on a zero pivot.
bool solve_five_equations(std::array<double, 36>& a, std::array<double, 5>& b);

void cubic_test();
void uniaxial_test(int system);
void orthorhombic_test();
void monoclinic_test(int& search_flag);
void triclinic_base_line_test();
void monoclinic_zone_test();
void triclinic_zone_test();
void triclinic_method_2008();
int first_line_outside_zone(double x, double y, double w, int first);

// ---------------------------------------------------------------------------
// Checks, reduction, merits
// ---------------------------------------------------------------------------

/// Checks the trial cell in kalvor_state::p with the current system.
void refine_and_check_cell();
/// True when cell2 agrees with cell1 (a, b, c, α, β, γ) under one of the
/// six axis permutations.
bool same_cell(const std::array<float, 6>& cell1, const std::array<float, 6>& cell2);
/// Direct cell (a, b, c, α, β, γ in radians) of a quadratic form; false when
/// it cannot be formed (or, triclinic, exceeds the edge or volume limit).
bool direct_cell_from_quadratic_form(const std::array<double, 7>& p, double lambda, int system, double max_edge,
                                     double max_volume, std::array<double, 6>& cell);
/// Reduces a stored cell and tests it for a hidden higher symmetry.
void reduce_and_test_cell(kcell& cell_abc, float rhomb_tolerance, int m, int& system, int unindexed);

/// Result of the merit table of the checks.
struct merit_result {
    int m = 0;
    int unindexed = 0;
    /// Unindexed lines among those of the figure of merit (up to the 20th
    /// line when 20 or more are used, else all): the count NIX limits.
    int unindexed_in_test = 0;
    int print_request = 0;
    int accept = 0;
};
merit_result list_lines_and_merit(std::vector<indexed_line>& lines, int n20c, int n30c, int nnc, float q20,
                                  float q30, float qn, int system);

// ---------------------------------------------------------------------------
// End of run
// ---------------------------------------------------------------------------

void collect_found_cells();
void final_merit_pass(ERROR_TYPE& error);
void collect_kalvor_cells(std::vector<plausible_cell>& cells);

}  // namespace zarn
