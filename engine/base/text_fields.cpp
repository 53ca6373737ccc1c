#include "base/text_fields.h"

#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/point_type.h"
#include "base/text_common.h"

namespace zarn {

namespace {

constexpr std::string_view case_table = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view number_chars = "0123456789.-";

void blank_controls(std::string& s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
}

// Cuts the word before the first blank (at most 80 characters) off a line,
// blanking it there; returns its length (0 when the line begins with a blank
// or holds no blank).
int take_first_word(std::string& line, std::string& word) {
    word.clear();
    std::size_t k = line.find(' ');
    // A line without a blank is read whole (its end stands for the blank).
    int j = k == std::string::npos ? static_cast<int>(line.size()) : static_cast<int>(k);
    if (j > 80) j = 80;
    if (j >= 1) {
        word = line.substr(0, static_cast<std::size_t>(j));
        for (int i = 0; i < j; ++i) line[i] = ' ';
    }
    return j;
}

}  // namespace

int trimmed_length(std::string_view text) {
    int n = static_cast<int>(text.size());
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    return n;
}

int last_nonblank_blank_cr(std::string& text) {
    int n = trimmed_length(text);
    if (n > 0 && text[n - 1] == '\r') text[n - 1] = ' ';
    return n;
}

void uppercase_in_place(std::string& text) {
    for (char& c : text) {
        std::size_t k = case_table.find(c);
        if (k != std::string_view::npos && k < 26) c = case_table[k + 26];
    }
}

void lowercase_in_place(std::string& text) {
    for (char& c : text) {
        std::size_t k = case_table.find(c);
        if (k != std::string_view::npos && k >= 26) c = case_table[k - 26];
    }
}

void clean_and_left_adjust(std::string& text, int& length) {
    blank_controls(text);
    std::size_t f = text.find_first_not_of(' ');
    if (f == std::string::npos) {
        length = -1;
        return;
    }
    std::size_t l = text.find_last_not_of(' ');
    length = static_cast<int>(l - f + 1);
    if (f > 0) {
        std::string r = text.substr(f, l - f + 1);
        r.resize(text.size(), ' ');
        text.swap(r);
    }
}

void cut_first_field(std::string& line, int& rest_length, std::string& field, int& field_length) {
    field.assign(field.size(), ' ');
    std::string word;
    field_length = take_first_word(line, word);
    if (field_length < 0) field_length = 0;
    text_detail::assign_fixed(field, word);
    clean_and_left_adjust(line, rest_length);
}

void scan_real_value(std::string& line, std::array<float, SCAN_REAL_CAPACITY>& reals,
                     std::array<int, SCAN_REAL_CAPACITY>& integers, int& count, int& status) {
    last_nonblank_blank_cr(line);
    count = 0;
    status = 0;
    reals.fill(0.0f);
    integers.fill(0);
    std::string copy = line;
    while (true) {
        std::string word;
        const int j = take_first_word(copy, word);
        blank_controls(copy);
        text_detail::left_adjust(copy);
        const bool more = copy.find_first_not_of(' ') != std::string::npos;
        if (j < 1) return;
        const int start = word[0] == '-' ? 1 : 0;
        const float sign = word[0] == '-' ? -1.0f : 1.0f;
        std::size_t point = word.find('.');
        int e = (point == std::string::npos ? j : static_cast<int>(point)) - start - 1;
        float sum = 0.0f;
        long long ipart = 0;
        for (int i = start; i < j; ++i) {
            std::size_t p = number_chars.find(word[i]);
            if (p == std::string_view::npos || p > 10) {
                status = -1;
                return;
            }
            if (p == 10) continue;  // decimal point
            const int d = static_cast<int>(p);
            sum += static_cast<float>(d) * std::pow(10.0f, static_cast<float>(e));
            if (e >= 0 && ipart < 1000000000000LL) ipart = 10 * ipart + d;
            --e;
        }
        if (count >= SCAN_REAL_CAPACITY) {
            // The arrays are full: the first numbers stay, the line is reported as not read.
            status = -1;
            return;
        }
        reals[count] = sign * sum;
        if (ipart > 2147483647LL) ipart = 2147483647LL;
        integers[count] = static_cast<int>(sign < 0 ? -ipart : ipart);
        ++count;
        if (!more) {
            status = 1;
            return;
        }
    }
}

float plain_text_to_real(std::string& text) {
    if (text.empty()) return 0.0f;
    int len;
    clean_and_left_adjust(text, len);
    float sign = 1.0f;
    if (text[0] == '-' || text[0] == '+') {
        if (text[0] == '-') sign = -1.0f;
        text[0] = ' ';
        clean_and_left_adjust(text, len);
    }
    const int n = trimmed_length(text);
    float value = 0.0f;
    bool fraction = false;
    float scale = 0.1f;
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        const float d = static_cast<float>(c - '0');
        if (!fraction) {
            value = 10.0f * value + d;
        } else {
            value += d * scale;
            scale *= 0.1f;
        }
    }
    return sign * value;
}

void left_adjust_400(std::string& text) {
    std::size_t f = text.find_first_not_of(' ');
    if (f == std::string::npos) f = text.empty() ? 0 : text.size() - 1;
    std::string work = text_detail::fit(std::string_view(text).substr(f), 400);
    text_detail::assign_fixed(text, work);
}

void squeeze_blanks(std::string& text) {
    std::string used = text.substr(0, static_cast<std::size_t>(text_detail::nonblank_length(text)));
    std::string out;
    out.reserve(used.size());
    for (char c : used) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    text_detail::assign_fixed(text, out);
}

void centred_star_line(int code, int width, std::string& out, std::string_view text) {
    const int n = trimmed_length(text);
    int e = (width - n) / 2;
    if (e < 0) e = 0;  // a text wider than the line starts at its first column
    out.assign(out.size(), ' ');
    for (int i = 0; i < n && e + i < static_cast<int>(out.size()); ++i) out[e + i] = text[i];
    if (code == 2222) return;
    fio::write_line(engine_listing().listing_unit, "  *" + text_detail::fit(out, width) + "*");
}

int directory_part_length(std::string_view path, int& length) {
    if (length > static_cast<int>(path.size())) length = static_cast<int>(path.size());
    while (length > 1 && path[length - 1] != ' ' && path[length - 1] != path_separator()) --length;
    --length;
    if (length < 0) length = 0;
    return length;
}

void set_text_position(int x, int y, std::string_view) {
    engine_listing().text_position[0] = x;
    engine_listing().text_position[1] = y;
}

void set_text_position_text_first(std::string_view text, int x, int y) {
    set_text_position(x, y, text);
}

}  // namespace zarn
