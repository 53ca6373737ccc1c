// The known-fragment coordinate file of the fourier command's `fragment`
// option: atoms with known positions read into the working atoms as the
// starting model, with species codes of the job's cell content, optional
// special positions, sorted by species, listed in a box and handed to the
// model store.
#pragma once

namespace zarn {

/// Most atoms of a fragment file (the capacity of the model block).
inline constexpr int KNOWN_FRAGMENT_MAX_ATOMS = 500;

/// Reads the file named by the fourier options (unit code < 0: fixed
/// columns symbol x y z with site symmetry; > 0: a header line of column
/// codes). status -1 on a header the number scanner rejects, on more than
/// 500 atoms, or when the file cannot be opened; otherwise unchanged.
void read_known_fragment(int& status);

}  // namespace zarn
