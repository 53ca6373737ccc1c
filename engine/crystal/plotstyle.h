// How an object of the pattern plot (a data set, a crystal phase) is drawn:
// nine 32-bit integers saved with their owner; the ninth is the show flag.
// The palette operations belong with the job set-up; the record lives in the
// crystal layer because both the crystal phases and the data sets carry one.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

struct STYLE_TYPE {
    std::array<std::int32_t, 9> values{0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::int32_t& show() { return values[8]; }
    std::int32_t show() const { return values[8]; }
};

/// The style of a new data set.
inline STYLE_TYPE default_dataset_style() {
    return STYLE_TYPE{{1, 26, 36, 1, 1, 1, 3, 8, 1}};
}

}  // namespace zarn
