// The measured powder patterns of a job. DATASET_TYPE is one pattern: the
// measured 2θ values and counts, the same angles after instrument
// corrections, the calculated and background curves over an active point
// range, wavelengths with intensity ratios, radiation, background settings,
// points and coefficients, smoothing settings and a plot style.
//
// Indices `first` and `last` are 1-based positions into the point arrays
// (point p is element p - 1); the calculated and background curves hold
// last - first + 1 values, element 1 belonging to point `first`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "base/fortran_io.h"
#include "pattern/background.h"
#include "pattern/pattern_smoothing.h"
#include "crystal/plotstyle.h"
#include "pattern/pointmod.h"
#include "pattern/profile/profile_function.h"

namespace zarn {

/// Cu Kα1 and Kα2 in Å, assumed when no data set exists.
inline constexpr float DEFAULT_WAVELENGTH_1 = 1.54056f;
inline constexpr float DEFAULT_WAVELENGTH_2 = 1.5444274f;
/// Length of a data set's pattern name.
inline constexpr std::size_t PATTERN_NAME_LENGTH = 256;

struct DATASET_TYPE {
    std::vector<float> two_theta;
    std::vector<float> corrected_two_theta;
    std::vector<float> counts;
    std::vector<float> calculated;
    std::vector<float> work_a;
    std::vector<float> work_b;
    std::int32_t wavelength_count = 0;
    std::vector<float> wavelengths;
    std::vector<float> ratios;
    std::int32_t radiation_kind = 0;  // 0 X-rays, 1 neutrons, 2 electrons
    bool synchrotron = false;
    std::string pattern_name;  // at most PATTERN_NAME_LENGTH characters
    float step = 0.0f;
    float two_theta_min = 0.0f;
    float two_theta_max = 0.0f;
    float stored_d_min = 0.0f;
    std::int32_t data_kind = 1;  // 1 powder pattern in 2θ; 2 no 2θ scan
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t correction_switch = 1;  // geometry code: 1 applies displacement and transparency
    float zero_shift = 0.0f;
    std::int32_t zero_shift_code = 0;  // refinement codes: > 0 refined (its parameter number)
    float displacement = 0.0f;
    std::int32_t displacement_code = 0;
    float transparency = 0.0f;
    std::int32_t transparency_code = 0;
    std::array<float, 5> correction_words_6_10{0, 0, 0, 0, 0};
    std::vector<float> background_curve;
    bool background_curve_present = false;  // the curve exists (it may be empty)
    BKG_SETTINGS_TYPE background_settings;
    point_list background_points;
    float reference_2theta = 0.0f;
    std::vector<float> background_coefficients;
    std::vector<std::int32_t> background_refine_flags;
    std::vector<float> background_work;
    SMOOTH_SETTINGS_TYPE smooth_settings;
    std::optional<std::vector<float>> smoothed_counts;
    std::vector<std::int32_t> profile_kinds;
    /// Per phase, the parameters of the Pearson VII, pseudo-Voigt and
    /// Thompson-Cox-Hastings families, in that order.
    std::array<profile_function_list, 3> profile_functions;
    std::int32_t polarisation_setting = 0;  // 1 switches the polarisation term off
    bool polarisation_off = false;          // true switches it off as well
    STYLE_TYPE style = default_dataset_style();
};

// Record operations ---------------------------------------------------------

/// Reads one data set's records of the project file; false with `error` set
/// ("Error on reading diffraction data") on any failed read.
bool read_dataset(DATASET_TYPE& ds, fio::record_reader& in, ERROR_TYPE& error);
int dataset_point_count(const DATASET_TYPE& ds);
int dataset_calc_point_count(const DATASET_TYPE& ds);
int dataset_background_point_count(const DATASET_TYPE& ds);
void dataset_copy_background_points(const DATASET_TYPE& ds, point_list& out);
/// 2 × m values: x then y of each background point (column-major 2 × m).
void dataset_get_background_points(const DATASET_TYPE& ds, std::vector<float>& out);
/// The first out.size() coefficients (at most the coefficient count).
void dataset_get_background_coefficients(const DATASET_TYPE& ds, std::span<float> out);
float dataset_background_reference(const DATASET_TYPE& ds);
void dataset_get_background_settings(const DATASET_TYPE& ds, BKG_SETTINGS_TYPE& out);
int count_refined_background_terms(const DATASET_TYPE& ds);
float dataset_range_start_2theta(const DATASET_TYPE& ds);
float dataset_range_end_2theta(const DATASET_TYPE& ds);
float dataset_range_start_corrected_2theta(const DATASET_TYPE& ds);
float dataset_range_end_corrected_2theta(const DATASET_TYPE& ds);
/// Smallest d-spacing: from two_theta_max and the first wavelength (kind 1),
/// stored_d_min (kind 2), else 0.
float dataset_d_min(const DATASET_TYPE& ds);
/// w wavelengths with the given ratios, or 1.0, 0.5, 0, ... ; w = 0 changes nothing.
void set_dataset_wavelengths(DATASET_TYPE& ds, int w, std::span<const float> values,
                             std::optional<std::span<const float>> ratios = std::nullopt);
/// Stores n points (x, y), the name and the kind; active range 1..n.
void set_dataset_pattern(DATASET_TYPE& ds, std::span<const float> x, std::span<const float> y, int n,
                         std::string_view name, int kind,
                         std::optional<std::span<const float>> corrected = std::nullopt);
void dataset_cut_to_2theta_window(DATASET_TYPE& ds, std::optional<float> low = std::nullopt,
                                  std::optional<float> high = std::nullopt);
void dataset_set_background_points(DATASET_TYPE& ds, const point_list& list);
/// Estimates the background over the active range with the data set's settings.
void estimate_dataset_background(DATASET_TYPE& ds);
void dataset_set_background_settings(DATASET_TYPE& ds, const BKG_SETTINGS_TYPE& settings);
void dataset_smooth_counts(DATASET_TYPE& ds);
void dataset_take_smoothed_counts(DATASET_TYPE& ds);
void set_dataset_range(DATASET_TYPE& ds, std::optional<int> first = std::nullopt,
                       std::optional<int> last = std::nullopt);
void dataset_range_from_2theta(DATASET_TYPE& ds, float low, float high);
void dataset_resize_calc(DATASET_TYPE& ds);
void dataset_apply_corrections(DATASET_TYPE& ds);
void dataset_store_work_a(DATASET_TYPE& ds, std::span<const float> values);
/// work_a(i) = count(i) - background(i), i = 1..k (k cut to the shorter array).
void dataset_derive_work_a(DATASET_TYPE& ds, int k);
void dataset_store_work_b(DATASET_TYPE& ds, std::span<const float> values);
/// Rescales the counts so that the largest becomes `scale` (1000 by default);
/// nothing when the largest count is not positive.
void dataset_scale_counts(DATASET_TYPE& ds, std::optional<float> scale = std::nullopt);
bool write_dataset(const DATASET_TYPE& ds, fio::record_writer& out);
/// Writes the "Pattern information" box on the unit.
void dataset_print_info(const DATASET_TYPE& ds, int unit, bool close);

// The engine's data-set list ------------------------------------------------

using dataset_list = std::vector<DATASET_TYPE>;
/// The engine's list of data sets (data set 1 is its first element).
dataset_list& engine_datasets();

int dataset_count(const dataset_list& list);
void append_dataset(dataset_list& list, const DATASET_TYPE& ds);
void clear_datasets(dataset_list& list);
void resize_dataset_list(dataset_list& list, int n);
void allocate_dataset_list(dataset_list& list, int n);
bool write_datasets_section(const dataset_list& list, fio::record_writer& out);
/// Reads the section; false with `error` set on failure.
bool read_datasets_section(dataset_list& list, fio::record_reader& in, ERROR_TYPE& error);
float first_dataset_wavelength();
std::vector<float> first_dataset_wavelengths();
int first_dataset_wavelength_count();
int first_dataset_radiation();

}  // namespace zarn
