#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

#include "base/numlib_fft.h"
#include "base/numlib_util.h"
#include "common/test_support.h"

namespace zarn {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

std::vector<cd> direct_dft(const std::vector<cd>& x, int isign) {
    int n = static_cast<int>(x.size());
    std::vector<cd> r(n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            r[k] += x[j] * std::polar(1.0, isign * 2.0 * std::numbers::pi * ((double(j) * k) / n));
    return r;
}

std::vector<cd> random_sequence(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<cd> x(n);
    for (auto& v : x) v = cd(d(gen), d(gen));
    return x;
}

TEST(NumlibFft, Four1MatchesDirectTransform) {
    for (int n : {1, 2, 4, 8, 16, 32, 64, 256, 2048})
        for (int isign : {1, -1}) {
            auto x = random_sequence(n, 100u + n);
            auto ref = direct_dft(x, isign);
            std::vector<cd> xd(x);
            four1_dp(xd, isign);
            std::vector<cf> xf(n);
            for (int i = 0; i < n; ++i) xf[i] = cf(float(x[i].real()), float(x[i].imag()));
            four1_sp(xf, isign);
            for (int k = 0; k < n; ++k) {
                EXPECT_NEAR(std::abs(xd[k] - ref[k]), 0.0, 1e-11 * n) << n << " " << k;
                EXPECT_NEAR(std::abs(cd(xf[k]) - ref[k]), 0.0, 2e-6 * n) << n << " " << k;
            }
        }
}

TEST(NumlibFft, SmallCasesRoundTripAndRows) {
    std::vector<cf> two{cf(1, 2), cf(3, 5)};
    four1_sp(two, -1);
    EXPECT_EQ(two[0], cf(4, 7));
    EXPECT_EQ(two[1], cf(-2, -3));
    std::vector<cd> four{cd(1, 0), cd(2, 0), cd(5, 0), cd(7, 0)};
    four1_dp(four, 1);  // X1 = (x0 - x2) + i (x1 - x3)
    EXPECT_NEAR(four[1].real(), -4.0, 1e-15);
    EXPECT_NEAR(four[1].imag(), -5.0, 1e-15);
    auto x = random_sequence(128, 3);
    std::vector<cd> y(x);
    four1_dp(y, 1);
    four1_dp(y, -1);
    for (int i = 0; i < 128; ++i) EXPECT_NEAR(std::abs(y[i] / 128.0 - x[i]), 0.0, 1e-13);
    // Every row of a 3 x 8 matrix transforms as the sequence alone.
    matrix<cd> rows(3, 8);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) rows(r, c) = x[r * 8 + c];
    fourrow_dp(rows, -1);
    for (int r = 0; r < 3; ++r) {
        auto ref = direct_dft(std::vector<cd>(x.begin() + r * 8, x.begin() + r * 8 + 8), -1);
        for (int c = 0; c < 8; ++c) EXPECT_NEAR(std::abs(rows(r, c) - ref[c]), 0.0, 1e-13);
    }
    std::vector<cf> six(6);
    try {
        four1_sp(six, 1);
        FAIL();
    } catch (const NumlibStop& e) {
        EXPECT_STREQ(e.what(),
                     "nrerror: an assertion failed with this tag:n must be a power of 2 in four1_sp");
    }
    matrix<cf> twelve(2, 12);
    EXPECT_THROW(fourrow_sp(twelve, 1), NumlibStop);
}

TEST(NumlibRealft, PackedSpectrumAgainstNumpy) {
    int n = 64;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.37 * i) + 0.1 * i - 0.02 * i * i / 8;
    std::ostringstream py;
    py.precision(17);
    py << "import numpy as np\nx=np.array([";
    for (double v : x) py << v << ",";
    // numpy's ifft uses e^(+2 pi i jk/n): n * ifft is this library's forward transform.
    py << "])\nX=np.fft.ifft(x)*len(x)\nprint(' '.join(repr(float(v)) for v in [X[0].real, "
          "X[len(x)//2].real] + "
          "[p for k in range(1,len(x)//2) for p in (X[k].real, X[k].imag)]))\n";
    std::istringstream out(testing::run_python(py.str()));
    std::vector<double> xd(x);
    realft_dp(xd, 1);
    std::vector<float> xf(x.begin(), x.end());
    realft_sp(xf, 1);
    for (int i = 0; i < n; ++i) {
        double ref;
        out >> ref;
        EXPECT_NEAR(xd[i], ref, 1e-5) << i;  // twiddles carry single-precision accuracy
        EXPECT_NEAR(xf[i], ref, 1e-4) << i;
    }
    // Inverse returns n/2 times the data, with or without the complex array.
    realft_dp(xd, -1);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(xd[i] / (n / 2), x[i], 1e-6);
    std::vector<float> orig(x.begin(), x.end()), keep(orig);
    std::vector<cf> z(n / 2);
    std::span<cf> zs(z);
    realft_sp(keep, 1, &zs);
    EXPECT_EQ(keep, orig);
    std::vector<float> out2(n, 99.0f);
    realft_sp(out2, -1, &zs);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out2[i] / (n / 2), orig[i], 1e-5);
    std::vector<float> second{0, 1, 0, 0};
    realft_sp(second, 1);  // X0 = 1, X2 = -1, X1 = i
    EXPECT_EQ(second, (std::vector<float>{1, -1, 0, 1}));
    std::vector<float> small{1, 0, 0, 0};
    realft_sp(small, 1);
    EXPECT_EQ(small, (std::vector<float>{1, 1, 1, 0}));
    std::vector<float> twelve(12);
    EXPECT_THROW(realft_sp(twelve, 1), NumlibStop);
    std::vector<float> sixteen(16);
    std::vector<cf> seven(7);
    std::span<cf> s7(seven);
    EXPECT_THROW(realft_sp(sixteen, 1, &s7), NumlibStop);
}

