#include "base/fft_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/fortran_io.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Cached plans
// ---------------------------------------------------------------------------

/// Everything the passes and the reordering of one length need. Twiddles are
/// evaluated once per length in double precision and kept in single
/// precision; they depend on nothing else, so a cached plan is exactly what a
/// fresh evaluation would give.
struct fft_cached_plan {
    int n = 0;
    std::array<std::int32_t, FFT_LIST_LENGTH> factors{};  // grouped radices of the passes
    // Per pass: sub-length m and the twiddles w^(j k), w = e^(-2 pi i / (f m)),
    // stored at [(k - 1) * m + j] for k = 1 .. f-1, j = 0 .. m-1.
    std::vector<int> pass_m;
    std::vector<std::vector<float>> tw_re, tw_im;
};

/// The reordering of one prime-digit sequence: exchanges that bring the pass
/// output into natural order.
struct fft_cached_reorder {
    int n = 0;
    std::vector<int> digits;  // prime digits in pass order
    std::vector<std::pair<int, int>> swaps;
};

namespace {

struct fft_tables {
    std::vector<fft_cached_reorder*> reorders;
    // Tables of the odd-prime kernel for p = 7 .. 19: C(j,k), S(j,k) at [(j-1) h + (k-1)].
    std::array<std::vector<float>, 20> odd_cos, odd_sin;
    fft_tables() = default;
    fft_tables(const fft_tables&) = delete;
    fft_tables& operator=(const fft_tables&) = delete;
    // The cached reorders are owned here, as the module state owns its plans.
    ~fft_tables() {
        for (auto* r : reorders) delete r;
    }
};

fft_tables& tables() {
    static fft_tables t;
    return t;
}

constexpr double two_pi = 6.283185307179586;

void console_line(const std::string& s) { fio::write_line(6, s); }

// ---------------------------------------------------------------------------
// Sequences of a descriptor
// ---------------------------------------------------------------------------

struct sequence_set {
    std::ptrdiff_t outer_count = 0;  // number of o values
    std::ptrdiff_t outer_step = 0;
    std::ptrdiff_t inner_count = 0;  // number of q values
    std::ptrdiff_t inner_step = 1;
    bool contiguous = false;  // inner_step == 1: runs of inner_count elements
};

sequence_set sequences_of(const transform_descriptor& d, int n) {
    sequence_set s;
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n - 1) * d.point_stride;
    if (d.outer_step > 0) {
        const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(d.span) - last;
        s.outer_count = room > 0 ? (room - 1) / d.outer_step + 1 : 0;
    } else {
        s.outer_count = last < d.span ? 1 : 0;
    }
    s.outer_step = d.outer_step;
    if (d.inner_step > 0)
        s.inner_count = d.inner_extent > 0 ? (d.inner_extent - 1) / d.inner_step + 1 : 0;
    else
        s.inner_count = d.inner_extent > 0 ? 1 : 0;
    s.inner_step = d.inner_step > 0 ? d.inner_step : 1;
    s.contiguous = s.inner_step == 1 && s.inner_count >= 2;
    return s;
}

// ---------------------------------------------------------------------------
// Butterflies: the f-point transform of local values, natural output order
// ---------------------------------------------------------------------------

constexpr float c3 = -0.5f, s3 = 0.8660254f;
constexpr float c72 = 0.309017f, c144 = -0.809017f, s72 = 0.95105654f, s144 = 0.58778524f;
constexpr float rh = 0.70710677f;

template <int R>
struct dft;

template <>
struct dft<2> {
    static inline void run(float* xr, float* xi, const float*, const float*) {
        const float ar = xr[0] + xr[1], ai = xi[0] + xi[1];
        xr[1] = xr[0] - xr[1];
        xi[1] = xi[0] - xi[1];
        xr[0] = ar;
        xi[0] = ai;
    }
};

template <>
struct dft<3> {
    static inline void run(float* xr, float* xi, const float*, const float*) {
        const float sr = xr[1] + xr[2], si = xi[1] + xi[2];
        const float dr = s3 * (xr[1] - xr[2]), di = s3 * (xi[1] - xi[2]);
        const float tr = xr[0] + c3 * sr, ti = xi[0] + c3 * si;
        xr[0] += sr;
        xi[0] += si;
        xr[1] = tr + di;
        xi[1] = ti - dr;
        xr[2] = tr - di;
        xi[2] = ti + dr;
    }
};

template <>
struct dft<4> {
    static inline void run(float* xr, float* xi, const float*, const float*) {
        const float s02r = xr[0] + xr[2], s02i = xi[0] + xi[2];
        const float d02r = xr[0] - xr[2], d02i = xi[0] - xi[2];
        const float s13r = xr[1] + xr[3], s13i = xi[1] + xi[3];
        const float d13r = xr[1] - xr[3], d13i = xi[1] - xi[3];
        xr[0] = s02r + s13r;
        xi[0] = s02i + s13i;
        xr[2] = s02r - s13r;
        xi[2] = s02i - s13i;
        xr[1] = d02r + d13i;  // (a0 - a2) - i (a1 - a3)
        xi[1] = d02i - d13r;
        xr[3] = d02r - d13i;
        xi[3] = d02i + d13r;
    }
};

template <>
struct dft<5> {
    static inline void run(float* xr, float* xi, const float*, const float*) {
        const float s1r = xr[1] + xr[4], s1i = xi[1] + xi[4];
        const float d1r = xr[1] - xr[4], d1i = xi[1] - xi[4];
        const float s2r = xr[2] + xr[3], s2i = xi[2] + xi[3];
        const float d2r = xr[2] - xr[3], d2i = xi[2] - xi[3];
        const float t1r = xr[0] + c72 * s1r + c144 * s2r, t1i = xi[0] + c72 * s1i + c144 * s2i;
        const float t2r = xr[0] + c144 * s1r + c72 * s2r, t2i = xi[0] + c144 * s1i + c72 * s2i;
        const float u1r = s72 * d1r + s144 * d2r, u1i = s72 * d1i + s144 * d2i;
        const float u2r = s144 * d1r - s72 * d2r, u2i = s144 * d1i - s72 * d2i;
        xr[0] += s1r + s2r;
        xi[0] += s1i + s2i;
        xr[1] = t1r + u1i;
        xi[1] = t1i - u1r;
        xr[4] = t1r - u1i;
        xi[4] = t1i + u1r;
        xr[2] = t2r + u2i;
        xi[2] = t2i - u2r;
        xr[3] = t2r - u2i;
        xi[3] = t2i + u2r;
    }
};

template <>
struct dft<8> {
    static inline void run(float* xr, float* xi, const float*, const float*) {
        float er[4] = {xr[0], xr[2], xr[4], xr[6]}, ei[4] = {xi[0], xi[2], xi[4], xi[6]};
        float orr[4] = {xr[1], xr[3], xr[5], xr[7]}, oi[4] = {xi[1], xi[3], xi[5], xi[7]};
        dft<4>::run(er, ei, nullptr, nullptr);
        dft<4>::run(orr, oi, nullptr, nullptr);
        // w8^1 = rh (1 - i), w8^2 = -i, w8^3 = rh (-1 - i)
        const float o1r = rh * (orr[1] + oi[1]), o1i = rh * (oi[1] - orr[1]);
        const float o2r = oi[2], o2i = -orr[2];
        const float o3r = rh * (oi[3] - orr[3]), o3i = -rh * (orr[3] + oi[3]);
        xr[0] = er[0] + orr[0];
        xi[0] = ei[0] + oi[0];
        xr[4] = er[0] - orr[0];
        xi[4] = ei[0] - oi[0];
        xr[1] = er[1] + o1r;
        xi[1] = ei[1] + o1i;
        xr[5] = er[1] - o1r;
        xi[5] = ei[1] - o1i;
        xr[2] = er[2] + o2r;
        xi[2] = ei[2] + o2i;
        xr[6] = er[2] - o2r;
        xi[6] = ei[2] - o2i;
        xr[3] = er[3] + o3r;
        xi[3] = ei[3] + o3i;
        xr[7] = er[3] - o3r;
        xi[7] = ei[3] - o3i;
    }
};

/// The general odd-prime butterfly: mirrored sums and differences and the
/// tables C(j, k) = cos(2 pi j k / P), S(j, k) = sin(2 pi j k / P).
template <int P>
struct odd_dft {
    static inline void run(float* xr, float* xi, const float* C, const float* S) {
        constexpr int h = (P - 1) / 2;
        float ar[h], ai[h], br[h], bi[h];
        float y0r = xr[0], y0i = xi[0];
        for (int k = 0; k < h; ++k) {
            ar[k] = xr[k + 1] + xr[P - 1 - k];
            ai[k] = xi[k + 1] + xi[P - 1 - k];
            br[k] = xr[k + 1] - xr[P - 1 - k];
            bi[k] = xi[k + 1] - xi[P - 1 - k];
            y0r += ar[k];
            y0i += ai[k];
        }
        for (int j = 0; j < h; ++j) {
            float ur = xr[0], ui = xi[0], vr = 0.0f, vi = 0.0f;
            for (int k = 0; k < h; ++k) {
                const float c = C[j * h + k], s = S[j * h + k];
                ur += c * ar[k];
                ui += c * ai[k];
                vr += s * br[k];
                vi += s * bi[k];
            }
            xr[j + 1] = ur + vi;
            xi[j + 1] = ui - vr;
            xr[P - 1 - j] = ur - vi;
            xi[P - 1 - j] = ui + vr;
        }
        xr[0] = y0r;
        xi[0] = y0i;
    }
};

