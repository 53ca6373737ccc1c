#include "base/shell_sort_index.h"

#include <utility>

#include "base/engine_channel.h"
#include "base/fortran_io.h"

namespace zarn {

int shell_sort_index(std::span<int> index, std::span<float> values, int n) {
    if (n < 2) {
        if (n <= 0) {
            for (const auto& line : fio::format_lines("(/,/,' **********  warning  **********',/,"
                                                      "' *    no seminvariants exist   * ',/,"
                                                      "' *******************************',/,/)",
                                                      {}))
                write_listing(line);
        }
        if (!index.empty()) index[0] = 1;
        return 1;
    }
    if (static_cast<int>(index.size()) < n || static_cast<int>(values.size()) < n)
        n = static_cast<int>(std::min(index.size(), values.size()));
    for (int i = 0; i < n; ++i) index[i] = i + 1;
    int g = 2;
    while (g < n) g *= 2;
    g /= 2;
    // 1-based positions as in the algorithm; element i is values[i - 1].
    while (g > 0) {
        for (int j = 1; j <= g && j <= n - g; ++j) {
            int k = j;
            while (k <= n - g) {
                int i = k;
                bool moved = false;
                while (i >= 1 && values[i - 1] < values[i + g - 1]) {
                    std::swap(values[i - 1], values[i + g - 1]);
                    std::swap(index[i - 1], index[i + g - 1]);
                    moved = true;
                    i -= g;
                }
                k += moved ? 2 * g : g;
            }
        }
        g /= 2;
    }
    return n;
}

}  // namespace zarn
