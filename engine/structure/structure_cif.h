// The atoms of a crystallographic information file (CIF): the atom-site loop
// of the first data block that gives a structure.
#pragma once

#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"

namespace zarn {

/// The atom sites of the first data block that gives a structure, read by
/// read_cif_structures (fractional coordinates; Cartesian ones made
/// fractional). Errors: "Cannot open: <file>\nMessage: ...", "No atom sites
/// with fractional coordinates in file <file>".
void read_cif_structure_atoms(std::string_view file_name, atom_list& atoms, ERROR_TYPE& error);

}  // namespace zarn
