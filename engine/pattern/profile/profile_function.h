// Profile-function records, the per-phase peak tables and what the three
// profile families (Pearson VII, pseudo-Voigt, Thompson-Cox-Hastings) share.
//
// A family's parameter set for one phase in one data set is a
// PROFILE_FUNCTION_T: ten named parameters in slot order 1..10 (width law in
// slots 1-3, the family's shape law in 4-6, the four asymmetry parameters in
// 7-10). The data set holds one array of records per family, indexed by
// phase, and a profile kind per phase that picks the family.
//
// Angles are 2θ in degrees, widths are FWHM in degrees 2θ; θ in radians is
// 2θ × DEG_TO_RAD / 2. Point and reflection positions are 1-based. Column
// blocks (n × c) are stored by columns.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/arrayutil.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

/// Profile kind codes.
enum profile_kind : std::int32_t { PROFILE_PEARSON_VII = 0, PROFILE_PSEUDO_VOIGT = 1, PROFILE_TCH = 2 };
/// "Pearson VII", "Pseudo-Voigt", "TCH Pseudo-Voigt"; an empty text for other codes.
std::string profile_kind_label(std::int32_t kind);

/// Length of a profile parameter's name.
inline constexpr std::size_t PROFILE_NAME_LENGTH = 10;

struct PROFILE_PARAM_T {
    float value = 0.0f;
    float second = 0.0f;  // carried, not read by the profile code
    std::int32_t refine_code = 0;  // > 0: refined (its parameter number after numbering)
    std::string name;              // at most 10 characters
    bool operator==(const PROFILE_PARAM_T&) const = default;
};

struct PROFILE_FUNCTION_T {
    std::int32_t lead = 0;  // carried, not read by the profile code
    std::array<PROFILE_PARAM_T, 10> params{};
    /// Value of slot s (1..10).
    float v(int s) const { return params[static_cast<std::size_t>(s - 1)].value; }
    PROFILE_PARAM_T& slot(int s) { return params[static_cast<std::size_t>(s - 1)]; }
    const PROFILE_PARAM_T& slot(int s) const { return params[static_cast<std::size_t>(s - 1)]; }
    bool operator==(const PROFILE_FUNCTION_T&) const = default;
};

using profile_function_list = growable_array<PROFILE_FUNCTION_T>;

/// A record with every value, code and name of the ten named slots set.
PROFILE_FUNCTION_T named_profile_record(const std::array<const char*, 10>& names,
                                        const std::array<float, 10>& values);

std::int32_t profile_function_count(const profile_function_list& a);
/// n < 0 or n equal to the count: nothing. Otherwise n default records (n = 0: absent).
void allocate_profile_functions(profile_function_list& a, std::int32_t n);
/// n = 0 releases; with keep (default) the first min(n, count) records stay.
void resize_profile_functions(profile_function_list& a, std::int32_t n, bool keep = true);

/// Derivatives of one quantity with respect to an atom's x, y, z, B and
/// occupancy. Arrays of them are (rows, atoms) with rows fastest, five floats
/// per element: element (i, a), parameter c (1..5) is at ((a-1) rows + i-1) 5 + c-1.
struct DERATOM {
    std::array<float, 5> d{};
};

/// The peak table of one phase: T(reflection, wavelength component, slot 1..6).
struct PD_PHASE_INFO {
    real_array_3d table;
    float& operator()(std::int32_t k, std::int32_t l, std::int32_t s) { return table(k, l, s); }
    float operator()(std::int32_t k, std::int32_t l, std::int32_t s) const { return table(k, l, s); }
};

struct profile_function_state {
    std::vector<PD_PHASE_INFO> phase_peak_tables;
    bool tables_allocated = false;
};
profile_function_state& profile_function_module();
void profile_function_release();

/// Keeps the tables when they exist for n phases; otherwise n empty tables.
void allocate_phase_peak_tables(std::int32_t n);
/// Table of phase i (1-based) to (1:nref, 1:nλ, 1:6); equal bounds keep its contents.
void resize_phase_peak_table(std::int32_t i, std::int32_t nref, std::int32_t nlambda);
PD_PHASE_INFO& phase_peak_table(std::int32_t i);

