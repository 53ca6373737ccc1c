// Structure-file formats recognised by their extension.
#pragma once

#include <string_view>

namespace zarn {

/// Structure-file format of a file name from its upper-cased extension:
/// 1 CIF, 2 PDB/ENT, 3 RES/INS, 4 FRA/FRAC, 5 XYZ, 6 ZMT/FH/FHZ,
/// 7 MOL/MDL/SDF/SD, 8 MOL2/ML2, 9 MOP, 10 POV, 11 OUT/LOG, 14 INP/GAMIN,
/// 15 NW, 16 COM/GAU, 17 GZMAT, 19 IN, 20 D12; 0 for any other. The codes
/// 12, 13, 18 and 21-23 have no extension: only a caller chooses them.
int format_from_extension(std::string_view file_name);

}  // namespace zarn
