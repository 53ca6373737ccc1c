// Number parsing: the free-format readers of whole lines (GETNUM and its
// variants, reporting through a module status pair) and the state-machine
// readers that read one number and say where and why they stopped.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// Module state of the GETNUM family: status 0 after a successful read, -1
/// after a failure, with the failure's message (empty when none; at most 150
/// characters). A caller reads them right after its call.
struct getnum_state {
    int getnum_status = 0;
    std::string getnum_message;
};
getnum_state& getnum_module();

inline constexpr const char* GETNUM_MSG_NOT_NUMBER = "The variable cannot be computed as a number in GETNUM ";
inline constexpr const char* GETNUM_MSG_LIMITS = "Limits of digit variable exceeded in GETNUM";

/// Reads every number of `text` into `values` (and their integer parts into
/// `ivalues`, when not empty) up to the capacity of `values`; further numbers
/// are ignored. Accepts digits, '.', signs and E (either case); a leading '+'
/// is accepted like a leading '-'. On failure the numbers before the failing
/// word remain and the module status pair says why.
void GETNUM(std::string_view text, std::span<float> values, std::span<int> ivalues, int& count);
void GETNUM(std::string_view text, std::span<float> values, int& count);

/// As GETNUM into growable arrays: an empty array is sized to `chunk`
/// elements, a full one grows by `chunk` (new elements 0). Either may be null.
void getnum_to_arrays(std::string_view text, std::vector<float>* values, std::vector<int>* ivalues,
                      int& count, int chunk = 100);

/// Reads the numbers of `text` as GETNUM does and hands back the first one.
/// Returns true on failure: no number, or the first number below
/// `lower_bound` (then `value` is unchanged).
bool getnum_first_value(std::string_view text, float& value, const float* lower_bound = nullptr);

/// Clears the GETNUM status pair.
void getnum_reset();

/// Reads the longest number at the start of `text` (leading blanks, tabs,
/// commas and semicolons skipped; exponent letter E or D). Returns 0 on
/// success, otherwise the state in which the text ended: 1 nothing read,
/// 2 sign only, 6 exponent letter only, 7 exponent sign only (value 0).
/// `end_position` is the number of characters consumed.
int text_to_real(std::string_view text, float& value, int* end_position = nullptr);

/// Reads the words at the (1-based, ascending) word positions into values
/// (values[i] for positions[i]). Status 0, i for a failing i-th word, -1 when
/// the words run out.
void read_reals_at_word_positions(std::string_view line, std::span<const int> positions,
                                  std::span<float> values, int& status);

/// Reads the fields under the letters 'R' of `pattern` (field h under
/// character h, h up to n) into consecutive values; status 0 or the failing
/// text_to_real state.
void read_real_fields(std::span<const std::string> fields, int n, std::string_view pattern,
                      std::span<float> values, int& status);

/// Reads a token of digits, '.' and a leading '-' after column `column`
/// (1-based), moving `column` to the last character looked at. Status 1 when
/// the text ends before the column, 2 for an empty token, else that of the
/// conversion.
void read_real_after_column(std::string_view text, int& column, float* value, int* ivalue, int& status);

/// Reads the number right after the first (case-sensitive) occurrence of the
/// keyword. Status 2 when the keyword is absent or no number follows it.
void read_real_after_keyword(std::string_view line, std::string_view keyword, float* value, int& status);
void read_int_after_keyword(std::string_view line, std::string_view keyword, int* ivalue, int& status);

/// Reads an integer: blanks, optional sign, blanks, digits. Status 1 when no
/// digit comes. `end_position`: last digit, or 0 when none was read.
void text_to_int(std::string_view text, int& ivalue, int& status, int* end_position = nullptr);
void read_int_token(std::string_view text, int& ivalue, int& status);

/// Reads a fraction, optionally written as a percentage ("45%" is 0.45).
/// Status 1 for an empty text, the reader's status on failure, 2 when the
/// value lies outside 0..1 (the value is still stored).
int text_to_fraction(std::string_view text, float& value);

/// 0-9 for a digit, 0 for a blank, -1 for anything else.
void digit_value(char c, int& value);

}  // namespace zarn
