// Normalisation of extracted intensities: the Wilson plot (overall scale K
// and isotropic temperature factor B), the normalised intensities E², the E
// statistics that tell a centric from an acentric structure, the choice of
// the reflections to phase, the pseudo-translation test and the designs of
// the systematic decomposition of overlapping doublets.
//
// The routines work on a normalisation table, one column per reflection in
// the order of the reflections list, that the `normal` command fills from the
// store and writes back. Every average weighs a reflection by the integer
// half of its multiplicity (a multiplicity of 1 gives weight 0).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

/// One reflection of the normalisation table.
struct normalisation_column {
    std::int32_t h = 0, k = 0, l = 0;
    std::int32_t multiplicity = 2;
    float f = 0.0f;          // |F| (row 4)
    float s2 = 0.0f;         // (sinθ/λ)² (row 5)
    float e2 = 0.0f;         // E² (row 8)
    float ratio = 0.0f;      // |F|²/(p·ε·Σ) (row 9)
    float ratio_pseudo = 0.0f;  // second series; E² renormalised for a pseudo-translation (row 10)
    float expected = 0.0f;   // ε·Σ(s) (row 11)
    float sign = 1.0f;       // row 12: negative keeps the reflection out of the strong count
    float epsilon = 1.0f;    // row 15
    std::int32_t group_word = 1000;  // 1024·link + trunc(1000·group weight)
    std::int32_t phase_word = 0;
    float known_f = 0.0f;    // row 14 of a job with a known structure: its |F|
};

/// Integer half of a multiplicity: the statistical weight of a reflection.
inline std::int32_t statistical_weight(std::int32_t multiplicity) { return multiplicity / 2; }

/// Number of Wilson shells for n reflections: min(30, trunc(8·log10(0.05·max(n, 100) + 0.5))).
int wilson_shell_count(int n);

/// Σ(s) of the cell content tabulated at s = 0.01·i, i = 0..141.
using expected_intensity_table = std::array<float, 142>;
/// Σ at s (sinθ/λ) from the parabola through three neighbouring entries;
/// beyond the table the last three entries are used.
float interpolate_expected_intensity(const expected_intensity_table& table, float s);

/// Rotation parts of the stored symmetry operators, row-major, operator 1 the identity.
using rotation_matrix = std::array<std::int32_t, 9>;

/// ε of (h, k, l): 1 plus the operators 2..n that map it onto itself (and,
/// in a centrosymmetric group, onto its Friedel opposite).
int reflection_epsilon(std::int32_t h, std::int32_t k, std::int32_t l, const std::vector<rotation_matrix>& operators,
                       bool centrosymmetric);

/// Overlap-group codes (1 single, c ≥ 2 the first of c, 0 a further member,
/// negative no part) packed into group words: trunc(1000/√c) + 1024·link.
std::vector<std::int32_t> pack_group_words(const std::vector<std::int32_t>& codes);

/// ε, expected intensity and ratio of every column; returns the weak-
/// reflection threshold (the |F| below which 30 % of the reflections lie).
/// The histogram runs up to fmax (the largest |F| when fmax ≤ 0).
float compute_intensity_ratios(std::vector<normalisation_column>& table, const expected_intensity_table& sigma,
                               float lattice_factor, const std::vector<rotation_matrix>& operators,
                               bool centrosymmetric, float fmax = 0.0f);

/// The Wilson plot and its fit.
struct wilson_fit {
    int status = 0;  // −1: a bad shell, K and B not fitted
    int points = 0;
    std::vector<float> x;   // mean s² of each point
    std::vector<float> y1;  // ln of the mean of the second ratio series
    std::vector<float> y2;  // ln of the mean ratio
    float slope = 0.0f, intercept = 0.0f;
    float scale = 1.0f;     // K = e^(−intercept)
    float b = 0.0f;         // B = −slope/2
};

/// Averages the ratios in nsh shells of s² (each point merges a shell with
/// the next) and fits ln⟨I/Σ⟩ = −ln K − 2B·s² with weights the shells'
/// statistical weights. Writes the table and the fit to the listing when
/// print_level > 0 (and the space-group pass is off).
wilson_fit fit_wilson_plot(const std::vector<normalisation_column>& table, float lattice_factor, int nsh,
                           int print_level = 0, bool space_group_pass = false);

