// The Fourier recycling of a peak model and the density modification on
// PbSO4 (Pnma): structure factors of the true model against gemmi's, the
// division of group intensities, the refinement of displaced peaks, one
// density-modification run from degraded phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/engine_stop.h"
#include "crystal/atomi.h"
#include "reciprocal/edm_cycle.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/map_density.h"
#include "reciprocal/peak_model_sf.h"
#include "reciprocal/phase_error.h"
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
