#include "reciprocal/viewer_maps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/bragg.h"
#include "base/frontend_bridge.h"
#include "crystal/atom_lists.h"
#include "crystal/crystal_phase.h"
#include "crystal/structure_factors.h"
#include "directspace/structure_extent.h"
#include "pattern/datasetmod.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_density.h"

namespace zarn {

void ensure_map_grid(const cell6& cell, const reflection_list& list) {
    map_density_state& m = map_density_module();
    if (m.allocated()) return;
    std::array<int, 3> max_index{};
    for (int i = 1; i <= list.size(); ++i) {
        const REFLECTION_TYPE& r = list[i - 1];
        max_index[0] = std::max(max_index[0], std::abs(r.h));
        max_index[1] = std::max(max_index[1], std::abs(r.k));
        max_index[2] = std::max(max_index[2], std::abs(r.l));
    }
    m.grid_points = job_choose_map_grid({cell[0], cell[1], cell[2]}, max_index);
    allocate_map(1);
}

void synthesise_viewer_map(int type, const reflection_list& list, int n, int moduli_mode) {
    n = std::max(0, std::min(n, static_cast<int>(list.size())));
    std::vector<std::int32_t> hkl(static_cast<std::size_t>(3 * n)), phases(static_cast<std::size_t>(n));
    std::vector<float> weights(static_cast<std::size_t>(n), 1.0f), coefficients;
    for (int i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[i];
        hkl[static_cast<std::size_t>(3 * i)] = r.h;
        hkl[static_cast<std::size_t>(3 * i + 1)] = r.k;
        hkl[static_cast<std::size_t>(3 * i + 2)] = r.l;
        phases[static_cast<std::size_t>(i)] = r.phase_calc;
    }
    build_map_coefficients(coefficients, list, n, type, moduli_mode);
    map_density_state& m = map_density_module();
    if (!m.allocated()) return;
    compute_density_grid(hkl.data(), coefficients.data(), phases.data(), weights.data(), n, false,
                         m.density_grid.data());
}

void pass_map_to_viewer(std::string_view name, int n, float resolution, std::optional<float> level, bool clamp) {
    float mn = 0.0f, mx = 0.0f, mean = 0.0f, rms = 0.0f;
    map_statistics(&mn, &mx, mean, rms, nullptr, true);
    float contour = rms;
    float shown_rms = rms;
    if (level) {
        contour = *level;
        if (clamp && contour > mx) contour = 0.5f * mx;
        shown_rms = contour / 1.5f;
    }
    std::string text(name);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const auto f = frontend().passMapSection;
    if (!f) return;
    const auto& g = map_density_module().grid_points;
    const int grid[3] = {g[0], g[1], g[2]};
    f(text, 1, 1, grid, n, resolution, mn, mx, mean, shown_rms, contour, 1);
}

int viewer_map_present_or(int value) {
    const auto f = frontend().isMapSlotUsed;
    return (f && f(1) == 1) ? -1 : value;
}

void show_search_map(int type, float resolution, const reflection_list& list, std::string_view name,
                     std::optional<float> level, int moduli_mode, int clamp, std::optional<bool> add_f000,
                     std::optional<float> f000, const CELL_TYPE* cell) {
    map_density_state& m = map_density_module();
    if (type == 0 && !m.allocated()) return;
    if (type != 0) {
        if (!m.allocated() && cell) ensure_map_grid(cell->cell_parameters(), list);
        if (!m.allocated()) return;
        synthesise_viewer_map(type, list, list.size(), moduli_mode);
        if (add_f000 && *add_f000 && f000 && cell) scale_map_absolute(*f000, *cell);
    }
    pass_map_to_viewer(name, list.size(), resolution, level, clamp != 0);
}

void compute_viewer_map(int type, int show, int& status) {
    status = 0;
    auto& phases = crystal_phase_module().phases;
    if (phase_count(phases) < 1 || atom_count(phases[0].atoms) < 1) {
        status = 1;
        return;
    }
    CRYSTAL_PHASE_T& phase = phases[0];
    // Wavelength, radiation and resolution of the first data set, else Cu Ka, X-rays and 1.7 A.
    float wavelength = 1.54056f, resolution = 1.7f;
    int radiation = 0;
    const dataset_list& sets = engine_datasets();
    if (dataset_count(sets) >= 1) {
        const DATASET_TYPE& d = sets[0];
        if (!d.wavelengths.empty()) wavelength = d.wavelengths[0];
        radiation = d.radiation_kind;
        resolution = d_from_two_theta(d.two_theta_max, wavelength);
    }
    reflection_list list;
    reflection_list_assign(list, phase.reflections);
    if (list.size() == 0) {
        if (type == MAP_FC) {
            const float tt = two_theta_from_d(resolution, wavelength);
            std::int32_t count = 0;
            std::array<std::int32_t, 3> index_max{};
            const float w[1] = {wavelength};
            if (tt > 0.0f) generate_reflections(0.0f, tt, phase.cell.cell_parameters(), phase.space_group, w, list, count, index_max);
        }
        if (list.size() == 0) {
            status = 2;
            return;
        }
    }
    const frontend_bridge& fe = frontend();
    if (type == 0 && show == 0) {
        if (fe.setMapShown) fe.setMapShown(1, 0);
        return;
    }
    if (fe.resetViewerForFile) fe.resetViewerForFile("");
    phase.map_int = type;
    structure_factors_of_model(list, phase.atoms, phase.space_group, phase.species, radiation, false);
    if (phase.map_real < 0.0f) {
        phase.map_real = map_asu_half_extent(phase.cell, phase.space_group);
        if (fe.setMapRadius) fe.setMapRadius(phase.map_real);
    }
    const vec3 centre = centroid(phase.atoms);
    if (fe.setMapCentre) fe.setMapCentre(centre[0], centre[1], centre[2]);
    if (fe.setMapShown) fe.setMapShown(1, 1);
    map_density_state& m = map_density_module();
    if (type == 0) {
        if (m.allocated()) pass_map_to_viewer("Fourier map", list.size(), resolution);
        return;
    }
    // F(000) is added for every map type here, the difference maps included.
    const float f000 = model_f000(phase.atoms, phase.species, phase.space_group, radiation);
    ensure_map_grid(phase.cell.cell_parameters(), list);
    synthesise_viewer_map(type, list, list.size(), 1);
    scale_map_absolute(f000, phase.cell);
    pass_map_to_viewer("Fourier map", list.size(), resolution, phase.map_real_2, false);
}

}  // namespace zarn
