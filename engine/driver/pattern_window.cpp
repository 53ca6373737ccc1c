#include "driver/pattern_window.h"

#include <algorithm>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "driver/data_command.h"
#include "store/data_modules.h"
#include "driver/reflection_generation.h"
#include "pattern/datasetmod.h"
#include "store/riflessi.h"

namespace zarn {

pattern_window_state& pattern_window() {
    static pattern_window_state state;
    return state;
}

void cut_pattern_to_range() {
    auto& s = data_settings();
    auto& w = pattern_window();
    const std::int32_t n = data_modules().pattern_point_count;
    const std::int32_t first = std::max(w.selected_first_point, 1);
    const std::int32_t last = std::min(w.selected_last_point, n);
    if (n < 1 || last < first || (first == 1 && last == n)) return;
    const std::int32_t kept = last - first + 1;

    std::vector<float> cut(static_cast<std::size_t>(kept) * 7);
    for (int c = 1; c <= 7; ++c)
        for (std::int32_t i = 1; i <= kept; ++i)
            cut[static_cast<std::size_t>(c - 1) * kept + static_cast<std::size_t>(i - 1)] =
                counts_at(first + i - 1, c);

    // The working arrays are created again at the new point count.
    alloc_conteggi_arrays(2);
    data_modules().pattern_point_count = kept;
    alloc_conteggi_arrays(1);
    data_modules().pattern_count_table = std::move(cut);
    s.pattern_2theta_min = counts_at(1, 1);
    s.pattern_2theta_max = counts_at(kept, 1);
    w.selected_first_point = 1;
    w.selected_last_point = kept;

    const float step =
        kept > 1 ? (s.pattern_2theta_max - s.pattern_2theta_min) / static_cast<float>(kept - 1) : 0.0f;
    write_listing(" ");
    write_listing(" *  ****  Two-theta range has been modified   ****  * ");
    write_listing(fio::format("(1X,A,F10.3)", {" Thmin", s.pattern_2theta_min}));
    write_listing(fio::format("(1X,A,F10.3)", {" Thmax", s.pattern_2theta_max}));
    write_listing(fio::format("(1X,A,F10.5)", {" Step", step}));
    write_listing(fio::format("(1X,A,I10)", {" Ncounts", kept}));

    if (riflessi_module().refl_count > 0) {
        int status = 0;
        const std::vector<float> waves = first_dataset_wavelengths();
        generate_reflection_list(waves, status, true);
    }
}

}  // namespace zarn
