// Resolution-bias minimisation: the map corrections of one cycle in direct
// and dual space with their interpretation into the model, the choice of B
// values by RF, and the R-factor report of a model.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/connect_mod.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_rbm_internal.h"
#include "reciprocal/completion_recycling.h"
#include "reciprocal/completion_recycling_internal.h"
#include "reciprocal/completion_setup.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_density.h"
#include "structure/bond_search.h"

namespace zarn {

namespace {

std::size_t maps_ix(int i) {
    return static_cast<std::size_t>(i);
}

/// The 2Fo - Fc synthesis of one cycle into the map grid: replacement
/// amplitudes (stored as |Fo|), figure-of-merit weights, scale sum A / sum
/// Fc, and in dual space the coefficients times sqrt(p(s)). Returns a copy
/// of the map.
std::vector<float> rbm_map_synthesis(int reflection_count, int cycle, bool dual) {
    completion_state& c = completion_module();
    reflection_list& list = c.work_reflections;
    const int n = std::clamp(reflection_count, 0, list.size());
    std::vector<std::int32_t> clusters(maps_ix(n), 1), m(maps_ix(n)), hkl(maps_ix(3 * n)), phases(maps_ix(n));
    std::vector<float> fo(maps_ix(n)), fc(maps_ix(n)), lp(maps_ix(n)), saved(maps_ix(n)), A(maps_ix(n)),
        W(maps_ix(n), 1.0f), C(maps_ix(n));
    for (int i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[maps_ix(i)];
        fo[maps_ix(i)] = r.f_obs;
        fc[maps_ix(i)] = r.f_calc;
        lp[maps_ix(i)] = r.lp[0];
        m[maps_ix(i)] = r.multiplicity;
        saved[maps_ix(i)] = maps_ix(i) < c.saved_observed_amplitudes.size() ? c.saved_observed_amplitudes[maps_ix(i)] : r.f_obs;
        A[maps_ix(i)] = r.f_obs;
    }
    if (n > 0) {
        mark_overlap_clusters(clusters, c.overlap_width_factor);
        repartition_overlapped_amplitudes(clusters, fo, saved, fc, m, lp, A, cycle);
        compute_model_phases_and_weights(list, W);
    }
    float sa = 0.0f, sc = 0.0f;
    for (int i = 0; i < n; ++i) {
        list[maps_ix(i)].f_obs = A[maps_ix(i)];
        sa += A[maps_ix(i)];
        sc += list[maps_ix(i)].f_calc;
    }
    // A model that scatters nothing leaves the Fc term out.
    const float k = sc > 0.0f ? sa / sc : 0.0f;
    for (int i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[maps_ix(i)];
        float coefficient = 2.0f * A[maps_ix(i)] - k * r.f_calc;
        // A polynomial below 0 gives no coefficient rather than a NaN.
        if (dual) coefficient *= std::sqrt(std::max(resolution_bias_factor(std::sqrt(std::max(r.stol2, 0.0f))), 0.0f));
        C[maps_ix(i)] = coefficient;
        hkl[maps_ix(3 * i)] = r.h;
        hkl[maps_ix(3 * i + 1)] = r.k;
        hkl[maps_ix(3 * i + 2)] = r.l;
        phases[maps_ix(i)] = r.phase_calc;
    }
    map_density_state& md = map_density_module();
    if (!md.allocated()) recycling_allocate_grid();
    std::fill(md.density_grid.begin(), md.density_grid.end(), 0.0f);
    compute_density_grid(hkl.data(), C.data(), phases.data(), W.data(), n, false, md.density_grid.data());
    return md.density_grid;
}

/// Labels, fragments, B values and structure factors of the model the last
/// peak search and compare_models left.
void rbm_interpret_model(int detail, bool store_heights) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    if (w.work_atom_count > 0) {
        label_peaks_with_maincl(5 - detail, 0);
        assemble_fragments_from_peaks(5, 0, 3);
        work_list_to_atoms(c.work_atoms);
    }
    if (atom_count(c.work_atoms) > 0) optimise_b_values();
    if (store_heights) {
        c.heights_of_model.assign(maps_ix(w.work_atom_count), 0.0f);
        for (int i = 0; i < w.work_atom_count; ++i) c.heights_of_model[maps_ix(i)] = w.work_coords[maps_ix(i)][3];
    }
    recycling_structure_factors();
}

/// The interpretation sequence of a map: the expected number of peaks,
/// matched with the previous model, then rbm_interpret_model.
void rbm_interpret_map(float* map, int expected, int detail, bool store_heights) {
    completion_state& c = completion_module();
    c.previous_atom_count = atom_count(c.work_atoms);
    rbm_search_peaks(map, expected);
    compare_models(2, 0, 2);
    rbm_interpret_model(detail, store_heights);
}

/// Bonds of the model with the atoms gathered into connected fragments.
void rbm_bonds_with_fragments() {
    completion_state& c = completion_module();
    const current_crystal_state& cc = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    c.work_bonds.release();
    if (atom_count(c.work_atoms) == 0) return;
    search_bonds_options options;
    options.regroup = true;
    search_bonds(c.work_atoms, &c.work_bonds, cell, cc.current_space_group, options);
}

void rbm_publish_model() {
    const frontend_bridge& fe = frontend();
    if (recycling_gui_present() && fe.showCurrentStructureInViewer) fe.showCurrentStructureInViewer();
}

/// rho := rho^power at every point of planes 0 .. nz - 1 with rho > 0.
void sharpen_map(std::vector<float>& map, float power) {
    const std::size_t n = rbm_current_grid().points();
    for (std::size_t p = 0; p < n && p < map.size(); ++p)
        if (map[p] > 0.0f) map[p] = std::pow(map[p], power);
}

/// The direct-space stage shared by both procedures: profile, correction
/// of m0 around the atoms, the corrected map into the grid.
void rbm_direct_space_stage(std::vector<float>& m0, int reflection_count, int mode, int detail, int& status) {
    completion_state& c = completion_module();
    float radius = 0.0f, width = 0.0f;
    int rows = 0;
    single_atom_density_profile(reflection_count, radius, rows, width, mode, detail);
    correct_density_around_atoms(m0, radius, rows, width, mode, status);
    map_density_module().density_grid = m0;
    c.ripple_profile.clear();
}

}  // namespace