/// E² = K·e^(two_b·s²)·ratio for every column, then rescaled so that the
/// weighted mean of E² is 1 (columns with |F| = 0 keep their unscaled E²).
/// With flag ≥ 0 K becomes the rescaling factor. Returns false, leaving K and
/// the unscaled E², when no column has weight (no defined mean).
bool apply_wilson_scale(std::vector<normalisation_column>& table, float& scale, float two_b, int flag);

// ---------------------------------------------------------------------------
// E statistics and the reflections to phase
// ---------------------------------------------------------------------------

/// Theoretical moments (acentric, centric, hypercentric) of the ten rows
/// <|E|>, <E²>, <|E|³>, <E⁴>, <|E|⁵>, <E⁶>, <|E²−1|>, <(E²−1)²>, <(E²−1)³>,
/// <|E²−1|³>.
extern const std::array<std::array<float, 3>, 10> E_MOMENT_THEORY;

struct e_statistics_settings {
    float threshold = 1.0f;      // X: E above it is strong
    float weak_limit = 0.3f;     // Y: E at or below it is weak
    float s2_low = 0.0f, s2_high = 2.0f;  // the window lo < s² ≤ hi
    float scale = 1.0f;          // K: amplitudes are stored as |F|·√K
    bool unscaled_amplitudes = false;  // the anomalous-dispersion selection
    bool pseudo_mode = false;    // use the renormalised E²
    int requested = 0;           // NREF
    int smallest = 166;          // NZRO
    float s2_max = 0.0f;         // largest s² of the list (0: taken from the table)
    // A known structure (the data's `known`): the E values of its amplitudes
    // (known_f of the columns) beside the observed ones, and its phases in
    // the listings of the largest and smallest E values.
    bool known_phases = false;
    float b = 0.0f;              // B of the Wilson scaling (not doubled)
    float lattice = 1.0f;        // p, the lattice multiplicity factor
    // The class a pseudo-translation renormalisation used: the reflections
    // to phase are listed as sub- (S) or superstructure (W) reflections.
    std::array<std::array<std::int32_t, 4>, 3> pseudo_conditions{};
    int pseudo_condition_count = 0;
    // Automatic selection (`newp`): the strong count from the size of the
    // structure, the heaviest element and the resolution; the threshold from
    // the sorted E values, with a second pass when it changes.
    bool automatic = false;
    int heaviest_z = 0;          // largest atomic number of the cell content
    int atoms = 0;               // atoms per asymmetric unit (nearest integer)
    float d_min = 0.0f;          // d of the largest 2θ (Å)
    int radiation = 0;           // 0 X-rays, 1 neutrons, 2 electrons
};

/// The strong-reflection target and the phasing's elimination percentage of
/// the automatic selection.
struct automatic_size {
    int strong = 0;
    int elimination = 0;
};
automatic_size e_selection_size_rule(int zmax, int atoms, float d_min, int radiation, int reflections);

/// A reflection chosen for phasing, in descending E.
struct phasing_reflection {
    std::int32_t h = 0, k = 0, l = 0;
    float e = 0.0f;
    float f = 0.0f;      // |F|·√K
    std::int32_t phase_word = 0;
    std::int32_t key = 0;
    float group_weight = 1.0f;
    std::int32_t link = 0;  // sorted position of the linked reflection, 0 none
    std::int32_t group_word = 1000;
    int column = 0;      // 1-based column of the table it came from
    float known_e = 0.0f;  // E of the known structure (a job with one)
};

