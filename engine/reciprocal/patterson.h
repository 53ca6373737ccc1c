// Patterson methods: the Patterson map of the reflections with its origin
// peaks removed and its Harker sections cleaned, the Harker operator
// classes, the symmetry minimum function and its peaks, the symmetry-expanded
// interatomic vectors, and the deconvolution trials of `pemvo` (superposition
// on a pivot peak, pivot weighting, Fourier recycling with a shrinking kept
// fraction of the map, rank weights). The second half, the `patterson`
// command's cycles, lives in patterson_command.h.
//
// Maps are on the engine's map grid (map_density_module(): density grid =
// the work map, second grid = its companion), x fastest, nz + 2 planes.
//
// The procedure works on its own copy of the space group's operators
// (`patterson_symmetry`): the Patterson symmetry (centric, no translations)
// and the doubled operator table are built there, never in the group's
// store, so nothing else ever sees a changed group.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

struct map_limit_table;

inline constexpr int PATTERSON_MAX_RECORDS = 50;
inline constexpr int PATTERSON_MAX_OPERATORS = 192;
inline constexpr int PATTERSON_CLASS_SLOTS = 48;
inline constexpr int PATTERSON_CLASS_MEMBERS = 8;
inline constexpr int PATTERSON_MAX_IMAGES = 200;
inline constexpr int PATTERSON_MAX_TRIAL_PIVOTS = 20;

using patt_vec3 = std::array<float, 3>;

/// One operator x' = R x + t.
struct patterson_operator {
    std::array<std::array<int, 3>, 3> r{};
    patt_vec3 t{};
};

/// The procedure's copy of the space group.
struct patterson_symmetry {
    int n = 1;                // operators without the inversion copies
    int centric = 0;          // 1: centrosymmetric
    int crystal_system = 1;   // 1 triclinic, 2 monoclinic, 3 orthorhombic, 4 tetragonal, 5 trigonal/hexagonal, 6 cubic
    int lattice_type = 1;     // 1 P, 2 A, 3 B, 4 C, 5 I, 6 F, 7 R
    int rhombohedral_axes = 0;
    int abelian = 1;
    std::vector<patterson_operator> ops;  // n, or 2n after doubling
    std::vector<patt_vec3> centring{patt_vec3{}};
    std::vector<patt_vec3> origins{patt_vec3{}};  // permitted origins, the first (0, 0, 0)
    cell6 cell{1, 1, 1, 90, 90, 90};
    std::string symbol;  // Hermann-Mauguin symbol (blank-separated fields)
    /// Number of equivalent positions: n L (x 2 when centric).
    int equivalent_count() const { return n * static_cast<int>(centring.size()) * (centric == 1 ? 2 : 1); }
};

/// The group's operators (n without inversion, the negated copies left out),
/// centring vectors, permitted origins, crystal system and abelian flag.
patterson_symmetry patterson_symmetry_from_group(const SPACEG_TYPE& group, const cell6& cell);
/// Appends R(n + i) = -R(i), t(n + i) = -t(i) for i = 1..n (the table then holds 2n).
void double_operator_table(patterson_symmetry& s);
/// The n-th equivalent of p (1-based): operator ((n-1) mod n_ops) + 1, centring
/// vector by the quotient, inverted in the second half of a centric group.
patt_vec3 patterson_equivalent(const patterson_symmetry& s, int n, const patt_vec3& p);
/// s R(op) p + t(op) + c(m), op and m 1-based.
patt_vec3 patterson_apply_op(const patterson_symmetry& s, const patt_vec3& p, int op, float sign, int m);

/// The procedure's view of the phasing reflections (1-based in the
/// formulas, 0-based in storage).
struct patterson_reflections {
    int count = 0;
    int phased = 0;
    std::vector<std::int32_t> hkl;  // 3 per reflection
    std::vector<float> e, weight, amplitude, coef, coef_re, work, weight_save;
    std::vector<std::int32_t> phase, phase_code, phase_ref, special, phase_save;
    void resize(int n);
};

/// Rectangular or bounded region of the map peak search: per axis a lower and
/// an upper bound, each constant (numerator / denominator) or the largest
/// (lower) or smallest (upper) of up to four terms (p x + q y + r z + s) t.
struct patterson_region {
    std::array<float, 3> lower{0, 0, 0}, upper{1, 1, 1}, denominator{1, 1, 1};
    std::array<std::vector<std::array<float, 5>>, 3> lower_terms, upper_terms;
};

/// The species of the cell (atomic number, atoms in the cell) for the heaviness index.
struct patterson_species {
    int z = 0;
    float count = 0.0f;
};

/// One peak row: x, y, z, height, sharpness.
using patterson_peak = std::array<float, 5>;

struct patterson_state {
    // Map arrays on the map grid (empty when not allocated).
    std::vector<float> patterson_map, mark_map, deconvolution_map, smf_map;
    std::array<int, 3> maps_grid{};

    // Trials.
    std::vector<int> trial_pivot_list;
    int current_pivot_peak = 0;
    int result_rows = 30;
    int trace = 0;
    int clip_mode = 0;

    // Harker classes.
    int harker_count = 0;
    std::vector<std::vector<int>> harker_list;
    int operator_count_total = 0;
    int inversion_factor = 1;
    std::array<int, PATTERSON_CLASS_SLOTS> class_candidate{}, class_alive{}, inverse_number{};
    int largest_class = 0, inversion_member = 0;

    // Harker records.
    int section_count = 0;
    std::array<std::array<float, 9>, PATTERSON_MAX_RECORDS> hvet{};
    std::array<std::array<float, 3>, PATTERSON_MAX_RECORDS> tvet{};
    std::array<int, PATTERSON_MAX_RECORDS> ksez{}, traccia{}, det{};

    // Rank levels.
    std::array<float, 20> percentile_levels{}, percentile_values{};

    // Cut level statistics.
    float map_min = 0, map_max = 0, map_mean = 0, map_sd = 0, upper_cut_level = 0;
    std::array<float, 501> histogram_edges{};
    std::array<float, 501> histogram_counts{};

    // Deconvolution.
    float perc_map = 0.0f;
    int heaviest_species = 0;
    float heaviness_index = 0.0f;
    std::string percmap_strategy = "percvar ";
    int edm_choice_flag = 0;

    // Peaks.
    float peak_request = 0.0f;
    int peak_capacity = 0;  // rows of the map-peak table
    std::vector<patterson_peak> map_peaks;
    int map_peak_count = 0;
    std::vector<patterson_peak> patterson_peaks;
    int patterson_peak_count = 0;
    std::vector<patt_vec3> vector_list;
    std::array<patterson_region, 2> regions{};  // density (0), Patterson (1)

    // Job values.
    int known_structure = 0;
    int radiation = 0;
    int structure_size_class = 0;
    std::vector<patterson_species> species;  // the cell content
    std::string model_file;  // reference coordinates of a known structure
    int model_status = 0;    // -1 when the model file could not be read

    patterson_symmetry sym;
    patterson_reflections refl;
    std::vector<std::string> trace_lines;  // kept when keep_trace is set (tests)
    bool keep_trace = false;
};
patterson_state& patterson_module();
/// Frees the maps, tables and peaks and resets every value.
void patterson_release();

/// Mode 1 allocates the four maps on the current map grid (an allocated set is
/// kept, shape included) and clears all but patterson_map; any other mode frees them.
void allocate_patterson_maps(int mode);

/// Index folded into 0..n-1 (n > 0); fraction folded into [0, 1).
int modulo_index(int i, int n);
float wrap_fraction(float x);
/// Nearest integer, halves away from zero.
int nint(float x);

/// The 19 offsets of a point's neighbourhood (the 3x3x3 block without its corners).
extern const std::array<std::array<int, 3>, 19> neighbour_offsets;

// --- maps ------------------------------------------------------------------

