// Reflection-list files: indices with an observed value and its standard
// deviation, one reflection a line, in a fixed or a free layout.
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "crystal/reflection_type_util.h"

namespace zarn {

/// Reads the reflections of a file. `kind` selects the layout (exact,
/// case-sensitive, trailing blanks ignored):
/// - "shelx": h, k, l as I4, the value and its deviation as F8.2;
/// - "fc": the same with a third F8.2 number rounded to the integer code;
/// - anything else: blank-separated words, h k l integers, the value, and
///   the deviation when a fifth word is present (0 otherwise).
/// Blank and comment lines (">", "!", "#") are skipped; a line of zero
/// indices is stored like any other. Per reflection the value goes to f_obs,
/// the deviation to f_calc and the code to phase_calc; all else keeps the
/// record defaults. On success the list holds `count` reflections in file
/// order and the error is clear; otherwise the error holds the message and
/// the list the reflections read before the failing line.
void read_reflection_file(std::string_view file_name, reflection_list& list, int& count,
                          std::string_view kind, ERROR_TYPE& error);

}  // namespace zarn
