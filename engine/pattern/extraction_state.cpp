#include "pattern/extraction_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pattern/pattern_job.h"
#include "store/data_modules.h"

namespace zarn {

extraction_state& extraction_module() {
    static extraction_state state;
    return state;
}

void extraction_release() {
    extraction_module() = extraction_state{};
}

void estimate_background_by_clipping(float window_width) {
    auto& dm = data_modules();
    auto& ex = extraction_module();
    const std::int32_t n = dm.pattern_point_count;
    alloc_profileapp_arrays(1);
    if (n <= 0 || dm.pattern_count_table.size() < static_cast<std::size_t>(n) * 7) {
        ex.background_origin = 9999999.0f;
    } else {
        const std::size_t rows = static_cast<std::size_t>(n);
        const float* counts = dm.pattern_count_table.data() + rows;
        std::vector<float> w(counts, counts + rows);
        float ymin = 9999999.0f;
        double sum = 0.0;
        for (float v : w) {
            ymin = std::min(ymin, v);
            sum += v;
        }
        const float mean = static_cast<float>(sum / static_cast<double>(n));
        const float level = mean + 2.0f * (mean - ymin);
        ex.background_origin = ymin;
        for (float& v : w) v = std::min(v, level);
        const float step = pattern_step();
        // No step gives no neighbourhood: the clipped counts stand.
        const std::int32_t h = step > 0.0f ? static_cast<std::int32_t>(window_width / step) : 0;
        for (int sweep = 0; sweep < 25 && h > 0; ++sweep) {
            for (std::int32_t p = 0; p < n; ++p) {
                const std::int32_t lo = std::max(p - h, 0), hi = std::min(p + h, n - 1);
                double s = 0.0;
                for (std::int32_t q = lo; q <= hi; ++q) s += w[static_cast<std::size_t>(q)];
                const float a = static_cast<float>(s / static_cast<double>(hi - lo + 1));
                w[static_cast<std::size_t>(p)] = std::min(w[static_cast<std::size_t>(p)], a);
            }
        }
        auto& bg = dm.conteggi_2;
        for (std::int32_t p = 1; p <= n && p <= bg.rows; ++p)
            bg(p, 1) = std::min(w[static_cast<std::size_t>(p - 1)], counts[p - 1]);
    }
    alloc_profileapp_arrays(2);
    ex.background_fixed = 1;
}

extraction_hooks_type& extraction_hooks() {
    static extraction_hooks_type hooks;
    return hooks;
}

}  // namespace zarn
