// Small helpers shared by the text services: fixed-length texts are held in
// std::string whose size is the text's declared length.
#pragma once

#include <string>
#include <string_view>

namespace zarn::text_detail {

/// Position (1-based) of the last character that is not a blank; 0 when none.
/// A NUL counts as an ordinary character here.
inline int nonblank_length(std::string_view s) {
    int n = static_cast<int>(s.size());
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

/// The text cut or blank-padded to exactly n characters (n < 0 counts as 0).
inline std::string fit(std::string_view s, int n) {
    if (n <= 0) return {};
    std::string r(s.substr(0, static_cast<std::size_t>(n)));
    r.resize(static_cast<std::size_t>(n), ' ');
    return r;
}

/// Copies `from` into the fixed-length text `to`, cutting or padding to its length.
inline void assign_fixed(std::string& to, std::string_view from) {
    to = fit(from, static_cast<int>(to.size()));
}

/// Moves the leading blanks of a text to its end; the length stays.
inline void left_adjust(std::string& s) {
    std::size_t f = s.find_first_not_of(' ');
    if (f == std::string::npos || f == 0) return;
    std::string r = s.substr(f);
    r.resize(s.size(), ' ');
    s.swap(r);
}

/// Characters `from` to `to` (1-based, inclusive) of a text; empty when the range is empty
/// or lies outside the text.
inline std::string sub(std::string_view s, int from, int to) {
    if (from < 1) from = 1;
    if (to > static_cast<int>(s.size())) to = static_cast<int>(s.size());
    if (to < from) return {};
    return std::string(s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1)));
}

inline char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool is_digit_char(char c) {
    return c >= '0' && c <= '9';
}

/// Nearest integer of a single-precision value, halves away from zero, limited to the 32-bit range.
inline int nint(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    double r = x < 0 ? -static_cast<double>(static_cast<long long>(-x + 0.5))
                     : static_cast<double>(static_cast<long long>(x + 0.5));
    return static_cast<int>(r);
}

inline int nint(float x) {
    return nint(static_cast<double>(x));
}
/// Compares two fixed-length texts lexically, the shorter counted as padded with blanks.
inline int compare_padded(std::string_view a, std::string_view b) {
    std::size_t n = a.size() > b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

}  // namespace zarn::text_detail