float sharpening_power(int z_max) {
    if (z_max > 20) return 1.2f;
    if (z_max > 16) return 1.5f;
    if (z_max > 6) return 1.7f;
    return 2.0f;
}

float residual_sharpening_power(int m) {
    if (m > 12) return 2.5f;
    if (m > 10) return 2.0f;
    return 1.5f;
}

void mark_duplicate_peaks(int z_max, std::vector<std::int32_t>& flags) {
    const completion_state& c = completion_module();
    const atomi_state& w = atomi_module();
    const int n = std::min(w.work_atom_count, atom_count(c.work_atoms));
    flags.assign(maps_ix(std::max(w.work_atom_count, 0)), 0);
    const rbm_grid grid = rbm_current_grid();
    const float threshold = z_max > 17 ? 0.6f : 0.5f;
    for (int i = 1; i <= n; ++i) {
        const ATOM_TYPE& a = c.work_atoms(i);
        const std::vector<map_vec3> images = rbm_symmetry_images({a.x, a.y, a.z});
        for (int j = i + 1; j <= w.work_atom_count; ++j) {
            if (flags[maps_ix(j - 1)] == 1) continue;
            const auto& q = w.work_coords[maps_ix(j - 1)];
            float d_min = 9999.0f;
            for (const map_vec3& e : images) {
                const float d = min_image_distance({q[0], q[1], q[2]}, {e[0], e[1], e[2]}, grid.g);
                if (d > 0.0f && d < d_min) d_min = d;
            }
            if (d_min <= threshold) flags[maps_ix(j - 1)] = 1;
        }
    }
}

