#include "pattern/pattern_smoothing.h"

#include <algorithm>
#include <vector>

#include "base/numlib_linalg.h"

namespace zarn {

namespace {

bool savgol_domain(int nl, int nr, int ld, int m) {
    return nl >= 0 && nr >= 0 && ld >= 0 && ld <= m && static_cast<long long>(nl) + nr >= m;
}

// Weights of the window (-nl..nr) rearranged from the library's wrap-around
// order into offset order: c[j + nl] is the weight of offset j.
std::vector<float> offset_weights(int nl, int nr, int ld, int m) {
    const std::vector<float> w = savgol(nl, nr, ld, m);
    const int np = nl + nr + 1;
    std::vector<float> c(static_cast<std::size_t>(np));
    for (int j = -nl; j <= nr; ++j) {
        const int pos = ((np - j) % np + np) % np;  // 0-based wrap-around position
        c[static_cast<std::size_t>(j + nl)] = w[static_cast<std::size_t>(pos)];
    }
    return c;
}

// Σ_{j=-nl}^{nr} c_j input(i + j), i 0-based.
float apply_window(const std::vector<float>& c, std::span<const float> input, int i, int nl, int nr) {
    float s = 0.0f;
    for (int j = -nl; j <= nr; ++j)
        s += c[static_cast<std::size_t>(j + nl)] * input[static_cast<std::size_t>(i + j)];
    return s;
}

}  // namespace

void savgol_smooth(std::span<float> output, std::span<const float> input, int nl, int nr, int ld, int m) {
    const int n = static_cast<int>(input.size());
    if (n == 0 || output.size() < input.size()) return;
    if (!savgol_domain(nl, nr, ld, m) || static_cast<long long>(n) < static_cast<long long>(nl) + nr + 1) {
        std::copy(input.begin(), input.end(), output.begin());
        return;
    }
    auto in = [&](int p) { return input[static_cast<std::size_t>(p - 1)]; };  // 1-based
    auto out = [&](int p) -> float& { return output[static_cast<std::size_t>(p - 1)]; };

    if (ld == 0) {
        out(1) = in(1);
        for (int i = 2; i <= nl; ++i) {
            const int nli = i - 1;
            if (nli + nr < m) {
                out(i) = in(i);
            } else {
                out(i) = apply_window(offset_weights(nli, nr, 0, m), input, i - 1, nli, nr);
            }
        }
        const std::vector<float> c = offset_weights(nl, nr, 0, m);
        for (int i = nl + 1; i <= n - nr; ++i) out(i) = apply_window(c, input, i - 1, nl, nr);
        for (int i = n - nr + 1; i <= n - 1; ++i) {
            const int nri = n - i;
            if (nl + nri < m) {
                out(i) = in(i);
            } else {
                out(i) = apply_window(offset_weights(nl, nri, 0, m), input, i - 1, nl, nri);
            }
        }
        out(n) = in(n);
        return;
    }

    // Derivative mode: the profile is extended by repeating its end values.
    const std::vector<float> c = offset_weights(nl, nr, ld, m);
    auto cw = [&](int j) { return c[static_cast<std::size_t>(j + nl)]; };
    for (int i = 1; i <= nl; ++i) {
        float ext = 0.0f, s = 0.0f;
        for (int j = -nl; j <= -i; ++j) ext += cw(j);
        for (int j = 1 - i; j <= nr; ++j) s += cw(j) * in(i + j);
        out(i) = in(1) * ext + s;
    }
    for (int i = nl + 1; i <= n - nr; ++i) out(i) = apply_window(c, input, i - 1, nl, nr);
    for (int i = std::max(n - nr + 1, nl + 1); i <= n; ++i) {
        float ext = 0.0f, s = 0.0f;
        for (int j = n - i + 1; j <= nr; ++j) ext += cw(j);
        for (int j = -nl; j <= n - i; ++j) s += cw(j) * in(i + j);
        out(i) = in(n)*ext + s;
    }
}

void window_smooth(std::span<float> output, std::span<const float> input, int w) {
    const int n = static_cast<int>(input.size());
    if (n == 0 || output.size() < input.size()) return;
    if (w < 0 || 2 * w >= n) {
        std::copy(input.begin(), input.end(), output.begin());
        return;
    }
    auto in = [&](int p) { return input[static_cast<std::size_t>(p - 1)]; };
    auto mean = [&](int a, int b) {
        float s = 0.0f;
        for (int p = a; p <= b; ++p) s += in(p);
        return s / static_cast<float>(b - a + 1);
    };
    output[0] = in(1);
    for (int k = 2; k <= w; ++k) output[static_cast<std::size_t>(k - 1)] = mean(1, 2 * k - 1);
    const float inv = 1.0f / static_cast<float>(2 * w + 1);
    for (int k = w + 1; k <= n - w; ++k) {
        float s = 0.0f;
        for (int p = k - w; p <= k + w; ++p) s += in(p);
        output[static_cast<std::size_t>(k - 1)] = inv * s;
    }
    for (int k = n - w + 1; k <= n - 1; ++k) output[static_cast<std::size_t>(k - 1)] = mean(2 * k - n, n);
    output[static_cast<std::size_t>(n - 1)] = in(n);
}

void smooth_pattern(std::span<float> output, std::span<const float> input,
                    const SMOOTH_SETTINGS_TYPE& settings) {
    if (settings.mode == 0) {
        std::vector<float> work(input.size());
        savgol_smooth(work, input, settings.sg_half_width, settings.sg_half_width, 0, settings.sg_order);
        std::copy_n(work.begin(), std::min(work.size(), output.size()), output.begin());
    } else if (settings.mode == 1) {
        window_smooth(output, input, settings.window_half_width);
    }
}

}  // namespace zarn
