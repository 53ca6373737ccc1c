// Text helpers shared by the sources of the space-group module (not part of
// its interface): trimming, fixed-width cuts and fractional translations.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "base/text_case.h"
#include "base/text_common.h"

namespace zarn::spg_detail {

using text_detail::lower;
using text_detail::upper;

/// Fractional part of a translation, in [0, 1).
inline float frac_of(float t) {
    return (t + 10.0f) - std::trunc(t + 10.0f);
}

inline std::string to_upper_text(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upper(c);
    return r;
}
inline std::string to_lower_text(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lower(c);
    return r;
}
/// Without trailing blanks and NULs.
inline std::string_view trim_right(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}
/// Left-adjusted and without trailing blanks.
inline std::string trim(std::string_view s) {
    s = trim_right(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}
/// Case-insensitive comparisons of the engine's text layer.
inline bool eq_nocase(std::string_view a, std::string_view b) {
    return equal_nocase(a, b);
}
inline bool eq_nocase_noblanks(std::string_view a, std::string_view b) {
    return equal_nocase_noblanks(a, b);
}
/// Cut to a fixed width and without trailing blanks.
inline std::string fit(std::string_view s, std::size_t width) {
    if (s.size() > width) s = s.substr(0, width);
    return std::string(trim_right(s));
}
inline bool is_blank(std::string_view s) {
    return trim_right(s).empty();
}

}  // namespace zarn::spg_detail
