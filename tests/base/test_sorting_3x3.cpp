#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "../common/test_support.h"
#include "base/engine_stop.h"
#include "base/sorting_3x3.h"

namespace zarn {
namespace {

TEST(SortingRoutines, ShellSortsAgainstTheStandardLibrary) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-5.0f, 5.0f);
    for (int n : {0, 1, 2, 7, 100, 513}) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (auto& e : v) e = dist(gen);
        auto up = v, down = v;
        shell_sort(0, up, n);
        shell_sort(-1, down, n);
        auto expected = v;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(up, expected);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(down, expected);
    }
    // Rows of four values starting at position 3, ordered by column 4, largest first.
    std::vector<float> table{-1, -1, 1, 1, 1, 5, 2, 2, 2, 9, 3, 3, 3, 7, -1};
    shell_sort_rows(table, 3, 3, 4, -4);
    EXPECT_EQ(table, (std::vector<float>{-1, -1, 2, 2, 2, 9, 3, 3, 3, 7, 1, 1, 1, 5, -1}));
    EXPECT_THROW(shell_sort_rows(table, 3, 4, 4, 4), EngineStop);

    std::vector<std::int32_t> keys{1, 3, 2}, comp{10, 30, 20};
    gapped_insertion_sort_pairs(keys, comp, 3);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{3, 2, 1}));
    EXPECT_EQ(comp, (std::vector<std::int32_t>{30, 20, 10}));
    std::vector<std::int32_t> many(300), tags(300);
    for (int i = 0; i < 300; ++i) {
        many[i] = static_cast<std::int32_t>(gen() % 1000) - 500;
        tags[i] = many[i] * 7;
    }
    gapped_insertion_sort_pairs(many, tags, 300);
    EXPECT_TRUE(std::is_sorted(many.rbegin(), many.rend()));
    for (int i = 0; i < 300; ++i) EXPECT_EQ(tags[i], many[i] * 7);
}

TEST(SortingRoutines, JacobiEigenSolverAgainstNumpy) {
    real_matrix_3x3 a{2, 1, 0.5f, 1, 3, 0.2f, 0.5f, 0.2f, 1};
    const auto original = a;
    std::array<float, 3> ev{};
    real_matrix_3x3 v{};
    std::int32_t status = -1;
    jacobi_eigen_3x3(a, ev, v, status);
    EXPECT_EQ(status, 1);
    EXPECT_NEAR(ev[0], 1.5437f, 1e-4f);
    EXPECT_NEAR(ev[1], 3.6889f, 1e-4f);
    EXPECT_NEAR(ev[2], 0.7674f, 1e-4f);
    std::istringstream out(
        testing::run_python("import numpy as np\n"
                            "print(' '.join(repr(float(x)) for x in "
                            "np.linalg.eigvalsh(np.array([[2,1,0.5],[1,3,0.2],[0.5,0.2,1]]))))\n"));
    std::vector<double> expected(3);
    for (auto& e : expected) out >> e;
    auto sorted = ev;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sorted[i], expected[i], 1e-5);
    // Column j of V is the eigenvector of eigenvalue j: M v = λ v.
    for (int j = 0; j < 3; ++j) {
        std::array<float, 3> col{v[3 * j], v[3 * j + 1], v[3 * j + 2]}, mv{};
        matrix_vector_3x3(original, col, mv);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(mv[i], ev[j] * col[i], 1e-5f);
    }

    real_matrix_3x3 diag{1, 0, 0, 0, 2, 0, 0, 0, 3};
    jacobi_eigen_3x3(diag, ev, v, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ev, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(v, (real_matrix_3x3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    real_matrix_3x3 zero{};
    jacobi_eigen_3x3(zero, ev, v, status);
    EXPECT_EQ(status, 0);
}

TEST(SortingRoutines, ProductsAndCodes) {
    const real_matrix_3x3 a{1, 4, 7, 2, 5, 8, 3, 6, 9};  // rows (1 2 3), (4 5 6), (7 8 9)
    real_matrix_3x3 c{};
    multiply_3x3(a, a, c);
    EXPECT_EQ(c, (real_matrix_3x3{30, 66, 102, 36, 81, 126, 42, 96, 150}));
    real_matrix_3x3 m = a;
    multiply_3x3(m, m, m);  // the product may overwrite its own factors
    EXPECT_EQ(m, c);
    std::array<float, 3> w{};
    matrix_vector_3x3(a, {1, 0, -1}, w);
    EXPECT_EQ(w, (std::array<float, 3>{-2, -2, -2}));
    matrix_t_vector_3x3(a, {1, 0, -1}, w);
    EXPECT_EQ(w, (std::array<float, 3>{-6, -6, -6}));

    std::int32_t x, y, z;
    unpack_code_triple((1 + 4096) * 262144 + (-2 + 4096) * 32 + (5 + 1), x, y, z);
    EXPECT_EQ((std::array<std::int32_t, 3>{x, y, z}), (std::array<std::int32_t, 3>{1, -2, 5}));
    unpack_code_triple(-((1 + 4096) * 262144 + (-2 + 4096) * 32 + (5 + 1)), x, y, z);
    EXPECT_EQ(y, -2);
    // Packed reflections round-trip over the whole documented range.
    for (std::int32_t h : {0, 1, 7, 100})
        for (std::int32_t k : {-256, -3, 0, 255})
            for (std::int32_t l : {-256, 0, 9, 255}) {
                std::int32_t hh, kk, ll;
                hkl_code_unpack(h * 262144 + (k + 256) * 512 + (l + 256), hh, kk, ll);
                EXPECT_EQ((std::array<std::int32_t, 3>{hh, kk, ll}), (std::array<std::int32_t, 3>{h, k, l}));
            }
}

}  // namespace
}  // namespace zarn