/// Mode-10 truncation of the work map: values below the threshold (not 0,
/// not NaN) become 0; returns how many. Nothing for a threshold <= 0.
int clip_work_map(float threshold);

/// Symmetry-expanded synthesis of reflections 1..count into the work map
/// (coefficient refl.coef x refl.weight, phase refl.phase or 0), over the
/// operators of `sym` (first n), F(000) left out.
void synthesize_map(int count, int zero_phases);
/// Squared-phase synthesis over the phased reflections with free phases; kept in deconvolution_map.
void synthesize_squared_phase_map();

/// Statistics and the 501-bin histogram of a map of n values; the cut level
/// above which about n_high values lie.
void cut_levels_from_histogram(const float* map, long n, long n_high);
/// Values below the cut level, or not above 0, become 0.
void truncate_map(float* map, long n);

/// Peak search of the work map (mode 0 density region, 1 Patterson region)
/// into the map-peak table; status -1234 when no peak survives.
void search_map_peaks(int mode, int& status);
bool inside_region(const patterson_region& r, patt_vec3& x);
/// The region of one block of the store's map limits (grid-unit bounds over
/// the divisions, the library's conditions as terms); the whole cell when
/// the block holds no divisions.
patterson_region region_from_map_limits(const map_limit_table& t);
/// Density (Fourier) and Patterson regions from the map-limits list of the
/// current group; both the whole cell when the list cannot be activated.
void regions_from_map_limits();

// --- Harker analysis -----------------------------------------------------------

/// Classes of operators that need a Harker analysis (from sym.ops, N =
/// operator_count_total). status -1 for a rotation without an inverse.
void build_harker_classes(int& status);

/// Peaks of the symmetry minimum function into the Patterson peak list.
void select_smf_peaks(int mode, int& status);
/// Reads the known structure's coordinates and lists the nearest atom of each kept peak.
void check_peaks_against_reference(int mode);
/// The truncated Patterson map's peaks expanded by the Patterson symmetry into vector_list.
void expand_patterson_vectors();

void remove_origin_peaks(std::vector<float>& pprime);
float refined_peak_value(const std::vector<float>& pprime, int i, int j, int k);
float harker_line_patch(const std::vector<float>& map, int i, int j, int k, int kind);
void symmetry_minimum_3d(int& status);
void symmetry_minimum_1d(int section_axis, int& status);
void symmetry_minimum_triclinic(int& status);

/// Patterson map, origin removal, section cleaning, Harker records and the
/// symmetry minimum function.
void harker_section_search(int& section_axis, int& mixed_sections, int& status);

// --- trials ---------------------------------------------------------------------

/// Phase comparisons with the known structure by special and general reflections.
void report_phase_errors_by_class(int count);
/// Weights from the rank of 100 |E| amplitude: 1.0 down to 0.05 in 20 levels.
void assign_rank_weights();
/// Starting phases and weights of a trial on the chosen peak.
void superpose_on_peak(float x, float y, float z, int section_axis, int mixed_sections);
void symmetrize_work_map();
void average_monoclinic_pairs(float x, float y, float z, int axis);
/// Map weightings of deconvolution cycles 0 and 2.
void weight_map_by_pivot_pair();
void weight_map_by_vector_groups();
void weight_around_equivalents(const patt_vec3& x, float factor);
float local_mean_density(const patt_vec3& x);
void enhance_with_patterson_and_ff(const patt_vec3& x);
/// The Fourier recycling of one trial.
void run_deconvolution_cycles();

/// Heaviness index Z_heavy / (mean Z of the other non-hydrogen atoms); 1 for neutrons.
float heaviness_index(const std::vector<patterson_species>& species, int radiation, int& heaviest);
/// Cycles of the deconvolution: 40 without the density-modification choice,
/// else 10 (largest Z above 20) or 8.
int deconvolution_cycle_count(const std::vector<patterson_species>& species, int edm_choice);
/// Kept fraction of cycle c under the strategy.
float percmap_of_cycle(int c, bool heavy_strategy);

void patterson_trace_line(const std::string& line);

}  // namespace zarn