struct e_statistics {
    std::array<float, 10> shell_mean_e2{};
    std::array<float, 10> shell_weight{};
    std::array<float, 10> shell_limit{};   // upper sinθ/λ of each shell
    std::array<float, 10> moments{};
    std::array<float, 25> n_z{};           // cumulative N(z) at z = 0.1..1.0, 1.2..4.0
    std::array<std::array<float, 3>, 25> n_z_theory{};
    std::array<int, 25> e_above{};         // reflections with trunc(10·E) ≥ k
    std::array<int, 10> moment_choice{};   // 0 acentric, 1 centric, 2 hypercentric (−1 for <E²>)
    std::array<int, 25> n_z_choice{};
    double total_weight = 0.0;
    int strong = 0, weak = 0;
    std::vector<phasing_reflection> sorted;  // the windowed reflections, descending E
    int to_phase = 0;        // NREF after the choice
    int smallest = 0;        // NZRO after the choice
    float threshold = 0.0f;  // automatic selection: the final E threshold X
    int elimination = 0;     // automatic selection: the phasing's elimination percentage
    int strong_target = 0;   // automatic selection: the strong count aimed at
    /// Rows of the moments and N(z) nearer the centric (or hypercentric) and
    /// the acentric values.
    int centric_votes = 0, acentric_votes = 0;
    /// The usual verdict: <|E²−1|> nearer its centric value 0.968 than its
    /// acentric value 0.736.
    bool looks_centric() const { return moments[6] > 0.5f * (0.736f + 0.968f); }
};

/// The E statistics of the table and the choice of the reflections to
/// phase (with a known structure, also its E values: its amplitudes put on
/// the observed scale, normalised like E and rescaled to a weighted mean E²
/// of 1 over the windowed reflections): the windowed reflections sorted into descending E (stable), the
/// overlap groups whose summed E is below 1 split into single reflections,
/// links renumbered to sorted positions, NREF = min(requested, strong, 499)
/// and NZRO = min(nint(NREF/3), smallest, weak). The table is not changed.
/// With print the "final statistics section" goes to the listing.
e_statistics analyze_e_values(const std::vector<normalisation_column>& table, const e_statistics_settings& settings,
                              bool print);

/// Number of reflections to phase when the directives give none: from the
/// atoms per asymmetric unit, Emin, the centrosymmetric flag and the number
/// of operators (at most 499, or 499 plus nothing when capped).
int reflections_to_phase(float atoms_per_asymmetric_unit, float emin, bool centrosymmetric, int operators);

// ---------------------------------------------------------------------------
// Pseudo-translation test
// ---------------------------------------------------------------------------

/// One condition a·h + b·k + c·l ≡ 0 (mod m); m = 0 is an empty slot.
using class_condition = std::array<std::int32_t, 4>;

struct pseudo_translation_class {
    std::array<class_condition, 3> conditions{};
    int count = 0;
    std::string label() const;
};

/// The catalogue of reflection classes (slot 1 all reflections, 2..72).
const std::vector<pseudo_translation_class>& pseudo_translation_catalogue();

struct pseudo_translation_result {
    bool found = false;
    int slot = 0;               // chosen slot (1-based catalogue position), 0 when none
    pseudo_translation_class chosen;
    float fsp = -9999.0f;       // fraction of scattering power of the chosen class
    float mean_e2_in = 0.0f;    // normalised <E²> of the chosen class
    float figure = 0.0f;
    // The non-pseudo-translational fraction 1 − FSP of the chosen class
    // against s², fitted over the resolution shells: intercept + slope·s².
    // A falling fraction is not allowed: a negative slope gives slope 0 and
    // the class estimate as intercept.
    float slope = 0.0f;
    float intercept = 0.0f;
    float class_fraction = 0.0f;       // the class estimate of 1 − FSP
    std::vector<float> shell_x, shell_y;  // the fitted points (mean s², 1 − FSP)
    float s2_max = 0.0f;
    // Displacive deviations: (FSP at s² = 0 − FSP at the largest s²) / FSP;
    // above 0.25 the pseudo-translation fades with resolution.
    float displacive_test = 0.0f;
    bool displacive = false;
};

/// (FSP0 − FSPmax)/fsp with FSP0 = 1 − intercept and FSPmax = 1 − intercept
/// − slope·s2_max; 0 when fsp is not positive.
float displacive_deviation_test(float intercept, float slope, float s2_max, float fsp);

/// Measures every catalogue class (and `extra` when given): the enhancement
/// <E²>in/<E²>out and the fraction of scattering power that obeys the
/// pseudo-translation; a class with FSP ≥ 13 % is reported, the best ranked
/// one chosen. `effective_atoms` is N = 1/r² (r the σ3/σ2 ratio).
pseudo_translation_result pseudo_translation_test(const std::vector<normalisation_column>& table,
                                                  const std::vector<rotation_matrix>& operators, bool centrosymmetric,
                                                  float effective_atoms, bool print,
                                                  const pseudo_translation_class* extra = nullptr);

