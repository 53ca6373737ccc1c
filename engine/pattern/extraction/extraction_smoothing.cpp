// Low-pass smoothing of equally spaced counts by FFT.
#include <algorithm>
#include <span>
#include <vector>

#include "base/engine_channel.h"
#include "base/fft_kernel.h"
#include "pattern/extraction/extraction.h"

namespace zarn {

bool smooth_by_fft(std::span<float> y, int n, float pts) {
    if (n < 2 || static_cast<std::size_t>(n) > y.size()) return false;
    const int nmin = static_cast<int>(static_cast<float>(n) + 2.0f * pts);
    int m = 2;
    while (m < nmin) m *= 2;
    if (static_cast<std::size_t>(m) > y.size()) {
        // The padded run does not fit the work array: the values stay as they are.
        show_message("Warning", "MMAX too small", MSG_WARNING);
        return false;
    }
    const float c = (pts / static_cast<float>(m)) * (pts / static_cast<float>(m));
    // Take out the straight line through the end points, pad with zeros.
    const float y1 = y[0], yn = y[static_cast<std::size_t>(n - 1)];
    const float r = 1.0f / static_cast<float>(n - 1);
    auto line = [&](int j) { return r * (y1 * static_cast<float>(n - j) + yn * static_cast<float>(j - 1)); };
    for (int j = 1; j <= n; ++j) y[static_cast<std::size_t>(j - 1)] -= line(j);
    std::fill(y.begin() + n, y.begin() + m, 0.0f);
    // Forward transform, the parabolic window max(0, 1 - (k pts / m)²) on
    // components k and m - k with the 1/m of the inverse folded in, then the
    // inverse as the conjugate of the forward transform of the conjugate.
    float* re = y.data();
    std::vector<float> im(static_cast<std::size_t>(m), 0.0f);
    transform_descriptor d;
    d.span = m;
    d.outer_step = m;
    complex_transform_1d(re, im.data(), m, d);
    const float fm = static_cast<float>(m);
    for (int k = 0; k < m; ++k) {
        const int q = std::min(k, m - k);
        const float f = std::max(0.0f, 1.0f - c * static_cast<float>(q) * static_cast<float>(q)) / fm;
        re[k] *= f;
        im[static_cast<std::size_t>(k)] *= -f;
    }
    complex_transform_1d(re, im.data(), m, d);
    for (int j = 1; j <= n; ++j) y[static_cast<std::size_t>(j - 1)] += line(j);
    return true;
}

}  // namespace zarn