void correct_maps_direct_space(int peak_count, int reflection_count, int cycle, int mode, int detail, int& status) {
    status = 0;
    std::vector<float> m0 = rbm_map_synthesis(reflection_count, cycle, false);
    rbm_interpret_map(map_density_module().density_grid.data(), peak_count, detail, false);
    if (job_known_structure() == 1) {
        call_stage(fourier_stage_hooks().write_model_files, "The comparison with the reference model", 0);
        recycling_match_row(4, 1);
    }
    rbm_bonds_with_fragments();
    rbm_publish_model();
    rbm_direct_space_stage(m0, reflection_count, mode, detail, status);
    if (status == 1 || status == 2) return;
    rbm_interpret_map(map_density_module().density_grid.data(), atomi_module().work_atom_count, detail, true);
}

void correct_maps_dual_space(int peak_count, int reflection_count, int cycle, int mode, int detail, int& status) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    status = 0;
    const int z_max = rbm_heaviest_atomic_number();
    for (int pass = 1; pass <= 3; ++pass) {
        // Reciprocal space: the coefficients corrected by p(s).
        std::vector<float> m0 = rbm_map_synthesis(reflection_count, cycle, true);
        rbm_interpret_map(map_density_module().density_grid.data(), peak_count, detail, false);
        rbm_bonds_with_fragments();
        recycling_info_row("Procedure:Reciprocal Space Correction", 3, 1);
        // Direct space: the map corrected around the atoms, then sharpened.
        c.residual_map = m0;
        rbm_direct_space_stage(m0, reflection_count, mode, detail, status);
        if (status == 1 || status == 2) {
            c.residual_map.clear();
            return;
        }
        recycling_info_row("Procedure:Direct Space Correction", 3, 1);
        const int expected = pass == 1 ? w.work_atom_count : c.previous_atom_count;
        sharpen_map(m0, sharpening_power(z_max));
        rbm_interpret_map(m0.data(), expected, detail, true);
        if (w.work_atom_count > 0) label_peaks_with_maincl(5, 0);
        work_list_to_atoms(c.work_atoms);
        if (pass == 3) {
            c.residual_map.clear();
            break;
        }
        // The residual map: missing atoms after the model's densities.
        const int m = atom_count(c.work_atoms);
        c.previous_atom_count = m;
        sharpen_map(c.residual_map, residual_sharpening_power(m));
        rbm_search_peaks(c.residual_map.data(), z_max > 17 ? 2 * m : m);
        compare_models(4, m, 2);
        rbm_interpret_model(detail, false);
        std::vector<std::int32_t> flags;
        mark_duplicate_peaks(z_max, flags);
        if (std::count(flags.begin(), flags.end(), 1) > 0) {
            discard_marked_atoms(flags);
            atoms_to_work_list(c.work_atoms);
            rbm_interpret_model(detail, false);
        }
        c.residual_map.clear();
    }
}

void optimise_b_values() {
    completion_state& c = completion_module();
    const atomi_state& w = atomi_module();
    const int n = atom_count(c.work_atoms);
    if (n == 0) return;
    // Atoms without an element (code below 100) keep their B and stay out of the mean.
    float z_sum = 0.0f;
    int z_count = 0;
    for (const ATOM_TYPE& a : c.work_atoms) {
        const int z = std::abs(a.element_code) / 100;
        if (z > 0) {
            z_sum += static_cast<float>(z);
            ++z_count;
        }
    }
    if (z_count == 0) return;
    const float z_mean = z_sum / static_cast<float>(z_count);
    std::vector<int> bonds(maps_ix(n), 0);
    if (!w.work_bond_pairs.empty()) {
        const int count = std::max(w.work_bond_pairs[0], 0);
        for (int b = 0; b < count && maps_ix(3 * b + 2) < w.work_bond_pairs.size(); ++b)
            for (int e = 1; e <= 2; ++e) {
                const int atom = w.work_bond_pairs[maps_ix(3 * b + e)];
                if (atom >= 1 && atom <= n) ++bonds[maps_ix(atom - 1)];
            }
    }
    const int used = recycling_reflections_used();
    auto apply = [&](int step) {
        const float b = 1.0f + 0.5f * static_cast<float>(step - 1);
        for (int i = 1; i <= n; ++i) {
            ATOM_TYPE& a = c.work_atoms(i);
            const int z = std::abs(a.element_code) / 100;
            if (z == 0) continue;
            a.b_iso = b * std::sqrt(z_mean / static_cast<float>(z)) * (bonds[maps_ix(i - 1)] < 2 ? 1.2f : 1.0f);
        }
        copy_atoms_to_work_list(c.work_atoms);
        recycling_structure_factors();
        float so = 0.0f, sc = 0.0f;
        for (int i = 0; i < used; ++i) {
            so += c.work_reflections[maps_ix(i)].f_obs;
            sc += c.work_reflections[maps_ix(i)].f_calc;
        }
        model_r_factors(used, 0, sc > 0.0f ? so / sc : 0.0f);
        return c.model_rf;
    };
    const int steps = c.sdirect_running == 1 ? 20 : 25;
    float r_best = 1e15f;
    int s_best = 1;
    for (int s = 1; s <= steps; ++s) {
        const float rf = apply(s);
        const float bar = c.sdirect_running == 1 || s <= 20 ? r_best : 0.993f * r_best;
        if (rf < bar) {
            r_best = rf;
            s_best = s;
        }
    }
    apply(s_best);
}

