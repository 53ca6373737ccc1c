#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "../common/test_support.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/stat.h"

namespace zarn {
namespace {

TEST(RunningStatistics, ShiftKeepsPrecisionOfLargeValues) {
    STAT_TYPE s;
    for (double v : {1e9 + 1, 1e9 + 2, 1e9 + 3}) stat_add(s, v);
    EXPECT_EQ(stat_count(s), 3);
    EXPECT_EQ(stat_mean(s), 1e9 + 2);
    EXPECT_EQ(stat_variance(s), 1.0);
    stat_reset(s);
    stat_add(s, 5);
    stat_add(s, 7);
    EXPECT_EQ(stat_mean(s), 6.0);
    EXPECT_EQ(stat_variance(s), 2.0);
    STAT_TYPE empty;
    EXPECT_TRUE(std::isnan(stat_mean(empty)));
}

TEST(RunningStatistics, ArrayStatistics) {
    float mean = 0, var = 0;
    mean_and_variance(std::vector<float>{1, 2, 3, 4}, mean, var);
    EXPECT_EQ(mean, 2.5f);
    EXPECT_FLOAT_EQ(var, 5.0f / 3.0f);
    std::int32_t rejected = -1;
    sigma_clipped_mean(std::vector<float>{1, 1, 1, 1, 100}, 1.0f, mean, &rejected);
    EXPECT_EQ(mean, 1.0f);
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(scaled_r_factor(std::vector<float>{1, 2, 3}, std::vector<float>{2, 4, 6}), 0.0f);
    EXPECT_NEAR(scaled_r_factor(std::vector<float>{1, 2}, std::vector<float>{1, 1}), 33.333f, 1e-3f);

    std::vector<float> x{3, 1, 2};
    std::vector<std::int32_t> c{1, 2, 3};
    shell_sort_with_companion(-1, x, 1, 3, c);
    EXPECT_EQ(x, (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(c, (std::vector<std::int32_t>{1, 3, 2}));
    std::vector<float> y{9, 5, 4, 8, 1};
    std::vector<std::int32_t> cy{1, 2, 3, 4, 5};
    shell_sort_with_companion(1, y, 2, 5, cy);  // element 1 is left alone
    EXPECT_EQ(y, (std::vector<float>{9, 1, 4, 5, 8}));
    EXPECT_EQ(cy, (std::vector<std::int32_t>{1, 5, 3, 2, 4}));
}

class ErrorHistogram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::fresh_temp_dir("errhist");
        unit_ = fio::free_unit();
        ASSERT_TRUE(fio::open_unit(unit_, dir_ / "listing.lis", fio::open_mode::replace));
        saved_ = engine_listing();
        engine_listing().listing_unit = unit_;
    }
    void TearDown() override {
        engine_listing() = saved_;
        fio::close_unit(unit_);
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::string> run(int level, std::vector<float> weights) {
        engine_listing().listing_detail_level = level;
        const std::vector<float> key{0.1f, 0.2f, 0.3f, 0.4f};
        const std::vector<std::int32_t> hkl{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
        const std::vector<float> p1{10, 20, 30, 40}, p2{0, 0, 0, 100};
        print_error_histogram("REFERENCE  ", key, hkl, 4, 1, p1, p2, {0, 0, 0}, weights, 2, 0.0f);
        fio::flush_unit(unit_);
        std::ifstream in(dir_ / "listing.lis");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::filesystem::path dir_;
    int unit_ = 0;
    listing_state saved_;
};

TEST_F(ErrorHistogram, LevelsAndWeights) {
    EXPECT_TRUE(run(1, {0, 0, 0, 0}).empty());
    EXPECT_TRUE(run(0, {1, 1, 1, 1}).empty());
    const auto lines = run(1, {1, 1, 1, 1});
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 22), std::string(11, ' ') + "REFERENCE  ");
    EXPECT_EQ(lines[lines.size() - 2], std::string(24, ' ') + std::string(42, '.'));
    // Total line: 4 reflections; errors 10, 20, 30, 60 against phase2 give mean 30.
    EXPECT_EQ(lines.back(), std::string(24, ' ') + "      4  30.00  30.00  50.00  50.00");
}

TEST_F(ErrorHistogram, ShortRowsWithoutHeader) {
    const auto lines = run(-1, {1, 1, 1, 1});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("HIS"), std::string::npos);
    EXPECT_EQ(lines.back(), std::string(24, ' ') + "      4");
}

}  // namespace
}  // namespace zarn
