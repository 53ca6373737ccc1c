// Case, comparison and ordering of texts. Case folding touches only the
// ASCII letters; logical results are bool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// A copy with a-z upper-cased up to the trimmed length.
std::string to_upper(std::string_view text);
/// A copy with A-Z lower-cased up to the trimmed length.
std::string to_lower(std::string_view text);
/// A copy whose first character that is neither blank nor tab is upper-cased.
std::string capitalize_first(std::string_view text);
void upcase_char(char& c);
bool chars_equal_nocase(char a, char b);
/// Equal ignoring case; the longer text must be blank beyond the shorter.
bool equal_nocase(std::string_view a, std::string_view b);
/// Equal ignoring case and every blank.
bool equal_nocase_noblanks(std::string_view a, std::string_view b);
/// Position of the last character that is neither blank nor NUL (0 when none).
int last_nonblank_position(std::string_view text);
/// Position (at most n) of the last character with code 33 to 126; 0 when none.
int last_printable_position(std::string_view text, int n);

/// Reverse-communication heap sort. Call first with request 0; then a
/// positive request asks the caller to exchange items i and j (1-based), a
/// negative one to compare them and pass `sign` < 0 when item i sorts before
/// item j, > 0 when after, 0 when equal; request 0 means sorted ascending.
/// The sort's state lives in the module: one such sort runs at a time.
void heap_sort_step(int n, int& request, int& i, int& j, int sign);
/// Clears the state of `heap_sort_step` (the job reset calls it).
void heap_sort_release();

/// Sorts the first n texts ascending (lexical, blank-padded comparison).
void heap_sort_strings(std::vector<std::string>& texts, int n);

/// index[0..n-1] (1-based positions) such that the texts in index order ascend.
void index_sort_strings(int n, const std::vector<std::string>& texts, std::vector<int>& index);

}  // namespace zarn