void report_r_factors() {
    completion_state& c = completion_module();
    const reflection_list& list = c.work_reflections;
    double sa = 0, sc = 0, sf = 0, st = 0;
    const int n = list.size();
    auto saved = [&](int i) {
        return maps_ix(i) < c.saved_observed_amplitudes.size() ? static_cast<double>(c.saved_observed_amplitudes[maps_ix(i)])
                                                                 : static_cast<double>(list[maps_ix(i)].f_obs);
    };
    for (int i = 0; i < n; ++i) {
        sa += saved(i);
        sc += list[maps_ix(i)].f_calc;
        sf += list[maps_ix(i)].f_obs;
        st += list[maps_ix(i)].f_ref;
    }
    // R of x against y scaled by sum x / sum y, over sum x; 0 when a sum vanishes.
    auto r_of = [&](auto x, auto y, double sx, double sy) {
        if (!(sx > 0.0) || !(sy > 0.0)) return 0.0f;
        double d = 0.0;
        for (int i = 0; i < n; ++i) d += std::fabs(x(i) - sx / sy * y(i));
        return static_cast<float>(d / sx);
    };
    auto fa = [&](int i) { return saved(i); };
    auto fc = [&](int i) { return static_cast<double>(list[maps_ix(i)].f_calc); };
    auto ff = [&](int i) { return static_cast<double>(list[maps_ix(i)].f_obs); };
    auto ft = [&](int i) { return static_cast<double>(list[maps_ix(i)].f_ref); };
    const float r1 = r_of(fc, fa, sc, sa), r2 = r_of(fc, ft, sc, st), r3 = r_of(fa, ft, sa, st);
    const bool known = job_known_structure() > 0;
    write_listing("");
    if (!known) {
        write_listing("   R parti=" + fio::fmt_f(r1, 8, 3));
    } else {
        write_listing("   R(obs-calc) =      " + fio::fmt_f(r1, 8, 3) + "   R(true-calc) =" + fio::fmt_f(r2, 8, 3));
        write_listing("   R(true-obs) =      " + fio::fmt_f(r3, 8, 3));
    }
    write_listing("");
    const float r5 = r_of(ff, ft, sf, st), r4 = r_of(fc, ff, sc, sf);
    if (!known) {
        write_listing("   R =" + fio::fmt_f(r4, 8, 3));
    } else {
        write_listing("   R(obs-calc parti) =" + fio::fmt_f(r4, 8, 3) + "   R(true-calc) =" + fio::fmt_f(r2, 8, 3));
        write_listing("   R(true-obs parti) =" + fio::fmt_f(r5, 8, 3));
    }
    write_listing("");
    c.model_r_true_calc = r2;
    c.model_r_true_obs = r5;
    c.model_rf = r4;
}

}  // namespace zarn
