// Bragg reflections of a crystal phase: the reflection record REFLECTION_TYPE,
// the overlap group GREF_TYPE and the operations on reflection lists
// (allocation, project-file section, overlap runs, sorting and grouping,
// group sums, geometry, generation without systematic absences, angle and
// orientation factors, listings and hkl files, normalised amplitudes).
//
// Conventions:
// - A reflection list is a growable_array<REFLECTION_TYPE>: absent (not
//   allocated) or present with n records at positions 1..n (storage 0..n-1).
// - stol2 is (sin θ/λ)² = 1/(4d²) in Å⁻²; 2θ in degrees; wavelengths in Å.
// - The two wavelength slots of a record (two_theta, lp, absorption, width)
//   are taken by k = 1 or 2 in the interface and stored at [k - 1].
// - Single precision throughout, as the reflection arithmetic of the engine.
// - Rotations R(i, j) of SPACEG_TYPE are applied to indices as row vectors:
//   h'_j = sum_i h_i R(i, j).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/arrayutil.h"
#include "base/errormod.h"
#include "base/hkl_code.h"
#include "crystal/spginfom.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

struct CELL_TYPE;
struct element_list;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

/// One reflection of one phase. The memory image (23 words of 32 bits,
/// 92 bytes, little-endian) is the project-file layout, so the member order
/// is fixed.
struct REFLECTION_TYPE {
    std::int32_t h = 0;
    std::int32_t k = 0;
    std::int32_t l = 0;
    std::int32_t multiplicity = 1;
    std::array<float, 2> two_theta{0.0f, 0.0f};  // degrees, wavelength 1 and 2
    float stol2 = 0.0f;                          // (sin θ/λ)² = 1/(4d²)
    float f_obs = 0.0f;
    float f_calc = 0.0f;
    std::int32_t phase_calc = 0;  // whole degrees 0..359
    float f_ref = 0.0f;           // amplitude of a reference structure
    std::int32_t phase_ref = 0;   // its phase, whole degrees
    std::array<float, 2> lp{1.0f, 1.0f};
    std::array<float, 2> absorption{1.0f, 1.0f};
    std::array<float, 2> width{0.01f, 0.01f};  // degrees 2θ
    float po_factor = 1.0f;
    float range_widths = 20.0f;
    float range_scale = 1.0f;
    std::int32_t phase_code = 13;  // phase restricted to 15°(c-1) or +180°
    std::int32_t mark = 0;

    /// 0.5 / sqrt(stol2): the d spacing (Å) of a reflection whose stol2 is set.
    float reflection_half_inv_root() const;
};

inline constexpr std::size_t REFLECTION_RECORD_BYTES = 92;
static_assert(sizeof(REFLECTION_TYPE) == REFLECTION_RECORD_BYTES, "the reflection image is 92 bytes");
static_assert(std::is_standard_layout_v<REFLECTION_TYPE>);
static_assert(std::is_trivially_copyable_v<REFLECTION_TYPE>);

/// A group of reflections that overlap in the powder pattern.
struct GREF_TYPE {
    int_array members;  // 1-based positions in the reflection list, ascending
    std::int32_t member_count = 0;
    float obs_intensity = 0.0f;   // Io = sum m LP Fo²
    float calc_intensity = 0.0f;  // Ic = sum m LP Fc²
    std::int32_t spare = 0;
};

using reflection_list = growable_array<REFLECTION_TYPE>;
using group_list = growable_array<GREF_TYPE>;

// ---------------------------------------------------------------------------
// List operations and the project-file section
// ---------------------------------------------------------------------------

/// Number of records; 0 for an absent list.
std::int32_t reflection_list_size(const reflection_list& list);
/// n < 0 or n equal to the present size: nothing. Otherwise the list gets n
/// default records (n = 0: absent).
void reflection_list_allocate(reflection_list& list, std::int32_t n);
/// n = 0 frees; otherwise the list holds max(n, 0) records, the first
/// min(n, m) kept when `keep` (new ones default), all default when not.
void reflection_list_resize(reflection_list& list, std::int32_t n, bool keep = true);
void reflection_list_free(reflection_list& list);
/// target := source (an absent source leaves the target absent).
void reflection_list_assign(reflection_list& target, const reflection_list& source);
/// Record 1: the count; record 2 (count > 0): the records, 92 bytes each.
void reflection_list_write(fio::record_writer& out, const reflection_list& list);
/// Reads the section; "Error on reading reflections" in status on failure.
/// A count <= 0 leaves the list as it was.
void reflection_list_read(fio::record_reader& in, reflection_list& list, ERROR_TYPE& status);
/// Run lengths of overlapping neighbours: marks(i) members of the run that
/// starts at i (1-based), 0 for absorbed reflections. n = marks.size() and
/// the list must hold at least n records in ascending 2θ order.
void mark_reflection_overlap_runs(const reflection_list& list, float factor, std::span<std::int32_t> marks);
/// Mode 3: keeps the isolated reflections and the pairs, removes runs of
/// three or more overlapping reflections. Other modes leave the list alone.
void keep_isolated_reflections(reflection_list& list, int mode);