/// The job's standing for the offer to extract again with the pseudo-
/// translation as prior information.
struct pseudo_prior_context {
    int passes = 0;                // the pseudo-translation pass counter
    bool other_passes = false;     // invariants, fragment or modified-Patterson passes made
    bool pattern_in_store = false; // the store holds the powder pattern (a powder job)
    bool interactive = false;      // a window run; false: batch
    bool space_group_pass = false; // the space-group determination runs its own pass
    float threshold = 0.25f;       // T: the FSP the offer is meant for
    bool print = true;             // the listing blocks for the user
};

/// Whether the pseudo-translation of FSP `fsp` is to be offered. An FSP at
/// or below T sets the below-threshold flag (0 on the first pass, 1 on a
/// later one, which also writes the "lower than the threshold" lines).
/// A window run offers from FSP ≥ T on, a batch run only while the flag is
/// 1; nothing is offered after two passes or in the space-group pass.
bool pseudo_prior_offer_due(float fsp, const pseudo_prior_context& context, int& below_threshold);

/// The generated extraction directive "pseudo " followed by the condition
/// integers (I4) of the conditions whose modulus is not 1, then the FSP
/// (F8.3) right behind the last non-blank character.
std::string pseudo_prior_line(const pseudo_translation_class& c, float fsp);
/// " FSP = nnn %. Use this information in Varno?" with the percentage (I3).
std::string pseudo_prior_question(float fsp);

/// Rewrites the stored reflections list from itself so that a queued
/// extraction starts from the current intensities: while no pseudo-
/// translation pass was made the amplitudes are kept, afterwards the
/// extracted intensities (fourth intensity column) become the amplitudes'
/// squares. Returns false when the list cannot be read or written.
bool refresh_reflection_list(int pseudo_passes);

/// Conditions proposed by the automatic search among the strongest E values.
struct pseudo_translation_search_result {
    std::array<class_condition, 3> conditions{};  // modulus 0: empty slot
    int count = 0;                                // conditions with a non-zero modulus
    int scanned = 0;                              // reflections examined
    pseudo_translation_class as_class() const;    // empty slots as (1,1,1,1)
};

/// Periods of the index values and of the one-axis index differences of the
/// reflections with |E| ≥ emin (at most 1000), combined into mixed
/// conditions, each accepted when at most 0.6·acceptance of the strong E²
/// violates it; the lattice's own centring conditions are never proposed.
/// `lattice_letter` is one of P A B C I F R.
pseudo_translation_search_result search_pseudo_translation(const std::vector<normalisation_column>& table,
                                                           char lattice_letter, float emin, bool print,
                                                           float acceptance = 0.5f);

/// 0 when the condition v·(h,k,l) ≡ 0 (mod m) holds for every reflection:
/// the largest of 9..2 dividing all of v is a multiple of m.
int condition_is_trivial(const std::array<std::int32_t, 3>& v, std::int32_t m);

/// E²/(f + (1 − f)·P·nin/n) with f = min(0.99, a + b·s²), rescaled to a
/// weighted mean of 1, into ratio_pseudo of every column. Returns the scale
/// (1 when no column has weight).
float renormalize_by_pseudo_translation(std::vector<normalisation_column>& table, const pseudo_translation_class& c,
                                        const std::vector<rotation_matrix>& operators, bool centrosymmetric,
                                        float intercept, float slope);

// ---------------------------------------------------------------------------
// Systematic decomposition of overlapping doublets
// ---------------------------------------------------------------------------

/// Levels (0, 1, 2: the doublet's intensity split 1/2:1/2, 3/4:1/4 or
/// 1/4:3/4) of every doublet in every decomposition: rows are
/// decompositions, columns doublets.
using decomposition_design = std::vector<std::vector<std::int8_t>>;

/// Every combination of levels of d doublets (3^d rows, doublet 1 slowest).
decomposition_design full_decomposition_design(int d);
/// 27 decompositions for d ≥ 4 doublets: row 1 all at level 0, every column
/// balanced (nine of each level) and no two columns alike. Up to 13 doublets
/// the columns are distinct directions of the three-level orthogonal array.
decomposition_design fractional_decomposition_design(int d);
/// The design the decomposition uses for d doublets (full up to three).
decomposition_design decomposition_design_for(int d);

