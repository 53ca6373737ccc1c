// The plausible-cell list of the indexing stage: the cells found by the
// indexing programs, merged into one list kept for the whole run, and its
// section of the project file.
//
// Only the record, the list and the project-file section are here.
#pragma once

#include <array>
#include <cstdint>

#include "base/arrayutil.h"
#include "base/errormod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// Size of one cell record (also its size in the project file).
inline constexpr std::size_t PLAUSIBLE_CELL_BYTES = 100;

/// One found cell, kept as its 100-byte little-endian image: words 0-5 are
/// a, b, c (Å), α, β, γ (degrees) as 32-bit reals; the rest (deviations,
/// volume, figures of merit, zero shift, counts, texts, program) follow.
struct plausible_cell {
    std::array<unsigned char, PLAUSIBLE_CELL_BYTES> bytes = default_bytes();

    /// Real word w (0-based).
    float real_word(int w) const;
    void set_real_word(int w, float value);
    /// a, b, c, α, β, γ.
    std::array<float, 6> cell() const;
    bool operator==(const plausible_cell&) const = default;

    static std::array<unsigned char, PLAUSIBLE_CELL_BYTES> default_bytes();
};

using plausible_cell_list = growable_array<plausible_cell>;

struct plausible_cells_state {
    plausible_cell_list cells;
};
plausible_cells_state& plausible_cells_module();
void plausible_cells_release();

/// Count record, then (count > 0) one record of count × 100 bytes.
void write_cell_list_project(fio::record_writer& out, const plausible_cell_list& list);
/// Reads the section; a stored count of 0 leaves the list as it was; a
/// failure sets "Error on reading cell".
void read_cell_list_project(fio::record_reader& in, plausible_cell_list& list, ERROR_TYPE& status);

}  // namespace zarn
