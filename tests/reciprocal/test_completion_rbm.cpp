// Resolution-bias minimisation: the modes of the refine command, the
// sharpening powers, the table sort, the ripple removal around an atom
// (against the full-grid form), the density profile of one atom and the
// amplitude polynomial that corrects the resolution bias, on PbSO4.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/reflection_type_util.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_rbm_internal.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/reciprocal_test_support.h"
#include "reciprocal/recycling_state.h"

namespace zarn {
namespace {

TEST(RbmModes, TheFirstDirectiveLineChoosesTheMode) {
    struct mode_case {
        std::vector<std::string> lines;
        int mode;
    };
    const mode_case cases[] = {{{}, 1},
                               {{"RBM"}, 1},
                               {{"rbm-rec"}, 2},
                               {{"RBM-COV    "}, -10},
                               {{"RBM REC"}, 1},
                               {{"RBM-REC more"}, 1},
                               {{" RBM-REC"}, 1},
                               {{"anything"}, 1},
                               {{"RBM", "RBM-REC"}, 1}};
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? std::string("(none)") : c.lines.front());
        EXPECT_EQ(rbm_mode_from_directive(c.lines), c.mode);
    }
}

TEST(RbmModes, PeakCountsOfTheFiveCyclesFollowTheExpectedAtoms) {
    const std::pair<int, std::array<int, 5>> cases[] = {
        {12, {14, 13, 13, 13, 13}}, {6, {8, 8, 8, 7, 7}}, {27, {32, 31, 29, 28, 28}}};
    for (const auto& [n, counts] : cases)
        for (int c = 1; c <= 5; ++c) EXPECT_EQ(rbm_peak_count(n, c, 5), counts[static_cast<std::size_t>(c - 1)]) << n << " " << c;
}

TEST(RbmSharpening, PowersFollowTheHeaviestElementAndTheModelSize) {
    const std::pair<int, float> by_z[] = {{0, 2.0f}, {6, 2.0f}, {7, 1.7f}, {16, 1.7f}, {17, 1.5f}, {20, 1.5f}, {21, 1.2f}};
    for (const auto& [z, power] : by_z) EXPECT_FLOAT_EQ(sharpening_power(z), power) << z;
    const std::pair<int, float> by_m[] = {{10, 1.5f}, {11, 2.0f}, {12, 2.0f}, {13, 2.5f}};
    for (const auto& [m, power] : by_m) EXPECT_FLOAT_EQ(residual_sharpening_power(m), power) << m;
}

TEST(RbmTables, SortingByAColumnKeepsEachRowTogether) {
    std::vector<float> t{3.0f, 30.0f, 1.0f, 10.0f, 2.0f, 20.0f, 0.5f, 5.0f};
    sort_table_rows(t, 4, 2, 1);
    EXPECT_EQ(t, (std::vector<float>{0.5f, 5.0f, 1.0f, 10.0f, 2.0f, 20.0f, 3.0f, 30.0f}));
    std::vector<float> same = t;
    sort_table_rows(t, 0, 2, 1);
    EXPECT_EQ(t, same);
}

struct rbm_site {
    const char* symbol;
    float x, y, z, b;
};

const rbm_site rbm_pbso4_sites[] = {{"Pb", 0.1882f, 0.25f, 0.167f, 1.4f},
                                    {"S", 0.063f, 0.25f, 0.686f, 0.8f},
                                    {"O", -0.095f, 0.25f, 0.6f, 1.5f},
                                    {"O", 0.181f, 0.25f, 0.543f, 1.5f},
                                    {"O", 0.085f, 0.026f, 0.806f, 1.2f}};

