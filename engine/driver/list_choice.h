// The user's choice from a list of texts (a table of rows and columns shown
// in a modal dialog of the front end), and the formula check of the
// structure-database search form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// Length of a heading or cell text held for the dialog.
inline constexpr std::size_t LIST_TEXT_LENGTH = 80;

/// Shows the table and returns the chosen row in `choice` (1-based; on entry
/// the row to show as current). `cells[r][c]` is the text of row r + 1,
/// column c + 1. Cancelling gives 1. Without a front end the choice stays.
void choose_from_list(std::string_view title, std::string_view prompt, int rows, int columns, int preview,
                      const std::vector<std::string>& headings,
                      const std::vector<std::vector<std::string>>& cells, int& choice);

/// Drops the texts of a choice left open (the job reset calls it).
void list_choice_release();

/// The dialog's fetches while a choice is open: heading i, cell (row, column),
/// 1-based, copied trimmed and NUL-terminated into an 80-byte buffer.
extern "C" void get_list_item(int i, char* buffer);
extern "C" void get_list_cell(int row, int column, char* buffer);

/// Checks a chemical formula and returns it normalised (NUL-terminated in
/// `buffer` of `buffer_length` bytes). Returns 0 when valid, otherwise the
/// formula reader's status (the buffer is then untouched).
extern "C" int normalize_formula_text(const char* formula, char* buffer, int formula_length,
                                      int buffer_length);

/// Merges the marked pairs (third member -1) of the source triple list into
/// the target list, ordered by decreasing first and increasing second member.
/// Element 0 of each list is the entry count; entries follow as triples.
int merge_marked_pairs(std::vector<int>& target, const std::vector<int>& source, int trace_unit = -1);

}  // namespace zarn
