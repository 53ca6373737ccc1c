#include "pattern/profile/profile_dispatch.h"

#include <algorithm>

#include "base/bragg.h"
#include "pattern/profile/profile_family.h"
#include "pattern/refinement/rietveld_model.h"

namespace zarn {

void calc_phase_profile(std::span<const float> moduli, std::span<const float> tt, std::span<float> profile,
                        std::span<REFLECTION_TYPE> reflections, std::int32_t n_wavelengths,
                        std::span<const float> ratios, const PROFILE_FUNCTION_T& pearson,
                        const PROFILE_FUNCTION_T& pseudo_voigt_record, const PROFILE_FUNCTION_T& tch,
                        std::int32_t kind, std::int32_t phase, std::int32_t& status) {
    switch (kind) {
        case PROFILE_PEARSON_VII:
            pearson_vii::phase_pattern(pearson, reflections, tt, moduli, profile, n_wavelengths, ratios, phase, status);
            break;
        case PROFILE_PSEUDO_VOIGT:
            pseudo_voigt::phase_pattern(pseudo_voigt_record, reflections, tt, moduli, profile, n_wavelengths, ratios,
                                        phase, status);
            break;
        case PROFILE_TCH:
            tch_pseudo_voigt::phase_pattern(tch, reflections, tt, moduli, profile, n_wavelengths, ratios, phase,
                                            status);
            break;
        default:
            status = 1;
            break;
    }
}

std::vector<float> phase_pattern_moduli(const CRYSTAL_PHASE_T& phase, std::int32_t refinement_mode) {
    const bool whole_profile = refinement_mode != 0 && phase.extraction_on;
    std::vector<float> m;
    m.reserve(static_cast<std::size_t>(reflection_list_size(phase.reflections)));
    for (const REFLECTION_TYPE& r : phase.reflections) m.push_back(whole_profile ? r.f_obs : r.f_calc);
    return m;
}

const PROFILE_FUNCTION_T* phase_profile_record(const DATASET_TYPE& ds, std::int32_t p) {
    const std::int32_t kind = phase_profile_kind(ds, p);
    if (kind < 0 || kind > 2) return nullptr;
    const profile_function_list& list = ds.profile_functions[static_cast<std::size_t>(kind)];
    if (p < 1 || p > list.size()) return nullptr;
    return &list(p);
}

PROFILE_FUNCTION_T* phase_profile_record(DATASET_TYPE& ds, std::int32_t p) {
    return const_cast<PROFILE_FUNCTION_T*>(phase_profile_record(static_cast<const DATASET_TYPE&>(ds), p));
}

std::int32_t phase_profile_kind(const DATASET_TYPE& ds, std::int32_t p) {
    if (p < 1 || p > static_cast<std::int32_t>(ds.profile_kinds.size())) return -1;
    return ds.profile_kinds[static_cast<std::size_t>(p - 1)];
}

void calc_dataset_profile(const REFINEMENT_CONTROL_TYPE& options, dataset_list& datasets, phase_list& phases,
                          std::int32_t& status) {
    const std::int32_t nphase = phase_count(phases);
    allocate_phase_peak_tables(nphase);
    if (datasets.empty()) return;
    DATASET_TYPE& ds = datasets.front();
    std::fill(ds.calculated.begin(), ds.calculated.end(), 0.0f);
    const std::int32_t ncalc = dataset_calc_point_count(ds);
    // The pattern is evaluated over the active range: the points first..last,
    // whatever point the range starts at, element i of the arrays being point
    // first - 1 + i.
    const std::int32_t first = std::max(ds.first, 1);
    const std::size_t npts = static_cast<std::size_t>(std::max(ncalc, 0));
    std::span<const float> tt;
    if (first - 1 + ncalc <= static_cast<std::int32_t>(ds.corrected_two_theta.size()))
        tt = std::span<const float>(ds.corrected_two_theta).subspan(static_cast<std::size_t>(first - 1), npts);
    const std::int32_t nl = ds.wavelength_count;
    for (std::int32_t i = 1; i <= nphase; ++i) {
        CRYSTAL_PHASE_T& phase = phases(i);
        const std::int32_t nref = phase.phase_reflection_count();
        resize_phase_peak_table(i, nref, nl);
        resize_real_array(phase.aux_reals, ncalc);
        std::span<float> profile(phase.aux_reals.values().data(), static_cast<std::size_t>(phase.aux_reals.size()));
        const std::vector<float> moduli = phase_pattern_moduli(phase, options.profile_mode);
        const std::int32_t kind = phase_profile_kind(ds, i);
        if (kind < 0 || kind > 2 || tt.size() != npts) {
            status = 1;
            continue;
        }
        const PROFILE_FUNCTION_T& rec = *phase_profile_record(ds, i);
        std::span<REFLECTION_TYPE> refl(phase.reflections.values());
        calc_phase_profile(moduli, tt, profile, refl, nl, ds.ratios, rec, rec, rec, kind, i, status);
        const float s = phase.scale;
        for (std::size_t j = 0; j < npts && j < ds.calculated.size(); ++j) ds.calculated[j] += s * profile[j];
    }
}

std::int32_t count_refined_profile_parameters(const DATASET_TYPE& ds, std::int32_t n) {
    std::int32_t count = 0;
    for (std::int32_t p = 1; p <= n; ++p) {
        const PROFILE_FUNCTION_T* rec = phase_profile_record(ds, p);
        if (!rec) continue;
        for (const PROFILE_PARAM_T& q : rec->params)
            if (q.refine_code > 0) ++count;
    }
    return count;
}

void set_default_profiles(PROFILE_FUNCTION_T* pearson, PROFILE_FUNCTION_T* pv, PROFILE_FUNCTION_T* tch,
                          std::optional<float> fwhm) {
    auto set = [&](PROFILE_FUNCTION_T* r, PROFILE_FUNCTION_T defaults) {
        if (!r) return;
        *r = defaults;
        if (fwhm) r->slot(3).value = *fwhm * *fwhm;
    };
    set(pearson, pearson_vii::profile_defaults());
    set(pv, pseudo_voigt::profile_defaults());
    set(tch, tch_pseudo_voigt::profile_defaults());
}

void setup_dataset_profiles(DATASET_TYPE& ds, std::int32_t n) {
    ds.profile_kinds.assign(static_cast<std::size_t>(std::max(n, 0)), PROFILE_PEARSON_VII);
    for (profile_function_list& list : ds.profile_functions) allocate_profile_functions(list, n);
    const float lambda = ds.wavelengths.empty() ? DEFAULT_WAVELENGTH_1 : ds.wavelengths[0];
    const float w = scale_angular_width(0.1f, 1.54056f, lambda, 4.0f);
    for (std::int32_t p = 1; p <= n; ++p)
        set_default_profiles(&ds.profile_functions[0](p), &ds.profile_functions[1](p), &ds.profile_functions[2](p), w);
}

void profile_release() {
    profile_function_release();
    pearson_vii::release_work_arrays();
    pseudo_voigt::release_work_arrays();
    tch_pseudo_voigt::release_work_arrays();
}

}  // namespace zarn
