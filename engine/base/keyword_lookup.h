// Keyword lookup and text comparison, without regard to case.
//
// Whole-text rule: equal after case folding, the longer text blank beyond the
// shorter (trailing blanks never matter, leading ones do).
// Abbreviation rule: the first min(T, E) characters of the trimmed texts
// agree after case folding, so the shorter is the beginning of the other.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// 1-based index of the first entry that matches (blank entries and the
/// indices in `skip` are passed over), 0 when none. `backward` searches from
/// the end; `exact` selects the whole-text rule, else the abbreviation rule.
int find_text_in_list(std::string_view text, const std::vector<std::string>& list,
                      std::span<const int> skip = {}, bool backward = false, bool exact = true);

/// Appends the indices of every entry that matches under the abbreviation
/// rule to positions, after the `count` entries already there.
void find_all_in_list(std::string_view text, const std::vector<std::string>& list,
                      std::vector<int>& positions, int& count);

/// The abbreviation rule on two texts (true when either is blank).
bool prefix_match_nocase(std::string_view a, std::string_view b);

/// The directive abbreviation test: the word may be shortened down to
/// min(keyword length, min_length) characters, never be longer than the keyword.
bool matches_abbreviation(std::string_view word, std::string_view keyword, int min_length = 4);

/// First entry equal to the text once every blank is removed and case folded.
int find_text_nocase_noblanks(std::string_view text, const std::vector<std::string>& list);

/// Every character up to the trimmed length equals the first character of `ch`.
bool all_chars_equal(std::string_view text, std::string_view ch);

}  // namespace zarn