template <int R>
struct radix_traits {
    static constexpr int position(int k) { return k; }
    static inline void run(float* xr, float* xi, const float* C, const float* S) {
        if constexpr (R == 2 || R == 3 || R == 4 || R == 5 || R == 8)
            dft<R>::run(xr, xi, C, S);
        else
            odd_dft<R>::run(xr, xi, C, S);
    }
};
template <>
constexpr int radix_traits<4>::position(int k) {
    return k == 1 ? 2 : (k == 2 ? 1 : k);
}
template <>
constexpr int radix_traits<8>::position(int k) {
    constexpr int p[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return p[k];
}

// ---------------------------------------------------------------------------
// One pass of radix R over every sequence
// ---------------------------------------------------------------------------

template <int R, bool Twiddle>
inline void butterfly_at(float* re, float* im, const std::ptrdiff_t* at, const float* wr, const float* wi,
                         const float* C, const float* S) {
    float xr[R], xi[R];
    for (int k = 0; k < R; ++k) {
        xr[k] = re[at[k]];
        xi[k] = im[at[k]];
    }
    radix_traits<R>::run(xr, xi, C, S);
    if constexpr (Twiddle) {
        for (int k = 1; k < R; ++k) {
            const float r = xr[k] * wr[k] - xi[k] * wi[k];
            xi[k] = xr[k] * wi[k] + xi[k] * wr[k];
            xr[k] = r;
        }
    }
    for (int k = 0; k < R; ++k) {
        re[at[radix_traits<R>::position(k)]] = xr[k];
        im[at[radix_traits<R>::position(k)]] = xi[k];
    }
}

/// Sequences in contiguous runs (inner_step 1): the butterfly is vectorised
/// over the run, with one twiddle set per (block, j).
template <int R, bool Twiddle>
void run_pass_contiguous(float* re, float* im, const sequence_set& s, std::ptrdiff_t base,
                         std::ptrdiff_t leg, const float* wr, const float* wi, const float* C, const float* S) {
    const std::ptrdiff_t count = s.inner_count;
    for (std::ptrdiff_t o = 0; o < s.outer_count; ++o) {
        float* pr[R];
        float* pi[R];
        for (int k = 0; k < R; ++k) {
            pr[k] = re + base + o * s.outer_step + k * leg;
            pi[k] = im + base + o * s.outer_step + k * leg;
        }
#pragma GCC ivdep
        for (std::ptrdiff_t q = 0; q < count; ++q) {
            float xr[R], xi[R];
            for (int k = 0; k < R; ++k) {
                xr[k] = pr[k][q];
                xi[k] = pi[k][q];
            }
            radix_traits<R>::run(xr, xi, C, S);
            if constexpr (Twiddle) {
                for (int k = 1; k < R; ++k) {
                    const float r = xr[k] * wr[k] - xi[k] * wi[k];
                    xi[k] = xr[k] * wi[k] + xi[k] * wr[k];
                    xr[k] = r;
                }
            }
            for (int k = 0; k < R; ++k) {
                pr[radix_traits<R>::position(k)][q] = xr[k];
                pi[radix_traits<R>::position(k)][q] = xi[k];
            }
        }
    }
}

/// Sequences along unit-stride rows: the butterfly is vectorised over j
/// within a block, the twiddles taken from the pass table.
template <int R>
void run_row_unit(float* re, float* im, std::ptrdiff_t start, int m, const float* twr, const float* twi,
                  const float* C, const float* S) {
    float* pr[R];
    float* pi[R];
    for (int k = 0; k < R; ++k) {
        pr[k] = re + start + static_cast<std::ptrdiff_t>(k) * m;
        pi[k] = im + start + static_cast<std::ptrdiff_t>(k) * m;
    }
    // j = 0 carries no twiddle.
    {
        float xr[R], xi[R];
        for (int k = 0; k < R; ++k) {
            xr[k] = pr[k][0];
            xi[k] = pi[k][0];
        }
        radix_traits<R>::run(xr, xi, C, S);
        for (int k = 0; k < R; ++k) {
            pr[radix_traits<R>::position(k)][0] = xr[k];
            pi[radix_traits<R>::position(k)][0] = xi[k];
        }
    }
#pragma GCC ivdep
    for (int j = 1; j < m; ++j) {
        float xr[R], xi[R];
        for (int k = 0; k < R; ++k) {
            xr[k] = pr[k][j];
            xi[k] = pi[k][j];
        }
        radix_traits<R>::run(xr, xi, C, S);
        for (int k = 1; k < R; ++k) {
            const float wr = twr[(k - 1) * m + j], wi = twi[(k - 1) * m + j];
            const float r = xr[k] * wr - xi[k] * wi;
            xi[k] = xr[k] * wi + xi[k] * wr;
            xr[k] = r;
        }
        for (int k = 0; k < R; ++k) {
            pr[radix_traits<R>::position(k)][j] = xr[k];
            pi[radix_traits<R>::position(k)][j] = xi[k];
        }
    }
}

template <int R>
void run_pass(float* re, float* im, int n, int m, std::ptrdiff_t ps, const sequence_set& s, const float* twr,
              const float* twi, const float* C, const float* S) {
    const std::ptrdiff_t leg = static_cast<std::ptrdiff_t>(m) * ps;
    const int blocks = n / (R * m);
    if (s.contiguous) {
        float wr[R], wi[R];
        for (int b = 0; b < blocks; ++b) {
            const std::ptrdiff_t block_base = static_cast<std::ptrdiff_t>(b) * R * m * ps;
            run_pass_contiguous<R, false>(re, im, s, block_base, leg, nullptr, nullptr, C, S);
            for (int j = 1; j < m; ++j) {
                for (int k = 1; k < R; ++k) {
                    wr[k] = twr[(k - 1) * m + j];
                    wi[k] = twi[(k - 1) * m + j];
                }
                run_pass_contiguous<R, true>(re, im, s, block_base + j * ps, leg, wr, wi, C, S);
            }
        }
        return;
    }
    for (std::ptrdiff_t o = 0; o < s.outer_count; ++o) {
        for (std::ptrdiff_t qi = 0; qi < s.inner_count; ++qi) {
            const std::ptrdiff_t seq = o * s.outer_step + qi * s.inner_step;
            if (ps == 1) {
                for (int b = 0; b < blocks; ++b)
                    run_row_unit<R>(re, im, seq + static_cast<std::ptrdiff_t>(b) * R * m, m, twr, twi, C, S);
                continue;
            }
            std::ptrdiff_t at[R];
            float wr[R], wi[R];
            for (int b = 0; b < blocks; ++b) {
                const std::ptrdiff_t block_base = seq + static_cast<std::ptrdiff_t>(b) * R * m * ps;
                for (int j = 0; j < m; ++j) {
                    for (int k = 0; k < R; ++k) at[k] = block_base + j * ps + k * leg;
                    if (j == 0) {
                        butterfly_at<R, false>(re, im, at, nullptr, nullptr, C, S);
                    } else {
                        for (int k = 1; k < R; ++k) {
                            wr[k] = twr[(k - 1) * m + j];
                            wi[k] = twi[(k - 1) * m + j];
                        }
                        butterfly_at<R, true>(re, im, at, wr, wi, C, S);
                    }
                }
            }
        }
    }
}

const float* odd_table(int p, bool sine) {
    auto& t = tables();
    auto& v = sine ? t.odd_sin[static_cast<std::size_t>(p)] : t.odd_cos[static_cast<std::size_t>(p)];
    if (v.empty()) {
        const int h = (p - 1) / 2;
        auto& c = t.odd_cos[static_cast<std::size_t>(p)];
        auto& s = t.odd_sin[static_cast<std::size_t>(p)];
        c.resize(static_cast<std::size_t>(h * h));
        s.resize(static_cast<std::size_t>(h * h));
        for (int j = 1; j <= h; ++j)
            for (int k = 1; k <= h; ++k) {
                const int jk = (j * k) % p;
                c[static_cast<std::size_t>((j - 1) * h + (k - 1))] = static_cast<float>(std::cos(two_pi * jk / p));
                s[static_cast<std::size_t>((j - 1) * h + (k - 1))] = static_cast<float>(std::sin(two_pi * jk / p));
            }
    }
    return v.data();
}

void dispatch_pass(int f, float* re, float* im, int n, int m, std::ptrdiff_t ps, const sequence_set& s,
                   const float* twr, const float* twi) {
    switch (f) {
        case 2: return run_pass<2>(re, im, n, m, ps, s, twr, twi, nullptr, nullptr);
        case 3: return run_pass<3>(re, im, n, m, ps, s, twr, twi, nullptr, nullptr);
        case 4: return run_pass<4>(re, im, n, m, ps, s, twr, twi, nullptr, nullptr);
        case 5: return run_pass<5>(re, im, n, m, ps, s, twr, twi, nullptr, nullptr);
        case 8: return run_pass<8>(re, im, n, m, ps, s, twr, twi, nullptr, nullptr);
        case 7: return run_pass<7>(re, im, n, m, ps, s, twr, twi, odd_table(7, false), odd_table(7, true));
        case 11: return run_pass<11>(re, im, n, m, ps, s, twr, twi, odd_table(11, false), odd_table(11, true));
        case 13: return run_pass<13>(re, im, n, m, ps, s, twr, twi, odd_table(13, false), odd_table(13, true));
        case 17: return run_pass<17>(re, im, n, m, ps, s, twr, twi, odd_table(17, false), odd_table(17, true));
        case 19: return run_pass<19>(re, im, n, m, ps, s, twr, twi, odd_table(19, false), odd_table(19, true));
        default: break;
    }
}

fft_cached_plan* pass_plan(int n, const std::int32_t* factors) {
    auto& mod = fft_kernel_module();
    for (auto* p : mod.plans) {
        if (p->n != n) continue;
        bool same = true;
        for (int i = 0; i < FFT_LIST_LENGTH; ++i) {
            if (p->factors[static_cast<std::size_t>(i)] != factors[i]) {
                same = false;
                break;
            }
            if (factors[i] == 0) break;
        }
        if (same) return p;
    }
    auto* p = new fft_cached_plan;
    p->n = n;
    int m = n;
    for (int i = 0; i < FFT_LIST_LENGTH && factors[i] != 0; ++i) {
        p->factors[static_cast<std::size_t>(i)] = factors[i];
        const int f = factors[i];
        m /= f;
        p->pass_m.push_back(m);
        std::vector<float> wr, wi;
        if (f > 1) {
            wr.resize(static_cast<std::size_t>((f - 1) * m));
            wi.resize(static_cast<std::size_t>((f - 1) * m));
            for (int k = 1; k < f; ++k)
                for (int j = 0; j < m; ++j) {
                    const double a = -two_pi * static_cast<double>(j) * k / (static_cast<double>(f) * m);
                    wr[static_cast<std::size_t>((k - 1) * m + j)] = static_cast<float>(std::cos(a));
                    wi[static_cast<std::size_t>((k - 1) * m + j)] = static_cast<float>(std::sin(a));
                }
        }
        p->tw_re.push_back(std::move(wr));
        p->tw_im.push_back(std::move(wi));
    }
    mod.plans.push_back(p);
    return p;
}

/// Prime digits in pass order from the reordering lists.
std::vector<int> digits_of(int n, const std::int32_t* sym, int paired_product, const std::int32_t* unsym) {
    std::vector<int> d, s, u;
    for (int i = 0; i < FFT_LIST_LENGTH && sym[i] != 0; ++i) s.push_back(sym[i]);
    for (int i = 0; i < FFT_LIST_LENGTH && unsym[i] != 0; ++i) u.push_back(unsym[i]);
    const int pp = paired_product > 0 ? paired_product : 1;
    const int core = n / (pp * pp);
    std::vector<int> core_digits;
    if (!u.empty())
        core_digits = u;
    else if (core > 1)
        core_digits.push_back(core);
    if (s.empty()) return core_digits;
    const std::size_t pairs = core > 1 ? (s.size() - 1) / 2 : s.size() / 2;
    for (std::size_t i = 0; i < pairs; ++i) d.push_back(s[i]);
    d.insert(d.end(), core_digits.begin(), core_digits.end());
    for (std::size_t i = s.size() - pairs; i < s.size(); ++i) d.push_back(s[i]);
    return d;
}

fft_cached_reorder* reorder_plan(int n, const std::vector<int>& digits) {
    auto& t = tables();
    for (auto* r : t.reorders)
        if (r->n == n && r->digits == digits) return r;
    auto* r = new fft_cached_reorder;
    r->n = n;
    r->digits = digits;
    // src[c]: where the pass output left the frequency c. With the prime
    // digits F1, F2, ... in pass order, frequency k = k1 + F1 (k2 + F2 (...))
    // stands at k1 (n / F1) + k2 (n / (F1 F2)) + ...
    std::vector<int> src(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        int rest = c, span = n, pos = 0;
        for (int f : digits) {
            span /= f;
            pos += (rest % f) * span;
            rest /= f;
        }
        src[static_cast<std::size_t>(c)] = pos;
    }
    // In-place permutation by exchanges: positions below c already hold their
    // final values, so the element wanted at c is found along the chain.
    for (int c = 0; c < n; ++c) {
        int j = src[static_cast<std::size_t>(c)];
        while (j < c) j = src[static_cast<std::size_t>(j)];
        if (j != c) r->swaps.emplace_back(c, j);
    }
    t.reorders.push_back(r);
    return r;
}

void apply_swaps(const fft_cached_reorder& r, const transform_descriptor& d, float* re, float* im) {
    if (r.swaps.empty()) return;
    const sequence_set s = sequences_of(d, r.n);
    const std::ptrdiff_t ps = d.point_stride;
    if (s.contiguous) {
        for (std::ptrdiff_t o = 0; o < s.outer_count; ++o) {
            float* br = re + o * s.outer_step;
            float* bi = im + o * s.outer_step;
            for (const auto& [a, b] : r.swaps) {
                float* ra = br + a * ps;
                float* rb = br + b * ps;
                float* ia = bi + a * ps;
                float* ib = bi + b * ps;
#pragma GCC ivdep
                for (std::ptrdiff_t q = 0; q < s.inner_count; ++q) {
                    const float tr = ra[q], ti = ia[q];
                    ra[q] = rb[q];
                    ia[q] = ib[q];
                    rb[q] = tr;
                    ib[q] = ti;
                }
            }
        }
        return;
    }
    for (std::ptrdiff_t o = 0; o < s.outer_count; ++o)
        for (std::ptrdiff_t qi = 0; qi < s.inner_count; ++qi) {
            const std::ptrdiff_t seq = o * s.outer_step + qi * s.inner_step;
            for (const auto& [a, b] : r.swaps) {
                std::swap(re[seq + a * ps], re[seq + b * ps]);
                std::swap(im[seq + a * ps], im[seq + b * ps]);
            }
        }
}

std::vector<int> prime_digits_of(const factor_plan& p, int n) {
    return digits_of(n, p.sym_digits.data(), p.paired_product, p.unsym_digits.data());
}

}  // namespace

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

fft_kernel_state::~fft_kernel_state() {
    for (auto* p : plans) delete p;
}

fft_kernel_state& fft_kernel_module() {
    static fft_kernel_state s;
    return s;
}

void fft_kernel_release() {
    auto& s = fft_kernel_module();
    for (auto* p : s.plans) delete p;
    s.plans.clear();
    auto& t = tables();
    for (auto* r : t.reorders) delete r;
    t.reorders.clear();
    for (auto& v : t.odd_cos) v.clear();
    for (auto& v : t.odd_sin) v.clear();
}

// ---------------------------------------------------------------------------
// Factorisation
// ---------------------------------------------------------------------------

factor_plan factorize_transform_length(int n, int max_prime, int two_group) {
    factor_plan plan;
    if (n <= 1) return plan;
    std::vector<int> pairs, singles;
    int r = n;
    int f = 2;
    while (r > 1) {
        while (f <= max_prime && r % f != 0) ++f;
        if (f > max_prime) {
            console_line("0LARGEST FACTOR EXCEEDS " + fio::fmt_i(max_prime, 3) + ".  N = " + fio::fmt_i(n, 6) + ".");
            plan.error = true;
            return plan;
        }
        if (2 * static_cast<int>(pairs.size()) + static_cast<int>(singles.size()) >= FFT_MAX_DIGITS) {
            console_line("0FACTOR COUNT EXCEEDS " + fio::fmt_i(FFT_MAX_DIGITS, 3) + ".  N = " + fio::fmt_i(n, 6) +
                         ".");
            plan.error = true;
            return plan;
        }
        r /= f;
        if (r % f == 0) {
            r /= f;
            pairs.push_back(f);
            plan.paired_product *= f;
        } else {
            singles.push_back(f);
        }
    }
    // Prime digits: pairs descending, singles ascending, pairs ascending.
    std::vector<int> digits(pairs.rbegin(), pairs.rend());
    digits.insert(digits.end(), singles.begin(), singles.end());
    digits.insert(digits.end(), pairs.begin(), pairs.end());
    if (!pairs.empty()) {
        std::size_t k = 0;
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) plan.sym_digits[k++] = *it;
        if (!singles.empty()) plan.sym_digits[k++] = n / (plan.paired_product * plan.paired_product);
        for (int p : pairs) plan.sym_digits[k++] = p;
    }
    if (singles.size() >= 2)
        for (std::size_t k = 0; k < singles.size(); ++k) plan.unsym_digits[k] = singles[k];
    // Runs of twos grouped into radix-4 and radix-8 passes.
    int g = 1;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        int v = digits[i];
        if (v == 2) {
            g *= 2;
            if (g < two_group && i + 1 < digits.size() && digits[i + 1] == 2) {
                v = 1;
            } else {
                v = g;
                g = 1;
            }
        }
        plan.factors[i] = v;
    }
    return plan;
}

