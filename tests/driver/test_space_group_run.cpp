// The space-group determination of a job: the Lorentz-polarisation factors
// and overlap runs of the working reflections, and whole runs of the program
// on a real pattern whose group is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "driver/data_command.h"
#include "driver/engine_reset.h"
#include "driver/space_group_normalisation.h"
#include "driver_test_support.h"
#include "store/riflessi.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

class OverlapRuns : public ::testing::Test {
protected:
    void SetUp() override { reset_engine_for_new_job(); }
    void TearDown() override { reset_engine_for_new_job(); }

    // Working reflections at the given 2θ, each of the given width.
    void reflections(const std::vector<float>& two_theta, float width) {
        auto& r = riflessi_module();
        r.refl_count = static_cast<int>(two_theta.size());
        alloc_riflessi_arrays(1);
        for (int i = 1; i <= r.refl_count; ++i) {
            r.refl_two_theta(i) = two_theta[static_cast<std::size_t>(i - 1)];
            r.refl_width(i) = width;
            r.refl_multiplicity(i) = 2;
        }
    }
};

TEST_F(OverlapRuns, RunsAreChainsWithinTheLowerReflectionsWidth) {
    struct run_case {
        const char* name;
        std::vector<float> two_theta;
        float width;
        std::vector<std::int32_t> runs;
    } cases[] = {
        {"one reflection", {30.0f}, 0.1f, {1}},
        // 0.08 = 0.8 × 0.1 still joins; the chain reaches 20.16 from 20.0.
        {"chain of three", {20.0f, 20.08f, 20.16f, 25.0f}, 0.1f, {3, 3, 3, 1}},
        {"two runs", {10.0f, 10.05f, 12.0f, 12.01f, 12.02f}, 0.1f, {2, 2, 3, 3, 3}},
        {"no width: only equal angles", {40.0f, 40.0f, 40.001f}, 0.0f, {2, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reflections(c.two_theta, c.width);
        EXPECT_EQ(prepare_reflections_for_space_group_tests(0.8f), c.runs);
    }
}

TEST_F(OverlapRuns, LorentzPolarisationFactorOfTheRadiation) {
    reflections({0.05f, 30.0f, 90.0f}, 0.1f);
    auto lp = [](float tt, float p) {
        const double t = tt * 3.14159265358979 / 180.0;
        return p / (std::sin(t / 2.0) * std::sin(t));
    };
    auto& r = riflessi_module();
    struct radiation_case {
        int radiation, synchrotron;
        bool polarised;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radiation * 10 + c.synchrotron);
        data_settings().radiation_type = c.radiation;
        data_settings().synchrotron_flag = c.synchrotron;
        prepare_reflections_for_space_group_tests(0.8f);
        // sin θ sin 2θ below 1e-5: no division.
        EXPECT_EQ(r.refl_lp(1), 1.0f);
        const double c30 = std::cos(30.0 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(r.refl_lp(2), lp(30.0f, c.polarised ? 1.0 + 0.8 * c30 * c30 : 1.0), 1e-3 * r.refl_lp(2));
        // cos 2θ = 0 at 90°: the polarisation term vanishes either way.
        EXPECT_NEAR(r.refl_lp(3), lp(90.0f, 1.0f), 1e-4);
    }
}

class SpaceGroupRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(testing::zarn_program())) << testing::zarn_program();
        dir = testing::fresh_temp_dir(std::string("sgrun_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir / "xdg";
        fs::create_directories(xdg);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir, xdg;
};

TEST_F(SpaceGroupRun, PbSO4PatternRanksItsGroupAmongTheFirstAndInstallsTheFirstCandidate) {
    fs::copy_file(testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda", dir / "pb.gda");
    // A cell and a content, no group: the data step determines it.
    testing::write_file(dir / "pb.zar",
                        "%data\n pattern pb.gda\n wave 1.5406\n cell 8.4824 5.4000 6.9620 90 90 90\n"
                        " cont Pb4 S4 O16\n find\n%end\n");
    const auto r = testing::run_in(dir, "--nogui pb.zar", xdg);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string out = testing::read_file(dir / "pb.out");
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_NE(out.find("Laue group no.    1    P m m m"), std::string::npos) << out;
    EXPECT_NE(out.find("**   Space Group Determination Routine   **"), std::string::npos);
    // The well-resolved low-angle lines are taken as sure reflections and
    // listed in the scratch file beside the structure file.
    ASSERT_TRUE(fs::exists(dir / "sgl.inp"));
    int sure = 0;
    std::istringstream(testing::read_file(dir / "sgl.inp")) >> sure;
    EXPECT_GT(sure, 10);
    // P n - a (Pnma) is among the first three extinction groups.
    const auto at = out.find(" Extinction Group         Fig.Mer    \n");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream groups(out.substr(at));
    std::string line;
    std::getline(groups, line);
    std::vector<std::string> first;
    for (int i = 0; i < 3 && std::getline(groups, line); ++i) first.push_back(line.substr(0, 24));
    EXPECT_NE(std::find(first.begin(), first.end(), "     P n _ a            "), first.end())
        << first[0] << "|" << first[1] << "|" << first[2];
    // The list of plausible groups offers Pnma; the first candidate is installed.
    const auto list = out.find("List of plausible space groups");
    ASSERT_NE(list, std::string::npos);
    EXPECT_NE(out.find("  P n m a     P n - a  ", list), std::string::npos);
    const auto first_row = out.find("=\n  ", out.find("Chiral", list));
    ASSERT_NE(first_row, std::string::npos);
    const std::string chosen = out.substr(first_row + 4, 11);
    EXPECT_NE(out.find(" The following spacegroup has been selected: " + chosen.substr(0, chosen.find_last_not_of(' ') + 1)),
              std::string::npos)
        << chosen;
}

}  // namespace
}  // namespace zarn
