// The Fourier recycling of a peak model and the density modification on
// PbSO4 (Pnma): structure factors of the true model against gemmi's, the
// division of group intensities, the refinement of displaced peaks, one
// density-modification run from degraded phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "base/engine_stop.h"
#include "base/sine_table.h"
#include "crystal/atomi.h"
#include "reciprocal/edm_cycle.h"
#include "reciprocal/edm_section.h"
#include "reciprocal/triplet_estimates.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/map_coefficients.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_planes.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/peak_model_sf.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/reciprocal_test_support.h"
#include "reciprocal/recycling_state.h"
#include "store/reflection_symmetry.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

struct reference_reflection {
    int h, k, l;
    float f, s, e;
    int phase;
};

/// PbSO4 from its Wyckoff CIF by gemmi: h k l, |F|, (sin theta / lambda)^2,
/// |E| (from gemmi's form factors and the cell content) and the phase.
const std::vector<reference_reflection>& pbso4_reflections() {
    static std::vector<reference_reflection> refs = [] {
        const std::string cif = (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string();
        const std::string out = testing::run_python(R"(
import gemmi, numpy as np
st = gemmi.read_small_structure(')" + cif + R"(')
st.change_occupancies_to_crystallographic()
sg = gemmi.SpaceGroup(st.spacegroup_hm)
ops = sg.operations()
hkl = gemmi.make_miller_array(st.cell, sg, 0.95)
calc = gemmi.StructureFactorCalculatorX(st.cell)
content = {'Pb': 4, 'S': 4, 'O': 16}
B = 8 * np.pi**2 * 0.01
for h in hkl:
    h = tuple(int(x) for x in h)
    f = calc.calculate_sf_from_small_structure(st, h)
    s = 1.0 / (2.0 * st.cell.calculate_d(h))**2
    sigma = sum(n * gemmi.Element(e).it92.calculate_sf(s)**2 for e, n in content.items())
    e = abs(f) / np.sqrt(ops.epsilon_factor(h) * sigma * np.exp(-2 * B * s))
    print(h[0], h[1], h[2], abs(f), s, e, int(round(np.degrees(np.angle(f)))) % 360)
)");
        const auto v = testing::numbers_of(out);
        std::vector<reference_reflection> r;
        for (std::size_t i = 0; i + 6 < v.size() + 0 && i + 7 <= v.size(); i += 7)
            r.push_back({static_cast<int>(v[i]), static_cast<int>(v[i + 1]), static_cast<int>(v[i + 2]),
                         static_cast<float>(v[i + 3]), static_cast<float>(v[i + 4]), static_cast<float>(v[i + 5]),
                         static_cast<int>(v[i + 6])});
        return r;
    }();
    return refs;
}

int species_index(const std::string& symbol) {
    const element_list& sp = current_crystal().job_species;
    for (int s = sp.lower; s <= sp.upper(); ++s)
        if (sp(s).symbol_text() == symbol) return s - sp.lower + 1;
    return 0;
}

/// The true model as working peaks: species code 100 s + 1, site occupancy
/// 1 / site order, B from Uiso 0.01.
void install_pbso4_peaks() {
    struct site {
        const char* symbol;
        float x, y, z, occ;
    };
    const site sites[] = {{"Pb", 0.1882f, 0.25f, 0.167f, 0.5f}, {"S", 0.063f, 0.25f, 0.686f, 0.5f},
                          {"O", -0.095f, 0.25f, 0.6f, 0.5f},    {"O", 0.181f, 0.25f, 0.543f, 0.5f},
                          {"O", 0.085f, 0.026f, 0.806f, 1.0f}};
    atomi_state& at = atomi_module();
    alloc_atomi_arrays(1);
    at.work_atom_count = 5;
    for (int p = 0; p < 5; ++p) {
        const site& s = sites[p];
        at.work_coords[static_cast<std::size_t>(p)] = {s.x, s.y, s.z, 100.0f, s.occ};
        at.work_element_code[static_cast<std::size_t>(p)] = 100 * species_index(s.symbol) + 1;
        at.work_site[static_cast<std::size_t>(p)] = 1.0f;
        at.work_b[static_cast<std::size_t>(p)] = 8.0f * 3.14159265f * 3.14159265f * 0.01f;
    }
}

/// The reflections in groups of 1, 2, 3, 1, 2, 3 ... members; each group's
/// observed intensity is the sum of M |F|^2 of gemmi's values.
void install_grouped_reflections(const std::vector<reference_reflection>& refs, bool singles = false) {
    riflessi_state& rf = riflessi_module();
    rf.refl_count = static_cast<int>(refs.size());
    alloc_riflessi_arrays(1);
    const int n = rf.refl_count;
    for (int i = 1; i <= n; ++i) {
        const auto& r = refs[static_cast<std::size_t>(i - 1)];
        rf.refl_hkl_codes(i, 1) = r.h;
        rf.refl_hkl_codes(i, 2) = r.k;
        rf.refl_hkl_codes(i, 3) = r.l;
        float eps = 1;
        std::int32_t mult = 1;
        reflection_epsilon({r.h, r.k, r.l}, eps, mult);
        rf.refl_multiplicity(i) = mult;
        rf.refl_intensities(i, 5) = r.s;
        rf.refl_intensities(i, 4) = r.f * r.f;
    }
    int i = 1, size = 1;
    while (i <= n) {
        const int m = singles ? 1 : std::min(size, n - i + 1);
        double total = 0.0;
        for (int r = i; r < i + m; ++r) {
            rf.refl_hkl_codes(r, 4) = r == i ? m : 0;
            total += rf.refl_multiplicity(r) * double(refs[static_cast<std::size_t>(r - 1)].f) * refs[static_cast<std::size_t>(r - 1)].f;
        }
        rf.refl_intensities(i, 1) = static_cast<float>(total);
        i += m;
        size = size % 3 + 1;
    }
}

class Recycling : public ::testing::Test {
protected:
    void SetUp() override {
        testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
        recycling_release();
        edm_release();
        phase_error_release();
        ASSERT_EQ(symmetry_area().op_count, 4);
        ASSERT_EQ(symmetry_area().centrosymmetric, 1);
        ASSERT_GT(pbso4_reflections().size(), 100u);
    }
    void TearDown() override {
        alloc_riflessi_arrays(0);
        riflessi_module().refl_count = 0;
        recycling_release();
        edm_release();
    }
};

TEST_F(Recycling, TrueModelGivesZeroRAndSplitsGroupsByCalculatedIntensity) {
    const auto& refs = pbso4_reflections();
    install_grouped_reflections(refs);
    install_pbso4_peaks();
    riflessi_state& rf = riflessi_module();
    recycling_state& rs = recycling_module();
    const int n = rf.refl_count;
    int mode = 0;
    float ratio = 0;
    sftryy(mode, 0, 1, n, ratio, 1);
    ASSERT_EQ(mode, 0);
    EXPECT_LT(rs.recycling_r, 5e-4f);
    EXPECT_LT(rs.recycling_r2, 1e-3f);
    EXPECT_NEAR(ratio, 1.0f, 0.01f);
    for (int i = 1; i <= n; ++i) {
        const auto& r = refs[static_cast<std::size_t>(i - 1)];
        const float fc = rs.fc_amp[static_cast<std::size_t>(i - 1)];
        EXPECT_NEAR(fc, r.f, 0.004f * refs[0].f + 0.01f * r.f) << r.h << " " << r.k << " " << r.l;
        if (r.f > 5.0f) {
            const int d = std::abs(rs.phase_deg[static_cast<std::size_t>(i - 1)] - r.phase) % 360;
            EXPECT_EQ(std::min(d, 360 - d), 0) << r.h << " " << r.k << " " << r.l;
        }
    }
    // Every group's observed intensity is divided in proportion to the
    // calculated intensities: Fo^2 / Fc^2 is the group's own I_obs / I_calc.
    for (int i = 1; i <= n; ++i) {
        const int m = rf.refl_hkl_codes(i, 4);
        if (m < 2) continue;
        const float icalc = rf.refl_intensities(i, 3);
        ASSERT_GT(icalc, 0.001f);
        const double q = rf.refl_intensities(i, 1) / icalc;
        double sum = 0.0;
        for (int r = i; r < i + m; ++r) {
            const double fo = rs.fo_amp[static_cast<std::size_t>(r - 1)], fc = rs.fc_amp[static_cast<std::size_t>(r - 1)];
            EXPECT_NEAR(fo * fo, q * fc * fc, 1e-4 * rf.refl_intensities(i, 1)) << i;
            sum += rf.refl_multiplicity(r) * fo * fo;
        }
        EXPECT_NEAR(sum, rf.refl_intensities(i, 1), 1e-4 * rf.refl_intensities(i, 1));
    }
    // Coefficients of the next map: 2 Fo - Fc and usable weights.
    EXPECT_NEAR(rs.map_coef[0], 2 * rs.fo_amp[0] - rs.fc_amp[0] * 1.0f, 0.02f * rs.fo_amp[0]);
    EXPECT_GT(*std::max_element(rs.coef_weight.begin(), rs.coef_weight.begin() + n), 0.5f);
}

TEST_F(Recycling, RefinementRecoversSmallShifts) {
    const auto& refs = pbso4_reflections();
    install_grouped_reflections(refs, true);
    install_pbso4_peaks();
    atomi_state& at = atomi_module();
    std::vector<std::array<float, 5>> truth(at.work_coords.begin(), at.work_coords.begin() + 5);
    // Free coordinates moved by 0.01-0.015 (0.05-0.13 A).
    at.work_coords[1][0] += 0.012f;
    at.work_coords[2][2] -= 0.015f;
    at.work_coords[3][0] -= 0.01f;
    at.work_coords[4][1] += 0.01f;
    at.work_coords[4][2] += 0.012f;
    auto error = [&] {
        double e = 0.0;
        for (int p = 0; p < 5; ++p)
            for (int q = 0; q < 3; ++q) e = std::max(e, double(std::abs(at.work_coords[p][q] - truth[p][q])));
        return e;
    };
    const double before = error();
    recycling_state& rs = recycling_module();
    int mode = 0;
    float ratio = 0;
    sftryy(mode, 0, 1, riflessi_module().refl_count, ratio, 100);
    const float r_before = rs.recycling_r;
    for (int round = 0; round < 4; ++round) {
        mode = 3;
        sftryy(mode, 0, 5, riflessi_module().refl_count, ratio, 100);
        ASSERT_EQ(mode, 0);
    }
    EXPECT_LT(error(), 0.2 * before) << "largest coordinate error " << error() << " from " << before;
    EXPECT_LT(rs.recycling_r, 0.25f * r_before);
    for (int p = 0; p < 5; ++p) EXPECT_NE(at.work_element_code[static_cast<std::size_t>(p)], 0) << p;
    // Coordinates fixed by the mirror stay on it.
    for (int p = 0; p < 4; ++p) EXPECT_FLOAT_EQ(at.work_coords[static_cast<std::size_t>(p)][1], 0.25f) << p;
}

TEST_F(Recycling, FailuresAndCapacities) {
    const auto& refs = pbso4_reflections();
    install_grouped_reflections(refs);
    install_pbso4_peaks();
    riflessi_state& rf = riflessi_module();
    atomi_state& at = atomi_module();
    const int n = rf.refl_count;
    int mode = 0;
    float ratio = 0;
    // No peak with a species: Sum(Fc) failure.
    auto codes = at.work_element_code;
    std::fill(at.work_element_code.begin(), at.work_element_code.begin() + 5, 0);
    sftryy(mode, 0, 1, n, ratio, 1);
    EXPECT_EQ(mode, -1);
    // A species beyond the cell content.
    at.work_element_code = codes;
    at.work_element_code[0] = 901;
    mode = 0;
    sftryy(mode, 0, 1, n, ratio, 1);
    EXPECT_EQ(mode, -1);
    at.work_element_code = codes;
    // A group that runs past the reflections asked for.
    const int last_first = [&] {
        for (int i = n; i >= 1; --i)
            if (rf.refl_hkl_codes(i, 4) > 1) return i;
        return 0;
    }();
    ASSERT_GT(last_first, 0);
    mode = 0;
    sftryy(mode, 0, 1, last_first, ratio, 1);
    EXPECT_EQ(mode, -1);
    // More peaks than the refinement holds.
    at.work_atom_count = SFTRYY_MAX_REFINED_PEAKS + 1;
    mode = 3;
    sftryy(mode, 0, 5, n, ratio, 1);
    EXPECT_EQ(mode, -1);
    at.work_atom_count = 5;
    // A negative group size stops the step with code 1234.
    rf.refl_hkl_codes(2, 4) = -1;
    mode = 0;
    try {
        sftryy(mode, 0, 1, n, ratio, 1);
        ADD_FAILURE() << "no stop";
    } catch (const EngineStop& e) {
        EXPECT_EQ(e.code(), 1234);
    }
}

TEST_F(Recycling, DensityModificationLowersThePhaseError) {
    const auto& refs = pbso4_reflections();
    const int n = static_cast<int>(refs.size());
    // Phasing order: largest |E| first.
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return refs[a].e > refs[b].e; });
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    size_recycling_arrays(n, 1);
    e.nrefl_total = n;
    e.hkl.resize(3 * static_cast<std::size_t>(n));
    e.phasing_e_amp.resize(static_cast<std::size_t>(n));
    e.phase_restriction.assign(static_cast<std::size_t>(n), 13);  // 0 or 180
    e.e_status.assign(static_cast<std::size_t>(n), 1.0f);
    e.stol_squared.resize(static_cast<std::size_t>(n));
    e.reference_phase_deg.resize(static_cast<std::size_t>(n));
    const int phased = n / 2;
    rs.nrefl_phased = phased;
    std::mt19937 rng(7);
    std::vector<float> ones(static_cast<std::size_t>(n), 1.0f);
    for (int c = 0; c < n; ++c) {
        const auto& r = refs[static_cast<std::size_t>(order[static_cast<std::size_t>(c)])];
        const auto cc = static_cast<std::size_t>(c);
        e.hkl[3 * cc] = r.h;
        e.hkl[3 * cc + 1] = r.k;
        e.hkl[3 * cc + 2] = r.l;
        e.phasing_e_amp[cc] = r.e;
        e.stol_squared[cc] = r.s;
        e.reference_phase_deg[cc] = r.phase;
        // Degraded: every fourth phased reflection after the first ten has
        // the wrong sign; the unphased ones start at 0 with weight 0.
        const bool flip = c >= 10 && rng() % 4 == 0;
        rs.model_phase_deg[cc] = c < phased ? (r.phase + (flip ? 180 : 0)) % 360 : 0;
        rs.fom_m[cc] = c < phased ? 1.0f : 0.0f;
    }
    auto error = [&] {
        phase_error_best_origin(1, e.hkl.data(), e.reference_phase_deg.data(), rs.model_phase_deg.data(), phased, 0,
                                ones.data(), 0);
        return phase_error_module().mean_phase_error;
    };
    const float before = error();
    ASSERT_GT(before, 25.0f);
    map_density_module().grid_points = {36, 24, 30};
    allocate_map(1);
    e.edm_cycles = 8;
    e.edm_increment = n / 16;
    e.keep_fraction = 0.03f;
    int in_play = phased;
    for (int c = 1; c <= e.edm_cycles; ++c) {
        e.edm_cycle = c;
        edm_cycle_step(map_density_module().density_grid.data(), n, in_play);
    }
    EXPECT_EQ(in_play, n);
    EXPECT_EQ(e.procedure_flag, 1);
    const float after = error();
    EXPECT_LT(after, 0.5f * before) << "mean phase error " << before << " -> " << after;
    allocate_map(0);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

