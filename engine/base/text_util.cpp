#include "base/text_util.h"

#include <algorithm>

#include "base/number_text.h"
#include "base/text_common.h"

namespace zarn {

using text_detail::fit;
using text_detail::nonblank_length;

namespace {

std::string trimmed(std::string_view s) {
    return std::string(s.substr(0, static_cast<std::size_t>(nonblank_length(s))));
}

std::string folded_without_blanks(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r.push_back(text_detail::upper(c));
    return r;
}

}  // namespace

std::string quote_text(std::string_view text) {
    return "'" + trimmed(text) + "'";
}

std::string strip_quotes(std::string_view text) {
    std::string r = trimmed(text);
    const int l = static_cast<int>(r.size());
    if (l == 0) return r;
    const std::size_t p = r.find_first_not_of(' ');
    const char q = r[p];
    if (q != '\'' && q != '"') return r;
    if (static_cast<int>(p) + 1 == l) return r;
    if (r[static_cast<std::size_t>(l - 1)] != q) return r;
    r[p] = ' ';
    r[static_cast<std::size_t>(l - 1)] = ' ';
    return r;
}

void extract_bracketed(std::string_view text, std::string& inner, int& close_pos, int& failed) {
    inner.assign(inner.size(), ' ');
    failed = 0;
    close_pos = 0;
    const std::string_view opens = "([{", closes = ")]}";
    const std::size_t kind = text.empty() ? std::string_view::npos : opens.find(text[0]);
    const int t = nonblank_length(text);
    if (kind == std::string_view::npos || t < 2) {
        failed = 1;
        return;
    }
    int depth = 0;
    for (int i = 1; i < t; ++i) {
        if (text[i] == opens[kind]) ++depth;
        if (text[i] == closes[kind]) --depth;
        if (depth == -1) {
            inner = fit(text.substr(1, static_cast<std::size_t>(i - 1)), static_cast<int>(inner.size()));
            close_pos = i + 1;
            return;
        }
    }
    failed = 1;
}

int find_between(std::string_view text, std::string_view open, std::string_view close, int& span) {
    span = 0;
    if (open.empty()) return 0;
    const std::size_t s = text.find(open);
    if (s == std::string_view::npos) return 0;
    const std::size_t g = s + open.size();  // 0-based index of the character after open
    if (static_cast<int>(g) + 1 > nonblank_length(text)) return static_cast<int>(s) + 1;
    const std::size_t c = text.find(close, g);
    if (c == std::string_view::npos || close.empty()) return 0;
    span = static_cast<int>(c + close.size() - s);
    return static_cast<int>(s) + 1;
}

std::string join_texts(const std::vector<std::string>& list, int n, std::string_view separator) {
    n = std::min(n, static_cast<int>(list.size()));
    if (n < 1) return " ";
    std::string r = trimmed(list[0]);
    for (int i = 1; i < n; ++i) {
        r += separator;
        r += trimmed(list[static_cast<std::size_t>(i)]);
    }
    return r;
}

std::string join_integers(std::span<const int> values, std::string_view separator) {
    if (values.empty()) return " ";
    std::string r = int_to_text(values[0]);
    for (std::size_t i = 1; i < values.size(); ++i) {
        r += separator;
        r += int_to_text(values[i]);
    }
    return r;
}

void append_char_if_absent(std::string& text, char ch) {
    if (text.find(ch) != std::string::npos) return;
    text = fit(trimmed(text) + ch, static_cast<int>(text.size()));
}

bool inside_parentheses(std::string_view text, int pos) {
    const int l = nonblank_length(text);
    if (pos >= l || pos <= 1) return false;
    std::string_view before = text.substr(0, static_cast<std::size_t>(pos - 1));
    const std::size_t o = before.rfind('(');
    if (o == std::string_view::npos) return false;
    const std::size_t c = before.rfind(')');
    if (c != std::string_view::npos && c > o) return false;
    return text.find(')', static_cast<std::size_t>(pos)) != std::string_view::npos;
}

void write_text_record(fio::record_writer& unit, std::string_view text) {
    const int n = nonblank_length(text);
    unit.put(static_cast<std::int32_t>(n));
    unit.end_record();
    if (n == 0) return;
    unit.put_bytes(text.data(), static_cast<std::size_t>(n));
    unit.end_record();
}

int read_text_record(fio::record_reader& unit, std::string& text) {
    std::int32_t n = 0;
    if (!unit.next_record() || !unit.get(n)) return 1;
    if (n <= 0) {
        text = " ";
        return 0;
    }
    if (!unit.next_record() || unit.record_length() < static_cast<std::size_t>(n)) return 1;
    text.assign(static_cast<std::size_t>(n), ' ');
    return unit.get_bytes(text.data(), static_cast<std::size_t>(n)) ? 0 : 1;
}

void mark_duplicates(const std::vector<std::string>& list, std::vector<int>& marks) {
    const std::size_t n = list.size();
    marks.assign(n, 1);
    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = folded_without_blanks(list[i]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (marks[i] != 0 && marks[i] != 1) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (keys[i] == keys[j]) {
                ++marks[i];
                marks[j] = -static_cast<int>(i + 1);
            }
        }
    }
}

void drop_marked_duplicates(std::vector<std::string>& list, int& n, std::vector<int>& marks, int limit) {
    n = std::min({n, static_cast<int>(list.size()), static_cast<int>(marks.size())});
    for (int l = 0; l < n; ++l) {
        if (marks[l] >= 0) continue;
        const int head = -marks[l];
        if (head < 1 || head > static_cast<int>(marks.size())) continue;
        const int c = marks[static_cast<std::size_t>(head - 1)];
        if (c <= limit) marks[l] = c;
    }
    const int kept = static_cast<int>(std::count_if(marks.begin(), marks.end(), [](int m) { return m > 0; }));
    if (kept == n) return;
    int k = 0;
    for (int l = 0; l < static_cast<int>(std::min(marks.size(), list.size())); ++l) {
        if (marks[l] <= 0) continue;
        list[k] = list[l];
        marks[k] = marks[l];
        ++k;
    }
    n = kept;
}

}  // namespace zarn
