#include "pattern/background_bridge.h"

#include <algorithm>
#include <vector>

#include "base/getnum.h"
#include "pattern/datasetmod.h"
#include "pattern/pattern_smoothing.h"

namespace zarn {

BKG_SETTINGS_C bkg_settings_to_c(const BKG_SETTINGS_TYPE& s) {
    BKG_SETTINGS_C c;
    c.kind = s.kind;
    c.automatic = s.automatic;
    c.n_coefficients = s.n_coefficients;
    c.iterations = s.iterations;
    c.window = s.window;
    c.min_2theta = s.min_2theta;
    c.max_2theta = s.max_2theta;
    return c;
}

BKG_SETTINGS_TYPE bkg_settings_from_c(const BKG_SETTINGS_C& c) {
    BKG_SETTINGS_TYPE s;
    s.kind = c.kind;
    s.automatic = c.automatic;
    s.n_coefficients = c.n_coefficients;
    s.iterations = c.iterations;
    s.window = c.window;
    s.min_2theta = static_cast<float>(c.min_2theta);
    s.max_2theta = static_cast<float>(c.max_2theta);
    return s;
}

void apply_background_filter(std::span<float> section, int iterations, int window) {
    std::vector<float> t(section.size());
    for (int it = 0; it < iterations; ++it) {
        window_smooth(t, section, window);
        for (std::size_t i = 0; i < section.size(); ++i) section[i] = std::min(t[i], section[i]);
    }
}

void parse_background_directive(BKG_SETTINGS_TYPE& settings, std::string_view text, int& status) {
    std::vector<float> values;
    std::vector<int> ints;
    int count = 0;
    getnum_to_arrays(text, &values, &ints, count);
    if (getnum_module().getnum_status != 0 || count != 2) {
        status = 1;
        return;
    }
    settings.kind = ints[0];
    if (ints[1] >= 1 && ints[1] <= MAX_BACKGROUND_TERMS) {
        settings.n_coefficients = ints[1];
        settings.automatic = false;
    } else {
        settings.automatic = true;
    }
    status = 0;
}

}  // namespace zarn

extern "C" void get_background_settings(BKG_SETTINGS_C* record) {
    using namespace zarn;
    auto& list = engine_datasets();
    if (record == nullptr || list.empty()) return;
    DATASET_TYPE& ds = list.front();
    ds.background_settings.min_2theta = dataset_range_start_corrected_2theta(ds);
    ds.background_settings.max_2theta = dataset_range_end_corrected_2theta(ds);
    *record = bkg_settings_to_c(ds.background_settings);
}