TEST(NumlibConvlv, ShiftsDeconvolvesAndStops) {
    int n = 16;
    std::vector<float> sig(n);
    for (int i = 0; i < n; ++i) sig[i] = static_cast<float>(i * i % 7) - 2.0f;
    auto plus = convlv(sig, std::vector<float>{0, 1, 0}, 1);   // lag +1
    auto minus = convlv(sig, std::vector<float>{0, 0, 1}, 1);  // lag -1
    for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(plus[(j + 1) % n], sig[j], 1e-5f);
        EXPECT_NEAR(minus[j], sig[(j + 1) % n], 1e-5f);
    }
    std::vector<float> resp{0.6f, 0.15f, -0.05f, -0.05f, 0.15f};
    auto conv = convlv(sig, resp, 1);
    for (int j = 0; j < n; ++j) {
        double ref = 0;
        for (int k = -2; k <= 2; ++k) ref += resp[(k + 5) % 5] * sig[((j - k) % n + n) % n];
        EXPECT_NEAR(conv[j], ref, 1e-5) << j;
    }
    auto back = convlv(conv, resp, -1);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j], sig[j], 1e-4f);
    auto ident = convlv(std::vector<float>{3, -1}, std::vector<float>{2}, 1);
    EXPECT_NEAR(ident[0], 6.0f, 1e-6f);
    EXPECT_NEAR(ident[1], -2.0f, 1e-6f);
    struct Bad {
        int n, m, isign;
        const char* text;
    };
    for (const Bad& b :
         {Bad{16, 3, -1, "nrerror: deconvolving at response zero in convlv"},
          Bad{16, 3, 0, "nrerror: no meaning for isign in convlv"},
          Bad{24, 3, 1, "nrerror: an assertion failed with this tag:n must be a power of 2 in convlv"},
          Bad{16, 4, 1, "nrerror: an assertion failed with this tag:m must be odd in convlv"},
          Bad{4, 7, 1, "nrerror: convlv: response longer than the signal"}}) {
        std::vector<float> s(b.n, 1.0f), r(b.m, 0.25f);
        r[0] = 0.5f;
        try {
            convlv(s, r, b.isign);
            FAIL() << b.text;
        } catch (const NumlibStop& e) {
            EXPECT_STREQ(e.what(), b.text);
        }
    }
}

}  // namespace
}  // namespace zarn
