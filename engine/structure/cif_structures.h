// Crystal structures from a CIF file: one crystal phase per data block, with
// the cell and space group of the block and its atom sites.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errormod.h"
#include "crystal/crystal_phase.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "pattern/cif_frm.h"

namespace zarn {

/// Status codes of a CIF block.
inline constexpr std::int32_t CIF_MISSING_SPACE_GROUP = 1001;
inline constexpr std::int32_t CIF_UNKNOWN_SPACE_GROUP_NAME = 1002;
inline constexpr std::int32_t CIF_CELL_PROBLEM = 1003;
inline constexpr std::int32_t CIF_NO_STRUCTURE = 1004;

/// The cell and symmetry of one block.
struct cif_symmetry_result {
    cell6 cell{-10.0f, -10.0f, -10.0f, -90.0f, -90.0f, -90.0f};
    std::string hall_symbol;
    std::string hm_symbol;
    int number = 0;
    std::string cell_setting = " ";
    std::vector<SYMOP_TYPE> operators;
    SPACEG_TYPE group;
    bool group_found = false;
    int positive_parameters = 0;  // cell parameters greater than 0 as read
};

/// Cell parameters and space group of the block in the table: by its
/// operators, else its Hall and then Hermann-Mauguin symbol; a partial cell is
/// completed from the crystal system and a rhombohedral group is moved to the
/// setting the cell shows. Problems are warnings in `status` (codes 1001-1003).
/// A block with more than 192 operators keeps none and gets a warning naming
/// the limit.
void cif_cell_and_space_group(const cif_item_table& items, cif_symmetry_result& result, ERROR_TYPE& status);

struct cif_read_options {
    std::optional<std::string> mode;  // first letter "s": warnings 1001-1004 become errors
    bool keep_dummies = false;        // atoms whose calc flag is "dum" get no element
    int default_b_scheme = 1;         // 1 set_default_b, else the two-level default
    bool check_aniso = false;         // drop anisotropic terms whose B tensor is not positive
};

/// Reads every data block of the CIF file into phases(1..count), the status of
/// block k in statuses[k - 1] (a status with an error marks a block without a
/// usable structure). With keep_cell the coordinates are expressed in
/// caller_cell. A file that cannot be opened gives count 1, no phases and the
/// error "Cannot open: <file>\nMessage: <message>".
void read_cif_structures(std::string_view file_name, std::vector<CRYSTAL_PHASE_T>& phases, int& count,
                         bool keep_cell, const CELL_TYPE& caller_cell, std::vector<ERROR_TYPE>& statuses,
                         const cif_read_options& options = {});

}  // namespace zarn
