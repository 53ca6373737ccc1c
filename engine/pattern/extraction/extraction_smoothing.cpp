// Low-pass smoothing of equally spaced counts by FFT.
#include <algorithm>
#include <span>

#include "base/engine_channel.h"
#include "base/numlib_fft.h"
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
    const std::span<float> run = y.first(static_cast<std::size_t>(m));
    realft_sp(run, 1);
    // Parabolic window max(0, 1 - (k pts / m)²), normalisation folded in.
    const int h = m / 2;
    const float fh = static_cast<float>(h);
    run[0] /= fh;
    float f = 1.0f;
    for (int k = 1; k < h; ++k) {
        if (f != 0.0f) f = std::max(0.0f, (1.0f - c * static_cast<float>(k * k)) / fh);
        run[static_cast<std::size_t>(2 * k)] *= f;
        run[static_cast<std::size_t>(2 * k + 1)] *= f;
    }
    run[1] *= std::max(0.0f, (1.0f - 0.25f * pts * pts) / fh);
    realft_sp(run, -1);
    for (int j = 1; j <= n; ++j) y[static_cast<std::size_t>(j - 1)] += line(j);
    return true;
}

}  // namespace zarn