// ---------------------------------------------------------------------------
// What the families share
// ---------------------------------------------------------------------------

/// An n × c block stored by columns (column c, 1-based, starts at c × ld).
struct column_block {
    float* data = nullptr;
    std::size_t ld = 0;
    int columns = 0;
    float& operator()(std::int32_t i, int c) const {
        return data[static_cast<std::size_t>(c - 1) * ld + static_cast<std::size_t>(i - 1)];
    }
    float* column(int c) const { return data + static_cast<std::size_t>(c - 1) * ld; }
    explicit operator bool() const { return data != nullptr; }
    void clear() const {
        if (data) std::fill(data, data + ld * static_cast<std::size_t>(columns), 0.0f);
    }
};

/// A column block owning its storage.
struct column_array {
    std::vector<float> values;
    std::size_t rows = 0;
    int columns = 0;
    void resize(std::size_t n, int c) {
        rows = n;
        columns = c;
        values.assign(n * static_cast<std::size_t>(c), 0.0f);
    }
    column_block block() { return column_block{values.data(), rows, columns}; }
    float operator()(std::int32_t i, int c) const {
        return values[static_cast<std::size_t>(c - 1) * rows + static_cast<std::size_t>(i - 1)];
    }
};

/// Points of a peak's window: nearest the two ends of 2θ_k ± half-width (1-based);
/// empty when last < first.
struct peak_window {
    std::int32_t first = 1;
    std::int32_t last = 0;
    std::int32_t size() const { return last >= first ? last - first + 1 : 0; }
};
peak_window window_of(std::span<const float> tt, float centre, float half_width);

/// Multiplicity × preferred orientation × LP × absorption × ratio of component l.
float reflection_factor(const REFLECTION_TYPE& r, int l, float ratio);

/// What a family's profile_derivatives needs besides its record and the reflections.
struct profile_derivative_request {
    std::span<const float> moduli;                     // |F_k|, the modulus view of phase_pattern
    std::span<const float> modulus_angle_derivatives;  // d|F_k|²/dθ (θ in radians); empty: 0
    std::span<const float> orientation_slopes;         // dP_k/dG; read when orientation_wanted
    cell6 cell{};
    const SPACEG_TYPE* group = nullptr;
    std::array<float, 2> wavelengths{1.54056f, 0.0f};  // of the components (Å)
    std::span<const float> ratios;
    std::int32_t n_wavelengths = 1;
    float scale = 1.0f;
    bool cell_wanted = false;
    bool profile_wanted = false;
    bool orientation_wanted = false;
    std::int32_t absorption_kind = 0;
    std::array<float, 2> absorption_params{};
    std::array<bool, 2> absorption_wanted{};
    std::int32_t polarisation_setting = 0;
    bool polarisation_off = false;
};

/// Where a family's profile_derivatives writes (blocks of n rows; position,
/// width and shape are accumulated, the others cleared first).
struct profile_derivative_output {
    std::span<float> position;  // d(profile)/d(2θ of the points), per degree
    column_block width;         // slots 1-3 (Pearson VII, pseudo-Voigt) or 1-6 (TCH)
    column_block shape;         // slots 4-10 or 7-10
    column_block cell;          // a, b, c (per Å), α, β, γ (per degree)
    std::span<float> orientation;
    column_block absorption;  // the two absorption parameters
};

/// The polarisation constant of the LP derivative: 0 when switched off, else 0.8.
float polarisation_constant(std::int32_t setting, bool off);

/// The wavelength of component l (1 or 2); the first when the second is not set.
inline float component_wavelength(const profile_derivative_request& in, std::int32_t l) {
    const float w = in.wavelengths[static_cast<std::size_t>(l - 1)];
    return w > 0.0f ? w : in.wavelengths[0];
}

}  // namespace zarn
