// Line-oriented model files (.fra): one atom a line, a label followed by the
// fractional coordinates and, optionally, B and the occupancy.
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"

namespace zarn {

/// Reads the free-form layout: atom lines "label x y z [B [occupancy]]"
/// (numbers read from the left up to the first word that is no number, at
/// most 50), blank lines and lines starting with ">" or "!" skipped. The
/// label keeps 16 characters; the element index comes from the whole label
/// as an element symbol (0 when it is none). An atom line without an
/// occupancy gets 1.0. b_given / occupancy_given are true only when every
/// atom line gave them. Errors: "Cannot open: <file>\nMessage: ...", "Cannot
/// read file <file>" (no atom line), "Error on reading line <n> in file
/// <file>" (fewer than three numbers; the atoms read so far stay).
void read_structure_lines(std::string_view file_name, atom_list& atoms, bool& b_given, bool& occupancy_given,
                          ERROR_TYPE& error);

}  // namespace zarn
