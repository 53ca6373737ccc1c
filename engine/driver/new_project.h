// The engine's writer of new instruction files: the crystal data that a job
// has settled (pattern file and its settings, cell, space group, cell
// content) gathered into NEW_PROJECT_TYPE and written as an instruction file
// from which the job can be run again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pattern/plausible_cells.h"

namespace zarn {

/// Lengths of the record's texts (checked limits; longer texts are cut).
inline constexpr std::size_t NEW_PROJECT_NAME_LENGTH = 780;
inline constexpr std::size_t NEW_PROJECT_STRUCTURE_LENGTH = 256;
inline constexpr std::size_t NEW_PROJECT_SPACE_GROUP_LENGTH = 18;
inline constexpr std::size_t NEW_PROJECT_CONTENT_LENGTH = 250;

struct NEW_PROJECT_TYPE {
    std::string instruction_file;  // the file to write
    std::string structure_name;
    std::string pattern_file;
    std::int32_t pattern_file_type = 0;  // 15: the keyword DOUBLE
    bool range_given = false;
    float range_min = 0.0f;  // degrees 2θ
    float range_max = 0.0f;
    std::int32_t alpha = 0;                                         // positive: ALPHA given
    std::array<float, 6> cell{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // Å and degrees
    std::string space_group;                                        // first letter upper case
    float wavelength = 1.54056f;                                    // Å
    std::int32_t radiation = 0;                                     // 1 neutrons, 2 electrons, 0 X-rays
    std::int32_t synchrotron = 0;
    std::string cell_content;
};

/// A record filled from the job: the data command's settings, the current
/// cell and space group, the content of crystal phase 1 (else the formula of
/// the job's species) and the working wavelength.
/// `name` is the instruction file to write.
NEW_PROJECT_TYPE fill_project_record(std::string_view name);

/// Writes the instruction file named by the record. Without a layout word the
/// default layout (space group, cell, content) is written; the layout word
/// "space" writes the cells of `cells` (the first active, the others as
/// ">cell" lines), or the record's cell when the list is empty. A file that
/// cannot be opened is not written. Returns true when the file was written.
bool write_new_instruction_file(const NEW_PROJECT_TYPE& record,
                                std::optional<std::string_view> layout = std::nullopt,
                                const plausible_cell_list* cells = nullptr);

/// The cell line of an instruction file: "cell" and the six values, a, b, c
/// with 6 decimals and the angles with 5, each after two blanks.
std::string instruction_cell_line(const std::array<float, 6>& cell, std::string_view word = "cell");

}  // namespace zarn
