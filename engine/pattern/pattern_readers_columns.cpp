// Free-column, range-and-counts, GSAS, XDD and XDA pattern readers.
#include <algorithm>
#include <climits>
#include <cmath>

#include "base/getnum.h"
#include "base/number_text.h"
#include "base/words.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_reader_support.h"
#include "pattern/pattern_readers.h"

namespace zarn {

using namespace reader_support;

namespace {

// Points x_k = start + step × (k - 1) (product first, single precision) for the counts.
void points_from_counts(const std::vector<float>& counts, std::size_t n, float start, float step,
                        point_list& points, float& end) {
    resize_points(points, static_cast<int>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const float d = step * static_cast<float>(k);
        points[k] = {start + d, counts[k]};
    }
    if (n > 0) end = points[n - 1].x;
}

bool comment_first_char(char c) {
    return c == '#' || c == '>' || c == '!';
}

// Passes over the leading comment block of a free-column file: lines whose
// first non-blank character is "#", ">" or "!" (or that begin "/*", as some
// .xye files do), and the blank lines among and after them. The next read
// returns the first other line.
void skip_leading_comments(int unit) {
    std::string line;
    int passed = 0;
    while (read_text_line(unit, &line, true)) {
        const bool skip = line.empty() || comment_first_char(line[0]) || line.rfind("/*", 0) == 0;
        if (!skip) break;
        ++passed;
    }
    rewind_and_skip_records(unit, passed);
}

}  // namespace

void read_xy_file(int unit, std::string_view file_name, pattern_read_result& out) {
    clear_error(out.status);
    const std::string cannot = "Error reading from file " + std::string(trimmed(file_name));
    skip_leading_comments(unit);
    int records = 0;
    while (read_text_line(unit)) ++records;
    if (records == 0) {
        set_error(out.status, cannot);
        return;
    }
    if (std::istream* in = unit_input(unit)) {
        in->clear();
        in->seekg(0);
    }
    skip_leading_comments(unit);

    point_list work;
    std::vector<float> nums;
    std::string line;
    for (int j = 1; j <= records; ++j) {
        if (!read_text_line(unit, &line)) break;
        if (line.size() > 200) line.resize(200);
        blank_nonprintable(line);
        if (trimmed(line).empty() || is_comment_line(line)) continue;
        bool stopped = false;
        const int count = line_numbers(line, nums, stopped);
        if (work.empty() && count == 1) {
            out.wavelength_count = 1;
            out.wavelengths[0] = nums[0];
            out.ratios[0] = 1.0f;
            continue;
        }
        if (count < 2) {
            // A title line is the usual cause: say how the layout wants it.
            set_error(out.status, "Error reading row " + std::to_string(j) + "\n" + std::string(trimmed(line)) +
                                      "\nEach row begins with 2theta and the intensity, separated by blanks; a "
                                      "title or comment line begins with \"#\", \"!\" or \">\" in its first column");
            return;
        }
        work.push_back({nums[0], nums[1]});
    }
    if (work.empty()) {
        set_error(out.status, cannot);
        return;
    }
    for (std::size_t k = 1; k < work.size(); ++k)
        if (work[k].x < work[k - 1].x) {
            set_error(out.status, "Error reading column of 2theta");
            return;
        }
    const int n = static_cast<int>(work.size());
    out.point_count = n;
    out.start = work.front().x;
    out.end = work.back().x;
    allocate_points(out.points, n);
    std::copy(work.begin(), work.end(), out.points.begin());
    if (n == 1) {
        out.step = 0.0f;
    } else {
        float sum = 0.0f;
        for (int k = 0; k + 1 < n; ++k)
            sum += work[static_cast<std::size_t>(k + 1)].x - work[static_cast<std::size_t>(k)].x;
        out.step = sum / static_cast<float>(n - 1);
    }
}

void read_separated_counts_block(int unit, std::vector<float>& counts, char separator,
                                 std::vector<std::size_t>* line_ends) {
    counts.clear();
    if (line_ends) line_ends->clear();
    counts.reserve(10000);
    std::string line;
    std::vector<float> nums;
    while (read_text_line(unit, &line, true)) {
        blank_nonprintable(line);
        if (line.empty()) continue;
        if (separator != ' ') std::replace(line.begin(), line.end(), separator, ' ');
        // A count line may end with a "/" terminator (UDF files end their last
        // data line with ",/"): the numbers before it are the last counts.
        bool terminated = false;
        if (separator != ' ') {
            std::string_view t = trimmed(line);
            if (!t.empty() && t.back() == '/') {
                line.resize(t.size() - 1);
                terminated = true;
            }
        }
        bool stopped = false;
        const int count = line_numbers(line, nums, stopped);
        if (count == 0 || stopped) {
            if (!(terminated && count > 0 && !stopped)) break;
        }
        counts.insert(counts.end(), nums.begin(), nums.end());
        if (line_ends) line_ends->push_back(counts.size());
        if (terminated) break;
    }
    counts.shrink_to_fit();
}

void read_counts_block(int unit, std::vector<float>& counts) {
    read_separated_counts_block(unit, counts, ' ');
}

ERROR_TYPE read_2theta_range_line(int unit, int range_order, float& start, float& step, float& end,
                                  std::int32_t& point_count) {
    ERROR_TYPE e;
    std::string line;
    if (!read_text_line(unit, &line, true)) {
        set_error(e, "Error reading 2theta min., 2theta step, 2theta max. before the countings");
        return e;
    }
    // The line is cleaned as the counts are: a carriage return of a CR-LF
    // file or a tab between the numbers is a blank.
    blank_nonprintable(line);
    std::vector<float> nums;
    bool stopped = false;
    if (line_numbers(line, nums, stopped) < 3) {
        set_error(e, "It expects 2theta min., 2theta step, 2theta max. before the countings");
        return e;
    }
    start = nums[0];
    if (range_order == 1) {
        step = nums[1];
        end = nums[2];
    } else {
        end = nums[1];
        step = nums[2];
    }
    // A quotient within 1e-3 of a whole number is that number: the range line
    // is written in decimal, and flooring a single-precision quotient that
    // falls just short of it would drop the last count of the file.
    float r = (end - start) / step;
    if (std::isfinite(r) && std::fabs(r - std::round(r)) <= 1e-3f) r = std::round(r);
    const float q = std::floor(r + 1.0f);
    // A step of 0, or of the wrong sign, or an undefined quotient gives no count.
    if (!std::isfinite(q) || q < 0.0f)
        point_count = 0;
    else if (q >= static_cast<float>(INT_MAX))
        point_count = INT_MAX;
    else
        point_count = static_cast<std::int32_t>(q);
    if (point_count < 2) {
        set_error(e,
                  "2theta min =" + real_to_text(start) + "\n2theta max. =" + real_to_text(end) +
                      "\n2theta step =" + real_to_text(step) +
                      "\nPlease insert correct 2theta min., 2theta step, 2theta max. before the countings or "
                      "select the correct format of file");
    }
    return e;
}

namespace {

// True when the lines of counts (ending at `line_ends`) alternate with lines
// of their standard deviations: each second line holds as many values as
// the line before it, every one within rounding of the square root of its
// neighbour, and some counts are large enough for this to tell.
bool lines_alternate_with_esds(const std::vector<float>& values, const std::vector<std::size_t>& line_ends) {
    if (line_ends.size() < 2) return false;
    bool telling = false;
    std::size_t begin = 0;
    for (std::size_t l = 0; l + 1 < line_ends.size(); l += 2) {
        const std::size_t middle = line_ends[l], end = line_ends[l + 1];
        if (end - middle != middle - begin) return false;
        for (std::size_t i = 0; i < middle - begin; ++i) {
            const float c = values[begin + i], e = values[middle + i];
            if (!(c >= 0.0f) || !(e >= 0.0f)) return false;
            const float root = std::sqrt(c);
            if (std::fabs(e - root) > 0.5f + 0.05f * root) return false;
            if (c >= 4.0f) telling = true;
        }
        begin = end;
    }
    return telling;
}

}  // namespace

void read_range_counts_file(int unit, std::string_view file_name, pattern_read_result& out,
                            bool alternate_lines) {
    clear_error(out.status);
    if (skip_to_first_numeric_line(unit)) {
        set_error(out.status, "Unexpected end-of-file: file\n" + std::string(trimmed(file_name)));
        return;
    }
    float start = 0, step = 0, end = 0;
    std::int32_t range_count = 0;
    out.status = read_2theta_range_line(unit, 1, start, step, end, range_count);
    out.start = start;
    out.step = step;
    out.end = end;
    if (out.status.error) return;
    std::vector<float> counts;
    bool esd_lines = false;
    if (!alternate_lines) {
        std::vector<std::size_t> line_ends;
        read_separated_counts_block(unit, counts, ' ', &line_ends);
        esd_lines = lines_alternate_with_esds(counts, line_ends);
    } else {
        std::string line;
        std::vector<float> nums;
        while (read_text_line(unit, &line, true)) {
            blank_nonprintable(line);
            if (line.empty()) continue;
            bool stopped = false;
            const int c = line_numbers(line, nums, stopped);
            if (c == 0 || stopped) break;
            counts.insert(counts.end(), nums.begin(), nums.end());
            if (!read_text_line(unit)) break;
        }
    }
    if (counts.empty()) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    const std::size_t n = std::min<std::size_t>(counts.size(), static_cast<std::size_t>(range_count));
    out.point_count = static_cast<std::int32_t>(n);
    points_from_counts(counts, n, start, step, out.points, out.end);
    // A file of the DOUBLE layout read without that keyword takes its
    // standard deviations for counts: the pattern is then wrong, so say so.
    if (esd_lines)
        set_warning(out.status, "Every second line of counts in " + std::string(trimmed(file_name)) +
                                    " looks like the standard deviations of the line before it, "
                                    "and is read as counts.\nGive the format keyword DOUBLE to skip those lines.");
}

namespace {

// A GSAS intensity field of fixed width: a decimal point is honoured, a
// blank field reads as 0. False when the field is not a number.
bool gsas_field(std::string_view field, float& value) {
    if (trimmed(field).find_first_not_of(' ') == std::string_view::npos) {
        value = 0.0f;
        return true;
    }
    int endpos = 0;
    if (text_to_real(field, value, &endpos) != 0) return false;
    return trimmed(
               field.substr(static_cast<std::size_t>(std::min<int>(endpos, static_cast<int>(field.size())))))
               .find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

void read_gsas_file(int unit, pattern_read_result& out) {
    clear_error(out.status);
    std::string rec;
    auto record80 = [&](std::string& r) {
        if (!read_text_line(unit, &r)) return false;
        r.resize(80, ' ');
        blank_nonprintable(r);
        return true;
    };
    bool found = false;
    while (record80(rec)) {
        if (rec.compare(0, 4, "BANK") == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        set_error(out.status, "It doesn't seem GSAS file");
        return;
    }
    std::vector<std::string> words;
    int nwords = 0;
    split_into_words_alloc(rec, words, nwords);
    words.resize(static_cast<std::size_t>(std::max(nwords, 0)));
    for (auto& w : words) w = std::string(trimmed(w));
    words.resize(10);
    int nchan = 0, st = 0;
    text_to_int(words[2], nchan, st);
    if (st != 0) nchan = 0;
    // The record layout is looked at first: an FXY or FXYE file (written
    // with BINTYP "CONS") is refused for its layout, which is the reason.
    const std::string type(trimmed(words[9]));
    if (type == "ALT" || type == "FXY" || type == "FXYE") {
        set_error(out.status, "Cannot read GSAS file with keyword TYPE=" + type +
                                  ": only the STD and ESD record layouts are read.\n"
                                  "Write the pattern as a GSAS STD or ESD file, or as an .xye file "
                                  "(2theta in degrees, intensity, esd)");
        return;
    }
    // "CONS" is the short form of "CONST" that GSAS files also use.
    const std::string bintyp(trimmed(words[4]));
    if (bintyp != "CONST" && bintyp != "CONS") {
        set_error(out.status, "Cannot read GSAS file with BINTYP=" + bintyp +
                                  ": only constant-step banks (BINTYP CONST) are read");
        return;
    }
    float bcoef1 = 0, bcoef2 = 0;
    if (text_to_real(words[5], bcoef1) != 0 || text_to_real(words[6], bcoef2) != 0) {
        set_error(out.status, "Cannot read the 2theta start and step of the GSAS BANK line");
        return;
    }
    const float start = bcoef1 * 0.01f, step = bcoef2 * 0.01f;
    const bool esd = type == "ESD";
    const int per_record = esd ? 5 : 10;

    // The channel count is not trusted for sizing: the values are collected
    // as they are read, so a huge NCHAN cannot exhaust memory.
    std::vector<float> values;
    int filled = 0;
    while (filled < nchan) {
        if (!record80(rec)) break;
        const int last = std::min(filled + per_record, nchan);
        for (int k = 0; k < last - filled; ++k) {
            std::string_view field =
                esd ? std::string_view(rec).substr(static_cast<std::size_t>(16 * k), 8)
                    : std::string_view(rec).substr(static_cast<std::size_t>(8 * k + 2), 6);
            float v = 0.0f;
            if (!gsas_field(field, v)) {
                set_error(out.status,
                          "Error reading GSAS intensity in record:\n" + std::string(trimmed(rec)));
                return;
            }
            values.push_back(v);
        }
        filled = last;
    }
    const int n = static_cast<int>(values.size());
    // A file cut short still gives its points, with a warning: the pattern
    // ends before the BANK line says it does.
    if (n < nchan)
        set_warning(out.status, "The GSAS file ends after " + std::to_string(n) + " of the " +
                                    std::to_string(nchan) + " points of its BANK line");
    out.start = start;
    out.step = step;
    out.point_count = n;
    allocate_points(out.points, n);
    for (int k = 0; k < n; ++k)
        out.points[static_cast<std::size_t>(k)] = {start + step * static_cast<float>(k),
                                                   values[static_cast<std::size_t>(k)]};
    out.end = n > 0 ? out.points.back().x : start;
}

namespace {

void counts_after_range(int unit, std::string_view file_name, int order, pattern_read_result& out) {
    float start = 0, step = 0, end = 0;
    std::int32_t range_count = 0;
    out.status = read_2theta_range_line(unit, order, start, step, end, range_count);
    out.start = start;
    out.step = step;
    out.end = end;
    if (out.status.error) return;
    std::vector<float> counts;
    read_counts_block(unit, counts);
    if (counts.empty()) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    out.point_count = static_cast<std::int32_t>(counts.size());
    points_from_counts(counts, counts.size(), start, step, out.points, out.end);
}

}  // namespace

void read_xdd_file(int unit, std::string_view file_name, pattern_read_result& out) {
    clear_error(out.status);
    std::string line;
    if (read_text_line(unit, &line, true) && line.size() >= 2 && line.compare(0, 2, "/*") == 0) {
        while (read_text_line(unit, &line, true))
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "*/") == 0) break;
    }
    counts_after_range(unit, file_name, 1, out);
}

void read_xda_file(int unit, std::string_view file_name, pattern_read_result& out) {
    clear_error(out.status);
    if (skip_records(unit, 2) != 0) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    counts_after_range(unit, file_name, 2, out);
}

}  // namespace zarn
