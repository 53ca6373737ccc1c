// The reflection list of the job's cell and group between the pattern limits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"
#include "driver/data_command.h"
#include "driver/reflection_generation.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

class ReflectionGeneration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ERROR_TYPE error;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
    }
    void SetUp() override {
        dir_ = testing::fresh_temp_dir("reflgen");
        fio::open_unit(engine_listing().listing_unit, dir_ / "run.out", fio::open_mode::replace);
        crystal_phase_release();
        current_crystal_release();
        riflessi_release();
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        std::filesystem::remove_all(dir_);
    }
    void job(const cell6& cell, const char* symbol, float low, float high) {
        install_job_cell(cell);
        install_job_space_group(make_space_group_by_symbol(symbol));
        data_settings().pattern_2theta_min = low;
        data_settings().pattern_2theta_max = high;
    }
    std::vector<std::string> listing_lines() {
        fio::flush_unit(engine_listing().listing_unit);
        std::ifstream in(dir_ / "run.out");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::filesystem::path dir_;
};

TEST_F(ReflectionGeneration, CubicListAgainstAnIndependentCount) {
    const float lambda = 1.54056f;
    job({5, 5, 5, 90, 90, 90}, "P m -3 m", 10.0f, 60.0f);
    int status = -1;
    const std::vector<float> w{lambda};
    generate_reflection_list(w, status, true);
    EXPECT_EQ(status, 0);
    // Independent count: Laue class m-3m, one reflection per h >= k >= l >= 0
    // with 2θ inside the window (no absences in P m -3 m).
    int expected = 0;
    for (int h = 0; h < 20; ++h)
        for (int k = 0; k <= h; ++k)
            for (int l = 0; l <= k; ++l) {
                if (h + k + l == 0) continue;
                const double d = 5.0 / std::sqrt(double(h * h + k * k + l * l));
                const double s = lambda / (2.0 * d);
                if (s >= 1.0) continue;
                const double tt = 2.0 * std::asin(s) * 180.0 / M_PI;
                if (tt >= 10.0 && tt <= 60.0) ++expected;
            }
    auto& r = riflessi_module();
    EXPECT_EQ(r.refl_count, expected);
    EXPECT_EQ(current_crystal().current_reflections.size(), expected);
    EXPECT_EQ(job_phase().reflections.size(), expected);
    ASSERT_EQ(r.refl_hkl_codes.rows, expected);
    for (int i = 1; i <= expected; ++i) {
        EXPECT_EQ(r.refl_hkl_codes(i, 4), 1);
        EXPECT_FLOAT_EQ(r.refl_intensities(i, 4), 0.0001f);
        EXPECT_FLOAT_EQ(r.refl_intensities(i, 1), 0.0f);
        EXPECT_EQ(r.refl_hkl_copy(3, i), r.refl_hkl_codes(i, 3));
        // Without a known structure the packed column is the phase-restriction code.
        EXPECT_EQ(r.refl_hkl_codes(i, 5), current_crystal().current_reflections[static_cast<std::size_t>(i - 1)].phase_code);
    }
    // ρ limits: 1/(2d)² at the window's ends.
    const float d_max = lambda / (2.0f * std::sin(30.0f * 3.14159265f / 180.0f));
    EXPECT_NEAR(r.list_rho_max, 1.0f / (4.0f * d_max * d_max), 1e-5f);

    const auto lines = listing_lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "                *       Generated reflections information          *");
    EXPECT_EQ(lines[1], "                *" + std::string(50, ' ') + "*");
    EXPECT_EQ(lines[5].substr(0, 44), "                *         reflections nr. = ");
    EXPECT_EQ(lines[7], std::string(16, ' ') + std::string(52, '*'));
    for (const auto& l : lines) EXPECT_EQ(l.size(), 68u) << l;
}

TEST_F(ReflectionGeneration, EmptyWindowKeepsTheFormerLists) {
    job({5, 5, 5, 90, 90, 90}, "P m -3 m", 10.0f, 60.0f);
    int status = 0;
    generate_reflection_list(std::vector<float>{1.54056f}, status, false);
    const int before = job_phase().reflections.size();
    ASSERT_GT(before, 0);
    EXPECT_TRUE(listing_lines().empty());  // print false writes nothing
    // A 2θ window below the first reflection of a small cell.
    job({3, 3, 3, 90, 90, 90}, "P m -3 m", 1.0f, 2.0f);
    generate_reflection_list(std::vector<float>{1.54056f}, status, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(riflessi_module().refl_count, 0);
    EXPECT_FALSE(riflessi_module().refl_hkl_codes.present);
    EXPECT_EQ(job_phase().reflections.size(), before);
    EXPECT_EQ(current_crystal().current_reflections.size(), before);
    EXPECT_TRUE(listing_lines().empty());
}

TEST_F(ReflectionGeneration, MoreThan3000ReflectionsGiveStatusOne) {
    job({30, 31, 32, 80, 85, 95}, "P -1", 5.0f, 40.0f);
    int status = 0;
    generate_reflection_list(std::vector<float>{1.54056f}, status, false);
    EXPECT_GT(riflessi_module().refl_count, REFLECTION_REPORT_LIMIT);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(job_phase().reflections.size(), riflessi_module().refl_count);
}

}  // namespace
}  // namespace zarn
