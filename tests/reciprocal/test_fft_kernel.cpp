// The mixed-radix kernel: factorisation, every 19-smooth length against a
// direct sum and FFTW, batches along any axis, the older interface, and the
// real/Hermitian transforms.
#include <gtest/gtest.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "base/base2_capture.h"
#include "base/fft_kernel.h"
#include "reciprocal/grid_transforms.h"

namespace zarn {
namespace {

using cd = std::complex<double>;

std::vector<int> list_of(const std::array<std::int32_t, FFT_LIST_LENGTH>& a) {
    std::vector<int> v;
    for (int x : a) {
        if (x == 0) break;
        v.push_back(x);
    }
    return v;
}

std::vector<cd> direct_dft(const std::vector<cd>& x) {
    const std::size_t n = x.size();
    std::vector<cd> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        cd s = 0;
        for (std::size_t t = 0; t < n; ++t)
            s += x[t] * std::polar(1.0, -2.0 * M_PI * static_cast<double>((t * k) % n) / static_cast<double>(n));
        out[k] = s;
    }
    return out;
}

bool smooth19(int n) {
    for (int p : {2, 3, 5, 7, 11, 13, 17, 19})
        while (n % p == 0) n /= p;
    return n == 1;
}

TEST(FftFactorisation, PlansOfTheTellingLengths) {
    struct row {
        int n;
        std::vector<int> factors, sym, unsym;
        int paired;
    };
    const std::vector<row> rows = {
        {48, {1, 4, 3, 1, 4}, {2, 2, 3, 2, 2}, {}, 4},
        {60, {2, 3, 5, 2}, {2, 15, 2}, {3, 5}, 2},
        {64, {1, 1, 8, 1, 1, 8}, {2, 2, 2, 2, 2, 2}, {}, 8},
        {30, {2, 3, 5}, {}, {2, 3, 5}, 1},
        {2, {2}, {}, {}, 1},
        {361, {19, 19}, {19, 19}, {}, 19},
    };
    for (const auto& r : rows) {
        const factor_plan p = factorize_transform_length(r.n, 19, 8);
        EXPECT_FALSE(p.error) << r.n;
        EXPECT_EQ(list_of(p.factors), r.factors) << r.n;
        EXPECT_EQ(list_of(p.sym_digits), r.sym) << r.n;
        EXPECT_EQ(list_of(p.unsym_digits), r.unsym) << r.n;
        EXPECT_EQ(p.paired_product, r.paired) << r.n;
    }
    // Runs of twos are grouped by eight: 96 = 2^5 3 has the digits 2 2 2 3 2 2.
    EXPECT_EQ(list_of(factorize_transform_length(96, 19, 8).factors), (std::vector<int>{1, 1, 8, 3, 1, 4}));
    // The older interface groups twos by four: 72 gives 3, 1, 4, 2, 3.
    int status = 0;
    const fft_factor_lists l = fft_symmetric_factors(72, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list_of(l.factor), (std::vector<int>{3, 1, 4, 2, 3}));
    fft_symmetric_factors(7, status);
    EXPECT_EQ(status, -1);
}

TEST(FftFactorisation, RefusedLengthsReportOnTheStandardOutput) {
    std::vector<float> re(32768, 1.0f), im(32768, 0.0f);
    struct row {
        int n;
        std::string first;
    };
    for (const row& r : {row{23, "0LARGEST FACTOR EXCEEDS  19.  N =     23."},
                         row{32768, "0FACTOR COUNT EXCEEDS  14.  N =  32768."},
                         row{3 * 16384, "0FACTOR COUNT EXCEEDS  14.  N =  49152."}}) {
        bool ok = true;
        const auto lines = testing::capture_unit(6, [&] {
            ok = complex_transform_1d(re.data(), im.data(), r.n, transform_descriptor{r.n, 1, r.n, 1, 1});
        });
        EXPECT_FALSE(ok);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.first);
        EXPECT_EQ(lines[1], "0INVALID NUMBER OF POINTS FOR CMPL FT.  N =" + fio::fmt_i(r.n, 10));
        EXPECT_EQ(re[1], 1.0f);
        EXPECT_EQ(im[1], 0.0f);
    }
    EXPECT_FALSE(factorize_transform_length(16384, 19, 8).error);
}

