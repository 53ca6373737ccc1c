#include "base/words.h"

#include <algorithm>

#include "base/text_common.h"

namespace zarn {

using text_detail::fit;
using text_detail::left_adjust;
using text_detail::nonblank_length;

namespace {

// Cuts the first word off a fixed-length line and returns it whole; the line is
// left-adjusted afterwards. Returns false when the line holds no word.
bool cut_word(std::string& line, std::string& word) {
    word.clear();
    left_adjust(line);
    int t = nonblank_length(line);
    if (t == 0) return false;
    std::size_t p = line.find(' ');
    if (line.size() == 1 || p == std::string::npos) {
        word = line.substr(0, line.size() == 1 ? 1 : static_cast<std::size_t>(t));
        line.assign(line.size(), ' ');
    } else {
        word = line.substr(0, p);
        std::string rest = line.substr(p);
        rest.resize(line.size(), ' ');
        line.swap(rest);
    }
    left_adjust(line);
    return true;
}

bool is_separator(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// The non-empty contents of the quote pairs of a line, in order.
std::vector<std::string> quoted_parts(const std::string& line, char quote) {
    std::vector<std::string> parts;
    int t = nonblank_length(line);
    int open = -1;
    for (int i = 0; i < t; ++i) {
        if (line[i] != quote) continue;
        if (open < 0) {
            open = i;
        } else {
            if (i - open > 1) parts.push_back(line.substr(open + 1, i - open - 1));
            open = -1;
        }
    }
    return parts;
}

}  // namespace

void split_first_word(std::string& line, int* rest_length, std::string* word, int* word_length) {
    if (rest_length) *rest_length = 0;
    if (word_length) *word_length = 0;
    if (word) word->assign(word->size(), ' ');
    std::string w;
    if (!cut_word(line, w)) return;
    if (word) *word = fit(w, static_cast<int>(word->size()));
    if (word_length) *word_length = static_cast<int>(w.size());
    if (rest_length) *rest_length = nonblank_length(line);
}

void split_first_word_alloc(std::string& line, std::string* word) {
    if (word) *word = " ";
    left_adjust(line);
    if (nonblank_length(line) == 0) return;
    std::size_t p = line.find(' ');
    if (line.size() == 1 || p == std::string::npos) {
        if (word) *word = line;
        line = " ";
        return;
    }
    if (word) *word = line.substr(0, p);
    line = line.substr(p);
    left_adjust(line);
}

void split_into_words(const std::string& line, std::vector<std::string>& words, int& count) {
    for (auto& w : words) w.assign(w.size(), ' ');
    count = 0;
    std::string copy = line.substr(0, static_cast<std::size_t>(nonblank_length(line)));
    std::string w;
    while (count < static_cast<int>(words.size()) && cut_word(copy, w)) {
        words[count] = fit(w, static_cast<int>(words[count].size()));
        ++count;
    }
}

void split_into_words_alloc(const std::string& line, std::vector<std::string>& words, int& count) {
    words.clear();
    count = 0;
    std::string copy = line.substr(0, static_cast<std::size_t>(nonblank_length(line)));
    std::vector<std::string> found;
    std::string w;
    std::size_t longest = 0;
    while (cut_word(copy, w)) {
        longest = std::max(longest, w.size());
        found.push_back(w);
    }
    if (found.empty()) return;
    for (auto& f : found) words.push_back(fit(f, static_cast<int>(longest)));
    count = static_cast<int>(words.size());
}

void split_quoted_strings(const std::string& line, std::vector<std::string>& texts, int& count, char quote) {
    for (auto& t : texts) t.assign(t.size(), ' ');
    count = 0;
    for (const auto& part : quoted_parts(line, quote)) {
        if (count >= static_cast<int>(texts.size())) break;
        texts[count] = fit(part, static_cast<int>(texts[count].size()));
        ++count;
    }
}

void split_quoted_strings_alloc(const std::string& line, std::vector<std::string>& texts, int& count,
                                char quote) {
    texts.clear();
    count = 0;
    auto parts = quoted_parts(line, quote);
    if (parts.empty()) return;
    std::size_t longest = 0;
    for (const auto& p : parts) longest = std::max(longest, p.size());
    for (const auto& p : parts) texts.push_back(fit(p, static_cast<int>(longest + 2)));
    count = static_cast<int>(texts.size());
}

void split_words_quoted(const std::string& line, std::vector<std::string>& words, int& count, char quote) {
    for (auto& w : words) w.assign(w.size(), ' ');
    count = 0;
    const int t = nonblank_length(line);
    if (t == 0) return;
    auto store = [&](const std::string& text) {
        if (count < static_cast<int>(words.size()))
            words[count] = fit(text, static_cast<int>(words[count].size()));
        ++count;
    };
    int start = -1;  // 0-based start of the current word's content, -1 outside a word
    bool quoted = false;
    for (int i = 0; i < t; ++i) {
        char c = line[i];
        if (start < 0) {
            if (c == quote) {
                start = i + 1;
                quoted = true;
            } else if (!is_separator(c)) {
                start = i;
                quoted = false;
            }
        } else if (quoted) {
            if (c == quote) {
                store(line.substr(start, i - start));
                start = -1;
            }
        } else if (is_separator(c)) {
            store(line.substr(start, i - start));
            start = -1;
        }
    }
    if (start >= 0) store(start < t ? line.substr(start, t - start) : std::string());
    count = std::min(count, static_cast<int>(words.size()));
}

}  // namespace zarn
