// Text fields and line scanning: the engine-wide used length of a text, the
// in-place case conversions, cleaning and cutting of lines and the reading of
// all the numbers of a line.
//
// Texts are std::string whose size is the declared length.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zarn {

/// The used length: position (1-based) of the last character that is neither
/// a blank nor a NUL; 0 when there is none.
int trimmed_length(std::string_view text);

/// The text up to its used length (trailing blanks and NULs removed).
inline std::string trimmed_text(std::string_view text) {
    return std::string(text.substr(0, static_cast<std::size_t>(trimmed_length(text))));
}

/// True when the text holds nothing but blanks and NULs.
inline bool is_blank_text(std::string_view text) {
    return trimmed_length(text) == 0;
}

/// The used length; a carriage return found there becomes a blank (the
/// returned position still counts it).
int last_nonblank_blank_cr(std::string& text);

void uppercase_in_place(std::string& text);
void lowercase_in_place(std::string& text);

/// Control characters become blanks and the text is left-adjusted; `length`
/// is the length of what is left between the first and last non-blank, or -1
/// for a blank text.
void clean_and_left_adjust(std::string& text, int& length);

/// Cuts the first field (up to the first blank, at most 80 characters) off
/// the line into `field` (which keeps its length; `field_length` reports the
/// word's length up to 80), then cleans and left-adjusts the line;
/// `rest_length` is -1 when nothing is left.
void cut_first_field(std::string& line, int& rest_length, std::string& field, int& field_length);

/// Capacity of the arrays of scan_real_value.
inline constexpr int SCAN_REAL_CAPACITY = 40;

/// Reads the numbers (digits, decimal points, a leading minus) of a line word
/// by word. status 1 when the line was read to its end, -1 at a word that is
/// not such a number or when more than 40 numbers stand on the line (the
/// first 40 are kept), 0 when the line begins with a blank.
void scan_real_value(std::string& line, std::array<float, SCAN_REAL_CAPACITY>& reals,
                     std::array<int, SCAN_REAL_CAPACITY>& integers, int& count, int& status);

/// A plain digits-and-point reader with an optional sign; other characters
/// count as digits unchecked.
float plain_text_to_real(std::string& text);

/// Left-adjusts a text through a 400-character work text.
void left_adjust_400(std::string& text);

/// Reduces every run of blanks inside the used part to one blank.
void squeeze_blanks(std::string& text);

/// Centres `text` in `out` over `width` columns and, unless code is 2222,
/// writes "  *", the first width characters of out and "*" to the listing.
void centred_star_line(int code, int width, std::string& out, std::string_view text);

/// Steps `length` back to the last path separator or blank before it and
/// returns the new length (the directory part without its separator).
int directory_part_length(std::string_view path, int& length);

/// Sets the driver's current text position.
void set_text_position(int x, int y, std::string_view text = {});
void set_text_position_text_first(std::string_view text, int x, int y);

}  // namespace zarn
