#include "base/text_clean.h"

#include <algorithm>

#include "base/text_common.h"
#include "base/text_fields.h"

namespace zarn {

using text_detail::fit;
using text_detail::nonblank_length;

std::string remove_blanks(std::string_view text) {
    const int t = nonblank_length(text);
    std::string r;
    for (int i = 0; i < t; ++i)
        if (text[i] != ' ' && text[i] != '\t') r.push_back(text[i]);
    return fit(r, t);
}

void remove_all_blanks(std::string& text, int& new_length) {
    int len;
    clean_and_left_adjust(text, len);
    const int t = trimmed_length(text);
    std::string r;
    for (int i = 0; i < t; ++i)
        if (text[i] != ' ') r.push_back(text[i]);
    new_length = static_cast<int>(r.size());
    text = fit(r, static_cast<int>(text.size()));
}

void collapse_blanks(std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    text = fit(out, static_cast<int>(text.size()));
}

void tabs_to_blanks(std::string& text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
}

void expand_tabs(std::string& text) {
    if (text.find('\t') == std::string::npos) return;
    const int t = nonblank_length(text);
    std::string out;
    for (int i = 0; i < t; ++i) {
        if (text[i] == '\t')
            out.append(6, ' ');
        else
            out.push_back(text[i]);
    }
    text = fit(out, static_cast<int>(text.size()));
}

void blank_nonprintable(std::string& text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) c = ' ';
    }
}

void blank_control_characters(std::string& text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = ' ';
    }
}

void blank_char(std::string& text, char c) {
    const int t = nonblank_length(text);
    for (int i = 0; i < t; ++i)
        if (text[i] == c) text[i] = ' ';
}

void strip_trailing_char(std::string& text, char c) {
    for (int i = nonblank_length(text); i >= 1 && text[i - 1] == c; --i) text[i - 1] = ' ';
}

void replace_char(std::string& text, char from, char to, int n) {
    const int m = std::min(n, static_cast<int>(text.size()));
    for (int i = 0; i < m; ++i)
        if (text[i] == from) text[i] = to;
}

void remove_chars(std::string& text, std::string_view set) {
    if (set.empty()) return;
    std::string out;
    for (char c : text)
        if (set.find(c) == std::string_view::npos) out.push_back(c);
    text = fit(out, static_cast<int>(text.size()));
}

void underscores_to_blanks(std::string& out, std::string_view text) {
    out.assign(text);
    const int t = nonblank_length(out);
    for (int i = 0; i < t; ++i)
        if (out[i] == '_') out[i] = ' ';
}

}  // namespace zarn