/// Smallest distance (angstrom) from p to any equivalent of q.
float distance_to_site(const map_vec3& p, const map_vec3& q) {
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    const int gm = current_general_multiplicity();
    EXPECT_EQ(gm, 8);
    float best = 1e9f;
    for (int e = 1; e <= gm; ++e) {
        map_vec3 s{};
        nth_equivalent_position(e, s, q[0], q[1], q[2]);
        std::array<float, 3> d{};
        for (int i = 0; i < 3; ++i) {
            d[i] = p[i] - s[i];
            d[i] -= std::round(d[i]);
        }
        float d2 = 0.0f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) d2 += d[r] * cell.metric[3 * r + c] * d[c];
        best = std::min(best, std::sqrt(d2));
    }
    return best;
}

TEST_F(Recycling, PeakSearchFindsTheAtomsOfTheTrueMap) {
    const auto& refs = pbso4_reflections();
    std::vector<std::int32_t> idx, ph;
    std::vector<float> amp, w;
    for (const auto& r : refs) {
        idx.insert(idx.end(), {r.h, r.k, r.l});
        amp.push_back(r.f);
        ph.push_back(r.phase);
        w.push_back(1.0f);
    }
    map_density_module().grid_points = {48, 30, 40};
    allocate_map(1);
    compute_density_grid(idx.data(), amp.data(), ph.data(), w.data(), static_cast<int>(refs.size()), false,
                         map_density_module().density_grid.data());
    alloc_atomi_arrays(1);
    recycling_module().content_atom_count = 24.0f;
    int status = 0, nrefl = 0;
    find_current_map_peaks(status, nrefl, 0);
    ASSERT_EQ(status, 0);
    const atomi_state& at = atomi_module();
    ASSERT_GE(at.work_atom_count, 5);
    const map_vec3 sites[] = {{0.1882f, 0.25f, 0.167f},
                              {0.063f, 0.25f, 0.686f},
                              {-0.095f, 0.25f, 0.6f},
                              {0.181f, 0.25f, 0.543f},
                              {0.085f, 0.026f, 0.806f}};
    // The highest peak is Pb on the mirror (site occupancy 1/2, sign of the
    // first search), then S; every site is among the first five peaks.
    const auto& p0 = at.work_coords[0];
    EXPECT_LT(distance_to_site({p0[0], p0[1], p0[2]}, sites[0]), 0.05f);
    EXPECT_FLOAT_EQ(p0[4], -0.5f);
    const auto& p1 = at.work_coords[1];
    EXPECT_LT(distance_to_site({p1[0], p1[1], p1[2]}, sites[1]), 0.1f);
    for (const auto& s : sites) {
        float best = 1e9f;
        for (int p = 0; p < 5; ++p) {
            const auto& c = at.work_coords[static_cast<std::size_t>(p)];
            best = std::min(best, distance_to_site({c[0], c[1], c[2]}, s));
        }
        EXPECT_LT(best, 0.25f) << s[0] << " " << s[1] << " " << s[2];
    }
    EXPECT_FLOAT_EQ(at.work_coords[4][4], -1.0f);  // O3 in the general position
    EXPECT_EQ(map_peak_list_module().peak_heights.size(), static_cast<std::size_t>(at.work_atom_count));
    allocate_map(0);
}

