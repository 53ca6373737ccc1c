#include "base/text_edit.h"

#include <algorithm>

#include <exception>

#include "base/fortran_io.h"
#include "base/text_common.h"

namespace zarn {

using text_detail::fit;
using text_detail::nonblank_length;

std::string text_before_nul(std::string_view text) {
    std::size_t p = text.find('\0');
    return fit(text.substr(0, p), static_cast<int>(text.size()));
}

std::string trim_to_c_string(std::string_view text) {
    std::string r(text.substr(0, static_cast<std::size_t>(nonblank_length(text))));
    r.push_back('\0');
    return fit(r, static_cast<int>(text.size()));
}

std::string cut_to_c_string(std::string_view text, int n) {
    const int t = nonblank_length(text);
    std::string r;
    if (t < n)
        r = std::string(text.substr(0, static_cast<std::size_t>(t)));
    else
        r = std::string(text.substr(0, static_cast<std::size_t>(std::max(n - 1, 0))));
    r.push_back('\0');
    return fit(r, static_cast<int>(text.size()) + 1);
}

void append_word(std::string& text, std::string_view word) {
    std::string r = text.substr(0, static_cast<std::size_t>(nonblank_length(text)));
    r += ' ';
    r += word.substr(0, static_cast<std::size_t>(nonblank_length(word)));
    text = fit(r, static_cast<int>(text.size()));
}

void append_line_crlf(std::string& text, std::string_view line) {
    std::string r = text.substr(0, static_cast<std::size_t>(nonblank_length(text)));
    r += line.substr(0, static_cast<std::size_t>(nonblank_length(line)));
    r += "\r\n";
    text = fit(r, static_cast<int>(text.size()));
}

void delete_range(std::string& text, int i, int j) {
    const int len = static_cast<int>(text.size());
    const int e = (j < 0 || j > len) ? len : j;
    const int s = std::max(i, 1);
    if (e < s) return;
    text.erase(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(e - s + 1));
    text.resize(static_cast<std::size_t>(len), ' ');
}

void insert_blanks(std::string& text, int i, int j) {
    const int len = static_cast<int>(text.size());
    if (j < i || len < i) return;
    const int e = std::min(j, len);
    const int s = std::max(i, 1);
    if (e < s) return;
    text.insert(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(e - s + 1), ' ');
    text.resize(static_cast<std::size_t>(len));
}

void insert_text(std::string& text, int position, std::string_view inserted) {
    const int len = static_cast<int>(text.size());
    const int l = nonblank_length(inserted);
    if (l == 0 || position < 1 || position > len) return;
    text.insert(static_cast<std::size_t>(position - 1), inserted.substr(0, static_cast<std::size_t>(l)));
    text.resize(static_cast<std::size_t>(len));
}

void swap_texts(std::string& a, std::string& b) {
    std::string temp = fit(a, 256);
    a = fit(b, static_cast<int>(a.size()));
    b = fit(temp, static_cast<int>(b.size()));
}

std::string center_text(std::string_view text, int width) {
    if (width <= 0) return {};
    std::string t(text);
    text_detail::left_adjust(t);
    t.resize(static_cast<std::size_t>(nonblank_length(t)));
    const int l = static_cast<int>(t.size());
    if (l < width) {
        const int lead = text_detail::nint(width / 2.0) - text_detail::nint(l / 2.0);
        return fit(std::string(static_cast<std::size_t>(std::max(lead, 0)), ' ') + t, width);
    }
    return fit(t, width);
}

std::string center_text_in_field(std::string_view text) {
    std::string t(text);
    text_detail::left_adjust(t);
    const int n = static_cast<int>(t.size());
    const int l = nonblank_length(t);
    if (l == 0 || l == n || l == n - 1) return t;
    const int c = (n - l) / 2;
    return fit(std::string(static_cast<std::size_t>(c), ' ') + t, n);
}

std::string format_seconds_text(int s) {
    std::string r;
    if (s < 60) {
        r = fio::fmt_i(s, 2) + fio::fmt_a("sec", 4);
    } else if (s < 600) {
        r = fio::fmt_i(s / 60, 2) + fio::fmt_a("min  ", 5) + fio::fmt_i(s % 60, 2) + fio::fmt_a("sec", 3);
    } else if (s < 3600) {
        r = fio::fmt_i(s / 60, 2) + fio::fmt_a("min", 3);
    } else if (s < 86400) {
        r = fio::fmt_i(s / 3600, 2) + fio::fmt_a("h  ", 3) + fio::fmt_i((s % 3600) / 60, 2) +
            fio::fmt_a("min", 3);
    } else {
        r = fio::fmt_i(s / 86400, 3) + fio::fmt_a(" day", 5);
    }
    return fit(r, 15);
}

namespace {

// Writes the values with the format into a scratch text of `scratch`
// characters; a write that fails or does not fit the scratch gives "*".
std::string append_formatted(std::string_view text, const fio::values& vals, std::string_view format,
                             int scratch) {
    std::string head(text.substr(0, static_cast<std::size_t>(nonblank_length(text))));
    std::string piece;
    try {
        auto lines = fio::format_lines(format, vals);
        if (lines.size() != 1 || static_cast<int>(lines[0].size()) > scratch) {
            piece = "*";
        } else {
            piece = lines[0];
            std::size_t f = piece.find_first_not_of(' ');
            piece = f == std::string::npos ? std::string() : piece.substr(f);
            piece.resize(static_cast<std::size_t>(nonblank_length(piece)));
        }
    } catch (const std::exception&) {
        piece = "*";
    }
    if (piece == "*") return fit("*", static_cast<int>(head.size()) + scratch);
    return fit(head + piece, static_cast<int>(head.size()) + scratch);
}

}  // namespace

std::string append_formatted_real(std::string_view text, float value, std::string_view format) {
    return append_formatted(text, fio::values(value), format, 100);
}

std::string append_formatted_int(std::string_view text, int value, std::string_view format) {
    return append_formatted(text, fio::values(value), format, 200);
}

std::string append_formatted_reals(std::string_view text, std::span<const float> values,
                                   std::string_view format) {
    fio::values v;
    for (float x : values) v.push(x);
    return append_formatted(text, v, format, 200);
}

std::string append_formatted_ints(std::string_view text, std::span<const int> values,
                                  std::string_view format) {
    fio::values v;
    for (int x : values) v.push(x);
    return append_formatted(text, v, format, 200);
}

std::string int_array_format(std::span<const int> values) {
    if (values.empty()) return {};
    if (values.size() == 1) return "(i0)";
    return "(" + std::to_string(values.size()) + "(i0,1x))";
}

}  // namespace zarn
