// Trimming of free-form texts (lines read from files, names typed by the
// user), beside the used-length trim of fixed-length texts (trimmed_text).
#pragma once

#include <string>
#include <string_view>

#include "base/text_fields.h"

namespace zarn {

/// The text without trailing blanks, NULs, tabs and carriage returns.
inline std::string trimmed_whitespace(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0) {
        const char c = text[n - 1];
        if (c != ' ' && c != '\0' && c != '\t' && c != '\r') break;
        --n;
    }
    return std::string(text.substr(0, n));
}

/// The text without leading blanks.
inline std::string left_trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

/// The text without leading blanks and without trailing blanks and NULs.
inline std::string trimmed_both(std::string_view text) {
    const std::string t = trimmed_text(text);
    const std::size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first);
}

}  // namespace zarn