/// The reflections of the doublet search, in ascending 2θ.
struct doublet_reflection {
    float two_theta = 0.0f;
    float width = 0.0f;       // FWHM, degrees 2θ
    std::int32_t multiplicity = 2;
    float lp = 1.0f;
    float e = 0.0f;           // E of the reflection
    float scale = 1.0f;       // |F|/E
};

struct doublet_search_result {
    double threshold = 0.0;   // the overlap threshold t reached
    int iterations = 0;       // steps of the threshold (counted, not looped)
    int largest_group = 1;
    int modified = 0;         // reflections in severe doublets
    std::vector<std::array<int, 2>> doublets;  // 1-based positions (j, j + 1)
};

/// The threshold search of the default decomposition: t grows from 2.5e-8
/// by 2.5e-7·(22 − c)/22 until c (reflections in severely overlapping
/// doublets) reaches 22, t reaches 0.4, or c has stayed put for 100 steps
/// with t within 0.1 of 0.4. The count only changes where t crosses a
/// neighbour's gap/width, so the search jumps from one such value to the
/// next instead of stepping; at most 500 doublets are kept.
doublet_search_result find_severe_doublets(const std::vector<doublet_reflection>& refl);

/// Lorentz-polarisation factor of the decomposition at 2θ (degrees):
/// (1 + 0.8·cos²2θ)/(sin θ·sin 2θ) for X-rays without the synchrotron flag
/// (`polarised`), else 1/(sin θ·sin 2θ); 1 when sin θ·sin 2θ is below 1e-7.
float decomposition_lp(float two_theta, bool polarised);

/// Shares of a doublet's intensity (first member, second member) at a level:
/// 0 → ½ ½, 1 → ¾ ¼, 2 → ¼ ¾; any other level keeps `previous`.
std::array<float, 2> doublet_shares(float level, const std::array<float, 2>& previous);

/// What the default decomposition keeps for the later decompositions, per
/// reflection in list order (1-based positions in `doublets`).
struct systematic_decomposition_data {
    std::vector<float> e_copy;            // E as the last statistics left it
    std::vector<float> scale;             // |F|/E (1 when E ≤ 1e-7)
    std::vector<float> group_intensity;   // on a doublet's first member: Σ m·Lp·(E·scale)²
    std::vector<std::int32_t> multiplicity;
    std::vector<float> lp;
    std::vector<std::array<int, 2>> doublets;
    doublet_search_result search;
};

/// The default decomposition: Lp, E copies and scales of the reflections,
/// the threshold search and the doublets with their total intensities.
systematic_decomposition_data prepare_systematic_decomposition(const std::vector<doublet_reflection>& refl);

/// |F| of every reflection in the decomposition whose doublet levels are
/// `levels` (one per doublet): single reflections keep E copy·scale, the two
/// members of a doublet share its total intensity G as the levels say
/// (E' = √(f·G/(m·Lp·scale²)), |F| = E'·scale); their E copies become E'.
std::vector<float> decomposition_amplitudes(systematic_decomposition_data& data, const std::vector<float>& levels);

/// After the statistics of a decomposition: E copies and scales from the new
/// E values and amplitudes.
void refresh_decomposition_copies(systematic_decomposition_data& data, const std::vector<float>& e,
                                  const std::vector<float>& f);

// ---------------------------------------------------------------------------
// Directives of the `normal` command and the job's normalisation results
// ---------------------------------------------------------------------------

/// The settings of one `normal` command; every command starts from these
/// defaults.
struct normalisation_settings {
    int to_phase = 0;            // nref; 0: chosen from the cell content
    bool to_phase_given = false;
    int smallest = 166;          // nzro
    float b = 0.0f;              // bfac
    bool b_given = false;
    float emin = 1.0f;           // emin; newp sets 0.99
    bool automatic = false;      // newp
    float fsp_threshold = 0.25f; // thrp, 0 < T ≤ 1
    int below_threshold = 0;     // yesp 1, nops 0, syste 0
    int pseudo_state = -1;       // pseu: -1 automatic (reported only), 0 automatic and used, 2..72 a class, 74 user conditions
    std::array<class_condition, 3> conditions{};
    int condition_count = 0;
    std::array<int, 3> plane{};  // plan h k l
    float plane_g = 0.0f;
    bool plane_given = false;
    bool no_preferred_orientation = false;  // nopr
    int planes = 10;             // npla, 1..30
    bool systematic_only = false;  // syste
    int print_level = 0;         // prin
    std::vector<float> trial_levels;  // tria
};

