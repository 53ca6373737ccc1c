// Main-window entries: the request word, the job summary file and the
// reflection table row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "base/user_request.h"
#include "driver/engine_driver.h"
#include "driver/main_window_entries.h"
#include "driver/pattern_window.h"

namespace zarn {
namespace {

TEST(MainWindowEntries, RequestWordKeepsTheLastRequest) {
    set_user_request(1);
    set_user_request(1);
    EXPECT_EQ(user_request_module().user_request, 1);
    set_user_request(2);  // skip replaces stop
    EXPECT_EQ(user_request_module().user_request, 2);
    set_user_request(0);
    set_profile_curves_shown(1);
    EXPECT_EQ(pattern_window().profile_curves_shown, 1);
    set_profile_curves_shown(0);
}

TEST(MainWindowEntries, SummaryFileIsWrittenOrSilentlySkipped) {
    const auto dir = testing::fresh_temp_dir("summary");
    const std::string path = (dir / "tmp.tmp").string();
    write_job_summary(path.data(), static_cast<int>(path.size()));
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::string bad = "/nonexistent-folder/tmp.tmp";
    write_job_summary(bad.data(), static_cast<int>(bad.size()));
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST(MainWindowEntries, ReflectionRowCarriesTheTableColumns) {
    REFLECTION_TYPE r;
    r.h = 1;
    r.k = -2;
    r.l = 3;
    r.multiplicity = 12;
    r.two_theta = {28.44f, 28.52f};
    r.stol2 = 1.0f / (4.0f * 3.1356f * 3.1356f);
    r.f_obs = 55.5f;
    r.f_calc = 54.0f;
    r.phase_calc = 180;
    const reflection_table_row row = reflection_to_table_row(r, 2);
    EXPECT_EQ(row.h, 1);
    EXPECT_EQ(row.k, -2);
    EXPECT_EQ(row.multiplicity, 12);
    EXPECT_FLOAT_EQ(row.two_theta, 28.44f);
    EXPECT_NEAR(row.d, 3.1356f, 1e-4);
    EXPECT_FLOAT_EQ(row.f_calc, 54.0f);
    EXPECT_EQ(row.phase_angle, 180);
    EXPECT_EQ(row.phase_number, 2);
    EXPECT_EQ(reflection_to_table_row(REFLECTION_TYPE{}).d, 0.0f);
}

}  // namespace
}  // namespace zarn
