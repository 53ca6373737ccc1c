// The Patterson half of pemvo on PbSO4: ranked phase sets close to the
// published phases, a pivot beyond the peak list, a faulty directive and
// the reference coordinates of a known structure.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/base2_capture.h"
#include "base/engine_channel.h"
#include "dm_test_support.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/patterson.h"
#include "reciprocal/patterson_command.h"
#include "reciprocal/patterson_driver.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/phasing.h"
#include "store/phase_set_list.h"

namespace zarn {
namespace {

using testing::driver;

class PattersonPemvo : public testing::DirectMethodsJob {
protected:
    void SetUp() override {
        DirectMethodsJob::SetUp();
        patterson_release();
        patterson_command_release();
        auto& f = fourier_job_hooks();
        f.radiation_type = [] { return driver().radiation; };
        f.known_structure = [] { return driver().known; };
        f.choose_map_grid = [](const std::array<float, 3>& edges, const std::array<int, 3>&, float, std::array<int, 3>& sizes) {
            // About 0.25 A, sizes of 2, 3 and 5, even along c.
            for (int a = 0; a < 3; ++a) {
                int n = std::max(2, static_cast<int>(std::ceil(edges[static_cast<std::size_t>(a)] / 0.25f)));
                auto smooth = [](int m) {
                    for (int p : {2, 3, 5})
                        while (m % p == 0) m /= p;
                    return m == 1;
                };
                while (!smooth(n) || (a == 2 && n % 2 != 0)) ++n;
                sizes[static_cast<std::size_t>(a)] = n;
            }
        };
        map_scratch_module().stem = dir_ / "job";
    }

    /// Invariants, the phasing half in Patterson mode, then the Patterson half.
    int run(const std::vector<std::string>& lines) {
        driver().lines = {};
        int status = 1;
        compute_invariants(status);
        EXPECT_EQ(status, 0);
        dm_job_words().patterson_mode = 1;
        assign_phases(status);
        EXPECT_EQ(status, 0);
        driver().lines = lines;
        int first = 0, last = 0;
        run_patterson_deconvolution(first, last, status);
        dm_job_words().patterson_mode = 0;
        return status;
    }

    /// Mean phase errors of the ranked sets over the origins of Pnma (halves) and both hands.
    std::vector<float> ranked_errors() {
        std::vector<float> figures(400);
        std::vector<std::int32_t> numbers(400);
        int n = 0;
        EXPECT_TRUE(open_phase_set_list(figures, numbers, n));
        const phasing_state& s = phasing_module();
        const riflessi_state& r = riflessi_module();
        std::vector<float> errors;
        for (int k = 0; k < n; ++k) {
            std::array<std::int32_t, SET_HEADER_WORDS> header{};
            std::vector<float> w(static_cast<std::size_t>(s.nref));
            std::vector<std::int32_t> ph(static_cast<std::size_t>(s.nref));
            EXPECT_TRUE(read_phase_set(numbers[static_cast<std::size_t>(k)], header, w, ph));
            float best = 1e9f;
            for (int shift = 0; shift < 8; ++shift)
                for (int hand : {1, -1}) {
                    double sum = 0;
                    int used = 0;
                    for (int i = 1; i <= s.nref; ++i) {
                        if (!(w[static_cast<std::size_t>(i - 1)] > 0.0f)) continue;
                        const int h = r.refl_hkl_copy(1, i), kk = r.refl_hkl_copy(2, i), l = r.refl_hkl_copy(3, i);
                        const double t = 180.0 * (h * (shift & 1) + kk * ((shift >> 1) & 1) + l * ((shift >> 2) & 1));
                        double d = std::fmod(std::fabs(hand * ph[static_cast<std::size_t>(i - 1)] + t - r.refl_phase(i)), 360.0);
                        sum += std::min(d, 360.0 - d);
                        ++used;
                    }
                    if (used > 0) best = std::min(best, static_cast<float>(sum / used));
                }
            errors.push_back(best);
        }
        return errors;
    }
};

TEST_F(PattersonPemvo, PbSO4TrialsGiveRankedSetsNearThePublishedPhases) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().known = 0;
    ASSERT_EQ(run({}), 0);
    // One heavy atom in the asymmetric unit: every peak of the symmetry
    // minimum function is a Pb image of one height, so one pivot and one
    // trial of the default thirty.
    const auto& s = patterson_module();
    ASSERT_EQ(s.patterson_peak_count, 1);
    const auto errors = ranked_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_LT(errors[0], 30.0f);
}

TEST_F(PattersonPemvo, APivotBeyondThePeakListEndsTheTrialsNotTheRun) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().known = 0;
    ASSERT_EQ(run({"TRIALS 1 999 2"}), 0);
    // Only the trial before the missing pivot was made and ranked.
    EXPECT_EQ(ranked_errors().size(), 1u);
}

