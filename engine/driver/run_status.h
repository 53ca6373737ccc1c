// Small reports on a run: the time stamp of the closing line and a warning
// shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// "At " + hh:mm:ss + " " + the trimmed text, cut to 80 characters.
void print_end_time(std::string& text);
/// In a run that may use the window: show_message("Warning", text, 7).
void show_warning(std::string_view text);

}  // namespace zarn