// ---------------------------------------------------------------------------
// Passes and reordering
// ---------------------------------------------------------------------------

void MDFTKD(int n, const std::int32_t* factors, const transform_descriptor& d, float* re, float* im) {
    if (n < 2) return;
    const fft_cached_plan* plan = pass_plan(n, factors);
    const sequence_set s = sequences_of(d, n);
    if (s.outer_count <= 0 || s.inner_count <= 0) return;
    for (std::size_t i = 0; i < plan->pass_m.size(); ++i) {
        const int f = plan->factors[i];
        const int m = plan->pass_m[i];
        if (f == 1) continue;
        if (f == 6) {
            console_line("0TRANSFER ERROR DETECTED IN MDFTKD");
            console_line("");
            console_line("");
            return;
        }
        dispatch_pass(f, re, im, n, m, d.point_stride, s, plan->tw_re[i].data(), plan->tw_im[i].data());
    }
}

void odd_prime_kernel(int n, int m, int p, int /*r*/, float* re, float* im, const transform_descriptor& d) {
    if (p < 7 || p > 19 || p % 2 == 0 || n % (p * m) != 0) return;
    // Twiddles of this pass: w = e^(-2 pi i / (p m)).
    std::vector<float> wr(static_cast<std::size_t>((p - 1) * m)), wi(wr.size());
    for (int k = 1; k < p; ++k)
        for (int j = 0; j < m; ++j) {
            const double a = -two_pi * static_cast<double>(j) * k / (static_cast<double>(p) * m);
            wr[static_cast<std::size_t>((k - 1) * m + j)] = static_cast<float>(std::cos(a));
            wi[static_cast<std::size_t>((k - 1) * m + j)] = static_cast<float>(std::sin(a));
        }
    dispatch_pass(p, re, im, n, m, d.point_stride, sequences_of(d, n), wr.data(), wi.data());
}

