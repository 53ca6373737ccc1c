#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/test_support.h"
#include "base/engine_channel.h"
#include "base/engine_random.h"
#include "base/fortran_io.h"

namespace zarn {
namespace {

TEST(EngineRandom, SequenceFromTheUsualSeed) {
    const std::int32_t expected[] = {131733381, 789792399, 1405670317, 1325890311, 1746759957};
    std::int32_t seed = ENGINE_RANDOM_START_SEED, next = 0;
    float r = 0.0f;
    for (std::int32_t e : expected) {
        random_uniform(seed, next, r);
        EXPECT_EQ(next, e);
        seed = next;
    }
    random_uniform(67543, next, r);
    EXPECT_FLOAT_EQ(r, 0.061343137f);
    EXPECT_EQ(r, static_cast<float>(131733381) * 0x1p-31f);
}

TEST(EngineRandom, NegativeProductsAndTheEdgesOfTheRange) {
    std::int32_t next = 0;
    float r = 0.0f;
    random_uniform(32768, next, r);
    EXPECT_EQ(next, 98304);
    random_uniform(0, next, r);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(r, 0.0f);
    // Seeds whose product lies at 2^31 - 64 or above would round to 1.0: the
    // value stays below 1, the seed sequence is unchanged.
    // The seed whose product is 2^31 - 1: 65539 is odd, so it has an inverse modulo 2^32.
    std::uint32_t inverse = 65539u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 65539u * inverse;
    ASSERT_EQ(inverse * 65539u, 1u);
    const auto big_seed = static_cast<std::int32_t>((0x7FFFFFFFu * inverse) & 0x7FFFFFFFu);
    random_uniform(big_seed, next, r);
    EXPECT_EQ(next, 2147483647);
    EXPECT_LT(r, 1.0f);
    EXPECT_EQ(r, std::nextafter(1.0f, 0.0f));
    // No negative seed and r in [0, 1) over a long run and for extreme inputs.
    for (std::int32_t s : {INT32_MIN, -1, INT32_MAX, 12345}) {
        std::int32_t seed = s;
        for (int i = 0; i < 10000; ++i) {
            random_uniform(seed, next, r);
            ASSERT_GE(next, 0);
            ASSERT_GE(r, 0.0f);
            ASSERT_LT(r, 1.0f);
            seed = next;
        }
    }
}

TEST(EngineRandom, IntegerMatrixAdjugate) {
    std::int32_t det = 0;
    int_matrix_3x3 inv{};
    int_matrix_adjugate({1, 0, 0, 0, 1, 0, 0, 0, 1}, det, inv);
    EXPECT_EQ(det, 1);
    EXPECT_EQ(inv, (int_matrix_3x3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // Fourfold rotation, columns (0,1,0), (-1,0,0), (0,0,1): inverse is its transpose.
    int_matrix_adjugate({0, 1, 0, -1, 0, 0, 0, 0, 1}, det, inv);
    EXPECT_EQ(det, 1);
    EXPECT_EQ(inv, (int_matrix_3x3{0, -1, 0, 1, 0, 0, 0, 0, 1}));
    int_matrix_adjugate({2, 0, 0, 0, 2, 0, 0, 0, 2}, det, inv);
    EXPECT_EQ(det, 8);
    EXPECT_EQ(inv, (int_matrix_3x3{}));
    // A unimodular matrix with det -1: u · inv = identity.
    const int_matrix_3x3 u{1, 1, 0, 0, 1, 0, 0, 0, -1};
    int_matrix_adjugate(u, det, inv);
    EXPECT_EQ(det, -1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            int s = 0;
            for (int k = 0; k < 3; ++k) s += u[i + 3 * k] * inv[k + 3 * j];
            EXPECT_EQ(s, i == j ? 1 : 0);
        }
}

TEST(EngineRandom, SingularMatrixIsListedAndGivesZeroInverse) {
    const auto dir = testing::fresh_temp_dir("adjugate");
    const auto path = dir / "listing.lis";
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, path, fio::open_mode::replace));
    const int saved = engine_listing().listing_unit;
    engine_listing().listing_unit = unit;
    std::int32_t det = -5;
    int_matrix_3x3 inv{9, 9, 9, 9, 9, 9, 9, 9, 9};
    int_matrix_adjugate({1, 2, 3, 2, 4, 6, 0, 0, 1}, det, inv);
    engine_listing().listing_unit = saved;
    fio::close_unit(unit);
    EXPECT_EQ(det, 0);
    EXPECT_EQ(inv, (int_matrix_3x3{}));
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    // Row 1 of m: m(1,1)=1, m(1,2)=2, m(1,3)=0.
    EXPECT_EQ(lines[0], "            1       2       0");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarn
