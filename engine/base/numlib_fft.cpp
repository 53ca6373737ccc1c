#include "base/numlib_fft.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include "base/numlib_util.h"

namespace zarn {

namespace {

bool power_of_two(int n) {
    return (n & (n - 1)) == 0;
}

template <class T>
std::complex<T> cmul(std::complex<T> a, std::complex<T> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Radix-2 decimation in time over the columns of data, for all rows at once.
template <class T>
void fourrow_t(matrix_view<std::complex<T>> data, int isign, std::string_view tag) {
    int n = data.cols();
    int rows = data.rows();
    assert1(power_of_two(n), tag);
    auto swap_columns = [&](int c1, int c2) {
        for (int r = 0; r < rows; ++r) std::swap(data(r, c1), data(r, c2));
    };
    int h = n / 2;
    int j = h;
    for (int i = 1; i <= n - 2; ++i) {
        if (j > i) swap_columns(i, j);
        int s = h;
        while (s >= 2 && j >= s) {
            j -= s;
            s /= 2;
        }
        j += s;
    }
    int mmax = 1;
    while (n > mmax) {
        int istep = 2 * mmax;
        double theta = std::numbers::pi / static_cast<double>(isign * mmax);
        double sh = std::sin(0.5 * theta);
        std::complex<double> wp(-2.0 * sh * sh, std::sin(theta));
        std::complex<double> w(1.0, 0.0);
        for (int m = 1; m <= mmax; ++m) {
            std::complex<T> ws(static_cast<T>(w.real()), static_cast<T>(w.imag()));
            for (int i = m; i <= n; i += istep) {
                int jj = i + mmax;
                for (int r = 0; r < rows; ++r) {
                    std::complex<T> u = cmul(ws, data(r, jj - 1));
                    std::complex<T> di = data(r, i - 1);
                    data(r, jj - 1) = {di.real() - u.real(), di.imag() - u.imag()};
                    data(r, i - 1) = {di.real() + u.real(), di.imag() + u.imag()};
                }
            }
            w = cmul(w, wp) + w;
        }
        mmax = istep;
    }
}

// Four-step transform of one sequence: n = m * t.
template <class T>
void four1_t(std::span<std::complex<T>> data, int isign, std::string_view tag, std::string_view row_tag) {
    int n = extent(data);
    assert1(power_of_two(n), tag);
    if (n == 0) return;  // nothing to transform
    int k = static_cast<int>(std::ceil(0.5f * std::log(static_cast<float>(n)) / 0.693147f));
    int m = 1 << k;
    int t = n / m;
    matrix<std::complex<T>> a(m, t);
    for (int b = 0; b < t; ++b)
        for (int r = 0; r < m; ++r) a(r, b) = data[r + b * m];
    fourrow_t<T>(a, isign, row_tag);
    std::vector<std::complex<double>> wp(m), w(m, std::complex<double>(1.0, 0.0));
    for (int r = 0; r < m; ++r) {
        double theta = (2.0 * std::numbers::pi * static_cast<double>(r * isign)) / static_cast<double>(n);
        double sh = std::sin(0.5 * theta);
        wp[r] = {-2.0 * sh * sh, std::sin(theta)};
    }
    for (int b = 1; b < t; ++b) {
        for (int r = 0; r < m; ++r) w[r] = cmul(w[r], wp[r]) + w[r];
        for (int r = 0; r < m; ++r) {
            std::complex<double> v(a(r, b).real(), a(r, b).imag());
            std::complex<double> p = cmul(v, w[r]);
            a(r, b) = {static_cast<T>(p.real()), static_cast<T>(p.imag())};
        }
    }
    matrix<std::complex<T>> bt(t, m);
    for (int r = 0; r < m; ++r)
        for (int b = 0; b < t; ++b) bt(b, r) = a(r, b);
    fourrow_t<T>(bt, isign, row_tag);
    for (int r = 0; r < m; ++r)
        for (int b = 0; b < t; ++b) data[b + r * t] = bt(b, r);
}

template <class T>
void realft_t(std::span<T> data, int isign, std::span<std::complex<T>>* zdata, std::string_view pow_tag,
              std::string_view tag) {
    using C = std::complex<T>;
    int n = extent(data);
    assert1(power_of_two(n), pow_tag);
    if (n < 2) nrerror(std::string(tag) + ": n must be at least 2");
    int nh = n / 2, nq = n / 4;
    std::vector<C> own;
    std::span<C> c;
    if (zdata) {
        assert_eq2(extent(*zdata), nh, tag);
        c = *zdata;
    } else {
        own.resize(nh);
        for (int j = 0; j < nh; ++j) own[j] = C(data[2 * j], data[2 * j + 1]);
        c = own;
    }
    if (isign == 1) {
        if (zdata)
            for (int j = 0; j < nh; ++j) c[j] = C(data[2 * j], data[2 * j + 1]);
        if constexpr (std::is_same_v<T, float>)
            four1_sp(c, 1);
        else
            four1_dp(c, 1);
    }
    T c2 = isign == 1 ? T(-0.5) : T(0.5);
    // Twiddle factors i * e^(2 pi i k / n'), always formed in single precision.
    std::vector<std::complex<float>> rw = roots_of_unity(isign >= 0 ? n : -n, nq);
    std::vector<C> w(nq);
    for (int k = 0; k < nq; ++k) {
        C z(static_cast<T>(rw[k].real()), static_cast<T>(rw[k].imag()));
        w[k] = C(-z.imag(), z.real());
    }
    std::vector<C> h1(std::max(nq - 1, 0)), h2(std::max(nq - 1, 0));
    const T half = T(0.5);
    for (int k = 1; k <= nq - 1; ++k) {
        C lo = c[k], hi = std::conj(c[nh - k]);
        h1[k - 1] = C(half * (lo.real() + hi.real()), half * (lo.imag() + hi.imag()));
        h2[k - 1] = C(c2 * (lo.real() - hi.real()), c2 * (lo.imag() - hi.imag()));
    }
    for (int k = 1; k <= nq - 1; ++k) {
        C wh = cmul(w[k], h2[k - 1]);
        c[k] = h1[k - 1] + wh;
        c[nh - k] = std::conj(h1[k - 1] - wh);
    }
    if (isign == 1) {
        c[0] = C(c[0].real() + c[0].imag(), c[0].real() - c[0].imag());
    } else {
        c[0] = C(half * (c[0].real() + c[0].imag()), half * (c[0].real() - c[0].imag()));
        if constexpr (std::is_same_v<T, float>)
            four1_sp(c, -1);
        else
            four1_dp(c, -1);
    }
    if (!zdata || isign != 1)
        for (int j = 0; j < nh; ++j) {
            data[2 * j] = c[j].real();
            data[2 * j + 1] = c[j].imag();
        }
}

}  // namespace

void fourrow_sp(matrix_view<std::complex<float>> data, int isign) {
    fourrow_t<float>(data, isign, "n must be a power of 2 in fourrow_sp");
}
void fourrow_dp(matrix_view<std::complex<double>> data, int isign) {
    fourrow_t<double>(data, isign, "n must be a power of 2 in fourrow_dp");
}
void four1_sp(std::span<std::complex<float>> data, int isign) {
    four1_t<float>(data, isign, "n must be a power of 2 in four1_sp", "n must be a power of 2 in fourrow_sp");
}
void four1_dp(std::span<std::complex<double>> data, int isign) {
    four1_t<double>(data, isign, "n must be a power of 2 in four1_dp",
                    "n must be a power of 2 in fourrow_dp");
}

void realft_sp(std::span<float> data, int isign, std::span<std::complex<float>>* zdata) {
    realft_t<float>(data, isign, zdata, "n must be a power of 2 in realft_sp", "realft_sp");
}
void realft_dp(std::span<double> data, int isign, std::span<std::complex<double>>* zdata) {
    realft_t<double>(data, isign, zdata, "n must be a power of 2 in realft_dp", "realft_dp");
}

std::vector<float> convlv(std::span<const float> data, std::span<const float> respns, int isign) {
    using C = std::complex<float>;
    int n = extent(data);
    int m = extent(respns);
    assert1(power_of_two(n), "n must be a power of 2 in convlv");
    assert1(m % 2 == 1, "m must be odd in convlv");
    // The response is spread over the n points of the result.
    if (m > n) nrerror("convlv: response longer than the signal");
    int half = (m - 1) / 2;
    std::vector<float> ans(n, 0.0f);
    for (int i = 0; i < m; ++i) ans[i] = respns[i];
    std::vector<float> tail(ans.begin() + (m + 1) / 2, ans.begin() + m);
    for (int i = 0; i < half; ++i) ans[n - half + i] = tail[i];
    for (int i = (m + 1) / 2; i < n - half; ++i) ans[i] = 0.0f;
    int nh = n / 2;
    std::vector<float> signal(data.begin(), data.end());
    std::vector<C> s(nh), r(nh);
    std::span<C> sspan(s), rspan(r);
    realft_sp(signal, 1, &sspan);
    realft_sp(ans, 1, &rspan);
    float no2 = static_cast<float>(nh);
    if (isign == 1) {
        r[0] = C(r[0].real() * s[0].real() / no2, r[0].imag() * s[0].imag() / no2);
        for (int k = 1; k < nh; ++k) {
            C p = cmul(r[k], s[k]);
            r[k] = C(p.real() / no2, p.imag() / no2);
        }
    } else if (isign == -1) {
        bool zero = r[0].real() == 0.0f || r[0].imag() == 0.0f;
        for (int k = 1; k < nh; ++k) {
            double re = r[k].real(), im = r[k].imag();
            if (static_cast<float>(std::sqrt(re * re + im * im)) == 0.0f) zero = true;
        }
        if (zero) nrerror("deconvolving at response zero in convlv");
        r[0] = C(s[0].real() / r[0].real() / no2, s[0].imag() / r[0].imag() / no2);
        for (int k = 1; k < nh; ++k) {
            std::complex<double> q = std::complex<double>(s[k].real(), s[k].imag()) /
                                     std::complex<double>(r[k].real(), r[k].imag());
            r[k] = C(static_cast<float>(q.real()) / no2, static_cast<float>(q.imag()) / no2);
        }
    } else {
        nrerror("no meaning for isign in convlv");
    }
    realft_sp(ans, -1, &rspan);
    return ans;
}

}  // namespace zarn