void digit_reverse_reorder(int n, const std::int32_t* sym_digits, int paired_product,
                           const std::int32_t* unsym_digits, const transform_descriptor& d, float* re,
                           float* im) {
    if (n < 2) return;
    const std::vector<int> digits = digits_of(n, sym_digits, paired_product, unsym_digits);
    if (digits.size() < 2) return;
    apply_swaps(*reorder_plan(n, digits), d, re, im);
}

bool complex_transform_1d(float* re, float* im, int n, const transform_descriptor& d) {
    if (n < 2) return true;
    const factor_plan plan = factorize_transform_length(n, 19, 8);
    if (plan.error) {
        console_line("0INVALID NUMBER OF POINTS FOR CMPL FT.  N =" + fio::fmt_i(n, 10));
        console_line("");
        console_line("");
        return false;
    }
    const std::vector<int> digits = prime_digits_of(plan, n);
    const sequence_set s = sequences_of(d, n);
    if (!s.contiguous && d.point_stride == 1 && s.outer_count * s.inner_count >= 8) {
        // Unit-stride sequences one beside the other (rows): a few at a time
        // are turned into columns of a small buffer, where every butterfly
        // runs across them, and turned back.
        constexpr int batch = 16;
        const std::ptrdiff_t total = s.outer_count * s.inner_count;
        std::vector<float> br(static_cast<std::size_t>(n) * batch), bi(br.size());
        std::vector<std::ptrdiff_t> base(batch);
        for (std::ptrdiff_t first = 0; first < total; first += batch) {
            const int b = static_cast<int>(std::min<std::ptrdiff_t>(batch, total - first));
            for (int q = 0; q < b; ++q) {
                const std::ptrdiff_t k = first + q;
                base[static_cast<std::size_t>(q)] = (k / s.inner_count) * s.outer_step + (k % s.inner_count) * s.inner_step;
            }
            for (int t = 0; t < n; ++t)
                for (int q = 0; q < b; ++q) {
                    br[static_cast<std::size_t>(t) * batch + q] = re[base[static_cast<std::size_t>(q)] + t];
                    bi[static_cast<std::size_t>(t) * batch + q] = im[base[static_cast<std::size_t>(q)] + t];
                }
            const transform_descriptor c{n * batch, batch, n * batch, b, 1};
            MDFTKD(n, plan.factors.data(), c, br.data(), bi.data());
            if (digits.size() >= 2) apply_swaps(*reorder_plan(n, digits), c, br.data(), bi.data());
            for (int t = 0; t < n; ++t)
                for (int q = 0; q < b; ++q) {
                    re[base[static_cast<std::size_t>(q)] + t] = br[static_cast<std::size_t>(t) * batch + q];
                    im[base[static_cast<std::size_t>(q)] + t] = bi[static_cast<std::size_t>(t) * batch + q];
                }
        }
        return true;
    }
    MDFTKD(n, plan.factors.data(), d, re, im);
    if (digits.size() >= 2) apply_swaps(*reorder_plan(n, digits), d, re, im);
    return true;
}

