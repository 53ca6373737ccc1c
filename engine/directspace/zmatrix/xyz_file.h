// XYZ structure files: the atom count, a title line, then per atom its
// element symbol and Cartesian x, y, z in A in the cell's orthogonal frame
// (a along x, b in the xy plane). In memory the atoms are fractional.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/errormod.h"
#include "crystal/atom_basic.h"

namespace zarn {

struct CELL_TYPE;

/// Writes the atoms (format (A2,3(1X,F10.5)) per atom) beside the target and
/// renames the file into place; false when it cannot be written.
bool write_xyz_file(const std::filesystem::path& name, const atom_list& atoms, const CELL_TYPE& cell,
                    std::string_view title);
/// Reads the atoms into a fresh list, labelled with their symbols and with
/// fractional coordinates of the cell. A file that ends early gives the
/// atoms read so far; a failure sets the error record (the list is then to
/// be discarded).
void read_xyz_file(const std::filesystem::path& name, const CELL_TYPE& cell, atom_list& atoms,
                   ERROR_TYPE& error);

}  // namespace zarn
