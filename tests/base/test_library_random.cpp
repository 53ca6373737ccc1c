#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "base/library_random.h"

namespace zarn {
namespace {

TEST(LibraryRandom, SeedingIsReproducibleAndWarmUpSkips) {
    init_random_seed(1234);
    std::vector<float> first(10);
    random_numbers(first);
    init_random_seed(1234);
    std::vector<float> again(10);
    random_numbers(again);
    EXPECT_EQ(first, again);
    init_random_seed(1234, 5);
    std::vector<float> skipped(5);
    random_numbers(skipped);
    EXPECT_TRUE(std::equal(skipped.begin(), skipped.end(), first.begin() + 5));
    for (float u : first) {
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
    }
}

TEST(LibraryRandom, RangesAndDistinctIntegers) {
    init_random_seed(99);
    EXPECT_EQ(random_in_range(2.5f, 2.5f), 2.5f);
    std::vector<float> a(3, -7.0f);
    fill_random_in_range(a, 0, 0.0f, 1.0f);
    EXPECT_EQ(a, (std::vector<float>(3, -7.0f)));
    fill_random_in_range(a, 3, 10.0f, 20.0f);
    for (float v : a) {
        EXPECT_GE(v, 10.0f);
        EXPECT_LT(v, 20.0f);
    }
    for (int i = 0; i < 1000; ++i) {
        const auto k = random_int_in_range(3, 6);
        ASSERT_GE(k, 3);
        ASSERT_LE(k, 6);
    }
    std::vector<std::int32_t> d(10, -1);
    random_int_array(d, 10, 1, 5, true);
    std::set<std::int32_t> seen(d.begin(), d.begin() + 5);
    EXPECT_EQ(seen, (std::set<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(std::all_of(d.begin() + 5, d.end(), [](std::int32_t v) { return v == -1; }));
    random_int_array(d, 10, -3, 3);
    for (auto v : d) {
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
    }
}

TEST(LibraryRandom, DeviatesDirectionsAndBallPoints) {
    init_random_seed(7);
    const int n = 20000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        const double g = random_gaussian();
        sum += g;
        sum2 += g * g;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.04);
    EXPECT_NEAR(sum2 / n - (sum / n) * (sum / n), 1.0, 0.05);
    double mean_z = 0;
    for (int i = 0; i < 2000; ++i) {
        const auto v = random_unit_vector();
        ASSERT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0, 1e-5);
        mean_z += v[2];
    }
    EXPECT_NEAR(mean_z / 2000, 0.0, 0.06);
    const auto centre = point_in_ball({0.3f, 0.5f, 0.0f});
    EXPECT_EQ(std::hypot(centre[0], centre[1], centre[2]), 0.0f);
    const auto pole = point_in_ball({0.0f, 1.0f, 1.0f});
    EXPECT_NEAR(pole[2], 1.0f, 1e-6f);
    EXPECT_EQ(clock_random_int(83), 0);
    const auto c = clock_random_int(1);
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 104728);
}

}  // namespace
}  // namespace zarn