// ---------------------------------------------------------------------------
// The older interface
// ---------------------------------------------------------------------------

namespace {

transform_descriptor descriptor_of(const dimension_record& d) {
    return transform_descriptor{d[0], d[1], d[2], d[3], d[4]};
}

}  // namespace

fft_factor_lists fft_symmetric_factors(int n, int& status) {
    fft_factor_lists lists;
    // The older interface admits the primes 2, 3 and 5 only and writes no message.
    int r = n;
    for (int p : {2, 3, 5})
        while (r > 1 && r % p == 0) r /= p;
    if (n < 1 || r > 1) {
        status = -1;
        return lists;
    }
    const factor_plan plan = factorize_transform_length(n, 5, 4);
    if (plan.error) {
        status = -1;
        return lists;
    }
    lists.factor = plan.factors;
    lists.sym = plan.sym_digits;
    lists.psym = plan.paired_product;
    lists.unsym = plan.unsym_digits;
    return lists;
}

void fft_radix_passes(int n, const fft_factor_lists& lists, const dimension_record& d, float* x) {
    MDFTKD(n, lists.factor.data(), descriptor_of(d), x, x + 1);
}

void fft_digit_reversal(int n, const fft_factor_lists& lists, const dimension_record& d, float* x) {
    digit_reverse_reorder(n, lists.sym.data(), lists.psym, lists.unsym.data(), descriptor_of(d), x, x + 1);
}

void fft_one_dimension(float* x, int n, const dimension_record& d, int& status) {
    if (n < 2) return;
    int s = 0;
    const fft_factor_lists lists = fft_symmetric_factors(n, s);
    if (s != 0) {
        status = -1;
        return;
    }
    fft_radix_passes(n, lists, d, x);
    fft_digit_reversal(n, lists, d, x);
}

}  // namespace zarn
