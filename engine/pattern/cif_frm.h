// The reading side of the engine's CIF module: a fixed table of 53 CIF data
// items, filled one data block at a time. The powder-pattern reader uses the
// powder items (1-14); the structure reader uses the rest.
//
// Item positions are 1-based (item p is element p - 1 of the table).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errormod.h"

namespace zarn {

/// Missing value stored in numeric loop columns for "?" and ".".
inline constexpr float CIF_MISSING_VALUE = -9999.0f;

/// Most tags one loop header may name; the block's status gets an error
/// naming this limit when a loop has more, and the columns past it are not read.
inline constexpr std::size_t CIF_LOOP_TAG_LIMIT = 200;

/// One CIF item of the table: tag, alternative tag, found in the current
/// block, kind (1 numeric, 2 text), values or texts, and the number of values
/// taken from a loop (0 for an item given outside a loop).
struct CIFWORD_TYPE {
    std::string name;
    std::string alt_name;
    bool found = false;
    int kind = 0;
    std::vector<float> values;
    /// Standard uncertainty of each loop value ("1(1000)" gives 1000; 0
    /// without one), beside `values`.
    std::vector<float> uncertainties;
    std::vector<std::string> texts;
    int count = 0;
};

using cif_item_table = std::vector<CIFWORD_TYPE>;

/// Builds the 53 items with their tags and kinds, all empty.
void init_cif_items(cif_item_table& items);
/// Reads the next data block from the unit into the table. next_block is true
/// when the block ended at the next "data_" line (left for the next call).
/// Lines are read whole; the status holds an error only for a loop with more
/// than CIF_LOOP_TAG_LIMIT tags.
void read_cif_block(cif_item_table& items, int unit, bool& next_block, std::string& block_name,
                    ERROR_TYPE& status);
/// Reads the rest of a ";" text field; value is its last non-empty line ("?"
/// when none). Without a leading ";" nothing is read and value is " ".
void read_text_field(int unit, std::string_view text, int& status, std::string& value);
/// 1-based position of the tag (or alternative tag) in the table, ignoring
/// case and trailing blanks; 0 when absent.
int cif_item_position(std::string_view tag, const cif_item_table& items);
/// False when count is 0; otherwise true when no loop value is missing.
bool cif_item_values_complete(const CIFWORD_TYPE& item);

}  // namespace zarn
