#include "driver/reflection_transfers.h"

#include <vector>

#include "driver/data_command.h"
#include "pattern/datasetmod.h"
#include "store/data_modules.h"

namespace zarn {

void set_pattern_2theta_limits() {
    const dataset_list& sets = engine_datasets();
    if (sets.empty()) return;
    const std::vector<float>& tt = sets.front().corrected_two_theta;
    data_settings_state& d = data_settings();
    const int n = data_modules().pattern_point_count;
    if (n < 1 || static_cast<std::size_t>(n) > tt.size()) return;
    d.pattern_2theta_min = tt.front();
    d.pattern_2theta_max = tt[static_cast<std::size_t>(n - 1)];
}

}  // namespace zarn
