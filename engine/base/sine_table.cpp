#include "base/sine_table.h"

#include <cmath>

namespace zarn {

const std::vector<float>& sine_table() {
    static const std::vector<float> table = [] {
        std::vector<float> t(45000);
        for (int k = 1; k <= 45000; ++k)
            t[static_cast<std::size_t>(k - 1)] = static_cast<float>(std::sin((k - 1) * 0.01f * 0.017453294f));
        return t;
    }();
    return table;
}

void table_sin_cos(float u, float& s, float& c) {
    const std::vector<float>& t = sine_table();
    float f = u - std::floor(u);
    int p = static_cast<int>(0.5f + 36000.0f * f) + 1;
    if (p >= 36001) p = 1;
    s = t[static_cast<std::size_t>(p - 1)];
    c = t[static_cast<std::size_t>(p - 1 + 9000)];
}

}  // namespace zarn
