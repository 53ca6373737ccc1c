// Text bridges to the front end: engine texts (a length travels with them,
// trailing blanks are padding) to and from NUL-terminated byte strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn {

/// A text of exactly the first n bytes (blanks and NULs included); empty for n <= 0.
std::string text_from_chars(const char* chars, int n);

/// Copies the text up to its trimmed length into dest and ends it with a NUL.
/// At most dest_size bytes are written: a text that does not fit is cut so
/// that the NUL still fits. Nothing is written when dest_size is 0.
void copy_to_c_string(char* dest, std::size_t dest_size, std::string_view text);

/// The text up to its trimmed length followed by one NUL.
std::string nul_terminated(std::string_view text);

/// The bytes before the first NUL, at most `length` of them.
std::string c_string_to_text(const char* chars, int length);

}  // namespace zarn