// Every 19-smooth length up to 200 against the direct sum and against FFTW.
TEST(FftKernel, EverySmoothLengthMatchesDirectSumAndFftw) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int tested = 0;
    for (int n = 1; n <= 200; ++n) {
        if (!smooth19(n)) continue;
        ++tested;
        std::vector<float> re(static_cast<std::size_t>(n)), im(re.size());
        std::vector<cd> x(re.size());
        fftwf_complex* fx = fftwf_alloc_complex(static_cast<std::size_t>(n));
        for (int t = 0; t < n; ++t) {
            re[t] = u(gen);
            im[t] = u(gen);
            x[t] = cd(re[t], im[t]);
            fx[t][0] = re[t];
            fx[t][1] = im[t];
        }
        fftwf_plan plan = fftwf_plan_dft_1d(n, fx, fx, FFTW_FORWARD, FFTW_ESTIMATE);
        fftwf_execute(plan);
        ASSERT_TRUE(complex_transform_1d(re.data(), im.data(), n, transform_descriptor{n, 1, n, 1, 1}));
        const auto ref = direct_dft(x);
        double worst_direct = 0.0, worst_fftw = 0.0;
        for (int k = 0; k < n; ++k) {
            worst_direct = std::max(worst_direct, std::abs(cd(re[k], im[k]) - ref[k]));
            worst_fftw = std::max(worst_fftw, std::abs(cd(re[k], im[k]) - cd(fx[k][0], fx[k][1])));
        }
        const double tol = 2e-6 * std::sqrt(static_cast<double>(n)) * std::log2(n + 1.0) + 1e-6;
        EXPECT_LT(worst_direct, tol) << "n = " << n;
        EXPECT_LT(worst_fftw, tol) << "n = " << n;
        fftwf_destroy_plan(plan);
        fftwf_free(fx);
    }
    EXPECT_EQ(tested, 119);  // the 19-smooth numbers 1 .. 200
}

TEST(FftKernel, ImpulseGivesTheUnitPhasorsInNaturalOrder) {
    for (int n : {2, 8, 12, 48, 60, 64, 77, 361, 2310}) {
        std::vector<float> re(static_cast<std::size_t>(n), 0.0f), im(re.size(), 0.0f);
        re[1] = 1.0f;
        ASSERT_TRUE(complex_transform_1d(re.data(), im.data(), n, transform_descriptor{n, 1, n, 1, 1}));
        double worst = 0.0;
        for (int k = 0; k < n; ++k) {
            const double a = -2.0 * M_PI * k / n;
            worst = std::max(worst, std::abs(cd(re[k], im[k]) - std::polar(1.0, a)));
        }
        EXPECT_LT(worst, 2e-6) << n;
    }
    // n = 1 leaves the value alone.
    float r = 3.0f, i = 4.0f;
    complex_transform_1d(&r, &i, 1, transform_descriptor{1, 1, 1, 1, 1});
    EXPECT_EQ(r, 3.0f);
    EXPECT_EQ(i, 4.0f);
}

TEST(FftKernel, ConjugateTransformReturnsNTimesTheInput) {
    const int n = 2 * 3 * 5 * 7 * 11;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> re(n), im(n), r0(n), i0(n);
    for (int t = 0; t < n; ++t) r0[t] = re[t] = u(gen), i0[t] = im[t] = u(gen);
    const transform_descriptor d{n, 1, n, 1, 1};
    complex_transform_1d(re.data(), im.data(), n, d);
    for (float& v : im) v = -v;
    complex_transform_1d(re.data(), im.data(), n, d);
    for (float& v : im) v = -v;
    for (int t = 0; t < n; ++t) {
        EXPECT_NEAR(re[t], n * r0[t], 2e-3) << t;
        EXPECT_NEAR(im[t], n * i0[t], 2e-3) << t;
    }
}