TEST_F(Recycling, ElectronsPerPeakSumToTheCellContent) {
    install_pbso4_peaks();
    atomi_state& at = atomi_module();
    const float z[] = {82, 16, 8, 8, 8};
    for (int p = 0; p < 5; ++p) at.work_coords[static_cast<std::size_t>(p)][3] = 3.7f * z[p];
    const std::vector<int> e = electrons_per_peak();
    ASSERT_EQ(e.size(), 5u);
    float total = 0.0f;
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(e[static_cast<std::size_t>(p)], static_cast<int>(z[p])) << p;
        total += 8.0f * at.work_coords[static_cast<std::size_t>(p)][4] * static_cast<float>(e[static_cast<std::size_t>(p)]);
    }
    EXPECT_FLOAT_EQ(total, 520.0f);
    // Peaks without species count 0 electrons when nothing fills the content.
    for (int p = 0; p < 5; ++p) at.work_element_code[static_cast<std::size_t>(p)] = 0;
    for (int v : electrons_per_peak()) EXPECT_EQ(v, 0);
}

/// Writes the map planes (for y, for z: nx integers) of f(x, y, z) to the map file.
template <typename F>
void write_planes(int nx, int ny, int nz, F f) {
    record_stream& s = map_scratch_module().jrel;
    s.rewind();
    s.end_here();
    std::vector<std::int32_t> row(static_cast<std::size_t>(nx));
    for (int y = 0; y < ny; ++y)
        for (int z = 0; z < nz; ++z) {
            for (int x = 0; x < nx; ++x) row[static_cast<std::size_t>(x)] = f(x, y, z);
            s.write_values(std::span<const std::int32_t>(row));
        }
    s.rewind();
}

