// Text editing and assembly: C-string cuts, deletion and insertion of
// character ranges, centring, and texts assembled with formatted values.
// Texts are std::string whose size is the declared length; positions are 1-based.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zarn {

/// The characters before the first NUL, blank-padded to the input's length.
std::string text_before_nul(std::string_view text);
/// The trimmed text followed by a NUL, in a text as long as the input (the NUL
/// is lost when the text is full).
std::string trim_to_c_string(std::string_view text);
/// One longer than the input: the trimmed text and a NUL when it is shorter
/// than n, else its first n-1 characters and a NUL.
std::string cut_to_c_string(std::string_view text, int n);
/// Writes a blank and the trimmed word after the text's last non-blank character.
void append_word(std::string& text, std::string_view word);
/// Writes the trimmed line, CR and LF after the text's last non-blank character.
void append_line_crlf(std::string& text, std::string_view line);
/// Deletes characters i to j (j defaults to the text's length); the end fills with blanks.
void delete_range(std::string& text, int i, int j = -1);
/// Inserts j-i+1 blanks at position i; characters pushed past the end are lost.
void insert_blanks(std::string& text, int i, int j);
/// Inserts the trimmed `inserted` at `position`.
void insert_text(std::string& text, int position, std::string_view inserted);
/// Exchanges two fixed-length texts, each keeping its length.
void swap_texts(std::string& a, std::string& b);
/// A text of `width` characters with the trimmed, left-adjusted text centred.
std::string center_text(std::string_view text, int width);
/// A copy of the text centred within its own length.
std::string center_text_in_field(std::string_view text);
/// A 15-character text of a duration in seconds ("45 sec", " 2min   5sec", ...).
std::string format_seconds_text(int seconds);
/// The trimmed text followed by the value written with the format (e.g.
/// "(F8.3)"), left-adjusted, in a text 100 (200 for the array and integer
/// forms) characters longer than the trimmed text; "*" when the write fails.
std::string append_formatted_real(std::string_view text, float value, std::string_view format);
std::string append_formatted_int(std::string_view text, int value, std::string_view format);
std::string append_formatted_reals(std::string_view text, std::span<const float> values,
                                   std::string_view format);
std::string append_formatted_ints(std::string_view text, std::span<const int> values,
                                  std::string_view format);
/// "(i0)" for one element, "(n(i0,1x))" for n, empty for none.
std::string int_array_format(std::span<const int> values);

}  // namespace zarn