class RbmDensity : public ::testing::Test {
protected:
    void SetUp() override {
        release_all();
        testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "Pb4 S4 O16");
        phase_array_allocate(crystal_phase_module().phases, 1);
        set_lattice_centring_vectors();
        map_density_module().grid_points = {42, 28, 36};
        allocate_map(1);
        // Amplitudes of the published structure to 2 theta = 110 degrees (Cu).
        completion_state& c = completion_module();
        const float wavelength[1] = {1.5406f};
        std::int32_t count = 0;
        std::array<std::int32_t, 3> index_max{};
        generate_reflections(5.0f, 110.0f, current_crystal().current_cell, current_crystal().current_space_group,
                             wavelength, c.work_reflections, count, index_max);
        const atom_list truth = atoms_of(std::begin(rbm_pbso4_sites), std::end(rbm_pbso4_sites));
        structure_factors_dispatch(c.work_reflections, truth, current_crystal().current_space_group,
                                   current_crystal().job_species, 0, false);
        for (REFLECTION_TYPE& r : c.work_reflections) r.f_obs = r.f_ref = r.f_calc;
        c.reflection_count = c.work_reflections.size();
    }
    void TearDown() override { release_all(); }
    static void release_all() {
        completion_release();
        crystal_phase_release();
        recycling_release();
        map_density_release();
        map_peak_list_release();
        alloc_atomi_arrays(1);
        atomi_module().work_atom_count = 0;
    }
    static atom_list atoms_of(const rbm_site* first, const rbm_site* last) {
        atom_list atoms;
        atoms.allocate(static_cast<std::int32_t>(last - first));
        const element_list& sp = current_crystal().job_species;
        for (std::size_t i = 0; first + i != last; ++i) {
            ATOM_TYPE& a = atoms[i];
            const rbm_site& s = first[i];
            a.x = s.x;
            a.y = s.y;
            a.z = s.z;
            a.b_iso = s.b;
            int species = 0;
            for (int k = sp.lower; k <= sp.upper(); ++k)
                if (sp(k).symbol_text() == s.symbol) species = k - sp.lower + 1;
            atom_set_element_code(a, 100 * species, sp);
            a.set_label(std::string(s.symbol) + std::to_string(i + 1));
        }
        const current_crystal_state& cc = current_crystal();
        set_site_multiplicities(atoms, cc.current_space_group, cell_from_parameters(cc.current_cell), false);
        return atoms;
    }
    /// The one-atom model in the completion module and the working arrays.
    static void use_model(const rbm_site& site) {
        completion_state& c = completion_module();
        c.work_atoms = atoms_of(&site, &site + 1);
        atoms_to_work_list(c.work_atoms);
    }
    static float grid_max(std::size_t points) {
        const auto& g = map_density_module().density_grid;
        return *std::max_element(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(points));
    }
    static float grid_min(std::size_t points) {
        const auto& g = map_density_module().density_grid;
        return *std::min_element(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(points));
    }
};

TEST_F(RbmDensity, TheProfileOfOneAtomCorrectsItsRipplesOnly) {
    use_model(rbm_pbso4_sites[0]);
    float radius = 0.0f, width = 0.0f;
    int rows = 0;
    single_atom_density_profile(completion_module().reflection_count, radius, rows, width, 1, 0);
    const std::vector<float>& p = completion_module().ripple_profile;
    ASSERT_GT(rows, 10);
    // The first minimum lies within the correction's reach, the half-height
    // width inside it.
    EXPECT_GT(radius, 0.5f);
    EXPECT_LE(radius, 7.0f);
    EXPECT_GT(width, 0.1f);
    EXPECT_LT(width, radius);
    // Shells ascend; nothing is corrected inside the first minimum's shell
    // nor beyond 7 A, and the corrections cancel the atom's ripples (the
    // first corrected shell lies in a negative ripple: a positive value).
    int first = -1;
    for (int s = 0; s < rows; ++s) {
        if (s > 0) {
            EXPECT_GT(p[static_cast<std::size_t>(2 * s)], p[static_cast<std::size_t>(2 * s - 2)]);
        }
        if (p[static_cast<std::size_t>(2 * s)] > 7.0f) {
            EXPECT_EQ(p[static_cast<std::size_t>(2 * s + 1)], 0.0f);
        }
        if (first < 0 && p[static_cast<std::size_t>(2 * s + 1)] != 0.0f) first = s;
    }
    ASSERT_GE(first, 0);
    EXPECT_GT(p[static_cast<std::size_t>(2 * first + 1)], 0.0f);
    EXPECT_LT(p[static_cast<std::size_t>(2 * first)], 2.5f);
    // The model is back in the working arrays.
    EXPECT_EQ(atomi_module().work_atom_count, 1);
}