TEST_F(Recycling, PeakHeightsFromLargeMapPlanes) {
    // A plane of 300 x 240 points (more than one chunk holds): a sphere
    // around a peak next to the cell face is completed across it.
    testing::install_crystal({30.0f, 2.0f, 24.0f, 90, 90, 90}, "P 1", "C1");
    const int nx = 300, ny = 2, nz = 240;
    map_density_module().grid_points = {nx, ny, nz};
    int status = 0;
    open_map_scratch_files(status);
    ASSERT_EQ(status, 0);
    // Density 1000 - 100 (distance in grid steps of 0.1 A) around the origin.
    auto rho = [&](int x, int y, int z) {
        const float dx = std::min(x, nx - x) * 0.1f, dy = std::min(y, ny - y) * 1.0f, dz = std::min(z, nz - z) * 0.1f;
        return static_cast<std::int32_t>(std::lround(1000.0f - 1000.0f * std::sqrt(dx * dx + dy * dy + dz * dz)));
    };
    write_planes(nx, ny, nz, rho);
    alloc_atomi_arrays(1);
    atomi_state& at = atomi_module();
    at.work_atom_count = 2;
    at.work_coords[0] = {0.0f, 0.0f, 0.0f, 500.0f, 1.0f};
    at.work_coords[1] = {0.5f, 0.0f, 0.5f, -5.0f, 1.0f};  // a negative peak keeps its height
    fourier_options_module().integration_radius = 0.25f;
    fourier_options_module().integration_mode = 2;
    readplanes(1, 2);
    // Independent mean over the points within 0.25 A of the origin (y = 0 plane).
    double sum = 0.0;
    int count = 0;
    for (int x = -3; x <= 3; ++x)
        for (int z = -3; z <= 3; ++z) {
            const float d = std::sqrt(float(x * x + z * z)) * 0.1f;
            if (d > 0.25f + 1e-6f) continue;
            sum += rho((x + nx) % nx, 0, (z + nz) % nz);
            ++count;
        }
    EXPECT_NEAR(at.work_coords[0][3], sum / count, 1e-3);
    EXPECT_FLOAT_EQ(at.work_coords[1][3], -5.0f);
    // A short file stops the step with the routine's message.
    write_planes(nx, 1, nz, rho);
    try {
        readplanes(1, 2);
        ADD_FAILURE() << "no stop";
    } catch (const EngineStop& e) {
        EXPECT_NE(std::string(e.what()).find("End of the file in READPLANES"), std::string::npos);
    }
    map_scratch_release();
}

