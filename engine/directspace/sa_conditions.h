// The conditions of the global optimisation (algorithm, runs, cost function,
// resolution, seed, models kept, run fields) and their section of the
// project file.
//
// Only the record and the project-file section are here.
#pragma once

#include <array>
#include <cstdint>

#include "base/errormod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// Size of the conditions record (also its size in the project file).
inline constexpr std::size_t SA_CONDITIONS_BYTES = 176;

/// The conditions, kept as their 176-byte little-endian image. The type's
/// initial value is zero in every byte except n_export (bytes 172-175) = 10.
struct SA_CONDITIONS_TYPE {
    std::array<unsigned char, SA_CONDITIONS_BYTES> bytes = initial_bytes();
    std::int32_t n_export() const;
    bool operator==(const SA_CONDITIONS_TYPE&) const = default;
    static std::array<unsigned char, SA_CONDITIONS_BYTES> initial_bytes();
};

struct sa_conditions_state {
    SA_CONDITIONS_TYPE sa_conditions;
};
sa_conditions_state& sa_conditions_module();

/// Writes the record as one project-file record of 176 bytes.
void save_sa_conditions(fio::record_writer& out, const SA_CONDITIONS_TYPE& conditions);
/// Resets the record to its initial value and reads it; a failure sets
/// "Error on reading global optimization conditions".
void load_sa_conditions(fio::record_reader& in, SA_CONDITIONS_TYPE& conditions, ERROR_TYPE& status);

}  // namespace zarn