/// Reads the directive lines of a `normal` command (keywords lower-cased
/// and compared on four letters, `syste` on five). A wrong keyword or a
/// wrong count or value stops at that line: false, with the message to show
/// ("Error in directive: ..." or "Wrong directive in NORMAL modulus: ...").
bool read_normalisation_directives(const std::vector<std::string>& lines, normalisation_settings& settings,
                                   std::string& message);

/// The preferred-orientation plane of the job; it survives between
/// normalisations of one job.
struct preferred_orientation_state {
    std::array<std::int32_t, 3> plane{};  // plane in force, (0,0,0) none
    float g = 0.0f;                       // its orientation parameter G
    int flag = 0;                         // 1 when a correction is in force
    float threshold = 0.5f;               // t; 1.0 after `nopreferred`
    int passes = 0;                       // preferred-orientation pass counter
};

/// Twice the acute angle between the normals of planes p and q, in whole
/// degrees (0 parallel, 180 perpendicular); g holds the reciprocal metric
/// terms g11, g22, g33, g12, g13, g23.
int plane_pair_angle(const std::array<double, 6>& g, const std::array<std::int32_t, 3>& p,
                     const std::array<std::int32_t, 3>& q);

struct preferred_orientation_result {
    std::vector<std::array<std::int32_t, 3>> planes;  // candidates, largest G first
    std::vector<float> g;
    std::vector<float> fom;  // Σk G(k)·cos φ(j,k); empty for a supplied plane
    bool offered = false;    // the best plane was put to the user (or batch)
    bool corrected = false;  // E² (and |F|) divided by the orientation factor
};

/// How a run answers the offer of a preferred-orientation plane.
struct preferred_orientation_run {
    bool gui_present = false;  // false: a batch run, nothing is applied on an offer
    bool automatic = false;    // a window run that accepts G > 0.8 without asking
    bool listing_open = true;
};

/// Finds the plane whose normal the strong reflections gather around: for the
/// first `candidates` reflections' primitive planes, E² is averaged in 20°
/// bins of twice the angle to the normal and fitted by exp(G·cos φ). The best
/// plane is applied by the threshold test, the user's answer, or because the
/// job gave it in `state.plane`; the correction divides E² by the mean of
/// exp(G·cos φ) over the distinct equivalents (then rescales to a mean of 1)
/// and |F| by its root. `cell` holds a, b, c (Å) and α, β, γ (degrees).
preferred_orientation_result analyze_preferred_orientation(std::vector<normalisation_column>& table,
                                                           const std::array<float, 6>& cell,
                                                           const std::vector<rotation_matrix>& operators,
                                                           int candidates, preferred_orientation_state& state,
                                                           const preferred_orientation_run& run);

/// The job's normalisation results that later steps read.
struct normalisation_state {
    bool normalised = false;     // set once the directives of a `normal` command were read
    float scale = 1.0f;          // K
    float b = 0.0f;              // B
    float fitted_b = 0.0f;       // B as the Wilson fit gave it
    bool wilson_fitted = false;
    float weak_threshold = 0.0f;
    int to_phase = 0;
    int smallest = 0;
    float threshold = 1.0f;      // the E threshold the automatic selection chose (newp)
    int elimination = 0;         // the phasing's elimination percentage (newp; 0: its default)
    int pseudo_state = 0;        // conditions a renormalisation used; non-zero stops a second `normal`
    bool centric_statistics = false;
    wilson_fit last_fit;
    std::vector<phasing_reflection> phased;  // the reflections in descending E
    std::array<float, 10> moments{};         // the E moments of the last statistics
    std::array<float, 25> n_z{};
    preferred_orientation_state orientation;
    int pseudo_passes = 0;       // pseudo-translation results fed back into a new extraction
    int below_threshold = 0;     // the pseudo-translation's below-threshold flag
    systematic_decomposition_data decomposition;  // kept from the default decomposition
    std::vector<float> user_levels;  // the `tria` line: the levels of the user's decomposition
};
normalisation_state& normalisation_module();
void normalisation_release();
/// Clears the prior-information pass counters (preferred orientation with
/// its flag, pseudo-translation): the extraction set-up calls it when it
/// starts an extraction without prior information.
void clear_prior_information_passes();

}  // namespace zarn

