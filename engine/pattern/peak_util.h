// Observed peaks of the measured pattern: the peak record, the engine's
// current peak list and the list of the last search, the list operations,
// the "Peak positions" table and the project-file section.
//
// A peak list is 1-based (peak p is list(p)); an absent list holds 0 peaks.
// Positions are 2θ in degrees, d-spacings and wavelengths in Å, widths
// (FWHM) in degrees 2θ. Positions compare equal within 2^-23 degrees.
// The peak search that fills the lists is in pattern/peaks/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/arrayutil.h"
#include "base/errormod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// One observed peak: nine 4-byte words, stored byte for byte in the project
/// file. Angles in degrees 2θ, d-spacing in Å.
struct PEAK_TYPE {
    float two_theta = 0.0f;
    float d_spacing = 0.0f;
    float height = 0.0f;  // counts at the nearest point, minus the background when known
    float area = 0.0f;    // trapezoidal integral over 2θ ± 2 FWHM
    float fwhm = 0.2f;
    float aux_value = 0.0f;
    std::int32_t mark = 0;  // -999: to be removed
    std::int32_t refine_flag = 1;
    std::int32_t unindexed_mark = 0;
    bool operator==(const PEAK_TYPE&) const = default;
};

/// Size of one peak record in the project file.
inline constexpr std::size_t PEAK_RECORD_BYTES = 36;
/// The mark of a peak that purge_marked_peaks removes.
inline constexpr std::int32_t PEAK_REMOVE_MARK = -999;
/// Absolute tolerance of position comparisons (2^-23 degrees).
inline constexpr float PEAK_POSITION_TOLERANCE = 1.1920929e-7f;

/// A peak list, 1-based; an absent list holds 0 peaks.
using peak_array = growable_array<PEAK_TYPE>;

struct peak_util_state {
    peak_array peak_list;        // the engine's current peak list
    peak_array found_peak_list;  // the last search's result before its threshold
};
peak_util_state& peak_util_module();
/// Empties both lists.
void peak_util_release();

// ---------------------------------------------------------------------------
// One peak. x, y and bg are pattern arrays (2θ ascending, counts, background)
// of equal length; an empty bg means "no background".
// ---------------------------------------------------------------------------

/// Points nearest 2θ - 2 FWHM and 2θ + 2 FWHM (1-based).
std::pair<std::int32_t, std::int32_t> peak_index_range(const PEAK_TYPE& peak, std::span<const float> x);
/// height = y - bg at the point nearest the peak.
void peak_take_from_pattern(PEAK_TYPE& peak, std::span<const float> x, std::span<const float> y,
                            std::span<const float> bg = {});
/// area = trapezoidal integral of y - bg over peak_index_range (0 on one point).
void peak_integrate(PEAK_TYPE& peak, std::span<const float> x, std::span<const float> y,
                    std::span<const float> bg = {});
inline float peak_2theta(const PEAK_TYPE& p) { return p.two_theta; }
inline float peak_d_spacing(const PEAK_TYPE& p) { return p.d_spacing; }
inline float peak_height(const PEAK_TYPE& p) { return p.height; }
/// d from the peak's 2θ at the wavelength; returns it.
float peak_update_d(PEAK_TYPE& peak, float wavelength);
inline void peak_set_position(PEAK_TYPE& p, float v) { p.two_theta = v; }
inline void peak_set_height(PEAK_TYPE& p, float v) { p.height = v; }
inline void peak_set_d(PEAK_TYPE& p, float v) { p.d_spacing = v; }
/// 2θ := value, then d from it at the wavelength.
void set_peak_2theta(PEAK_TYPE& peak, float value, float wavelength);

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