TEST_F(PattersonPemvo, AFaultyDirectiveFailsTheStep) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().known = 0;
    for (const auto& line : std::vector<std::string>{"trial", "trial 1 x", "pivots 1 2"}) {
        driver().messages.clear();
        EXPECT_EQ(run({line}), -1) << line;
        EXPECT_TRUE(testing::message_contains("directive")) << line;
    }
}

TEST_F(PattersonPemvo, AKnownStructureNeedsItsReferenceCoordinates) {
    make_job(testing::pbso4(), 0.95, 90, 40);
    driver().known = 1;
    // The file is named after the job's structure file (job.bin: job.fra);
    // without it the step ends in error instead of stopping the engine.
    EXPECT_EQ(run({"trial 1"}), -1);
    EXPECT_TRUE(testing::message_contains("reference coordinates"));
    EXPECT_EQ(patterson_module().model_status, -1);
    {
        std::ofstream out(dir_ / "job.fra");
        out << "! PbSO4\nPb 0.1882 0.25 0.167\nS 0.063 0.25 0.686\nO1 -0.095 0.25 0.600\n";
    }
    EXPECT_EQ(run({"trial 1"}), 0);
    EXPECT_EQ(patterson_module().model_status, 0);
    // The trial was compared with the reference phases.
    EXPECT_LT(phase_error_module().lowest_phase_error, 9999.0f);
    // A structure file named with dots of its own: only its extension
    // gives way, not its part after the first dot.
    list_store().file_name = dir_ / "pb.so4.bin";
    std::filesystem::rename(dir_ / "job.fra", dir_ / "pb.so4.fra");
    EXPECT_EQ(run({"trial 1"}), 0);
    EXPECT_EQ(patterson_module().model_status, 0);
    list_store().file_name = dir_ / "job.bin";
}

// The ranking of the trials on a hand-made figure table: cFom from the
// columns 1, 2 and 4 scaled to their range, sets ranked by it, a set with
// half its phases undetermined shown with zero figures and "(**)".
TEST_F(PattersonPemvo, TrialsRankedByTheCombinedFigureWithRejectedSetsMarked) {
    ASSERT_TRUE(store_phase_set_list(10, KEPT_SET_SLOTS));
    phasing_state& ps = phasing_module();
    auto set = [&](int j, float mabs, float a, float n, float nund, float trial) {
        kept_set& k = ps.kept[static_cast<std::size_t>(j - 1)];
        k = kept_set{};
        k.mabs = mabs;
        k.a = a;
        k.p = 0.25f;
        k.n = n;
        k.cfom = 0.9f;  // the phasing code's own figure, replaced
        k.nund = nund;
        k.trial = trial;
    };
    set(1, 0.5f, 0.2f, 0.1f, 0, 1);
    set(2, 1.0f, 0.6f, 0.3f, 0, 2);
    set(3, 0.7f, 0.4f, 0.5f, 6, 3);  // 6 of 10 phases undetermined
    ps.fom_min[0] = 0.5f, ps.fom_max[0] = 1.0f;
    ps.fom_min[17] = 0.2f, ps.fom_max[17] = 0.6f;
    ps.fom_min[19] = 0.1f, ps.fom_max[19] = 0.5f;
    const int unit = 72;
    engine_listing().listing_unit = unit;
    int rejected = -9;
    auto lines = testing::capture_unit(unit, [&] { rejected = rank_patterson_trials(3, 10, false); });
    EXPECT_EQ(rejected, 1);
    EXPECT_FLOAT_EQ(ps.kept[0].cfom, 0.0f);
    EXPECT_NEAR(ps.kept[1].cfom, (1.0f + 1.0f + 0.5f) / 3.0f, 1e-6f);
    EXPECT_NEAR(ps.kept[2].cfom, (0.4f + 0.5f + 1.0f) / 3.0f, 1e-6f);
    // The ranking keeps the figures of the rejected set.
    std::vector<float> figures(400);
    std::vector<std::int32_t> numbers(400);
    int n = 0;
    ASSERT_TRUE(open_phase_set_list(figures, numbers, n));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<std::int32_t>(numbers.begin(), numbers.begin() + 3), (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_NEAR(figures[1], 0.6333333f, 1e-5f);
    const std::string first = "   1  (    2)  0.833       0";
    const std::string second = "   2  (    3)  0.000       6";
    const std::string third = "   3  (    1)  0.000       0";
    const auto at = std::find(lines.begin(), lines.end(), first + std::string(16, ' ') + second + "  (**)");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], third);
    EXPECT_FALSE(testing::message_contains("undetermined"));

    // With a known structure: one set per line, "(**)" in column 64; every
    // set rejected gives the warning. A column without range adds nothing.
    ps.fom_min[19] = ps.fom_max[19] = 0.3f;
    ps.kept[0].nund = ps.kept[1].nund = 5;
    ps.kept[0].error = 12.5f;
    lines = testing::capture_unit(unit, [&] { rejected = rank_patterson_trials(3, 10, true); });
    EXPECT_EQ(rejected, 3);
    EXPECT_NEAR(ps.kept[1].cfom, 2.0f / 3.0f, 1e-6f);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "   3  (    1)  0.000  0.000  0.000  0.000    5    0.00   0.00  (**)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  (**)  ***  warning  ***   the number of undetermined phases is too hight"),
              lines.end());
    EXPECT_TRUE(testing::message_contains("Warning|The number of undetermined phases is too hight for this block."));
    engine_listing().listing_unit = 6;
}

