// Replacement and deletion of substrings in fixed-length texts.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// Replaces every occurrence of `sub1` (without trailing blanks) by `sub2`
/// (without trailing blanks; a blank sub2 deletes) in place, within the
/// text's length. `count` is the number of replacements, 0 after an error or
/// when sub1 equals sub2, and -(replacements made + 1) when a longer sub2 no
/// longer fits. Errors and warnings go to the standard output.
void S_REP(std::string& text, std::string_view sub1, std::string_view sub2, int* count = nullptr);

/// A copy of the text with the replacements made (same messages).
std::string replace_in_copy(std::string_view text, std::string_view sub1, std::string_view sub2);
/// A copy of the text with every `sub1` deleted (same checks and messages).
std::string replace_text(std::string_view text, std::string_view sub1);
/// Deletes every occurrence of `sub` in place, without messages.
void remove_substring(std::string& text, std::string_view sub, int* count = nullptr);
std::string remove_substring_copy(std::string_view text, std::string_view sub);

}  // namespace zarn
