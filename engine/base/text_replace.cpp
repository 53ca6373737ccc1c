#include "base/text_replace.h"

#include "base/fortran_io.h"
#include "base/text_common.h"

namespace zarn {

using text_detail::nonblank_length;

namespace {

// Unit of the process's standard output.
constexpr int standard_output = fio::console_unit;

void message(std::string_view title, std::string_view detail) {
    fio::write_line(standard_output, "");
    fio::write_line(standard_output, title);
    fio::write_line(standard_output, detail);
}

}  // namespace

void S_REP(std::string& text, std::string_view sub1, std::string_view sub2, int* count) {
    const int n = static_cast<int>(text.size());
    const int a = nonblank_length(sub1), b = nonblank_length(sub2);
    int made = 0;
    auto done = [&](int c) {
        if (count) *count = c;
    };
    if (n == 0) {
        message("S_REP - Serious error!", "  Null string not allowed!");
        return done(0);
    }
    if (a == 0) {
        message("S_REP - Serious error!", "  Null SUB1 not allowed!");
        return done(0);
    }
    const std::string s1(sub1.substr(0, static_cast<std::size_t>(a)));
    const std::string s2(sub2.substr(0, static_cast<std::size_t>(b)));
    if (a == b && s1 == s2) {
        message("S_REP - Warning!", "  Replacement = original!");
        return done(0);
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t w = text.find(s1, pos);
        if (w == std::string::npos) break;
        if (b <= a) {
            // Write sub2, close the gap and blank the freed end.
            text.replace(w, static_cast<std::size_t>(a), s2);
            text.resize(static_cast<std::size_t>(n), ' ');
        } else {
            if (static_cast<int>(w) + b > n) {
                message("S_REP - Warning!", "  Some replaceable elements remain!");
                return done(-(made + 1));
            }
            text.replace(w, static_cast<std::size_t>(a), s2);
            text.resize(static_cast<std::size_t>(n));  // characters pushed past the end are lost
        }
        ++made;
        pos = w + static_cast<std::size_t>(b);
    }
    done(made);
}

std::string replace_in_copy(std::string_view text, std::string_view sub1, std::string_view sub2) {
    std::string r(text);
    S_REP(r, sub1, sub2);
    return r;
}

std::string replace_text(std::string_view text, std::string_view sub1) {
    return replace_in_copy(text, sub1, " ");
}

void remove_substring(std::string& text, std::string_view sub, int* count) {
    const int a = nonblank_length(sub);
    int deleted = 0;
    if (a > 0) {
        const std::string s(sub.substr(0, static_cast<std::size_t>(a)));
        const std::size_t n = text.size();
        std::size_t e = static_cast<std::size_t>(nonblank_length(text));
        std::size_t pos = 0;
        while (true) {
            std::size_t w = std::string_view(text).substr(0, e).find(s, pos);
            if (w == std::string::npos) break;
            text.erase(w, s.size());
            text.resize(n, ' ');
            e -= s.size();
            pos = w;
            ++deleted;
        }
    }
    if (count) *count = deleted;
}

std::string remove_substring_copy(std::string_view text, std::string_view sub) {
    std::string r(text);
    remove_substring(r, sub);
    return r;
}

}  // namespace zarn
