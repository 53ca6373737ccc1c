// The job's working reflection arrays ("Riflessi"): one entry per reflection
// of the current reflection list, in list order.
#pragma once

#include <cstdint>

namespace zarn {

struct riflessi_state {
    /// Number of reflections in the working arrays (the engine-wide
    /// reflection count; the initialize command sets it to 0).
    std::int32_t refl_count = 0;
};

riflessi_state& riflessi_module();
void riflessi_release();

}  // namespace zarn