// Rows and columns of a 2-D array (separate real and imaginary arrays, and
// interleaved storage) give FFTW's two-dimensional transform.
TEST(FftKernel, RowAndColumnDescriptorsGiveTheTwoDimensionalTransform) {
    const int nx = 36, ny = 20;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> re(nx * ny), im(nx * ny), inter(2 * nx * ny);
    fftwf_complex* f = fftwf_alloc_complex(static_cast<std::size_t>(nx * ny));
    for (int i = 0; i < nx * ny; ++i) {
        re[i] = u(gen);
        im[i] = u(gen);
        inter[2 * i] = re[i];
        inter[2 * i + 1] = im[i];
        f[i][0] = re[i];
        f[i][1] = im[i];
    }
    // FFTW is row-major: the last dimension (x) runs fastest.
    fftwf_plan p = fftwf_plan_dft_2d(ny, nx, f, f, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute(p);
    // Rows (x, unit stride, one sequence per row), then columns (y, contiguous runs).
    complex_transform_1d(re.data(), im.data(), nx, transform_descriptor{nx * ny, 1, nx * ny, nx * ny, nx});
    complex_transform_1d(re.data(), im.data(), ny, transform_descriptor{nx * ny, nx, nx * ny, nx, 1});
    // The older interface on interleaved storage (reals): rows then columns.
    int status = 0;
    fft_one_dimension(inter.data(), nx, dimension_record{2 * nx * ny, 2, 2 * nx * ny, 2 * nx * ny, 2 * nx}, status);
    fft_one_dimension(inter.data(), ny, dimension_record{2 * nx * ny, 2 * nx, 2 * nx * ny, 2 * nx, 2}, status);
    EXPECT_EQ(status, 0);
    for (int i = 0; i < nx * ny; ++i) {
        EXPECT_NEAR(re[i], f[i][0], 2e-4) << i;
        EXPECT_NEAR(im[i], f[i][1], 2e-4) << i;
        EXPECT_NEAR(inter[2 * i], f[i][0], 2e-4) << i;
        EXPECT_NEAR(inter[2 * i + 1], f[i][1], 2e-4) << i;
    }
    fftwf_destroy_plan(p);
    fftwf_free(f);
}

TEST(FftKernel, OlderInterfaceRefusesSevenAndLeavesTheData) {
    std::vector<float> x(14, 1.0f);
    int status = 0;
    fft_one_dimension(x.data(), 7, dimension_record{14, 2, 14, 1, 1}, status);
    EXPECT_EQ(status, -1);
    for (float v : x) EXPECT_EQ(v, 1.0f);
}

// Real sequences: 2N points to H(0) .. H(N) and back, batched.
TEST(FftKernel, RealAndHermitianTransformsRoundTrip) {
    for (int N : {1, 2, 8, 12, 18}) {
        const int n2 = 2 * N;
        std::mt19937 gen(static_cast<unsigned>(N));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> x(static_cast<std::size_t>(n2));
        for (float& v : x) v = u(gen);
        // One vector of N + 1 complex values, interleaved.
        std::vector<float> buf(static_cast<std::size_t>(2 * (N + 1)), 0.0f);
        for (int t = 0; t < n2; ++t) buf[static_cast<std::size_t>(t)] = x[static_cast<std::size_t>(t)];
        real_to_hermitian_transform(buf.data(), buf.data() + 1, N, transform_descriptor{2 * (N + 1), 2, 2 * (N + 1), 1, 1});
        for (int m = 0; m <= N; ++m) {
            cd ref = 0;
            for (int t = 0; t < n2; ++t) ref += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * M_PI * t * m / n2);
            EXPECT_NEAR(buf[2 * m], ref.real(), 2e-5) << N << " " << m;
            EXPECT_NEAR(buf[2 * m + 1], ref.imag(), 2e-5) << N << " " << m;
        }
        // Back (the synthesis has the same sign, so the conjugate coefficients
        // return the points): H(N) rides in the imaginary slot of position 0.
        for (int m = 0; m < N; ++m) buf[2 * m + 1] = -buf[2 * m + 1];
        buf[1] = buf[2 * N];
        hermitian_to_real_transform(buf.data(), buf.data() + 1, N, transform_descriptor{2 * N, 2, 2 * N, 1, 1});
        for (int t = 0; t < n2; ++t) EXPECT_NEAR(buf[t], n2 * x[t], 2e-4) << N << " " << t;
    }
}

}  // namespace
}  // namespace zarn
