// Boxed and tabular listing output: message boxes of asterisks, banners of
// plus signs, comma lists and table rows of 10-character fields.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// Writes title and message in a box of asterisks `width` wide (74 when 0 or
/// absent), each line "  *" + centred piece + "*"; long messages break at
/// blanks or line feeds. Nothing is written when both are blank.
void print_message_box(int unit, std::string_view title, std::string_view message, int width = 0);

/// A banner of 78 '+' around the lines, centred unless the line's align code
/// begins with a letter other than 'c'.
void print_boxed_title(int unit, const std::vector<std::string>& lines,
                       const std::vector<std::string>* align = nullptr);

/// One line: the heading (full length) and entries 1..n trimmed, separated by commas.
void write_text_list(const std::vector<std::string>& list, int n, int unit,
                     std::optional<std::string_view> heading = std::nullopt);

/// Kinds of the columns of write_table_row: 1 integer, 3 text, 20+d real with d decimals.
inline constexpr int TABLE_KIND_INT = 1;
inline constexpr int TABLE_KIND_TEXT = 3;
inline constexpr int TABLE_KIND_REAL = 20;

/// One row of 10-character left-justified fields for the columns whose mask
/// is not 0, the kind deciding which array the value comes from; "#" first
/// when `comment` is true. Nothing is written when no field is.
void write_table_row(std::span<const int> mask, std::span<const int> kinds, std::span<const int> ints,
                     std::span<const float> reals, std::span<const std::string> texts, bool comment,
                     int unit);

}  // namespace zarn