TEST(GaussianWidth, FitRecoversTheWidthOfExactPoints) {
    std::vector<float> d, rho;
    for (int i = 0; i < 20; ++i) {
        d.push_back(0.05f * i);
        rho.push_back(100.0f * std::exp(-3.0f * d.back() * d.back()));
    }
    EXPECT_NEAR(fit_gaussian_width(100.0f, d, rho), 3.0f, 0.3f);
    EXPECT_FLOAT_EQ(fit_gaussian_width(100.0f, {}, {}), 2.0f);  // no points: no step
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

TEST(SpeciesByPeakSign, LeadingPeaksTakeTheSpeciesOfTheirHeight) {
    // Species in ascending Z, as the cell content lists them: O, S, Pb.
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "O16 S4 Pb4");
    const element_list& sp = current_crystal().job_species;
    ASSERT_EQ(sp.size(), 3);
    ASSERT_EQ(sp(sp.lower).atomic_number, 8);
    ASSERT_EQ(sp(sp.lower + 2).atomic_number, 82);
    recycling_release();
    alloc_atomi_arrays(1);
    atomi_state& at = atomi_module();
    // Pb, S, O, O (on the mirror) and O (general): heights about 3 Z, the
    // second O 30 % high; a sixth peak beyond the content.
    const float heights[] = {250, 47, 24, 31, 23, 5};
    const float occ[] = {0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    at.work_atom_count = 6;
    recycling_module().signed_peak_height.assign(6, 0.0f);
    for (int p = 0; p < 6; ++p) {
        at.work_coords[static_cast<std::size_t>(p)] = {0.1f * p, 0.25f, 0.1f, heights[p], occ[p]};
        at.work_element_code[static_cast<std::size_t>(p)] = 3;  // fragment 3, no species yet
        recycling_module().signed_peak_height[static_cast<std::size_t>(p)] = heights[p];
    }
    recycling_module().signed_peak_height[5] = -5.0f;
    std::vector<float> powers;
    assign_species_by_peak_sign(5, powers);
    EXPECT_EQ(powers, (std::vector<float>{8, 16, 82}));
    const std::int32_t expected[] = {303, 203, 103, 103, 103};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(at.work_element_code[static_cast<std::size_t>(p)], expected[p]) << p;
    // Past the n leading peaks only the sign pass applies: a negative peak
    // under X-rays takes no species (q = 0), the fragment stays.
    EXPECT_EQ(at.work_element_code[5], 3);
    // A peak at exactly 1.4 times the expected height is refused for that
    // species and tries the next one.
    // (Pb at 410 makes S expected at exactly 80.)
    at.work_coords[0][3] = 410.0f;
    at.work_coords[1][3] = 112.0f;
    for (int p = 0; p < 6; ++p) at.work_element_code[static_cast<std::size_t>(p)] = 3;
    assign_species_by_peak_sign(2, powers);
    EXPECT_EQ(at.work_element_code[0], 303);
    EXPECT_EQ(at.work_element_code[1], 103);
    at.work_coords[1][3] = 111.0f;
    for (int p = 0; p < 6; ++p) at.work_element_code[static_cast<std::size_t>(p)] = 3;
    assign_species_by_peak_sign(2, powers);
    EXPECT_EQ(at.work_element_code[1], 203);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// Every reflection expanded over the group with the exact phase shifts,
// once per index and in the stored half, against gemmi's operators.
TEST(MapCoefficientFile, SymmetryExpansionMatchesGemmi) {
    testing::install_crystal({10.0f, 10.0f, 14.0f, 90, 90, 90}, "P 43 21 2");
    const std::string out = testing::run_python(R"(
import gemmi, cmath, math
ops = gemmi.SpaceGroup('P 43 21 2').operations()
st = gemmi.SmallStructure()
st.cell = gemmi.UnitCell(10, 10, 14, 90, 90, 90)
st.spacegroup_hm = 'P 43 21 2'
st.setup_cell_images()
for x in [(0.1, 0.23, 0.37), (0.41, 0.05, 0.19), (0.3, 0.33, 0.08)]:
    site = gemmi.SmallStructure.Site()
    site.fract = gemmi.Fractional(*x)
    site.element = gemmi.Element('C')
    site.occ = 1
    st.sites.append(site)
calc = gemmi.StructureFactorCalculatorX(st.cell)
refl = [(h, calc.calculate_sf_from_small_structure(st, list(h))) for h in [(1, 2, 3), (0, 1, 1), (2, 0, 0), (1, 1, 0)]]
for h, f in refl:
    print(h[0], h[1], h[2], f.real, f.imag)
out = {}
for h, f in refl:
    for op in ops.sym_ops:
        hp = op.apply_to_hkl(list(h))
        fp = f * cmath.exp(1j * op.phase_shift(list(h)))
        if hp[2] < 0 or (hp[2] == 0 and hp[0] < 0) or (hp[2] == 0 and hp[0] == 0 and hp[1] < 0):
            hp = [-x for x in hp]
            fp = fp.conjugate()
        out[tuple(hp)] = fp
print(len(out))
for h, f in sorted(out.items()):
    print(h[0], h[1], h[2], f.real, f.imag)
)");
    const auto v = testing::numbers_of(out);
    ASSERT_GT(v.size(), 21u);
    std::vector<std::int32_t> idx;
    std::vector<float> a, b;
    for (int i = 0; i < 4; ++i) {
        idx.insert(idx.end(), {int(v[5 * i]), int(v[5 * i + 1]), int(v[5 * i + 2])});
        a.push_back(float(v[5 * i + 3]));
        b.push_back(float(v[5 * i + 4]));
    }
    const int expected = int(v[20]);
    map_density_module().grid_points = {32, 32, 40};
    int status = 0;
    open_map_scratch_files(status);
    ASSERT_EQ(status, 0);
    std::array<int, 3> max_index{0, 0, 0};
    write_map_coefficients(idx.data(), a.data(), b.data(), 4, max_index, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(recycling_module().refl_written, expected);
    EXPECT_EQ(emap_module().coefficient_count, expected);
    EXPECT_EQ(max_index, (std::array<int, 3>{2, 2, 3}));
    // Read the records back and compare with gemmi's list.
    record_stream& f = map_scratch_module().jrel;
    f.rewind();
    std::map<std::array<int, 3>, std::pair<float, float>> got;
    std::vector<std::byte> rec;
    int left = expected;
    while (left > 0 && f.read(rec) == record_stream::read_status::ok) {
        ASSERT_EQ(rec.size(), 1200u);
        std::int32_t codes[100];
        float ab[200];
        std::memcpy(codes, rec.data(), 400);
        std::memcpy(ab, rec.data() + 400, 800);
        for (int e = 0; e < 100 && left > 0; ++e, --left) {
            int h, k, l;
            unpack_emap_index(codes[e], h, k, l);
            got[{h, k, l}] = {ab[2 * e], ab[2 * e + 1]};
        }
    }
    ASSERT_EQ(static_cast<int>(got.size()), expected);
    for (int i = 0; i < expected; ++i) {
        const double* r = v.data() + 21 + 5 * i;
        const std::array<int, 3> key{int(r[0]), int(r[1]), int(r[2])};
        ASSERT_TRUE(got.count(key)) << key[0] << " " << key[1] << " " << key[2];
        EXPECT_NEAR(got[key].first, r[3], 1e-4) << key[0] << " " << key[1] << " " << key[2];
        EXPECT_NEAR(got[key].second, r[4], 1e-4) << key[0] << " " << key[1] << " " << key[2];
    }
    // A grid too coarse for an index leaves its coefficients out.
    map_density_module().grid_points = {4, 32, 40};
    write_map_coefficients(idx.data(), a.data(), b.data(), 4, max_index, status);
    EXPECT_LT(recycling_module().refl_written, expected);
    map_scratch_release();
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// The coefficient weight of each coefficient type, from the figure of merit,
// the overlap factor 1/sqrt(m) and the agreement factor; a weak-reflection
// cut drops the reflections below the threshold.
TEST_F(Recycling, CoefficientWeightsByType) {
    const auto& refs = pbso4_reflections();
    install_grouped_reflections(refs);
    install_pbso4_peaks();
    // A slightly wrong model so that Fo and Fc differ.
    atomi_module().work_coords[2][0] += 0.02f;
    riflessi_state& rf = riflessi_module();
    recycling_state& rs = recycling_module();
    const int n = rf.refl_count;
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 1, m = 0; i <= n; ++i) {
        if (rf.refl_hkl_codes(i, 4) > 0) m = rf.refl_hkl_codes(i, 4);
        v[static_cast<std::size_t>(i - 1)] = 1.0f / std::sqrt(static_cast<float>(m));
    }
    for (int type = 0; type <= 4; ++type) {
        rs.coef_type = type;
        int mode = 0;
        float ratio = 0;
        sftryy(mode, 0, 1, n, ratio, 100);
        ASSERT_EQ(mode, 0);
        double sfo = 0, sfc = 0;
        for (int i = 0; i < n; ++i) {
            sfo += rs.fo_amp[static_cast<std::size_t>(i)];
            sfc += rs.fc_amp[static_cast<std::size_t>(i)];
        }
        double maxdev = 0;
        for (int i = 0; i < n; ++i)
            maxdev = std::max(maxdev, std::abs(rs.fo_amp[static_cast<std::size_t>(i)] - sfo / sfc * rs.fc_amp[static_cast<std::size_t>(i)]));
        for (int i = 0; i < n; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            if (rf.refl_multiplicity(i + 1) * rs.fo_amp[ii] < 1.0f) continue;  // a possibly unusable group
            const double m = rs.fom_m[ii];
            const double a = 1.0 - std::abs(rs.fo_amp[ii] - sfo / sfc * rs.fc_amp[ii]) / maxdev;
            const double expected[] = {m, m, v[ii], v[ii] * m, (0.8 * v[ii] + 0.2 * a) * m};
            EXPECT_NEAR(rs.coef_weight[ii], expected[type], 1e-4) << "type " << type << " reflection " << i + 1;
        }
    }
    // The weak-reflection cut at the median: half the reflections drop out.
    rs.coef_type = 0;
    rs.threshold_on = 1;
    rs.threshold_fraction = 0.5f;
    int mode = 0;
    float ratio = 0;
    sftryy(mode, 0, 1, n, ratio, 100);
    int used = 0;
    for (int i = 0; i < n; ++i) used += rs.refl_used[static_cast<std::size_t>(i)] > 0.5f ? 1 : 0;
    EXPECT_NEAR(used, n / 2, 2);
    for (int i = 0; i < n; ++i) {
        if (rs.refl_used[static_cast<std::size_t>(i)] == 0.0f) {
            EXPECT_EQ(rs.coef_weight[static_cast<std::size_t>(i)], 0.0f);
        }
    }
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// Neutron data with a negative scattering length: the negated map's peaks
// follow the positive ones with the opposite sign word.
TEST(MapPeakList, NeutronNegativePeaksFollowWithTheirSign) {
    testing::install_crystal({10.0f, 10.0f, 10.0f, 90, 90, 90}, "P 1", "H2 O1");
    testing::job().radiation = 1;
    const element_list& sp = current_crystal().job_species;
    bool negative = false;
    for (int s = sp.lower; s <= sp.upper(); ++s) negative = negative || sp(s).neutron_b < 0.0f;
    ASSERT_TRUE(negative);
    const int n = 20;
    map_density_module().grid_points = {n, n, n};
    allocate_map(1);
    auto& g = map_density_module().density_grid;
    auto blob = [&](float cx, float cy, float cz, float h) {
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float dx = x - cx, dy = y - cy, dz = z - cz;
                    g[static_cast<std::size_t>(x + n * (y + n * z))] += h * std::exp(-0.5f * (dx * dx + dy * dy + dz * dz));
                }
    };
    blob(5.3f, 5.0f, 5.0f, 100.0f);
    blob(12.0f, 12.0f, 12.0f, -80.0f);
    alloc_atomi_arrays(1);
    recycling_release();
    recycling_module().content_atom_count = 10.0f;
    int status = 0, nrefl = 0;
    find_current_map_peaks(status, nrefl, 0);
    ASSERT_EQ(status, 0);
    const atomi_state& at = atomi_module();
    const auto& first = at.work_coords[0];
    EXPECT_NEAR(first[0], 0.265f, 0.01f);
    EXPECT_NEAR(first[1], 0.25f, 0.01f);
    EXPECT_FLOAT_EQ(first[4], -1.0f);
    bool found = false;
    for (int p = 1; p < at.work_atom_count; ++p) {
        const auto& c = at.work_coords[static_cast<std::size_t>(p)];
        if (c[4] > 0.0f) {
            found = true;
            EXPECT_NEAR(c[0], 0.6f, 0.01f);
            EXPECT_NEAR(c[2], 0.6f, 0.01f);
            EXPECT_NEAR(c[3], 80.0f, 1.0f);
            EXPECT_FLOAT_EQ(c[4], 1.0f);
        }
    }
    EXPECT_TRUE(found);
    testing::job().radiation = 0;
    allocate_map(0);
}

/// The E-map agreement's phasing table in list order: hkl, s^2, |F|, eps.
void install_phasing_table(const std::vector<reference_reflection>& refs) {
    edm_state& e = edm_module();
    const int n = static_cast<int>(refs.size());
    e.hkl.assign(static_cast<std::size_t>(3 * n), 0);
    e.stol_squared.assign(static_cast<std::size_t>(n), 0.0f);
    e.phasing_f_amp.assign(static_cast<std::size_t>(n), 0.0f);
    e.phasing_e_amp.assign(static_cast<std::size_t>(n), 0.0f);
    e.refl_epsilon.assign(static_cast<std::size_t>(n), 1.0f);
    e.edm_work.assign(static_cast<std::size_t>(n), 0.0f);
    e.refl_table_index.assign(static_cast<std::size_t>(n), 0);
    for (int c = 0; c < n; ++c) {
        const auto& r = refs[static_cast<std::size_t>(c)];
        e.hkl[static_cast<std::size_t>(3 * c)] = r.h;
        e.hkl[static_cast<std::size_t>(3 * c + 1)] = r.k;
        e.hkl[static_cast<std::size_t>(3 * c + 2)] = r.l;
        e.stol_squared[static_cast<std::size_t>(c)] = r.s;
        e.phasing_f_amp[static_cast<std::size_t>(c)] = r.f;
        e.phasing_e_amp[static_cast<std::size_t>(c)] = r.e;
        float eps = 1;
        std::int32_t mult = 1;
        reflection_epsilon({r.h, r.k, r.l}, eps, mult);
        e.refl_epsilon[static_cast<std::size_t>(c)] = eps;
        e.refl_table_index[static_cast<std::size_t>(c)] = c + 1;
    }
    size_recycling_arrays(n, 8);
}

TEST_F(Recycling, EmapAgreementOfTheTrueModel) {
    const auto& refs = pbso4_reflections();
    install_grouped_reflections(refs);
    install_pbso4_peaks();
    install_phasing_table(refs);
    const int n = riflessi_module().refl_count;
    recycling_state& rs = recycling_module();
    edm_state& e = edm_module();
    e.emap_cycle = 1;
    int status = 0;
    float ratio = 0.0f;
    ::testing::internal::CaptureStdout();
    emap_r_evaluation(status, n, ratio, 2);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_LT(rs.recycling_r, 5e-3f);
    EXPECT_FLOAT_EQ(rs.best_r, rs.recycling_r);
    EXPECT_NE(out.find("Fourier cycle   R(f)    Nr. of atoms    Nr. of refl."), std::string::npos) << out;
    // Centric phases of the true model, |Fc| on gemmi's scale, usable weights.
    int strong = 0;
    for (int c = 0; c < n; ++c) {
        const auto& r = refs[static_cast<std::size_t>(c)];
        const int ph = rs.model_phase_deg[static_cast<std::size_t>(c)];
        EXPECT_TRUE(ph == 0 || ph == 180) << ph;
        if (r.f < 0.1f * refs[0].f) continue;
        ++strong;
        EXPECT_EQ(ph, r.phase % 360) << r.h << " " << r.k << " " << r.l;
        EXPECT_NEAR(rs.coef_weight[static_cast<std::size_t>(c)], r.f, 0.01f * r.f + 0.5f);
        EXPECT_GT(rs.fom_m[static_cast<std::size_t>(c)], 0.0f);
    }
    EXPECT_GT(strong, 20);
    // No species anywhere: sum |Fc| vanishes, the call fails and writes no row.
    atomi_state& at = atomi_module();
    for (int p = 0; p < at.work_atom_count; ++p) at.work_element_code[static_cast<std::size_t>(p)] = 0;
    e.emap_cycle = 2;
    ::testing::internal::CaptureStdout();
    emap_r_evaluation(status, n, ratio, 2);
    const std::string failed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(failed.find("Sum(Fc) =    0.0000  Probably all peaks are ghosts"), std::string::npos) << failed;
    EXPECT_EQ(failed.find("Fourier cycle"), std::string::npos);
    // A species beyond the content is an error, not a read past the table.
    status = 0;
    at.work_element_code[0] = 901;
    ::testing::internal::CaptureStdout();
    emap_r_evaluation(status, n, ratio, 2);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
}

TEST(PeakPhaseSums, TableEntriesOfNegativeAndWrappingFractions) {
    testing::install_crystal({5, 6, 7, 90, 90, 90}, "P 1", "C1");
    ASSERT_EQ(symmetry_area().centrosymmetric, 0);
    atomi_state& at = atomi_module();
    alloc_atomi_arrays(1);
    at.work_atom_count = 1;
    const std::vector<std::array<double, 4>> eq{{1.0, 0.0, 0.0, 0.0}};
    const float* table = sine_table().data();
    struct row {
        float x;
        int entry;  // 1-based table entry of the sine
    };
    // -0.25: trunc(-8999.5) = -8999, entry -8998 + 36000 = 27002 (270.01 deg);
    // 0.999995 rounds to 36000 hundredths: entry 1.
    for (const row& r : {row{-0.25f, 27002}, row{0.999995f, 1}, row{0.25f, 9001}}) {
        at.work_coords[0] = {r.x, 0.0f, 0.0f, 1.0f, 1.0f};
        float a = 0, b = 0;
        peak_phase_sums(eq, 0, a, b);
        EXPECT_FLOAT_EQ(b, table[r.entry - 1]) << r.x;
        EXPECT_FLOAT_EQ(a, table[r.entry - 1 + 9000]) << r.x;
    }
}

TEST(ReflectionChoice, PlannedTargets) {
    struct row {
        int atoms, phased, total, pass;
        std::vector<float> targets;
    };
    const row rows[] = {
        {2, 10, 1000, 1, {20, 22, 24, 26, 28, 30, 30}},
        {1, 40, 1000, 1, {30, 30, 30, 30, 30, 30, 30}},
        {10, 100, 1000, 1, {50, 70, 90, 110, 110}},
        {10, 100, 80, 1, {50, 70, 80, 80, 80}},
        {10, 100, 1000, 2, {72, 81.25f, 101.25f, 116, 116}},
    };
    for (const row& r : rows) {
        const auto t = reflection_choice_targets(r.atoms, r.phased, r.total, r.pass);
        ASSERT_EQ(t.size(), r.targets.size()) << r.atoms << " " << r.phased;
        for (std::size_t c = 0; c < t.size(); ++c) EXPECT_NEAR(t[c], r.targets[c], 1e-3f) << r.atoms << " " << c;
    }
}

TEST_F(Recycling, AFailedEvaluationEndsTheChoiceCycles) {
    // True phases of every reflection, but no list reflection links to the
    // phasing table: every evaluation of the peak model finds sum |Fc| = 0
    // and fails. The reflection choice then stops its cycles after the
    // first one instead of going on from the failure's cycle number.
    const auto& refs = pbso4_reflections();
    install_grouped_reflections(refs);
    install_phasing_table(refs);
    const int n = static_cast<int>(refs.size());
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    std::fill(e.refl_table_index.begin(), e.refl_table_index.end(), 0);
    e.phase_restriction.assign(static_cast<std::size_t>(n), 13);
    e.reference_phase_deg.assign(static_cast<std::size_t>(n), 0);
    e.weight_copy.assign(static_cast<std::size_t>(n), 0.0f);
    e.nrefl_total = n;
    e.asym_atoms = 3;
    e.edm_mode = 1;
    e.emap_cycle_limit = 10;
    e.skip_final_passes = 1;
    rs.nrefl_phased = 40;
    for (int c = 0; c < n; ++c) {
        rs.model_phase_deg[static_cast<std::size_t>(c)] = refs[static_cast<std::size_t>(c)].phase;
        rs.fom_m[static_cast<std::size_t>(c)] = 1.0f;
        e.edm_work[static_cast<std::size_t>(c)] = 2.0f;
    }
    map_density_module().grid_points = {36, 24, 30};
    allocate_map(1);
    int count = 0, status = 0;
    ::testing::internal::CaptureStdout();
    sceltaref(count, status, map_density_module().density_grid.data(), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, n);
    EXPECT_EQ(e.emap_cycle, 1) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_EQ(e.choice_cycles_done, 1);
    EXPECT_NE(out.find("Probably all peaks are ghosts"), std::string::npos);
    allocate_map(0);
}

TEST_F(Recycling, TripletEstimatesReproduceTheTruePhases) {
    // The 40 largest |E| with their true phases: the triplet sums give the
    // other reflections of large weight their true signs.
    const auto& refs = pbso4_reflections();
    const int n = static_cast<int>(refs.size());
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return refs[a].e > refs[b].e; });
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    size_recycling_arrays(n, 1);
    e.nrefl_total = n;
    e.hkl.assign(3 * static_cast<std::size_t>(n), 0);
    e.phasing_e_amp.assign(static_cast<std::size_t>(n), 0.0f);
    e.phase_restriction.assign(static_cast<std::size_t>(n), 13);
    e.reference_phase_deg.assign(static_cast<std::size_t>(n), 0);
    e.reference_phases_known = 1;
    const int phased = 40;
    for (int c = 0; c < n; ++c) {
        const auto& r = refs[static_cast<std::size_t>(order[static_cast<std::size_t>(c)])];
        const auto cc = static_cast<std::size_t>(c);
        e.hkl[3 * cc] = r.h;
        e.hkl[3 * cc + 1] = r.k;
        e.hkl[3 * cc + 2] = r.l;
        e.phasing_e_amp[cc] = r.e;
        e.reference_phase_deg[cc] = r.phase % 360;
        rs.model_phase_deg[cc] = c < phased ? r.phase % 360 : 0;
        rs.fom_m[cc] = c < phased ? 1.0f : 0.0f;
    }
    ::testing::internal::CaptureStdout();
    const int terms = triplet_phase_estimates(phased);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_GT(terms, 100);
    EXPECT_NE(out.find(" Triplette calcolate :"), std::string::npos);
    int confident = 0, wrong = 0;
    for (int c = 0; c < phased; ++c) {
        if (rs.fom_m[static_cast<std::size_t>(c)] < 0.9f) continue;
        ++confident;
        if (rs.model_phase_deg[static_cast<std::size_t>(c)] != e.reference_phase_deg[static_cast<std::size_t>(c)]) ++wrong;
    }
    EXPECT_GT(confident, 20);
    EXPECT_LE(wrong, confident / 10);
    // The error table: everything in range, zero errors for true phases.
    std::vector<float> key(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n), 0.0f);
    for (int c = 0; c < n; ++c) key[static_cast<std::size_t>(c)] = e.phasing_e_amp[static_cast<std::size_t>(c)];
    for (int c = 0; c < phased; ++c) w[static_cast<std::size_t>(c)] = 1.0f;
    ::testing::internal::CaptureStdout();
    phase_error_table("E ranges", key, e.hkl, n, 0, e.reference_phase_deg, e.reference_phase_deg, {0, 0, 0}, w, 1.0f);
    const std::string table = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(table.find("TOTAL ==>        40         0.00      0.00"), std::string::npos) << table;
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// The height weighting shared by the E-map interpretation and section A:
// ratios against the first peak until one falls below t, then against that
// peak's height; occupancies scaled by r m and species raised to the last;
// the code cleared below the rejection limit; a hold only reduces the codes.
TEST(PeakHeightWeighting, RatiosOccupanciesRejectionAndHold) {
    struct weighting_case {
        const char* name;
        bool hold, keep_occupancy;
        float reject_below;
        std::array<int, 5> codes;
        std::array<float, 5> occupancy;
    };
    // Heights 1000, 800, 300, 0 (no code), 75; t = 0.5, P(S) = 8, S = 3,
    // m = 1 except the last peak (0.25): r = 1, 0.8, 0.5, -, 0.25.
    const weighting_case cases[] = {
        {"weighted", false, false, 1.0f, {3, 3, 3, 0, 0}, {1.0f, 0.8f, 0.5f, 1.0f, 0.0625f}},
        {"no rejection", false, false, -1.0f, {3, 3, 3, 0, 3}, {1.0f, 0.8f, 0.5f, 1.0f, 0.0625f}},
        {"occupancies kept", false, true, 1.0f, {1, 2, 3, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"hold", true, false, 1.0f, {1, 2, 3, 0, 1}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        atomi_state at;
        at.work_coords.assign(5, {});
        at.work_element_code = {101, 202, 301, 0, 102};
        const float heights[5] = {1000.0f, 800.0f, 300.0f, 900.0f, 75.0f};
        for (int i = 0; i < 5; ++i) at.work_coords[static_cast<std::size_t>(i)] = {0, 0, 0, heights[i], 1.0f};
        std::vector<float> ratio(5, -1.0f), weight{1, 1, 1, 1, 0.25f}, prev(5, -1.0f);
        peak_height_weighting w;
        w.threshold = 0.5f;
        w.last_power = 8.0f;
        w.species_count = 3;
        w.hold = c.hold;
        w.keep_occupancy = c.keep_occupancy;
        w.reject_below = c.reject_below;
        std::vector<int> rejected;
        weigh_peaks_by_height(at, 5, w, ratio, weight, prev, [&](int i, float, float, float v) {
            rejected.push_back(i);
            EXPECT_NEAR(v, 0.5f, 1e-5f);  // 0.25 x 8 x 0.25
        });
        const float expected_ratio[5] = {1.0f, 0.8f, 0.5f, -1.0f, 0.25f};
        for (int i = 0; i < 5; ++i) {
            const auto u = static_cast<std::size_t>(i);
            EXPECT_NEAR(ratio[u], expected_ratio[i], 1e-6f) << i;
            EXPECT_EQ(at.work_element_code[u], c.codes[u]) << i;
            EXPECT_NEAR(at.work_coords[u][4], c.occupancy[u], 1e-6f) << i;
            EXPECT_EQ(prev[u], i == 3 ? -1.0f : weight[u]) << i;
        }
        EXPECT_EQ(rejected, (!c.hold && c.reject_below > 0.0f) ? std::vector<int>{4} : std::vector<int>{});
    }
}

}  // namespace
}  // namespace zarn
