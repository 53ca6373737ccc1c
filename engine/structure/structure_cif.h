// The atoms of a crystallographic information file (CIF): the atom-site loop
// of its first data block that gives fractional coordinates.
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"

namespace zarn {

/// Reads the atom sites of the first data block: label, element (from the
/// type symbol's leading letters, else the label's), x, y, z, B (from
/// B_iso, or 8π²·U_iso; 0 when neither is given) and the occupancy (1 when
/// absent or "?"). Errors: "Cannot open: <file>\nMessage: ...", the block
/// reader's error, "No atom sites with fractional coordinates in file
/// <file>".
void read_cif_structure_atoms(std::string_view file_name, atom_list& atoms, ERROR_TYPE& error);

}  // namespace zarn
