// Structure completion: the 2Fo - Fc map step of the Fourier recycling and
// the services the recycling's model step shares with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/frontend_bridge.h"
#include "base/number_text.h"
#include "base/user_request.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/structure_factors.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/completion_recycling_internal.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/recycling_state.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

std::size_t map_ix(int i) {
    return static_cast<std::size_t>(i);
}

}  // namespace

bool recycling_gui_present() {
    return user_request_module().gui_present > 0;
}

void recycling_info_row(const std::string& text, int row, int pump) {
    const frontend_bridge& fe = frontend();
    if (recycling_gui_present() && fe.setInfoTableText) fe.setInfoTableText(text, row, pump);
}

/// The structure factors of work_atoms for work_reflections.
void recycling_structure_factors() {
    completion_state& c = completion_module();
    const current_crystal_state& cc = current_crystal();
    structure_factors_dispatch(c.work_reflections, c.work_atoms, cc.current_space_group, cc.job_species,
                               job_radiation_type(), false);
}

/// Reflections used by the model optimisation, never more than the list holds.
int recycling_reflections_used() {
    const completion_state& c = completion_module();
    return std::clamp(c.reflection_count, 0, static_cast<int>(c.work_reflections.size()));
}

/// The map grid for the current cell and the working reflections, allocated anew.
void recycling_allocate_grid() {
    const completion_state& c = completion_module();
    const auto& cell = current_crystal().current_cell;
    std::array<int, 3> max_index{};
    for (int i = 0; i < c.work_reflections.size(); ++i) {
        const REFLECTION_TYPE& r = c.work_reflections[map_ix(i)];
        max_index[0] = std::max(max_index[0], std::abs(r.h));
        max_index[1] = std::max(max_index[1], std::abs(r.k));
        max_index[2] = std::max(max_index[2], std::abs(r.l));
    }
    allocate_map(0);
    map_density_module().grid_points = job_choose_map_grid({cell[0], cell[1], cell[2]}, max_index);
    allocate_map(1);
}

/// The known-structure match row of the information table.
void recycling_match_row(int row, int pump) {
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    float matched = 0.0f, reference = 0.0f, mean = 0.0f;
    if (h.reference_match) h.reference_match(matched, reference, mean);
    recycling_info_row("Found:" + int_to_text(static_cast<int>(matched)) + "/" + int_to_text(static_cast<int>(reference)) +
                           " dist: " + real_to_text(mean, 3),
                       row, pump);
}

void recycling_map_step(int kind, int n, int nobs, int cluster_flag, int own_scale_flag, int cycle, float scale) {
    completion_state& c = completion_module();
    reflection_list& list = c.work_reflections;
    const int N = recycling_reflections_used();
    nobs = std::clamp(nobs, 0, N);
    // The amplitudes, re-divided over the overlap clusters when asked.
    std::vector<float> A(map_ix(N)), W(map_ix(N), 1.0f), C(map_ix(N));
    for (int i = 0; i < N; ++i) A[map_ix(i)] = list[map_ix(i)].f_obs;
    if (cluster_flag == 1 && N > 0) {
        std::vector<std::int32_t> G(map_ix(N), 1), m(map_ix(N));
        std::vector<float> fo(map_ix(N)), fc(map_ix(N)), lp(map_ix(N)), reference(map_ix(N));
        for (int i = 0; i < N; ++i) {
            const REFLECTION_TYPE& r = list[map_ix(i)];
            fo[map_ix(i)] = r.f_obs;
            fc[map_ix(i)] = r.f_calc;
            lp[map_ix(i)] = r.lp[0];
            m[map_ix(i)] = r.multiplicity;
            reference[map_ix(i)] =
                map_ix(i) < c.saved_observed_amplitudes.size() ? c.saved_observed_amplitudes[map_ix(i)] : r.f_obs;
        }
        mark_overlap_clusters(G, c.overlap_width_factor);
        repartition_overlapped_amplitudes(G, fo, reference, fc, m, lp, A, cycle);
    }
    for (int i = 0; i < N; ++i) list[map_ix(i)].f_obs = A[map_ix(i)];
    // Calculated amplitudes and phases, scale, weights, coefficients.
    recycling_structure_factors();
    float k = scale;
    if (own_scale_flag == 1) {
        float sa = 0.0f, sc = 0.0f;
        for (int i = 0; i < N; ++i) {
            sa += A[map_ix(i)];
            sc += list[map_ix(i)].f_calc;
        }
        // Without calculated amplitudes the Fc terms vanish whatever k is.
        k = sc > 0.0f ? sa / sc : 0.0f;
    }
    if (N > 0) compute_model_phases_and_weights(list, W);
    std::vector<std::int32_t> hkl(map_ix(3 * N)), phases(map_ix(N));
    for (int i = 0; i < N; ++i) {
        const REFLECTION_TYPE& r = list[map_ix(i)];
        C[map_ix(i)] = 2.0f * A[map_ix(i)] - k * r.f_calc;
        hkl[map_ix(3 * i)] = r.h;
        hkl[map_ix(3 * i + 1)] = r.k;
        hkl[map_ix(3 * i + 2)] = r.l;
        phases[map_ix(i)] = r.phase_calc;
    }
    const std::string title = "Fourier map with 2Fo - Fc coefficients";
    // The map and its strongest peaks.
    const int model_count = atom_count(c.work_atoms);
    map_peak_list_state& pl = map_peak_list_module();
    pl.peaks_wanted = std::max(1, model_count + n);
    const frontend_bridge& fe = frontend();
    if (fe.setStatusText) fe.setStatusText(title);
    map_density_state& md = map_density_module();
    if (!md.allocated()) recycling_allocate_grid();
    compute_density_grid(hkl.data(), C.data(), phases.data(), W.data(), nobs, false, md.density_grid.data());
    c.atoms_before_search = model_count;
    recycling_module().content_atom_count = recycling_content_atoms();
    const int old_mode = pl.prescribed_count;
    const float old_request = pl.peaks_requested;
    pl.prescribed_count = 1;
    pl.peaks_requested = static_cast<float>(pl.peaks_wanted);
    int status = 0, nrefl = 0;
    find_map_peaks(md.density_grid.data(), status, nrefl);
    pl.prescribed_count = old_mode;
    pl.peaks_requested = old_request;
    // The peaks become the model.
    compare_models(kind, n, 1);
    recycling_structure_factors();
    write_atom_list(c.work_atoms, true,
                    std::string(14, ' ') + "--- Structure after cycle n." + std::to_string(cycle) + " of Fourier recycling ---");
    if (job_known_structure() > 0) {
        const fourier_stage_hooks_type& h = fourier_stage_hooks();
        call_stage(h.write_model_files, "The comparison with the reference model", 0);
        recycling_match_row(6, 1);
    }
}

}  // namespace zarn
