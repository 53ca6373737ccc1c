#include "reciprocal/fourier_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/numlib_sort.h"
#include "base/text_fields.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/structure_factors.h"
#include "crystal/symmetry_area.h"
#include "directspace/fragment_assembly.h"
#include "pattern/datasetmod.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/viewer_maps.h"
#include "structure/bond_search.h"

namespace zarn {

namespace {

/// The model the dialog works on: the first crystal phase.
CRYSTAL_PHASE_T& model_phase() {
    auto& phases = crystal_phase_module().phases;
    if (phase_count(phases) < 1) phase_array_append(phases, CRYSTAL_PHASE_T{});
    return phases[0];
}

void append(atom_list& list, const ATOM_TYPE& atom) {
    if (!list.allocated()) list.allocate(0);
    list.values().push_back(atom);
}

void copy_label(char (&dst)[20], std::string_view label) {
    std::memset(dst, 0, sizeof dst);
    const std::string t = trimmed_text(label).substr(0, 16);
    std::memcpy(dst, t.data(), t.size());
}

/// Moves the model's atoms to the images that make its bonded fragments
/// whole, gathered around the largest fragment.
void gather_model_fragments(atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group) {
    bond_list bonds;
    search_bonds(atoms, bonds, cell, group);
    fragment_list fragments;
    std::int32_t count = 0;
    find_fragments(atoms, cell, bonds, count, fragments);
    assemble_fragments(fragments, atoms, cell, group);
}

}  // namespace

void fourier_map(int map_type, int peaks_to_add, int weighting, int order, float percentage, int show,
                 int& status) {
    status = 0;
    if (!job_observed_moduli_available()) {
        show_message("ERROR", "F(obs) are not available!", MSG_ERROR);
        return;
    }
    CRYSTAL_PHASE_T& phase = model_phase();
    const int radiation = job_radiation_type();
    const int n_atoms = atom_count(phase.atoms);
    if (n_atoms == 0 && (map_type == MAP_2FO_FC || map_type == MAP_FO_FC)) {
        show_message("ERROR", "F(calc) are not available!", MSG_ERROR);
        return;
    }
    if (n_atoms >= 1)
        structure_factors_of_model(phase.reflections, phase.atoms, phase.space_group, phase.species, radiation, false);
    reflection_list list;
    reflection_list_assign(list, phase.reflections);
    atom_list old_atoms;
    copy_atom_list(old_atoms, phase.atoms);
    const int N = list.size();
    // Weights.
    std::vector<float> weights(static_cast<std::size_t>(N), 1.0f);
    if ((weighting == 1 || order == 2) && N > 0) compute_model_phases_and_weights(list, weights);
    // Order of the copy.
    if ((order == 1 || order == 2) && N > 1) {
        std::vector<float> keys(static_cast<std::size_t>(N));
        for (int i = 0; i < N; ++i) keys[static_cast<std::size_t>(i)] = order == 1 ? list[i].f_obs : weights[static_cast<std::size_t>(i)];
        std::vector<int> index(static_cast<std::size_t>(N));
        indexx_sp(keys, index);
        reflection_list sorted;
        reflection_list_assign(sorted, list);
        std::vector<float> w2(weights.size());
        for (int p = 0; p < N; ++p) {
            sorted[p] = list[index[static_cast<std::size_t>(p)] - 1];
            w2[static_cast<std::size_t>(p)] = weights[static_cast<std::size_t>(index[static_cast<std::size_t>(p)] - 1)];
        }
        list = std::move(sorted);
        if (weighting == 1)
            weights = std::move(w2);
        else
            std::fill(weights.begin(), weights.end(), 1.0f);
    }
    // Reflections used.
    const long m = std::lround(static_cast<double>(N) * percentage / 100.0);
    const int nused = static_cast<int>(std::min<long>(N, std::max<long>(1, m)));
    ensure_map_grid(phase.cell.cell_parameters(), list);
    allocate_map(1);
    // Heading.
    const std::string name = trimmed_text(map_type_name(map_type));
    write_listing("");
    write_listing(std::string(10, ' ') + "***   A Fourier map with (" + name + ") coefficients ***");
    write_listing(std::string(20, ' ') + " ***   has been required   ***");
    // Peaks the search keeps.
    int& peaks_to_keep = map_peaks_module().front_end_peaks_to_keep;
    if (map_type == MAP_FO || map_type == MAP_2FO_FC)
        peaks_to_keep = n_atoms + peaks_to_add;
    else if (map_type == MAP_FO_FC)
        peaks_to_keep = peaks_to_add;
    write_listing("");
    write_listing(std::string(7, ' ') + "Number of used reflections: " + std::to_string(nused) + " reflections (on " +
                  std::to_string(N) + ")");
    // Synthesis.
    std::vector<std::int32_t> hkl(static_cast<std::size_t>(3 * nused)), phases(static_cast<std::size_t>(nused));
    for (int i = 0; i < nused; ++i) {
        hkl[static_cast<std::size_t>(3 * i)] = list[i].h;
        hkl[static_cast<std::size_t>(3 * i + 1)] = list[i].k;
        hkl[static_cast<std::size_t>(3 * i + 2)] = list[i].l;
        phases[static_cast<std::size_t>(i)] = list[i].phase_calc;
    }
    std::vector<float> coefficients;
    build_map_coefficients(coefficients, list, nused, map_type);
    map_density_state& md = map_density_module();
    compute_density_grid(hkl.data(), coefficients.data(), phases.data(), weights.data(), nused, false,
                         md.density_grid.data());
    // F(000) for the Fo map.
    float f000 = 0.0f;
    const dataset_list& sets = engine_datasets();
    if (map_type == MAP_FO) {
        const int kind = dataset_count(sets) >= 1 ? sets[0].radiation_kind : radiation;
        f000 = model_f000(phase.atoms, phase.species, phase.space_group, kind);
        write_listing(std::string(7, ' ') + "F000:        " + fio::fmt_f(f000, 10, 3) + " e");
    }
    scale_map_absolute(f000, phase.cell);
    float mn = 0.0f, mx = 0.0f, mean = 0.0f, rms = 0.0f;
    map_statistics(&mn, &mx, mean, rms, nullptr, true);
    write_listing(std::string(7, ' ') + "Density max: " + fio::fmt_f(mx, 10, 3) + " e/A**3");
    write_listing(std::string(7, ' ') + "Density min: " + fio::fmt_f(mn, 10, 3) + " e/A**3");
    write_listing(std::string(7, ' ') + "Density rms: " + fio::fmt_f(rms, 10, 3) + " e/A**3");
    // The viewer.
    if (show == 1) {
        if (frontend().setMapShown) frontend().setMapShown(1, 1);
        float resolution = 2.0f;
        if (dataset_count(sets) >= 1 && !sets[0].wavelengths.empty())
            resolution = d_from_two_theta(sets[0].two_theta_max, sets[0].wavelengths[0]);
        if (md.allocated()) pass_map_to_viewer(name + " map", N, resolution, 1.0f, false);
    }
    // Peaks of the map (the search of the density-modification stage).
    int count = nused;
    find_current_map_peaks(status, count, std::max(peaks_to_keep, 1));
    if (status < 0) return;
    add_new_fourier_peaks(old_atoms, phase.cell, phase.space_group, peaks_to_add, status);
    if (const auto compare = fourier_stage_hooks().write_model_files) compare(1);
}

void add_new_fourier_peaks(const atom_list& old_atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                           int peaks_to_add, int& status) {
    CRYSTAL_PHASE_T& phase = model_phase();
    const frontend_bridge& fe = frontend();
    // The peaks of the last search, labelled, with the map-peak B.
    atom_list peaks;
    work_list_to_atoms(peaks);
    for (int i = 0; i < atom_count(peaks); ++i) {
        peaks[i].element_code = 0;
        peaks[i].element_index = 0;
    }
    assign_atom_labels(peaks, phase.species);
    // The peaks get the job's overall B, as the Fourier procedure gives its peaks.
    const float peak_b = std::max(0.0f, job_overall_b());
    for (int i = 0; i < atom_count(peaks); ++i) peaks[i].b_iso = peak_b;
    write_atom_list(old_atoms, false, "Old atoms list");
    write_atom_list(peaks, true, "Fourier peaks");
    // Coincidence with the symmetry images of the old atoms.
    const int D = atom_count(old_atoms);
    const int H_all = atom_count(peaks);
    std::vector<int> match(static_cast<std::size_t>(H_all), 0);
    std::vector<float> match_distance(static_cast<std::size_t>(H_all), 0.0f);
    const symmetry_area_type& area = symmetry_area();
    const int n_ops = std::max(1, area.op_count);
    const int n_centring = std::max(1, map_symmetry_module().map_centring_count);
    const bool centric = area.centrosymmetric == 1;
    for (int a = 0; a < D; ++a) {
        const ATOM_TYPE& atom = old_atoms[a];
        for (int p = 0; p < H_all; ++p) {
            if (match[static_cast<std::size_t>(p)] != 0 && match[static_cast<std::size_t>(p)] != a + 1) continue;
            const vec3 peak{peaks[p].x, peaks[p].y, peaks[p].z};
            for (int c = 1; c <= n_centring; ++c)
                for (float s : {1.0f, -1.0f}) {
                    if (s < 0.0f && !centric) continue;
                    for (int op = 1; op <= n_ops; ++op) {
                        map_vec3 image{};
                        apply_symop({atom.x, atom.y, atom.z}, op, s, image, c);
                        float d = 0.0f;
                        vec3 shift{};
                        min_image_distance_with_shift(peak, image, cell.metric, d, shift);
                        if (d < peak_coincidence_radius) {
                            match[static_cast<std::size_t>(p)] = a + 1;
                            match_distance[static_cast<std::size_t>(p)] = d;
                        }
                    }
                }
        }
    }
    // Listing.
    for (int p = 0; p < H_all; ++p) {
        const ATOM_TYPE& q = peaks[p];
        std::string line = "  " + fio::fmt_a(q.label, -1);
        line.resize(18, ' ');
        line += fio::fmt_f(q.height, 8, 2) + fio::fmt_f(q.x, 10, 3) + fio::fmt_f(q.y, 10, 3) + fio::fmt_f(q.z, 10, 3) +
                fio::fmt_f(q.b_iso, 10, 3);
        const int a = match[static_cast<std::size_t>(p)];
        if (a != 0) {
            const ATOM_TYPE& o = old_atoms[a - 1];
            std::string label = o.label.substr(0, 8);
            label.resize(8, ' ');
            line += std::string(10, ' ') + label + fio::fmt_i(a, 4) + fio::fmt_f(o.x, 10, 3) + fio::fmt_f(o.y, 10, 3) +
                    fio::fmt_f(o.z, 10, 3) + fio::fmt_f(o.b_iso, 10, 3) + " " +
                    fio::fmt_f(match_distance[static_cast<std::size_t>(p)], 10, 3);
        }
        write_listing(line);
    }
    // New peaks, in peak order.
    atom_list new_peaks;
    for (int p = 0; p < H_all; ++p)
        if (match[static_cast<std::size_t>(p)] == 0) append(new_peaks, peaks[p]);
    const int H = std::min(std::max(peaks_to_add, 0), atom_count(new_peaks));
    if (H == 0) {
        status = -1;
        show_message("Warning", "No new peaks found !!!", MSG_WARNING);
    } else {
        write_listing(std::string(10, ' ') + fio::fmt_i(H, 5) + "  new peak(s) found");
        atom_list added;
        for (int i = 0; i < H; ++i) append(added, new_peaks[i]);
        set_site_multiplicities(added, group, cell);
        atom_list model;
        copy_atom_list(model, old_atoms);
        for (int i = 0; i < H; ++i) append(model, added[i]);
        // Whole fragments.
        gather_model_fragments(model, cell, group);
        // Each new peak moved to the image nearest the model.
        std::vector<FourierPeakEntry> entries(static_cast<std::size_t>(H));
        for (int i = 0; i < H; ++i) {
            ATOM_TYPE& q = model[D + i];
            FourierPeakEntry& e = entries[static_cast<std::size_t>(i)];
            copy_label(e.label, q.label);
            e.height = q.height;
            if (D >= 1) {
                std::int32_t nearest = 0;
                float distance = 0.0f;
                vec3 image{};
                atom_list olds;
                copy_atom_list(olds, old_atoms);
                nearest_atom_under_symmetry({q.x, q.y, q.z}, olds, cell, group, nearest, distance, image);
                q.x = image[0];
                q.y = image[1];
                q.z = image[2];
                e.distance = distance;
                copy_label(e.from, nearest >= 1 ? old_atoms[nearest - 1].label : q.label);
            } else {
                e.distance = 0.0f;
                copy_label(e.from, q.label);
            }
        }
        phase.atoms = model;
        // The viewer.
        if (fe.viewerIsVisible && fe.viewerIsVisible() == 0 && fe.resetViewerForFile) fe.resetViewerForFile("");
        if (fe.updateViewerActions) fe.updateViewerActions(0);
        if (fe.showCurrentStructureInViewer) fe.showCurrentStructureInViewer();
        if (fe.setStatusText) fe.setStatusText("");
        // The user's choice.
        if (fe.showFourierPeakList) fe.showFourierPeakList(entries.data(), H, D);
        // The kept peaks follow the old atoms.
        atom_list kept;
        copy_atom_list(kept, phase.atoms);
        atom_list result;
        for (int i = 0; i < D; ++i) append(result, kept[i]);
        int n_kept = 0;
        for (int i = 0; i < H; ++i)
            if (entries[static_cast<std::size_t>(i)].keep == 1) {
                append(result, kept[D + i]);
                ++n_kept;
            }
        if (n_kept == 0) status = 1;
        phase.atoms = result;
        if (fe.showCurrentStructureInViewer) fe.showCurrentStructureInViewer();
        if (fe.updateViewerActions) fe.updateViewerActions(1);
    }
    // The model becomes the engine's model.
    phase_from_atoms(phase.atoms, phase.bonds, 1);
}

}  // namespace zarn
