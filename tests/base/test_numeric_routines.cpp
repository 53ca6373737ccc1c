#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "../common/test_support.h"
#include "base/engine_stop.h"
#include "base/numeric_routines.h"

namespace zarn {
namespace {

TEST(NumericRoutines, DifferencesLinesAndTrapezoid) {
    EXPECT_EQ(central_differences(std::vector<float>{1, 4, 9, 16}), (std::vector<float>{3, 4, 6, 7}));
    std::int32_t flag = -1;
    auto p = line_intersection({2, 1}, {2, 5}, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(p, (std::array<float, 2>{0, 0}));
    p = line_intersection({1, 0}, {-1, 2}, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(p, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(line_through_points(1, 3, 3, 7), (std::array<float, 2>{2, 1}));

    const std::vector<float> x{0, 1, 3}, y{1, 1, 2};
    EXPECT_EQ(integrate_trapezoid(x, y, 3, 3), 2.0f);
    EXPECT_EQ(integrate_trapezoid(x, y, 1, 3), 4.0f);
    EXPECT_EQ(integrate_trapezoid(x, y, 3, 1), 0.0f);
}

TEST(NumericRoutines, ComparisonsAndIntegerTests) {
    EXPECT_FALSE(real_arrays_equal(std::vector<float>{1.0f}, std::vector<float>{1.0f + 1e-5f}));
    EXPECT_TRUE(real_arrays_equal(std::vector<float>{1.0f}, std::vector<float>{1.0f + 5e-6f}));
    EXPECT_TRUE(real_arrays_equal(std::vector<float>{}, std::vector<float>{}));
    EXPECT_FALSE(real_arrays_equal(std::vector<float>{NAN}, std::vector<float>{NAN}));
    EXPECT_TRUE(int_arrays_equal(std::vector<std::int32_t>{1, 2}, std::vector<std::int32_t>{1, 2, 3}));
    bounded_array<std::int32_t, 2> a, b;
    a.allocate({1, 1}, {2, 2});
    b.allocate({0, 0}, {2, 2});
    b(1, 1) = 4;
    a(2, 2) = 4;  // a(2,2) pairs with b(1,1), the same storage offset from each lower bound
    EXPECT_TRUE(int_matrices_equal(a, b));

    struct {
        float x;
        bool integral;
    } ints[] = {{3.0f, true},           {3.5f, false}, {3.0e9f, false},
                {-2147483648.0f, true}, {-7.0f, true}, {NAN, false}};
    for (const auto& c : ints) EXPECT_EQ(is_integral(c.x), c.integral) << c.x;
    EXPECT_TRUE(near_integer(2.5f, 0.5f));
    EXPECT_FALSE(near_integer(-2.4f, 0.3f));
    EXPECT_TRUE(near_integer(-2.9f, 0.11f));
    EXPECT_TRUE(is_nan_single(NAN));
    EXPECT_FALSE(is_nan_single(INFINITY));
    EXPECT_TRUE(is_not_finite_single(-INFINITY));
}

TEST(NumericRoutines, DeterminantsAndInversesAgainstNumpy) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    real_matrix_3x3 a3;
    real_matrix_4x4 a4;
    for (auto& v : a3) v = dist(gen);
    for (auto& v : a4) v = dist(gen);
    std::ostringstream script;
    script.precision(9);
    script << "import numpy as np\n";
    script << "a3 = np.array([";
    for (float v : a3) script << v << ",";
    script << "]).reshape(3,3,order='F')\na4 = np.array([";
    for (float v : a4) script << v << ",";
    script << "]).reshape(4,4,order='F')\n";
    script << "print(np.linalg.det(a3)); print(np.linalg.det(a4))\n";
    script << "print(' '.join(repr(v) for v in np.linalg.inv(a3).flatten(order='F')))\n";
    script << "print(' '.join(repr(v) for v in np.linalg.inv(a4).flatten(order='F')))\n";
    std::istringstream out(testing::run_python(script.str()));
    double d3, d4;
    out >> d3 >> d4;
    EXPECT_NEAR(determinant_3x3(a3), d3, 1e-5 * std::max(1.0, std::fabs(d3)));
    EXPECT_NEAR(determinant_4x4(a4), d4, 1e-5 * std::max(1.0, std::fabs(d4)));
    bool ok = false;
    const auto i3 = inverse_3x3(a3, &ok);
    EXPECT_TRUE(ok);
    for (float v : i3) {
        double e;
        out >> e;
        EXPECT_NEAR(v, e, 1e-4 * std::max(1.0, std::fabs(e)));
    }
    const auto i4 = inverse_4x4(a4, &ok);
    EXPECT_TRUE(ok);
    for (float v : i4) {
        double e;
        out >> e;
        EXPECT_NEAR(v, e, 1e-3 * std::max(1.0, std::fabs(e)));
    }
    EXPECT_EQ(determinant_2x2({1, 3, 2, 4}), -2.0f);  // (1 2; 3 4) by columns
    const auto i2 = inverse_2x2({1, 3, 2, 4}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(i2, (real_matrix_2x2{-2.0f, 1.5f, 1.0f, -0.5f}));
    // A determinant below 2^-23 gives the zero matrix.
    EXPECT_EQ(inverse_2x2({1e-4f, 0, 0, 1e-4f}, &ok), (real_matrix_2x2{}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(inverse_3x3({}, &ok), (real_matrix_3x3{}));
    EXPECT_FALSE(ok);
}

TEST(NumericRoutines, ComplexCubeRoundTrip) {
    complex_cube cube;
    cube.allocate({1, 1, 1}, {2, 3, 2});
    for (std::size_t k = 0; k < cube.values().size(); ++k) cube[k] = {0.5f * k, -1.0f * k};
    std::vector<float> flat(2 * cube.values().size());
    complex_cube_to_pairs(cube, flat);
    EXPECT_EQ(flat[2], 0.5f);   // cube(2,1,1) real part
    EXPECT_EQ(flat[3], -1.0f);  // and imaginary part
    complex_cube back;
    back.allocate({1, 1, 1}, {2, 3, 2});
    complex_cube_from_pairs(flat, back);
    EXPECT_EQ(back.values(), cube.values());
    std::vector<float> too_short(3);
    EXPECT_THROW(complex_cube_to_pairs(cube, too_short), EngineStop);
}

TEST(NumericRoutines, ExponentialsNeverTrap) {
    EXPECT_EQ(exponential_without_underflow_trap(-1000.0), 0.0);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_UNDERFLOW));
    EXPECT_EQ(exponential_without_underflow_trap(1000.0), 1.7976931348623157e308);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_UNDERFLOW));
    EXPECT_EQ(exponential_without_underflow_trap(200.0f), std::numeric_limits<float>::max());
    EXPECT_EQ(exponential_without_underflow_trap(-200.0f), 0.0f);
    EXPECT_DOUBLE_EQ(exponential_without_underflow_trap(1.0), std::exp(1.0));
    EXPECT_EQ(exponential_clamped(100.0f), 3.4028235e38f);
    EXPECT_EQ(exponential_clamped(-100.0f), 0.0f);
    EXPECT_FLOAT_EQ(exponential_clamped(1.0f), std::exp(1.0f));
}

TEST(NumericRoutines, CombinatoricsAndBezier) {
    EXPECT_EQ(binomial_coefficient(5, 2), 10.0);
    EXPECT_EQ(binomial_coefficient(5, 4), 5.0);
    EXPECT_EQ(binomial_coefficient(5, 6), 0.0);
    EXPECT_EQ(binomial_coefficient(0, 0), 1.0);
    EXPECT_EQ(binomial_coefficient(30, 15), 155117520.0);
    EXPECT_EQ(factorial(0), 1.0);
    EXPECT_EQ(factorial(10), 3628800.0);
    EXPECT_DOUBLE_EQ(falling_product(2.5), 1.875);
    EXPECT_TRUE(std::isinf(factorial(200)));

    const std::vector<bezier_control> p{{0, 0}, {1, 2}, {2, 0}};
    EXPECT_EQ(bezier_point(p, 0.5), (bezier_control{1, 1}));
    EXPECT_EQ(bezier_point(p, 0.0), p.front());
    EXPECT_EQ(bezier_point(p, 1.0), p.back());
    EXPECT_EQ(bezier_point({}, 0.3), (bezier_control{0, 0}));
    // A cubic with control points on a straight line reproduces it at t (the Bernstein weights sum to 1).
    const std::vector<bezier_control> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const auto q = bezier_point(line, 0.25);
    EXPECT_DOUBLE_EQ(q[0], 0.75);
    EXPECT_DOUBLE_EQ(q[1], 0.75);
}

}  // namespace
}  // namespace zarn
