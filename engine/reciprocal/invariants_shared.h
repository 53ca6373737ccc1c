// Pieces shared by the invariants and phasing sources: formatted listing
// lines and the class limits of the triplet-estimate tables.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/engine_channel.h"
#include "base/fortran_io.h"

namespace zarn {

/// Writes the lines of a Fortran-style format with its values on the listing.
inline void dm_listing_lines(std::string_view format, const fio::values& v) {
    for (const std::string& line : fio::format_lines(format, v)) write_listing(line);
}

/// Upper limits of the G classes of the triplet tables.
inline constexpr std::array<float, 19> G_LIMITS{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 2.0f,
                                                2.5f, 3.0f, 3.5f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 15.0f};

}  // namespace zarn