// ---------------------------------------------------------------------------
// Sorting, overlap groups and their sums
// ---------------------------------------------------------------------------

/// Key 1: ascending 2θ(1); key 2: descending `values`; key 3: ascending stol2.
/// `values` (empty = absent) is permuted with the records for keys 1 and 2.
/// `order` (empty = absent) receives the 1-based old positions. Other keys
/// change nothing.
void sort_reflections_by(reflection_list& list, int key, std::span<float> values = {},
                         std::span<std::int32_t> order = {});
/// Groups runs of neighbours whose 2θ steps are at most factor × width(1);
/// keeps the groups of at least `min_size` members, with their Io and Ic.
void group_reflections(const reflection_list& list, group_list& groups, float factor = 0.6f,
                       std::int32_t min_size = 1);
/// Mode 2: Ic only; 3: Io and Ic.
void sum_over_reflection_groups(const reflection_list& list, group_list& groups, int mode = 3);
/// 1-based position of the (last) group whose members hold `index`; 0 when none.
std::int32_t find_reflection_group(std::int32_t index, const group_list& groups);

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

/// sqrt(c1 h² + c2 k² + c3 l² + c4 hk + c5 hl + c6 kl).
float inverse_d_spacing(const std::array<float, 6>& c, std::int32_t h, std::int32_t k, std::int32_t l);
/// stol2 and 2θ(i) of every record for the (at most two) wavelengths.
void reflection_list_two_theta(reflection_list& list, const cell6& cell, std::span<const float> wavelengths);
/// d/d(2θ, radians) of (1 + P cos² 2θ) / (sin² θ cos θ); 2θ in degrees.
float lp_factor_derivative(float two_theta, float p);
/// dθ (radians) per Å of a, b, c and per degree of α, β, γ for the lattice
/// system of the group.
void two_theta_cell_derivatives(std::array<float, 6>& d, const SPACEG_TYPE& group, const cell6& cell,
                                std::int32_t h, std::int32_t k, std::int32_t l, float two_theta,
                                float lambda);

// ---------------------------------------------------------------------------
// Generation and systematic absences
// ---------------------------------------------------------------------------

/// Space-group data of the absence test and the generation.
struct extinction_data {
    int centring_code = 1;   // 1 P, 2 A, 3 B, 4 C, 5 I, 6 F, 7 R
    int lattice_system = 1;  // spg_lattice_system
    int n_used = 0;          // operators used (halved when centric)
    int centric = 0;         // 1 when -1 at the origin
    std::vector<std::array<std::array<std::int32_t, 3>, 3>> rotations;  // every operator, [i][j] = R(i, j)
    std::vector<std::array<float, 3>> translations;
};

/// One centring condition: A h + B k + C l divisible by M.
struct centring_condition {
    int a, b, c, m;
};
/// Conditions of centring code 1..7 (P A B C I F R).
std::span<const centring_condition> centring_conditions(int centring_code);
/// Centring code of a lattice letter (P A B C I F R); other letters count as P.
int centring_code_of_letter(char letter);

void space_group_extinction_data(const SPACEG_TYPE& group, const cell6& cell, extinction_data& data);
/// 1 when (h k l) is absent: (0 0 0), a failed centring condition (centring
/// code 0 skips that test) or a screw / glide extinction of the operators in
/// `translation_ops` (1-based operator numbers).
int is_systematically_absent(std::int32_t h, std::int32_t k, std::int32_t l, int centring_code,
                             std::span<const int> translation_ops, const extinction_data& data);
/// Multiplicity (Friedel pairs counted) and epsilon of a reflection.
void reflection_multiplicity(std::int32_t h, std::int32_t k, std::int32_t l, const extinction_data& data,
                             float& epsilon, std::int32_t& multiplicity);

