// Structure completion bookkeeping: the scale between observed and
// calculated data, the profile agreement of a model, overlap groups, the
// removal of marked atoms and the release of the set's work arrays.
#include "reciprocal/completion_setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/engine_stop.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

float setup_ratio_or_zero(float num, float den) {
    return den != 0.0f ? num / den : 0.0f;
}

}  // namespace

float observed_calculated_scale(std::span<const float> observed, std::span<const float> calculated,
                                std::span<const std::int32_t> multiplicity, std::span<const float> factor) {
    completion_state& s = completion_module();
    const std::size_t n = std::min({observed.size(), calculated.size(), multiplicity.size(), factor.size()});
    switch (s.observation_mode) {
        case 1:
        case 4: {
            float so = 0.0f, sc = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                const float w = static_cast<float>(multiplicity[i]) * factor[i];
                so += observed[i] * observed[i] * w;
                sc += calculated[i] * calculated[i] * w;
            }
            return setup_ratio_or_zero(so, sc);
        }
        case 2: {
            sum_over_reflection_groups(s.work_reflections, s.overlap_groups);
            float go = 0.0f, gc = 0.0f;
            const std::int32_t ng = std::min(s.overlap_group_count, s.overlap_groups.size());
            for (std::int32_t g = 1; g <= ng; ++g) {
                go += s.overlap_groups(g).obs_intensity;
                gc += s.overlap_groups(g).calc_intensity;
            }
            return setup_ratio_or_zero(go, gc);
        }
        case 3: {
            float so = 0.0f, sc = 0.0f;
            for (float v : observed) so += v;
            for (float v : calculated) sc += v;
            return setup_ratio_or_zero(so, sc);
        }
        default:
            return 0.0f;
    }
}

float observed_calculated_scale_of_work_reflections(std::int32_t n) {
    const reflection_list& r = completion_module().work_reflections;
    n = std::clamp(n, 0, r.size());
    std::vector<float> fo(static_cast<std::size_t>(n)), fc(fo.size()), lp(fo.size());
    std::vector<std::int32_t> m(fo.size());
    for (std::int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        fo[k] = r(i).f_obs;
        fc[k] = r(i).f_calc;
        m[k] = r(i).multiplicity;
        lp[k] = r(i).lp[0];
    }
    return observed_calculated_scale(fo, fc, m, lp);
}

void model_profile_r(std::span<const float> amplitudes, float limit) {
    (void)amplitudes;
    (void)limit;
    completion_state& s = completion_module();
    if (data_modules().pattern_point_count <= 0) {
        s.model_rwp = 0.0f;
        return;
    }
    // The agreement against a loaded pattern needs the per-reflection profile
    // tables of the calculated pattern and the instruction-list test for an
    // earlier extraction; neither is wired to this stage yet.
    engine_stop("The profile agreement of a model is not available in this build");
}

void group_overlapping_reflections(std::span<std::int32_t> sizes) {
    const reflection_list& r = completion_module().work_reflections;
    const std::size_t n = std::min(sizes.size(), static_cast<std::size_t>(r.size()));
    std::fill(sizes.begin(), sizes.end(), 1);
    std::vector<std::int32_t> mark(n, 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (mark[i] == 0) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            const float gap = std::fabs(r[j].two_theta[0] - r[j - 1].two_theta[0]);
            if (!(gap <= 0.7f * r[j].width[0])) break;
            sizes[i] += 1;
            for (std::size_t k = i + 1; k <= j; ++k) sizes[k] = sizes[i];
            mark[j] = 0;
        }
    }
}

void discard_marked_atoms(std::span<const std::int32_t> marks) {
    completion_state& s = completion_module();
    atomi_state& w = atomi_module();
    const std::int32_t n = std::min(w.work_atom_count, s.work_atoms.size());
    std::int32_t flagged = 0;
    for (std::int32_t i = 0; i < n && static_cast<std::size_t>(i) < marks.size(); ++i) flagged += marks[static_cast<std::size_t>(i)];
    if (flagged <= 0 || flagged >= n) return;
    std::vector<ATOM_TYPE> kept, dropped;
    for (std::int32_t i = 1; i <= n; ++i) {
        const bool mark = static_cast<std::size_t>(i - 1) < marks.size() && marks[static_cast<std::size_t>(i - 1)] == 1;
        (mark ? dropped : kept).push_back(s.work_atoms(i));
    }
    const std::int32_t left = static_cast<std::int32_t>(kept.size());
    for (std::int32_t i = 1; i <= left; ++i) s.work_atoms(i) = kept[static_cast<std::size_t>(i - 1)];
    for (std::size_t k = 0; k < dropped.size(); ++k) s.work_atoms(left + 1 + static_cast<std::int32_t>(k)) = dropped[k];
    w.work_atom_count = left;
    resize_atom_list(s.work_atoms, left);
    copy_atoms_to_work_list(s.work_atoms);
    const current_crystal_state& c = current_crystal();
    structure_factors_dispatch(s.work_reflections, s.work_atoms, c.current_space_group, c.job_species,
                               job_radiation_type(), job_anomalous_data());
}

void release_rbm_work_arrays() {
    completion_state& s = completion_module();
    std::vector<std::int32_t>().swap(s.group_sizes);
    std::vector<float>().swap(s.reliability_weights);
    std::vector<float>().swap(s.weighted_observed_intensities);
    std::vector<float>().swap(s.saved_observed_amplitudes);
}

}  // namespace zarn
