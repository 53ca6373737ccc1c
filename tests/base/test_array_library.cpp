#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include <fstream>

#include "../common/test_support.h"
#include "base/array_library.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"

namespace zarn {
namespace {

using fvec = std::vector<float>;
using dvec = std::vector<double>;

TEST(ArrayLibraryStatus, KeepsTheWholeMessageAndClears) {
    set_array_error(std::string(60, 'e') + std::string(40, ' '));
    EXPECT_EQ(array_status(), -1);
    EXPECT_EQ(array_message().size(), 100u);
    clear_array_error();
    clear_array_error();
    EXPECT_EQ(array_status(), 0);
    EXPECT_TRUE(array_message().empty());
}

TEST(PieceIntegrals, FourLaws) {
    EXPECT_EQ(piece_integral_linear(0.0f, 1.0f, 2.0f, 3.0f), 4.0f);
    EXPECT_EQ(piece_integral_linear(2.0f, 3.0f, 0.0f, 1.0f), -4.0f);
    EXPECT_NEAR(piece_integral_logy(0.0f, 1.0f, 1.0f, 10.0f), 9.0 / std::log(10.0), 1e-6);
    EXPECT_EQ(piece_integral_logy(0.0f, 2.0f, 3.0f, 2.0f), 6.0f);
    EXPECT_NEAR(piece_integral_logx(1.0, 0.0, 10.0, 1.0), 10.0 - 9.0 / std::log(10.0), 1e-12);
    EXPECT_NEAR(piece_integral_log(1.0, 1.0, 2.0, 0.5), std::log(2.0), 1e-12);
    EXPECT_NEAR(piece_integral_log(1.0f, 1.0f, 2.0f, 4.0f), 7.0f / 3.0f, 1e-6f);
    EXPECT_EQ(piece_integral_log(1.0f, 0.0f, 2.0f, 4.0f), 0.0f);
    EXPECT_EQ(piece_integral_linear(3.0, 2.0, 3.0, 5.0), 0.0);
    EXPECT_EQ(piece_integral_logy(3.0, 2.0, 3.0, 5.0), 0.0);
    EXPECT_EQ(piece_integral_logx(3.0, 2.0, 3.0, 5.0), 0.0);
    EXPECT_EQ(piece_integral_log(3.0, 2.0, 3.0, 5.0), 0.0);
}

TEST(Interpolation, LinearTableWithReportsAndOptions) {
    const fvec x{1, 2, 3}, y{10, 20, 40};
    EXPECT_EQ(interpolate_1d(x, y, 1.5f), 15.0f);
    EXPECT_EQ(interpolate_1d(x, y, 1.0f), 10.0f);
    EXPECT_EQ(interpolate_1d(x, y, 3.0f), 40.0f);
    EXPECT_EQ(array_status(), 0);
    EXPECT_EQ(interpolate_1d(x, y, 0.5f), 0.0f);
    EXPECT_EQ(array_status(), -1);
    const std::string report = "ERROR: Interpolation out of bounds : " + fio::fmt_es(0.5, 11, 4) + " in [" +
                               fio::fmt_es(1.0, 11, 4) + ":" + fio::fmt_es(3.0, 11, 4) + "]";
    EXPECT_EQ(report.size(), 77u);
    EXPECT_EQ(report, "ERROR: Interpolation out of bounds :  5.0000E-01 in [ 1.0000E+00: 3.0000E+00]");
    EXPECT_EQ(array_message(), report + std::string(23, ' '));
    EXPECT_EQ(interpolate_1d(x, y, 0.5f, false, 7.0f), 7.0f);
    EXPECT_EQ(array_status(), 0);
    EXPECT_TRUE(array_message().empty());
    EXPECT_EQ(interpolate_1d(x, y, 0.5f, false), 0.0f);

    // Descending tables, one-point tables and positions that are not numbers.
    const fvec xd{3, 2, 1}, yd{40, 20, 10};
    EXPECT_EQ(interpolate_1d(xd, yd, 2.5f), 30.0f);
    interpolate_1d(xd, yd, 3.5f);
    EXPECT_EQ(array_status(), -1);
    interpolate_1d(xd, yd, 0.5f);
    EXPECT_EQ(array_status(), -1);
    EXPECT_EQ(interpolate_1d(fvec{2}, fvec{5}, 2.0f), 5.0f);
    interpolate_1d(fvec{2}, fvec{5}, 2.1f);
    EXPECT_EQ(array_status(), -1);
    EXPECT_EQ(interpolate_1d(x, y, NAN), 10.0f);
    EXPECT_EQ(array_status(), 0);
    EXPECT_EQ(interpolate_1d(xd, yd, NAN), 10.0f);
    // An empty table is reported, never read.
    EXPECT_EQ(interpolate_1d(fvec{}, fvec{}, 1.0f), 0.0f);
    EXPECT_EQ(array_status(), -1);

    // Array form: the status is the last element's.
    EXPECT_EQ(interpolate_1d(x, y, fvec{0.5f, 1.5f}), (fvec{0, 15}));
    EXPECT_EQ(array_status(), 0);
    EXPECT_EQ(interpolate_1d(x, y, fvec{1.5f, 0.5f}), (fvec{15, 0}));
    EXPECT_EQ(array_status(), -1);
}

TEST(Interpolation, ExactOnTheLawOfEachScale) {
    // Each law reproduces, between table points, the curve it assumes.
    const dvec x{1, 10, 100}, sq{1, 100, 10000}, ex{1, 1e3, 1e6}, lg{0, 1, 2};
    for (double v : {1.0, 2.5, 5.0, 37.0, 99.0}) {
        EXPECT_NEAR(interpolate_1d_log(x, sq, v), v * v, 1e-9 * v * v) << v;    // power law
        EXPECT_NEAR(interpolate_1d_logx(x, lg, v), std::log10(v), 1e-12) << v;  // y linear in log x
    }
    const dvec xe{0, 1, 2};
    for (double v : {0.1, 0.5, 1.7})
        EXPECT_NEAR(interpolate_1d_logy(xe, dvec{1, 1e3, 1e6}, v), std::pow(1e3, v), 1e-9 * std::pow(1e3, v));
    const dvec xl{0, 2, 5};
    for (double v : {0.3, 2.0, 4.9}) EXPECT_NEAR(interpolate_1d(xl, dvec{1, 7, 16}, v), 1 + 3 * v, 1e-12);
    EXPECT_NEAR(interpolate_1d_log(fvec{1, 10, 100}, fvec{1, 100, 10000}, 5.0f), 25.0f, 1e-4f);
    EXPECT_EQ(interpolate_1d_log(fvec{1, 2, 3}, fvec{4, 0, 1}, 1.0f), 0.0f);
    EXPECT_EQ(interpolate_1d_logy(fvec{1, 2, 3}, fvec{4, 0, 1}, 1.5f), 0.0f);
    auto rule = [](float x1, float y1, float x2, float y2, float v) {
        return v < 0.5f * (x1 + x2) ? y1 : y2;
    };
    EXPECT_EQ(interpolate_1d_with(fvec{0, 1}, fvec{3, 4}, 0.7f, rule), 4.0f);
    EXPECT_EQ(interpolate_pair(0.0f, 0.0f, 2.0f, 4.0f, 1.0f), 2.0f);
}

TEST(Interpolation, TwoDimensionalTable) {
    bounded_array<float, 2> t;
    t.allocate({1, 1}, {2, 2});
    t(1, 1) = 1;
    t(1, 2) = 2;
    t(2, 1) = 3;
    t(2, 2) = 4;
    const fvec x{1, 2}, y{1, 2};
    EXPECT_FLOAT_EQ(interpolate_2d(x, y, t, 1.5f, 1.5f), 2.5f);
    EXPECT_FLOAT_EQ(interpolate_2d(x, y, t, 2.0f, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ(interpolate_2d(x, y, t, 1.0f, 1.0f), 1.0f);
    EXPECT_EQ(interpolate_2d(x, y, t, 0.0f, 5.0f), 0.0f);
    EXPECT_EQ(array_status(), -1);
    EXPECT_NE(array_message().find(fio::fmt_es(0.0, 11, 4) + " in [" + fio::fmt_es(1.0, 11, 4)),
              std::string::npos);
    EXPECT_EQ(interpolate_2d(x, y, t, NAN, 1.5f, false, -1.0f), -1.0f);
    try {
        interpolate_2d(x, fvec{1, 2, 3}, t, 1.5f, 1.5f);
        FAIL() << "mismatched axis accepted";
    } catch (const EngineStop& e) {
        EXPECT_STREQ(e.what(), "y does not match array");
    }
}

TEST(Sampling, LinspaceLogspaceAndNanTests) {
    fvec a(5);
    linspace(0.0f, 1.0f, a);
    EXPECT_EQ(a, (fvec{0, 0.25f, 0.5f, 0.75f, 1}));
    fvec b(3);
    linspace(1.0f, 0.0f, b);
    EXPECT_EQ(b, (fvec{1, 0.5f, 0}));
    fvec one{42};
    linspace(1.0f, 2.0f, one);
    EXPECT_EQ(array_status(), -1);
    EXPECT_EQ(array_message(), "ERROR: Cannot call linspace with n=1 and xmin /= xmax");
    EXPECT_EQ(one[0], 42.0f);
    linspace(3.0f, 3.0f, one);
    EXPECT_EQ(array_status(), 0);
    EXPECT_EQ(one[0], 3.0f);
    logspace(1.0f, 2.0f, one);
    EXPECT_EQ(array_message(), "ERROR: Cannot call logspace with n=1 and xmin /= xmax");
    EXPECT_EQ(array_message().size(), 53u);
    dvec l(4);
    logspace(1.0, 1000.0, l);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(l[i], std::pow(10.0, i), 1e-12 * l[i]);
    EXPECT_EQ(array_status(), 0);
    linspace(0.0, 1.0, std::span<double>{});
    EXPECT_EQ(array_status(), 0);
    EXPECT_TRUE(is_nan(NAN));
    EXPECT_TRUE(is_nan(std::nan("")));
    EXPECT_FALSE(is_nan(INFINITY));
    EXPECT_FALSE(is_nan(0.0));
    EXPECT_FALSE(is_nan(std::int32_t{7}));
}

TEST(TableIntegrals, WholeRangeAndCumulative) {
    const fvec x{0, 1, 2}, y{0, 1, 0};
    EXPECT_EQ(integrate_table(x, y), 1.0f);
    EXPECT_EQ(integrate_cumulative(x, y), (fvec{0, 0.5f, 1}));
    EXPECT_FLOAT_EQ(integrate_range(x, y, 0.5f, 1.5f), 0.75f);
    EXPECT_FLOAT_EQ(integrate_range(x, y, 0.25f, 0.75f), 0.25f);
    EXPECT_EQ(integrate_range(x, y, 2.5f, 3.0f), 0.0f);
    EXPECT_EQ(integrate_range(x, y, -2.0f, -1.0f), 0.0f);
    EXPECT_EQ(integrate_range(x, y, 0.0f, 2.0f), integrate_table(x, y));
    EXPECT_EQ(integrate_table(fvec{1}, fvec{3}), 0.0f);
    EXPECT_EQ(integrate_cumulative(fvec{1}, fvec{3}), (fvec{0}));

    const fvec x3{1, 2, 3}, ones{1, 1, 1};
    EXPECT_FLOAT_EQ(integrate_range(x3, ones, 0.0f, 4.0f), 3.0f);
    EXPECT_FLOAT_EQ(integrate_range_logy(x3, ones, 0.0f, 4.0f), 2.0f);
    EXPECT_EQ(array_status(), 0);
    EXPECT_NEAR(integrate_table_log(fvec{1, 10}, fvec{1, 0.1f}), std::log(10.0), 1e-5);

    // Exact for a straight line against the closed form, over any limits inside.
    const dvec xs{0, 0.5, 1.5, 3, 4}, line{1, 2, 4, 7, 9};  // y = 1 + 2x
    auto primitive = [](double t) { return t + t * t; };
    for (auto [lo, hi] : {std::pair{0.2, 3.7}, std::pair{0.6, 1.4}, std::pair{1.5, 3.0}})
        EXPECT_NEAR(integrate_range(xs, line, lo, hi), primitive(hi) - primitive(lo), 1e-12);
    auto trapezoid = [](double x1, double y1, double x2, double y2) { return 0.5 * (y1 + y2) * (x2 - x1); };
    EXPECT_NEAR(integrate_table_with(xs, line, trapezoid), primitive(4.0) - primitive(0.0), 1e-12);
}

TEST(CellAverages, RebinOnTheFourLaws) {
    const fvec x{1, 2, 3}, ones{1, 1, 1}, g{0, 1, 2};
    fvec r(3);
    rebin(x, ones, g, r);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.75f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);
    rebin_logy(x, ones, g, r);
    EXPECT_FLOAT_EQ(r[1], 0.5f);
    EXPECT_FLOAT_EQ(r[2], 1.0f);

    // y = 1/x on a power law: the average over [L, U] is ln(U/L)/(U-L).
    const dvec xi{1, 2, 4, 8, 16}, inv{1, 0.5, 0.25, 0.125, 0.0625}, gi{1, 4, 9};
    dvec ri(3);
    rebin_log(xi, inv, gi, ri);
    const double edges[] = {1, 2, 6, 9};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ri[i], std::log(edges[i + 1] / edges[i]) / (edges[i + 1] - edges[i]), 1e-12);
    EXPECT_EQ(ipos(fvec{1, 2, 3, 4}, 4.0f), 3);
    EXPECT_EQ(ipos(fvec{4, 3, 2, 1}, 2.5f), 2);
    EXPECT_EQ(ipos(fvec{4, 3, 2, 1}, 1.0f), 3);
    EXPECT_EQ(ipos(fvec{4, 3, 2, 1}, 4.0f), 1);
    EXPECT_EQ(ipos(fvec{1, 2, 3, 4}, 4.5f), -1);
    EXPECT_EQ(ipos(fvec{5}, 5.0f), 1);
    EXPECT_EQ(ipos(fvec{5}, 6.0f), -1);
    fvec single(1);
    rebin(x, ones, fvec{2}, single);
    EXPECT_TRUE(std::isnan(single[0]));
}

TEST(Histograms, BinsCentresMasksAndWeights) {
    struct {
        float v;
        std::int32_t bin;
    } cases[] = {{0, 1}, {1.999f, 1}, {2, 2}, {10, 5}, {10.0001f, 6}, {-0.1f, 0}};
    for (const auto& c : cases) EXPECT_EQ(histogram_bin(0.0f, 10.0f, c.v, 5), c.bin) << c.v;
    EXPECT_EQ(histogram_bin(0.0f, 10.0f, NAN, 5), 6);
    EXPECT_EQ(histogram_bin_centre(0.0f, 10.0f, 1, 5), 1.0f);
    EXPECT_EQ(histogram_bin_centre(0.0f, 10.0f, 5, 5), 9.0f);

    const fvec values{0, 2, 10, 11};
    fvec centres(5), counts(5, 99.0f);
    histogram_1d(values, 0.0f, 10.0f, 5, centres, counts);
    EXPECT_EQ(counts, (fvec{1, 1, 0, 0, 1}));
    EXPECT_EQ(centres, (fvec{1, 3, 5, 7, 9}));
    const fvec weights{0.5f, 2, 3, 4};
    histogram_1d(values, 0.0f, 10.0f, 5, centres, counts, nullptr, weights);
    EXPECT_EQ(counts, (fvec{0.5f, 2, 0, 0, 3}));
    const std::vector<bool> mask{true, false, true, true};
    histogram_1d(values, 0.0f, 10.0f, 5, centres, counts, &mask, weights);
    EXPECT_EQ(counts, (fvec{0.5f, 0, 0, 0, 3}));

    dvec c2(6, 5.0);
    histogram_2d(3, dvec{4, 0, 1}, dvec{6, 0, 7}, 0.0, 4.0, 0.0, 6.0, 2, 3, c2);
    EXPECT_EQ(c2, (dvec{1, 0, 0, 0, 0, 1}));  // (0,0) in (1,1); (xmax,ymax) in (2,3); y outside: not counted
}

TEST(Quicksort, PartitionSortsAndChecks) {
    fvec p{4, 9, 1, 7, 3};
    std::int32_t store = 0;
    partition(std::span<float>(p), 1, 5, 3, store);
    EXPECT_EQ(p, (fvec{1, 9, 3, 7, 4}));
    EXPECT_EQ(store, 1);

    fvec a{3, 1, 2};
    std::vector<std::int32_t> idx{1, 2, 3};
    quicksort_index(std::span<float>(a), idx);
    EXPECT_EQ(a, (fvec{1, 2, 3}));
    EXPECT_EQ(idx, (std::vector<std::int32_t>{2, 3, 1}));
    fvec same{5, 5, 5};
    idx = {1, 2, 3};
    quicksort_index(std::span<float>(same), idx);
    EXPECT_EQ(idx, (std::vector<std::int32_t>{3, 1, 2}));
    fvec two{2, 1};
    quicksort(std::span<float>(two));
    EXPECT_EQ(two, (fvec{1, 2}));

    // Random and heavily repeated arrays against the standard library.
    std::mt19937 gen(11);
    for (int n : {0, 1, 17, 1000}) {
        dvec v(static_cast<std::size_t>(n));
        for (auto& e : v) e = std::uniform_int_distribution<int>(0, 5)(gen) * 0.5;
        dvec expected = v;
        std::sort(expected.begin(), expected.end());
        std::vector<std::int32_t> ix(v.size());
        std::iota(ix.begin(), ix.end(), 1);
        const dvec original = v;
        quicksort_index(std::span<double>(v), ix);
        EXPECT_EQ(v, expected);
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(original[ix[i] - 1], v[i]);
    }
    // Many equal values: deep chains of ranges, no stack exhaustion.
    dvec flat(30000, 1.0);
    quicksort(std::span<double>(flat));
    check_sorted(std::span<const double>(flat));

    check_sorted(std::span<const float>(fvec{1, 2, 2, 3}));
    try {
        check_sorted(std::span<const float>(fvec{1, 3, 2}));
        FAIL();
    } catch (const EngineStop& e) {
        EXPECT_STREQ(e.what(), "Incorrectly sorted array");
    }
}

TEST(MatrixAndImage, GaussJordanBinnedMeansAndSmoothing) {
    dvec b(4);
    gauss_jordan_inverse(2, dvec{2, 1, 1, 1}, b);
    EXPECT_EQ(b, (dvec{1, -1, -1, 2}));
    gauss_jordan_inverse(2, dvec{0, 1, 1, 0}, b);
    EXPECT_FALSE(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]));
    // A diagonally dominant 4x4: a · b = identity.
    const dvec a4{4, 1, 0, 1, 1, 5, 1, 0, 0, 1, 6, 2, 1, 0, 2, 7};
    dvec b4(16);
    gauss_jordan_inverse(4, a4, b4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a4[i + 4 * k] * b4[k + 4 * j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }

    dvec centres(5), means(5);
    binned_means(4, dvec{10, 10.5, -0.1, 1}, dvec{3, 100, 100, 5}, 5, 0.0, 10.0, centres, means);
    EXPECT_EQ(centres, (dvec{1, 3, 5, 7, 9}));
    EXPECT_EQ(means[4], 3.0);
    EXPECT_EQ(means[0], 5.0);
    EXPECT_TRUE(std::isnan(means[2]));

    bounded_array<float, 2> img;
    img.allocate({1, 1}, {9, 8});
    std::fill(img.values().begin(), img.values().end(), 2.5f);
    gaussian_smooth_2d(img, 0.7f);
    for (float v : img.values()) EXPECT_NEAR(v, 2.5f, 1e-5f);
    bounded_array<float, 2> spot;
    spot.allocate({1, 1}, {21, 21});
    spot(11, 11) = 100.0f;
    gaussian_smooth_2d(spot, 1.0f);  // w = 5: the spot stays clear of the edges
    const float total = std::accumulate(spot.values().begin(), spot.values().end(), 0.0f);
    EXPECT_NEAR(total, 100.0f, 1e-2f);
    EXPECT_GT(spot(11, 11), spot(12, 11));
    EXPECT_FLOAT_EQ(spot(12, 11), spot(10, 11));
}

// Runs f with the process's standard output sent to a file and returns its
// lines; unit 6, the listing of a run, is opened on a second file that must
// stay empty.
template <typename F>
std::vector<std::string> standard_output_lines(F&& f) {
    const auto dir = testing::fresh_temp_dir("arraylib_out");
    const auto path = dir / "out.txt";
    EXPECT_TRUE(fio::open_unit(fio::console_unit, path, fio::open_mode::replace));
    EXPECT_TRUE(fio::open_unit(6, dir / "listing.txt", fio::open_mode::replace));
    f();
    fio::close_unit(fio::console_unit);
    fio::close_unit(6);
    EXPECT_EQ(std::filesystem::file_size(dir / "listing.txt"), 0u);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove_all(dir);
    return lines;
}

TEST(MatrixAndImage, MatrixLinesOneColumnPerLine) {
    bounded_array<double, 2> m;
    m.allocate({1, 1}, {2, 3});
    m(1, 1) = 1.0;
    m(2, 3) = -0.5;
    const auto lines = standard_output_lines([&] { write_matrix_lines(m); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  1.00000   0.00000 ");
    EXPECT_EQ(lines[2], "  0.00000  -0.50000 ");
}

TEST(Quicksort, SelfCheckListsFortyTwoLines) {
    const auto lines = standard_output_lines([] { quicksort_self_check(); });
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines[0], " Testing quicksort");
    EXPECT_EQ(lines[1], "  - n=2");
    EXPECT_EQ(lines[21], " Testing quicksort_index");
    EXPECT_EQ(lines[41], "  - n=1048576");
}

}  // namespace
}  // namespace zarn