/// Largest index the generation visits and the largest list it builds; a
/// window that needs more ends with a message and the reflections found.
inline constexpr std::int32_t REFLECTION_INDEX_LIMIT = 255;
inline constexpr std::int32_t REFLECTION_COUNT_LIMIT = 2000000;

/// Symmetry-unique reflections between two 2θ limits (degrees) at the first
/// wavelength, without systematic absences, sorted by 2θ(1).
void generate_reflections(float two_theta_low, float two_theta_high, const cell6& cell,
                          const SPACEG_TYPE& group, std::span<const float> wavelengths, reflection_list& list,
                          std::int32_t& count, std::array<std::int32_t, 3>& index_max);
/// All reflections with d >= d_min; the wavelengths are passed on negated, so
/// a negative first wavelength gives 2θ at |λ| and a sorted list.
void generate_reflections_to_d(float d_min, const cell6& cell, const SPACEG_TYPE& group,
                               std::span<const float> wavelengths, reflection_list& list, std::int32_t& count,
                               std::array<std::int32_t, 3>& index_max);
/// The generation between two stol2 limits.
void generate_reflections_core(float stol2_low, float stol2_high, const cell6& cell, const SPACEG_TYPE& group,
                               const extinction_data& data, std::span<const float> wavelengths,
                               reflection_list& list, std::int32_t& count,
                               std::array<std::int32_t, 3>& index_max);

// ---------------------------------------------------------------------------
// Lorentz-polarisation, orientation and intensity factors
// ---------------------------------------------------------------------------

/// factors[i] = LP of two_theta[i] (degrees); neutrons (1) or no_polarisation
/// give the Lorentz factor alone, else polarisation 0.8 is used.
void lorentz_polarisation_factors(std::span<float> factors, std::span<const float> two_theta, int radiation,
                                  bool no_polarisation);
/// March-Dollase factor of every reflection for parameter r and the
/// preferred direction (reciprocal-lattice indices), into po_factor.
void reflection_orientation_factors(reflection_list& list, float r,
                                    const std::array<std::int32_t, 3>& direction, const CELL_TYPE& cell,
                                    const SPACEG_TYPE& group);
/// The same with dP/dr of the first dpdr.size() reflections.
void reflection_orientation_factors_with_derivative(reflection_list& list, float r,
                                                    const std::array<std::int32_t, 3>& direction,
                                                    const CELL_TYPE& cell, const SPACEG_TYPE& group,
                                                    std::span<float> dpdr);
/// multiplicity × po_factor × lp(k) × absorption(k), k = 1 or 2.
float reflection_intensity_factor(const REFLECTION_TYPE& r, int k);

// ---------------------------------------------------------------------------
// Listings and hkl files
// ---------------------------------------------------------------------------

/// Writes the list in layout 2 (hkl of scaled Fo²), 3 (hkl of Fc²), 4 (Fo,
/// Fc, phase), 5 (intensity table) or 7 ("List of Reflections") to `unit`,
/// or to `file_name` when given. Empty spans / absent optionals are absent
/// arguments.
void reflection_list_report(int unit, const std::optional<std::string>& file_name,
                            const reflection_list& list, int layout,
                            std::optional<std::int32_t> max_rows = std::nullopt,
                            std::optional<float> wavelength = std::nullopt,
                            std::span<const float> intensities = {},
                            const std::optional<std::string>& title = std::nullopt, int sort_key = 0);
/// One "h k l value sigma" line per reflection.
void write_hkl_values(int unit, const reflection_list& list, std::span<const float> values);
/// The overlap groups with their sums and members.
void write_intensity_table(const group_list& groups, int unit = 6);

// ---------------------------------------------------------------------------
// Normalised amplitudes
// ---------------------------------------------------------------------------

/// E values of Fo (rescaled by `scale` > 0 or to a mean square of 1) and of
/// Fc; an empty span is an absent output.
void normalised_amplitudes(const reflection_list& list, const SPACEG_TYPE& group, const element_list& species,
                           float b_overall, float scale, int radiation, std::span<float> e_obs,
                           std::span<float> e_calc);

// ---------------------------------------------------------------------------
// Change of setting
// ---------------------------------------------------------------------------

/// New indices h' = nint(h t1 + k t2 + l t3), k' = nint(h t4 + k t5 + l t6),
/// l' = nint(h t7 + k t8 + l t9) (halves away from zero); nothing else of the
/// records changes.
void transform_reflection_indices(reflection_list& list, const std::array<float, 9>& t);

}  // namespace zarn