TEST_F(RbmDensity, RippleRemovalInABoxEqualsTheFullGridForm) {
    completion_state& c = completion_module();
    use_model(rbm_pbso4_sites[2]);
    const rbm_grid grid = rbm_current_grid();
    // A hand-made profile: three shells, the last beyond the correction.
    c.ripple_profile = {0.8f, 0.0f, 1.6f, 0.25f, 2.4f, -0.1f, 12.0f, 0.05f};
    // The atom on a grid point, the only positive density.
    const int gi = 38, gj = 7, gk = 22;
    ATOM_TYPE& atom = c.work_atoms(1);
    atom.x = static_cast<float>(gi) / 42.0f;
    atom.y = static_cast<float>(gj) / 28.0f;
    atom.z = static_cast<float>(gk) / 36.0f;
    std::vector<float> map(map_density_module().density_grid.size(), 0.0f);
    map[grid.index(gi, gj, gk)] = 4.0f;
    std::vector<float> box = map;
    ASSERT_EQ(remove_ripples_around_atoms(box, 4), 0);
    // The full-grid form: every point's shortest distance to an image.
    const std::vector<map_vec3> images = rbm_symmetry_images({atom.x, atom.y, atom.z});
    std::vector<float> full = map;
    for (int k = 0; k < grid.nz; ++k)
        for (int j = 0; j < grid.ny; ++j)
            for (int i = 0; i < grid.nx; ++i) {
                const float d = rbm_distance_to_images({static_cast<float>(i) / 42.0f, static_cast<float>(j) / 28.0f,
                                                        static_cast<float>(k) / 36.0f},
                                                       images, grid.g);
                int s = 0;
                while (s < 4 && !(d < c.ripple_profile[static_cast<std::size_t>(2 * s)])) ++s;
                if (s < 4 && d <= 10.0f) full[grid.index(i, j, k)] += 0.5f * 4.0f * c.ripple_profile[static_cast<std::size_t>(2 * s + 1)];
            }
    int changed = 0;
    for (std::size_t p = 0; p < grid.points(); ++p) {
        ASSERT_NEAR(box[p], full[p], 1e-5f) << p;
        if (box[p] != map[p]) ++changed;
    }
    EXPECT_GT(changed, 100);
    // An atom without positive density near it changes nothing.
    std::vector<float> empty(map.size(), 0.0f);
    remove_ripples_around_atoms(empty, 4);
    EXPECT_EQ(*std::max_element(empty.begin(), empty.end()), 0.0f);
}

TEST_F(RbmDensity, TheResolutionBiasPolynomialRaisesThePeakAndLowersTheRipples) {
    completion_state& c = completion_module();
    use_model(rbm_pbso4_sites[4]);
    correct_resolution_bias(0);
    // p(s) smooth and positive over the data.
    float s_max = 0.0f;
    for (const REFLECTION_TYPE& r : c.work_reflections) s_max = std::max(s_max, std::sqrt(r.stol2));
    float previous = resolution_bias_factor(0.0f);
    for (int k = 0; k <= 50; ++k) {
        const float p = resolution_bias_factor(s_max * static_cast<float>(k) / 50.0f);
        ASSERT_TRUE(std::isfinite(p));
        EXPECT_GT(p, 0.2f) << k;
        EXPECT_LT(p, 3.0f) << k;
        EXPECT_LT(std::fabs(p - previous), 0.2f) << k;
        previous = p;
    }
    // The image of the oxygen atom with and without p(s): the peak 10 to
    // 25 % higher (a little beyond either way), the deepest ripple shallower
    // beside it.
    const std::size_t points = rbm_current_grid().points();
    float radius = 0.0f, width = 0.0f;
    int rows = 0;
    single_atom_density_profile(c.reflection_count, radius, rows, width, 1, 0);
    const float plain_peak = grid_max(points), plain_ripple = grid_min(points);
    single_atom_density_profile(c.reflection_count, radius, rows, width, 2, 0);
    const float corrected_peak = grid_max(points), corrected_ripple = grid_min(points);
    EXPECT_GT(corrected_peak / plain_peak, 1.05f);
    EXPECT_LT(corrected_peak / plain_peak, 1.35f);
    EXPECT_LT(-corrected_ripple / corrected_peak, -plain_ripple / plain_peak);
}

TEST_F(RbmDensity, AContentOfHydrogenOnlyGivesTheUnitPolynomial) {
    testing::install_crystal({8.48f, 5.398f, 6.958f, 90, 90, 90}, "P n m a", "H8");
    correct_resolution_bias(0);
    const auto& p = completion_module().resolution_bias_coefficients;
    EXPECT_EQ(p[0], 1.0f);
    for (int j = 1; j < 5; ++j) EXPECT_EQ(p[static_cast<std::size_t>(j)], 0.0f);
}

}  // namespace
}  // namespace zarn
