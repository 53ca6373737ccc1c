// The set-up of a model optimisation: fixed settings, the saved observed
// amplitudes, the overlap tolerance, observations, least-squares rows, scale,
// weights and the listing of the starting model with its agreement.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/lsq.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"

namespace zarn {

namespace {

/// Runs of consecutive working reflections, each within factor × its own
/// width of the one before: the run's size at its first member, 0 at the
/// others; runs have no size limit here.
void setup_group_runs(std::span<std::int32_t> flags, float factor) {
    const reflection_list& r = completion_module().work_reflections;
    const std::size_t n = std::min(flags.size(), static_cast<std::size_t>(r.size()));
    std::fill(flags.begin(), flags.end(), 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (flags[i] == 0) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            const float gap = std::fabs(r[j].two_theta[0] - r[j - 1].two_theta[0]);
            if (!(factor * r[j].width[0] >= gap)) break;
            flags[i] += 1;
            flags[j] = 0;
        }
    }
}

void setup_banner() {
    const std::string stars = std::string(5, ' ') + std::string(69, '*');
    write_listing("");
    write_listing(stars);
    write_listing("");
    write_listing(std::string(23, ' ') + "Structure Model Optimization");
    write_listing("");
    write_listing(stars);
}

}  // namespace

void prepare_observations(std::int32_t& n, float& fraction, std::int32_t& mode) {
    (void)mode;  // every reflection is one observation (mode 1)
    completion_state& s = completion_module();
    const std::int32_t count = std::clamp(n, 0, s.work_reflections.size());
    if (static_cast<std::int32_t>(s.cluster_flags.size()) < count)
        s.cluster_flags.resize(static_cast<std::size_t>(count), 1);
    setup_group_runs(std::span<std::int32_t>(s.cluster_flags.data(), static_cast<std::size_t>(count)),
                     s.isolation_width_factor);
    const auto used = std::clamp(static_cast<std::int32_t>(static_cast<float>(count) * fraction), 0, count);
    s.reflection_count = used;
    s.observation_row_count = used;
    s.overlap_group_count = 0;
    s.weighted_observed_intensities.assign(static_cast<std::size_t>(used), 0.0f);
    for (std::int32_t i = 1; i <= used; ++i) {
        const REFLECTION_TYPE& x = s.work_reflections(i);
        s.weighted_observed_intensities[static_cast<std::size_t>(i - 1)] =
            x.f_obs * x.f_obs * x.lp[0] * static_cast<float>(x.multiplicity);
    }
    s.own_scale_flag = 1;
    s.repartition_flag = 1;
}

void setup_model_optimisation() {
    completion_state& s = completion_module();
    setup_banner();

    s.skip_final_compare = false;
    s.lsq_settings = completion_lsq_settings{};
    s.lsq_settings.method = 1;
    s.lsq_settings.max_cycles = 100;
    s.lsq_settings.option_letters = "S     ";
    s.observation_mode = 1;
    s.fraction_used = 1.0f;
    s.r_selector = 2;
    s.scale = completion_scale_record{1.0f, 0.0f, 1, "scale     "};
    s.lsq_iteration_count = 0;
    s.isolation_width_factor = 0.6f;

    const reflection_list& r = s.work_reflections;
    const std::int32_t count = r.size();
    s.saved_observed_amplitudes.assign(static_cast<std::size_t>(count), 0.0f);
    for (std::int32_t i = 1; i <= count; ++i) s.saved_observed_amplitudes[static_cast<std::size_t>(i - 1)] = r(i).f_obs;

    s.overlap_width_factor = 1.0f;
    std::vector<std::int32_t> trial(static_cast<std::size_t>(count));
    for (int k = 7; k <= 10; ++k) {
        const float x = 0.1f * static_cast<float>(k);
        setup_group_runs(trial, x);
        const auto isolated = static_cast<float>(std::count(trial.begin(), trial.end(), 1));
        const std::int32_t largest = trial.empty() ? 0 : *std::max_element(trial.begin(), trial.end());
        if ((count > 0 && isolated / static_cast<float>(count) <= 0.4f) || largest > 50) {
            s.overlap_width_factor = x;
            break;
        }
    }

    const std::int32_t atoms = std::min(atomi_module().work_atom_count, s.work_atoms.size());
    const current_crystal_state& c = current_crystal();
    if (atoms >= 1)
        structure_factors_dispatch(s.work_reflections, s.work_atoms, c.current_space_group, c.job_species,
                                   job_radiation_type(), job_anomalous_data());

    std::int32_t n = count;
    float fraction = s.fraction_used;
    std::int32_t mode = s.observation_mode;
    prepare_observations(n, fraction, mode);
    allocate_funcls(1, s.observation_row_count);
    s.scale.value = observed_calculated_scale_of_work_reflections(s.reflection_count);
    compute_observation_weights();
    if (atoms < 1) return;

    write_atom_list(s.work_atoms, false, "Starting model");
    if (job_known_structure() == 1) copy_atoms_to_work_list(s.work_atoms);
    const auto write_model_files = fourier_stage_hooks().write_model_files;
    if (!write_model_files) engine_stop("Writing the model files is not available in this build");
    write_model_files(0);
    model_r_factors(s.reflection_count, s.own_scale_flag, s.scale.value, 1);
}

}  // namespace zarn
