// The Patterson half of pemvo on PbSO4: ranked phase sets close to the
// published phases, a pivot beyond the peak list, a faulty directive and
// the reference coordinates of a known structure.
#include <algorithm>
#include <cmath>
#include <fstream>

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
    // Without <stem>.fra the step ends in error instead of stopping the engine.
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
}

}  // namespace
}  // namespace zarn