// The peak-search regions from the store's map limits: every position of the
// cell has a symmetry image inside the density region (the group) and inside
// the Patterson region (the Laue group with the lattice), and each region
// holds its share of the cell, 1 / (number of equivalents), up to the
// tolerance of the bounds.
TEST_F(PattersonPemvo, MapLimitRegionsCoverTheCellOnceAndNoMore) {
    struct group_case {
        const char* symbol;
        std::array<float, 6> cell;
    };
    const group_case cases[] = {
        {"p 3", {7, 7, 5, 90, 90, 120}},          {"p 6/m m m", {7, 7, 5, 90, 90, 120}},
        {"p 4/m m m", {5, 5, 7, 90, 90, 90}},     {"p n m a", {8.48f, 5.398f, 6.958f, 90, 90, 90}},
        {"p 1 21/c 1", {6, 7, 8, 90, 100, 90}},   {"f m -3 m", {8, 8, 8, 90, 90, 90}},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (const auto& gc : cases) {
        SCOPED_TRACE(gc.symbol);
        symmetry_area_release();
        set_symmetry_symbol(gc.symbol);
        int status = 99;
        interpret_space_group_symbol(0, {0, 0, 0}, status);
        ASSERT_EQ(status, 0);
        current_crystal_release();
        current_crystal().current_cell = {gc.cell[0], gc.cell[1], gc.cell[2], gc.cell[3], gc.cell[4], gc.cell[5]};
        set_current_space_group(make_space_group_by_symbol(gc.symbol));
        const std::array<float, 13> c{gc.cell[0], gc.cell[1], gc.cell[2], gc.cell[3], gc.cell[4], gc.cell[5], 0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(store_cell_list(c));
        ASSERT_TRUE(store_symmetry_list());
        auto& p = patterson_module();
        p.sym = patterson_symmetry_from_group(current_crystal().current_space_group, current_crystal().current_cell);
        regions_from_map_limits();
        patterson_symmetry laue = p.sym;
        for (auto& o : laue.ops) o.t = {0, 0, 0};
        laue.centric = 1;
        for (int mode = 0; mode < 2; ++mode) {
            const patterson_symmetry& g = mode == 0 ? p.sym : laue;
            const patterson_region& region = p.regions[static_cast<std::size_t>(mode)];
            // Not the whole cell: the limits were read.
            EXPECT_LT(region.upper[0] / region.denominator[0] * region.upper[1] / region.denominator[1] * region.upper[2] /
                          region.denominator[2],
                      0.99f);
            const int n = g.equivalent_count();
            int inside = 0, uncovered = 0;
            const int samples = std::max(20000, 1000 * n);
            for (int t = 0; t < samples; ++t) {
                patt_vec3 x{u(rng), u(rng), u(rng)};
                patt_vec3 y = x;
                if (inside_region(region, y)) ++inside;
                bool covered = false;
                for (int i = 1; i <= n && !covered; ++i) {
                    const patt_vec3 e = patterson_equivalent(g, i, x);
                    patt_vec3 w{wrap_fraction(e[0]), wrap_fraction(e[1]), wrap_fraction(e[2])};
                    covered = inside_region(region, w);
                }
                if (!covered) ++uncovered;
            }
            EXPECT_EQ(uncovered, 0) << "mode " << mode;
            const double share = static_cast<double>(inside) / samples * n;
            // The bounds' tolerance of 0.005 widens a small region by a few per cent.
            EXPECT_GT(share, 0.95) << "mode " << mode << ", " << n << " equivalents";
            EXPECT_LT(share, 1.2) << "mode " << mode << ", " << n << " equivalents";
        }
    }
}

}  // namespace
}  // namespace zarn