/// Number of peaks; 0 when the list has no storage.
std::int32_t peak_list_size(const peak_array& list);
/// n = 0 frees; with keep (default) the first min(n, size) peaks stay and new
/// ones are default peaks; without keep all peaks become default peaks. A
/// negative n leaves an empty list.
void resize_peak_list(peak_array& list, std::int32_t n, bool keep = true);
/// n < 0 or n equal to the size: nothing; otherwise n default peaks (n = 0 frees).
void reset_peak_list(peak_array& list, std::int32_t n);
void copy_peak_list(peak_array& destination, const peak_array& source);
void free_peak_list(peak_array& list);
/// Appends the second list's peaks behind the list's own.
void append_peak_list(peak_array& list, const peak_array& more);
/// Mode 1 appends; mode 2 inserts in ascending 2θ (in front of an equal
/// position). An empty list becomes the one peak whatever the mode; another
/// mode on a non-empty list does nothing.
void add_peak(peak_array& list, const PEAK_TYPE& peak, int mode);
/// Overwrites peak k of an ascending list and moves it to keep the order.
void replace_peak_ordered(peak_array& list, const PEAK_TYPE& peak, std::int32_t k);
/// i < j: peak i moves to j - 1; i > j: it moves to j.
void move_peak(peak_array& list, std::int32_t i, std::int32_t j);
/// Removes peak k; a position outside 1..size does nothing.
void remove_peak_at(peak_array& list, std::int32_t k);
/// Removes the peak nearest t when it lies within 2^-23 of t.
void remove_peak_at_2theta(peak_array& list, float t);
/// Removes the peaks at the given 1-based positions.
void remove_peak_indices(peak_array& list, std::span<const std::int32_t> positions);
/// Removes the peaks whose mark is -999, keeping the order of the others; a
/// list whose every peak is marked ends without storage.
void purge_marked_peaks(peak_array& list);
/// Nothing when t1 > t2; otherwise sets `mark` = value on every peak with
/// t1 <= 2θ <= t2, or, with `outside`, on every peak with 2θ <= t1 or 2θ >= t2.
void mark_peaks_in_range(peak_array& list, float t1, float t2, std::int32_t value = 10, bool outside = false);
void clear_peak_marks(peak_array& list);
/// |key| 1 by 2θ, 2 by height, 3 by height/FWHM; ascending, descending for a
/// negative key. Other keys leave the list unchanged.
void sort_peak_list(peak_array& list, int key);
bool same_peak_2theta(const PEAK_TYPE& a, const PEAK_TYPE& b);
bool same_peak_d(const PEAK_TYPE& a, const PEAK_TYPE& b);
/// True when some value lies within 2^-23 of v.
bool contains_2theta(std::span<const float> values, float v);
/// The 2θ values of the list's peaks, in list order.
std::vector<float> peak_positions(const peak_array& list);
/// FWHM expected at 2θ = t: the mean of the two bracketing peaks' widths,
/// the end peak's width beyond the ends, 0.2 for an empty list.
float fwhm_at(const peak_array& list, float t);
/// y - bg at the point nearest t.
float pattern_value_at(float t, std::span<const float> x, std::span<const float> y,
                       std::span<const float> bg = {});

/// Column values of a peak list (each optional; empty spans are absent).
struct peak_columns {
    std::span<const float> two_theta;  // used only together with a wavelength
    std::span<const float> height;
    std::span<const float> fwhm;
    std::span<const float> aux_value;
    std::span<const std::int32_t> mark;
    std::optional<std::int32_t> refine_flag;
    std::optional<float> wavelength;
};
/// With n, reset_peak_list(list, n) first; then sets the given columns of
/// every peak (the arrays must hold at least the number of peaks).
void set_peak_list_columns(peak_array& list, std::optional<std::int32_t> n, const peak_columns& columns);
/// Copies the words of the first min(size of two_theta, peaks) peaks into the
/// given arrays; returns that count.
std::int32_t get_peak_list_columns(const peak_array& list, std::span<float> two_theta,
                                   std::span<float> height = {}, std::span<float> fwhm = {},
                                   std::span<float> aux_value = {}, std::span<std::int32_t> mark = {});

/// The "Peak positions" table of peaks first..last (default all) on the unit,
/// or in the named file when one is given (a file that cannot be opened is
/// reported and the table goes to the unit, if any). Nothing for an empty list.
void print_peak_table(const peak_array& list, std::optional<int> unit = std::nullopt,
                      std::optional<std::string_view> file_name = std::nullopt,
                      std::optional<std::int32_t> first = std::nullopt,
                      std::optional<std::int32_t> last = std::nullopt,
                      std::optional<std::string_view> title = std::nullopt);

/// The project-file section: a record with the count n, then (n > 0) one
/// record of n 36-byte peaks.
void write_peak_section(fio::record_writer& out, const peak_array& list);
/// Reads the section. A stored count of 0 leaves the list as it was; on any
/// failure the list is emptied and `status` holds "Error on reading peak
/// positions".
void read_peak_section(fio::record_reader& in, peak_array& list, ERROR_TYPE& status);

}  // namespace zarn
