// The zmt structure file (extensions ZMT, FH, FHZ): one molecule as a
// Z-matrix. A title line, the atom count, then per atom its element symbol
// and up to three (reference atom, value) pairs: a distance in A, a bond
// angle and a torsion in degrees. References count the file's atoms from 1.
#pragma once

#include <filesystem>

#include "base/errormod.h"
#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"

namespace zarn {

struct CELL_TYPE;

/// Reads the molecule into a fresh atom list in fractional coordinates of
/// the cell: atom 1 at the origin, atom 2 on +x, atom 3 in the xy plane.
/// Labels are the file's symbols. A failure sets the status naming the file
/// or the line.
void read_zmt_file(const std::filesystem::path& name, const CELL_TYPE& cell, atom_list& atoms,
                   ERROR_TYPE& status);
/// Writes the atoms (fractional) as a Z-matrix derived from the bonds, an
/// atom without a bond first getting one to its nearest atom. The file is
/// written beside the target and renamed into place; false when it cannot be
/// written.
bool write_zmt_file(const std::filesystem::path& name, const atom_list& atoms, const bond_list& bonds,
                    const CELL_TYPE& cell);

}  // namespace zarn
