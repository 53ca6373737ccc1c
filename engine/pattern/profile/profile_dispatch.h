// The calculated pattern of a data set: each crystal phase's profile by the
// family of its profile kind, scaled and summed; and the default profile
// records of a data set.
//
// The calculated pattern covers the data set's active range: element i of the
// calculated array (and of each phase's profile) belongs to point first - 1 + i.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "crystal/crystal_phase.h"
#include "pattern/datasetmod.h"
#include "pattern/profile/profile_function.h"

namespace zarn {

struct REFINEMENT_CONTROL_TYPE;

/// The profile of one phase by the family of `kind` (0, 1, 2), the record of
/// that family chosen among the three; another kind sets status 1. The
/// caller sizes the phase's peak table first.
void calc_phase_profile(std::span<const float> moduli, std::span<const float> tt, std::span<float> profile,
                        std::span<REFLECTION_TYPE> reflections, std::int32_t n_wavelengths,
                        std::span<const float> ratios, const PROFILE_FUNCTION_T& pearson,
                        const PROFILE_FUNCTION_T& pseudo_voigt, const PROFILE_FUNCTION_T& tch, std::int32_t kind,
                        std::int32_t phase, std::int32_t& status);

/// The moduli a phase's pattern is computed with: the whole-profile moduli
/// (f_obs) in a Le Bail or Pawley fit of a phase fitted by them, the model's
/// (f_calc) otherwise.
std::vector<float> phase_pattern_moduli(const CRYSTAL_PHASE_T& phase, std::int32_t refinement_mode);

/// Clears the first data set's calculated pattern and adds scale × profile of
/// every phase. The status is that of the last phase evaluated (1 for an
/// unknown kind).
void calc_dataset_profile(const REFINEMENT_CONTROL_TYPE& options, dataset_list& datasets, phase_list& phases,
                          std::int32_t& status);

/// Profile parameters refined (code > 0) in the record of each phase's kind, phases 1..n.
std::int32_t count_refined_profile_parameters(const DATASET_TYPE& ds, std::int32_t n);

/// Each record given becomes its family's defaults; with fwhm, W = fwhm².
void set_default_profiles(PROFILE_FUNCTION_T* pearson = nullptr, PROFILE_FUNCTION_T* pseudo_voigt = nullptr,
                          PROFILE_FUNCTION_T* tch = nullptr, std::optional<float> fwhm = std::nullopt);

/// Sizes the data set's kinds and records to n phases, every record its
/// family's defaults with W = (0.1° converted to the data set's wavelength)²,
/// every kind Pearson VII.
void setup_dataset_profiles(DATASET_TYPE& ds, std::int32_t n);

/// The record of phase p (1-based) in the family of its kind; null for another kind.
const PROFILE_FUNCTION_T* phase_profile_record(const DATASET_TYPE& ds, std::int32_t p);
PROFILE_FUNCTION_T* phase_profile_record(DATASET_TYPE& ds, std::int32_t p);
/// The kind of phase p in the data set (-1 when the data set has none for it).
std::int32_t phase_profile_kind(const DATASET_TYPE& ds, std::int32_t p);

/// Releases the profile module and every family's work arrays.
void profile_release();

}  // namespace zarn
