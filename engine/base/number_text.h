// Number texts: integers and reals as short texts for messages and listings,
// in the engine's three notations (integer, fixed with m decimals, general
// with m digits), each laid out in 14 columns.
#pragma once

#include <optional>
#include <string>

namespace zarn {

/// A real without blanks: whole numbers in integer notation, others with 6
/// decimals, magnitudes from 999999.5 on in general notation. With decimals
/// d: fixed notation with |d| decimals (general with |d| digits from
/// 999999.5 on); a negative d writes whole numbers without decimals.
/// A field that does not fit 14 columns gives 14 asterisks.
std::string real_to_text(float x, std::optional<int> decimals = std::nullopt);
/// The digits of n with "-" for a negative n.
std::string int_to_text(int n);
/// n right-justified in max(width, length of its notation) columns.
std::string int_to_text_width(int n, int width);
/// Number of decimal digits of |n| (1 for 0..9).
int count_digits(int n);
/// 14 characters: x in general notation with 6 digits, left-adjusted.
std::string real8_to_text14(double x);
/// '0'..'9' for 0..9, '*' otherwise; also stored in c.
char digit_char(int n, char& c);
/// The first significant digit of x with the sign of x (0 for 0).
int leading_digit(float x);
/// x rounded to n significant digits (0 for n = 0 or x = 0).
float round_significant(float x, int n);
/// Blanks the run of '0' at the end of the trimmed text.
void strip_trailing_zeros(std::string& text);

}  // namespace zarn
