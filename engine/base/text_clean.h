// Blanks and character clean-up of lines read from outside files.
// Texts are std::string whose size is the declared length.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// A text of the input's trimmed length: its characters other than blank and
/// tab, in order, then blanks.
std::string remove_blanks(std::string_view text);
/// Removes every blank (after blanking control characters); `new_length` is
/// the number of characters left.
void remove_all_blanks(std::string& text, int& new_length);
/// Tabs become blanks, runs of blanks one blank, leading blanks go.
void collapse_blanks(std::string& text);
void tabs_to_blanks(std::string& text);
/// Every tab becomes six blanks; characters pushed past the end are lost.
void expand_tabs(std::string& text);
/// Every character outside 32..126 becomes a blank.
void blank_nonprintable(std::string& text);
/// Every control character (below 32, and 127) becomes a blank; the bytes of
/// UTF-8 or Latin-1 letters (128 and above) stay, so that names keep them.
void blank_control_characters(std::string& text);
/// Every `c` up to the trimmed length becomes a blank.
void blank_char(std::string& text, char c);
/// Blanks the run of `c` at the end of the trimmed text.
void strip_trailing_char(std::string& text, char c);
/// Every `from` among the first n characters becomes `to`.
void replace_char(std::string& text, char from, char to, int n);
/// Deletes every character that occurs in `set`.
void remove_chars(std::string& text, std::string_view set);
/// `out` becomes the text with every underscore up to its trimmed length blanked.
void underscores_to_blanks(std::string& out, std::string_view text);

}  // namespace zarn
