#include "base/char_tests.h"

#include <algorithm>

#include "base/getnum.h"
#include "base/text_common.h"

namespace zarn {

using text_detail::nonblank_length;

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_white_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
bool is_control_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u > 126;
}

bool is_all_digits(std::string_view text) {
    const int t = nonblank_length(text);
    return std::all_of(text.begin(), text.begin() + t, is_digit);
}

bool is_all_letters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_letter);
}

bool is_all_alphanumeric(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return is_letter(c) || is_digit(c); });
}

bool is_int_text(std::string_view text, int& value) {
    value = 0;
    const int t = nonblank_length(text);
    if (t == 0) return false;
    enum { before, after_sign, digits } state = before;
    int sign = 1;
    long long v = 0;
    for (int i = 0; i < t; ++i) {
        const char c = text[i];
        switch (state) {
            case before:
                if (c == ' ') continue;
                if (c == '+' || c == '-') {
                    sign = c == '-' ? -1 : 1;
                    state = after_sign;
                } else if (is_digit(c)) {
                    v = c - '0';
                    state = digits;
                } else {
                    return false;
                }
                break;
            case after_sign:
                if (c == ' ') continue;
                if (!is_digit(c)) return false;
                v = c - '0';
                state = digits;
                break;
            case digits:
                if (!is_digit(c)) return false;
                if (v < 10000000000LL) v = 10 * v + (c - '0');
                break;
        }
    }
    if (state != digits) return false;
    v = std::min<long long>(v, 2147483647LL);
    value = static_cast<int>(sign * v);
    return true;
}

void real_value_of_text(std::string_view text, float& value, bool& ok) {
    float v = 0.0f;
    int end = 0;
    const int status = text_to_real(text, v, &end);
    ok = status == 0 && end >= nonblank_length(text);
    value = ok ? v : 0.0f;
}

namespace {

void remove_groups(std::string& text, char open, char close) {
    const std::size_t len = text.size();
    while (true) {
        const int t = nonblank_length(text);
        if (t == 0) return;
        const std::size_t i = text.find(open);
        if (i == std::string::npos || static_cast<int>(i) + 1 >= t) return;
        const std::size_t c = text.find(close, i + 1);
        if (c == std::string::npos) return;
        text.erase(i, c - i + 1);
        text.resize(len, ' ');
    }
}

}  // namespace

void remove_parenthesised(std::string& text) {
    remove_groups(text, '(', ')');
}

std::string without_parenthesised(std::string_view text) {
    std::string r(text.substr(0, static_cast<std::size_t>(nonblank_length(text))));
    remove_groups(r, '(', ')');
    return r;
}

void remove_bracketed(std::string& text) {
    remove_groups(text, '[', ']');
}

int find_in_sorted_list(std::string_view key, int n, const std::vector<std::string>& list) {
    int lo = 1, hi = std::min(n, static_cast<int>(list.size()));
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = text_detail::compare_padded(key, list[mid - 1]);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

}  // namespace zarn
