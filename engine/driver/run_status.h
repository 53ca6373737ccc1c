// Small reports on a run: the time stamp of the closing line, the R row of
// the recycling cycles in the window's table and a warning shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// "At " + hh:mm:ss + " " + the trimmed text, cut to 80 characters.
void print_end_time(std::string& text);
/// In a run that may use the window: show_message("Warning", text, 7).
void show_warning(std::string_view text);

/// The R row of a cycle of set `set` in row 2 of the window's table (kind 1
/// the rows marked A, 2 those marked B), from the recycling's figures: the
/// current R, the lowest R, the cycle and whether phase sets (0) or one
/// set's model phases (1) are recycled; the working model is shown first.
/// Nothing in a run without the window.
void put_r_cycle_rows(int set, int cycle, int kind);

}  // namespace zarn
