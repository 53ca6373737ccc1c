#include "pattern/column_files_reflections.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/text_clean.h"
#include "pattern/column_files.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_reader_support.h"

namespace zarn {
namespace {

using reader_support::trimmed;

// The field of `width` characters at `start` of the line; a line shorter
// than the field reads as blanks.
std::string field_at(const std::string& line, std::size_t start, std::size_t width) {
    if (start >= line.size()) return {};
    return line.substr(start, width);
}

// The field without its blanks (blanks inside a fixed field carry no value).
std::string squeezed(const std::string& f) {
    std::string s;
    for (char ch : f)
        if (ch != ' ') s += ch;
    return s;
}

bool parse_int(const std::string& word, std::int32_t& value) {
    if (word.empty()) return false;
    const char* first = word.data();
    if (*first == '+') ++first;
    const auto [p, ec] = std::from_chars(first, word.data() + word.size(), value);
    return ec == std::errc() && p == word.data() + word.size();
}

// A real word: digits with an optional sign, point and exponent (E or D).
bool parse_real(std::string word, float& value) {
    if (word.empty()) return false;
    for (char& ch : word)
        if (ch == 'd' || ch == 'D') ch = 'e';
    bool digit = false;
    for (char ch : word) {
        if (ch >= '0' && ch <= '9') {
            digit = true;
        } else if (ch != '+' && ch != '-' && ch != '.' && ch != 'e' && ch != 'E') {
            return false;
        }
    }
    if (!digit) return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// An Iw field: blanks ignored, an all-blank field is 0.
bool fixed_int(const std::string& f, std::int32_t& value) {
    const std::string s = squeezed(f);
    if (s.empty()) {
        value = 0;
        return true;
    }
    return parse_int(s, value);
}

// An Fw.2 field: blanks ignored, an all-blank field is 0, and a number
// without a decimal point carries two implied decimals.
bool fixed_real(const std::string& f, float& value) {
    const std::string s = squeezed(f);
    if (s.empty()) {
        value = 0.0f;
        return true;
    }
    if (!parse_real(s, value)) return false;
    if (s.find('.') == std::string::npos && s.find_first_of("eE") == std::string::npos) value /= 100.0f;
    return true;
}

enum class layout { shelx, fc, free };

bool read_fixed(const std::string& line, bool with_code, REFLECTION_TYPE& r) {
    float code = 0.0f;
    bool ok = fixed_int(field_at(line, 0, 4), r.h) && fixed_int(field_at(line, 4, 4), r.k) &&
              fixed_int(field_at(line, 8, 4), r.l) && fixed_real(field_at(line, 12, 8), r.f_obs) &&
              fixed_real(field_at(line, 20, 8), r.f_calc);
    if (ok && with_code) {
        ok = fixed_real(field_at(line, 28, 8), code) && std::fabs(code) < 2.0e9f;
        // std::lround rounds halves away from zero.
        if (ok) r.phase_calc = static_cast<std::int32_t>(std::lround(code));
    }
    return ok;
}

bool read_free(const std::string& line, REFLECTION_TYPE& r) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    if (words.size() < 4) return false;
    if (!parse_int(words[0], r.h) || !parse_int(words[1], r.k) || !parse_int(words[2], r.l)) return false;
    if (!parse_real(words[3], r.f_obs)) return false;
    r.f_calc = 0.0f;
    return words.size() < 5 || parse_real(words[4], r.f_calc);
}

}  // namespace

void read_reflection_file(std::string_view file_name, reflection_list& list, int& count,
                          std::string_view kind, ERROR_TYPE& error) {
    clear_error(error);
    count = 0;
    const std::string name(trimmed(file_name));
    const std::string_view k = trimmed(kind);
    const layout form = k == "shelx" ? layout::shelx : k == "fc" ? layout::fc : layout::free;

    FILE_HANDLE h;
    open_file_handle(h, name, "r");
    if (file_handle_failed(h)) {
        set_error(error, std::string(trimmed(file_handle_message(h))));
        return;
    }
    const int unit = file_handle_unit(h);
    int records = 0, status = 0;
    count_records(unit, records, status);
    if (status != 0 || records == 0) {
        set_error(error, "Error reading from reflection file " + name);
        close_file_handle(h);
        return;
    }
    list.allocate(records);
    std::string line;
    for (int i = 1; i <= records; ++i) {
        if (!read_text_line(unit, &line)) break;
        if (line.size() > 250) line.resize(250);
        blank_nonprintable(line);
        if (trimmed(line).empty() || is_comment_line(line)) continue;
        REFLECTION_TYPE r;
        const bool ok = form == layout::free ? read_free(line, r) : read_fixed(line, form == layout::fc, r);
        if (!ok) {
            set_error(error, "Error reading row " + std::to_string(i) + " in reflection file " + name + "\n" +
                                 std::string(trimmed(line)));
            close_file_handle(h);
            return;
        }
        list[static_cast<std::size_t>(count)] = r;
        ++count;
    }
    reflection_list_resize(list, count, true);
    close_file_handle(h);
}

}  // namespace zarn