// ---------------------------------------------------------------------------
// Reliability of the reflections for the space-group absence test
// ---------------------------------------------------------------------------

namespace zarn {

/// The regularised lower incomplete gamma function P(a, x) = γ(a, x)/Γ(a).
/// ier 129 for x < 0, 130 for a ≤ 0 (p = 0), else 0.
float incomplete_gamma_ratio(float x, float a, int& ier);

struct absence_reflection {
    std::int32_t h = 0, k = 0, l = 0;
    std::int32_t multiplicity = 2;
    float two_theta = 0.0f, width = 0.0f;  // degrees
    std::int32_t critical = 0;             // from the profile statistical analysis
    float e = 0.0f;                        // |E|
    std::int32_t chain_size = 1;           // as the extraction left it
};

struct absence_peak {
    float two_theta = 0.0f, height = 0.0f, width = 0.0f;
};

struct absence_weights {
    std::vector<std::int32_t> mark;        // 2 for a sure reflection
    std::vector<float> weight;             // 1 sure, else e^(−2z), lowered for ambiguous ones
    std::vector<float> e2;
    std::vector<std::int32_t> group_size;  // members on a group's first reflection, 0 on the others
    std::vector<std::int32_t> chain_size;
    std::vector<int> sure;                 // 1-based positions of the sure reflections
    std::vector<float> impurity_peaks;     // peaks with no reflection under them
    int excluded = 0;
    bool file_written = false;
};

/// Weighs the reflections (in the order of the extraction's arrays) for the
/// extinction analysis from the peaks of the pattern (first_2theta and
/// last_2theta bound the windows): sure reflections alone under a peak,
/// overlapped ones weighed by their separation and the intensity statistics
/// of their group, ambiguous critical ones lowered. The sure reflections go
/// to `sure_file` ("sgl.inp", not written when empty); `listing` writes the
/// report.
absence_weights weigh_reflections_for_space_group(const std::vector<absence_reflection>& refl,
                                                  const std::vector<absence_peak>& peaks, float first_2theta,
                                                  float last_2theta, bool centrosymmetric, bool listing,
                                                  const std::string& sure_file);

}  // namespace zarn

// ---------------------------------------------------------------------------
// Scratch files of the direct-methods figures of merit
// ---------------------------------------------------------------------------

namespace zarn {

/// The two figure-of-merit scratch files of a structure file: its name up to
/// and including the dot of its first ".bin" (nothing without one) followed
/// by "writefom" and by "writefom1".
std::array<std::string, 2> fom_scratch_file_names(const std::string& structure_file);

/// Removes those two files, and nothing else: a name that does not end in
/// "writefom" or "writefom1" after the stem is never touched. Returns how
/// many were removed.
int remove_fom_scratch_files(const std::string& structure_file);

}  // namespace zarn

// ---------------------------------------------------------------------------
// Wilson plot display
// ---------------------------------------------------------------------------

namespace zarn {

struct wilson_display {
    std::vector<double> curve_x, curve_y;   // 26 points of the smoothed Wilson curve
    std::array<double, 2> line_x{}, line_y{};  // the fitted line at the first and last point
    float chart_b = 0.0f;                   // the B the chart reports
    std::vector<std::string> legend;        // 13 lines of 34 characters
};

/// The Wilson chart's curve, line and B, the legend box, and (with
/// `listing`) the character plot of the Wilson points against the fitted
/// line. fitted_b is the fit's B when it was replaced (below 1e-7), else
/// 9999999.
wilson_display show_wilson_plot(const wilson_fit& fit, float current_b, float scale, float fitted_b, bool listing);

}  // namespace zarn
