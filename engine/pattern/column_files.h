// Number columns and two-column files: the first number of every data line
// of a text file, and one or two columns of reals written to a file or unit
// (inputs of the outside indexing programs, peak files).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errormod.h"
#include "pattern/pointmod.h"

namespace zarn {

/// The first number of each data line ("!", "#", ">" comment lines skipped);
/// a line without a number (a blank line too) ends the reading with an error.
void read_number_column(std::string_view file_name, std::vector<float>& values, int& count,
                        ERROR_TYPE& error);

/// Writes x (and y, up to the shorter length) as F0.6 columns, with an
/// optional title line, to the named file (created or replaced) or, without a
/// name, to `unit`; the unit is closed at the end. A file that cannot be
/// created is left unwritten.
void write_xy_columns(std::optional<std::string_view> file_name, int unit, std::span<const float> x,
                      std::optional<std::span<const float>> y = std::nullopt,
                      std::optional<std::string_view> title = std::nullopt);

/// Counts the records from the current position to the end of the file and
/// rewinds the unit; status 0.
void count_records(int unit, int& count, int& status);

/// Reads a pattern file chosen by its extension into points; returns the
/// file's first wavelength (1.54056 when it gives none); failed is set when
/// the reader reports an error.
float read_pattern_points(std::string_view file_name, point_list& points, bool& failed);

}  // namespace zarn
