// Character tests, number words, removal of bracketed groups and a bisection
// search in a sorted list of texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarn {

bool is_letter(char c);
bool is_digit(char c);
bool is_upper(char c);
bool is_lower(char c);
/// Blank, tab, LF, VT, FF or CR.
bool is_white_space(char c);
/// Code below 32 or above 126.
bool is_control_char(char c);
/// Every character of the trimmed text is a digit (true for a blank text).
bool is_all_digits(std::string_view text);
/// Every character over the whole length is a letter (true for length 0).
bool is_all_letters(std::string_view text);
/// Every character over the whole length is a letter or digit (true for length 0).
bool is_all_alphanumeric(std::string_view text);

/// True with the value when the trimmed text is an integer (blanks, optional
/// sign, blanks, digits); otherwise false and value 0.
bool is_int_text(std::string_view text, int& value);
/// ok when text_to_real reads the whole trimmed text; value 0 otherwise.
void real_value_of_text(std::string_view text, float& value, bool& ok);

/// Removes every group from "(" to the next ")" in place.
void remove_parenthesised(std::string& text);
/// A copy of the trimmed text with the groups removed, as long as the trimmed text.
std::string without_parenthesised(std::string_view text);
/// Removes every group from "[" to the next "]" in place.
void remove_bracketed(std::string& text);

/// 1-based index of an entry of list(1..n) equal to the key (blank-padded
/// comparison), 0 when none; the list must be sorted ascending.
int find_in_sorted_list(std::string_view key, int n, const std::vector<std::string>& list);

}  // namespace zarn
