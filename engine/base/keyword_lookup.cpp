#include "base/keyword_lookup.h"

#include <algorithm>

#include "base/text_common.h"

namespace zarn {

using text_detail::nonblank_length;
using text_detail::upper;

namespace {

bool whole_text_equal(std::string_view a, std::string_view b) {
    const std::size_t m = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < m; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    std::string_view rest = a.size() > m ? a.substr(m) : b.substr(m);
    return rest.find_first_not_of(' ') == std::string_view::npos;
}

bool abbreviation_equal(std::string_view a, std::string_view b) {
    const int m = std::min(nonblank_length(a), nonblank_length(b));
    for (int i = 0; i < m; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::string folded_without_blanks(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r.push_back(upper(c));
    return r;
}

int search(std::string_view text, const std::vector<std::string>& list, int first, std::span<const int> skip,
           bool backward, bool exact) {
    const int n = static_cast<int>(list.size());
    for (int step = 0; step <= n - first; ++step) {
        const int i = backward ? n - step : first + step;
        if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
        const std::string& entry = list[static_cast<std::size_t>(i - 1)];
        if (nonblank_length(entry) == 0) continue;
        if (exact ? whole_text_equal(text, entry) : abbreviation_equal(text, entry)) return i;
    }
    return 0;
}

}  // namespace

int find_text_in_list(std::string_view text, const std::vector<std::string>& list, std::span<const int> skip,
                      bool backward, bool exact) {
    return search(text, list, 1, skip, backward, exact);
}

void find_all_in_list(std::string_view text, const std::vector<std::string>& list,
                      std::vector<int>& positions, int& count) {
    const int n = static_cast<int>(list.size());
    int c = 1;
    while (c <= n) {
        const int h = search(text, list, c, {}, false, false);
        if (h == 0) return;
        ++count;
        if (static_cast<int>(positions.size()) < count) positions.resize(static_cast<std::size_t>(count));
        positions[static_cast<std::size_t>(count - 1)] = h;
        c = h + 1;
    }
}

bool prefix_match_nocase(std::string_view a, std::string_view b) {
    return abbreviation_equal(a, b);
}

bool matches_abbreviation(std::string_view word, std::string_view keyword, int min_length) {
    const int w = nonblank_length(word), k = nonblank_length(keyword);
    if (w > k) return false;
    if (w < std::min(k, min_length)) return false;
    for (int i = 0; i < w; ++i)
        if (upper(word[i]) != upper(keyword[i])) return false;
    return true;
}

int find_text_nocase_noblanks(std::string_view text, const std::vector<std::string>& list) {
    const std::string key = folded_without_blanks(text);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (folded_without_blanks(list[i]) == key) return static_cast<int>(i) + 1;
    return 0;
}

bool all_chars_equal(std::string_view text, std::string_view ch) {
    const int t = nonblank_length(text);
    if (t == 0) return true;
    if (ch.empty()) return false;
    for (int i = 0; i < t; ++i)
        if (text[i] != ch[0]) return false;
    return true;
}

}  // namespace zarn
