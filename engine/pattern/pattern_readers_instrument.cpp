// Instrument pattern readers: XRDML, UXD, UDF and CPI.
#include <algorithm>
#include <cmath>

#include "base/getnum.h"
#include "base/keyword_lookup.h"
#include "base/words.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_reader_support.h"
#include "pattern/pattern_readers.h"

namespace zarn {

using namespace reader_support;

namespace {

// The pattern of the UXD, CPI and UDF readers: x_i = start + step × (i - 1).
void make_pattern(const std::vector<float>& counts, float start, float step, std::string_view file_name,
                  pattern_read_result& out) {
    const std::size_t n = counts.size();
    if (n == 0) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    resize_points(out.points, static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const float d = step * static_cast<float>(i);
        out.points[i] = {start + d, counts[i]};
    }
    out.end = out.points[n - 1].x;
}

// 1-based position of the last non-blank character.
std::size_t last_nonblank(std::string_view s) {
    return trimmed(s).size();
}

}  // namespace

// ---------------------------------------------------------------------------
// XRDML
// ---------------------------------------------------------------------------

bool xml_tag_attribute_span(std::string_view line, std::string_view tag, int& first, int& last) {
    first = 0;
    last = 0;
    if (tag.empty()) return false;
    const auto p = line.find(tag);
    if (p == std::string_view::npos) return false;
    const std::size_t i = p + 1, n = tag.size();
    if (!(i + n - 1 < last_nonblank(line))) return false;
    if (line.substr(0, i).find('<') == std::string_view::npos) return false;
    const auto gt = line.find('>', i + n - 1);
    if (gt == std::string_view::npos) return false;
    first = static_cast<int>(i + n);
    last = static_cast<int>(gt);  // 1-based position of ">" minus 1
    return true;
}

void xml_tag_quoted_values(std::string_view line, std::string_view tag, std::vector<std::string>& values,
                           int& count) {
    count = 0;
    values.clear();
    int first = 0, last = 0;
    if (!xml_tag_attribute_span(line, tag, first, last)) return;
    std::string span = last >= first ? std::string(line.substr(static_cast<std::size_t>(first - 1),
                                                               static_cast<std::size_t>(last - first + 1)))
                                     : std::string();
    split_quoted_strings_alloc(span, values, count, '"');
    values.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (auto& v : values) v = std::string(trimmed(v));
}

namespace {

// The text between the first ">" and the following "</", when the line is
// not blank and the ">" is not its last non-blank character.
bool text_between_tags(std::string_view line, std::string_view& inner) {
    const std::size_t lnb = last_nonblank(line);
    if (lnb == 0) return false;
    const auto gt = line.find('>');
    if (gt == std::string_view::npos || gt + 1 >= lnb) return false;
    const auto close = line.find("</", gt + 1);
    if (close == std::string_view::npos) return false;
    inner = line.substr(gt + 1, close - gt - 1);
    return true;
}

}  // namespace

void xml_real_between_tags(std::string_view line, float& value) {
    std::string_view inner;
    if (text_between_tags(line, inner)) text_to_real(inner, value);
}

void xml_numbers_between_tags(std::string_view line, std::vector<float>& numbers) {
    numbers.clear();
    std::string_view inner;
    bool stopped = false;
    if (text_between_tags(line, inner)) line_numbers(inner, numbers, stopped);
}

void read_xrdml_file(int unit, std::string_view file_name, pattern_read_result& out) {
    out.start = out.step = out.end = 0.0f;
    out.wavelength_count = 0;
    clear_error(out.status);
    bool inside = false;
    std::vector<float> intensities;
    std::vector<std::string> quoted;
    int nq = 0, first = 0, last = 0;
    std::string line;

    // Reads the next line and takes the real between its tags into target.
    auto next_line_value = [&](float& target) {
        std::string next;
        if (!read_text_line(unit, &next, true, true)) return;
        std::string_view inner;
        if (text_between_tags(next, inner)) text_to_real(inner, target);
    };

    bool more = read_text_line(unit, &line, true);
    while (more) {
        blank_nonprintable(line);
        if (!line.empty()) {
            if (!inside) {
                inside = xml_tag_attribute_span(line, "dataPoints", first, last);
                xml_tag_quoted_values(line, "usedWavelength", quoted, nq);
                if (nq > 0) {
                    float w = 0.0f;
                    next_line_value(w);
                    if (w > 0.0f) {
                        out.wavelength_count = 1;
                        out.wavelengths[0] = w;
                        out.ratios[0] = 1.0f;
                    }
                }
            } else {
                if (line.find("/dataPoints") != std::string::npos) break;
                if (line.find("positions") != std::string::npos) {
                    xml_tag_quoted_values(line, "positions", quoted, nq);
                    for (const auto& q : quoted)
                        if (q.find("2Theta") != std::string::npos) {
                            next_line_value(out.start);
                            next_line_value(out.end);
                        }
                } else if (line.find("intensities") != std::string::npos ||
                           line.find("<counts") != std::string::npos) {
                    // Schema 2 files keep the measured values in <counts>
                    // rather than <intensities>; both are read the same way.
                    xml_numbers_between_tags(line, intensities);
                    break;
                }
            }
        }
        more = read_text_line(unit, &line, true);
    }
    const std::size_t n = intensities.size();
    if (n == 0) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    resize_points(out.points, static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) out.points[i].y = intensities[i];
    // A single value has no step: its position is the start.
    out.step = n > 1 ? (out.end - out.start) / static_cast<float>(n - 1) : 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = out.step * static_cast<float>(i);
        out.points[i].x = out.start + d;
    }
    out.end = out.points[n - 1].x;
}

// ---------------------------------------------------------------------------
// UXD
// ---------------------------------------------------------------------------

void read_uxd_file(int unit, std::string_view file_name, pattern_read_result& out) {
    out.start = out.step = 0.0f;
    out.wavelength_count = 0;
    clear_error(out.status);
    static const char* const keywords[] = {"_WL1",   "_WL2",      "_WL3",    "_WLRATIO",
                                           "_START", "_STEPSIZE", "_COUNTS", "_2THETACOUNTS"};
    std::string line;
    while (read_text_line(unit, &line, true)) {
        blank_nonprintable(line);
        if (trimmed(line).empty()) continue;
        int which = -1;
        for (int k = 0; k < 8 && which < 0; ++k)
            if (prefix_match_nocase(line, keywords[k])) which = k;
        if (which < 0) continue;
        if (which == 6) {
            std::vector<float> counts;
            read_counts_block(unit, counts);
            make_pattern(counts, out.start, out.step, file_name, out);
            return;
        }
        if (which == 7) {
            // Angle-count pairs, as Bruker converters write them: the angle
            // column is taken as written.
            std::vector<float> values;
            read_counts_block(unit, values);
            const std::size_t n = values.size() / 2;
            if (n == 0) {
                set_error(out.status, error_reading_file(file_name));
                return;
            }
            resize_points(out.points, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i) out.points[i] = {values[2 * i], values[2 * i + 1]};
            out.start = out.points.front().x;
            out.end = out.points.back().x;
            if (n > 1) out.step = (out.end - out.start) / static_cast<float>(n - 1);
            return;
        }
        float v = 0.0f;
        int st = 0;
        read_real_after_keyword(line, "=", &v, st);
        if (st != 0) {
            set_error(out.status, error_reading_file(file_name));
            return;
        }
        switch (which) {
            case 0:
                ++out.wavelength_count;
                out.wavelengths[0] = v;
                out.ratios[0] = 1.0f;
                break;
            case 1:
                ++out.wavelength_count;
                out.wavelengths[1] = v;
                out.ratios[1] = 0.5f;
                break;
            case 2:
                ++out.wavelength_count;
                out.wavelengths[2] = v;
                out.ratios[2] = 0.2f;
                break;
            case 3:
                out.ratios[1] = out.ratios[2] = v;
                break;
            case 4:
                out.start = v;
                break;
            case 5:
                out.step = v;
                break;
            default:
                break;
        }
    }
    set_error(out.status, error_reading_file(file_name));
}

// ---------------------------------------------------------------------------
// UDF
// ---------------------------------------------------------------------------

void read_udf_file(int unit, std::string_view file_name, pattern_read_result& out) {
    out.start = out.step = 0.0f;
    out.wavelength_count = 0;
    clear_error(out.status);
    std::string line;
    std::vector<float> nums;
    bool raw_scan = false;
    while (read_text_line(unit, &line, true)) {
        blank_nonprintable(line);
        if (line.empty()) continue;
        if (line.find("RawScan") != std::string::npos) {
            raw_scan = true;
            break;
        }
        std::replace(line.begin(), line.end(), ',', ' ');
        std::string word;
        split_first_word_alloc(line, &word);
        int need = 0, which = -1;
        // The wavelength line of real files holds one value and the "/"
        // terminator: one number is enough.
        if (word.find("LabdaAlpha1") != std::string::npos) {
            which = 0;
            need = 1;
        } else if (word.find("DataAngleRange") != std::string::npos) {
            which = 1;
            need = 2;
        } else if (word.find("ScanStepSize") != std::string::npos) {
            which = 2;
            need = 1;
        }
        if (which < 0) continue;
        bool stopped = false;
        const int count = line_numbers(line, nums, stopped);
        if (count < need) {
            set_error(out.status, error_reading_file(file_name));
            return;
        }
        if (which == 0) {
            out.wavelength_count = 1;
            out.wavelengths[0] = nums[0];
            out.ratios[0] = 1.0f;
        } else if (which == 1) {
            out.start = nums[0];
        } else {
            out.step = nums[0];
        }
    }
    std::vector<float> counts;
    if (raw_scan) read_separated_counts_block(unit, counts, ',');
    make_pattern(counts, out.start, out.step, file_name, out);
}

// ---------------------------------------------------------------------------
// CPI
// ---------------------------------------------------------------------------

void read_cpi_file(int unit, std::string_view file_name, pattern_read_result& out) {
    out.wavelength_count = 0;
    clear_error(out.status);
    std::string line;
    // Lines 2, 4 and 6 hold the start, the step and the wavelength. A file
    // ending inside the header reads its last line again, as the header
    // positions are fixed.
    auto value_line = [&](float& target) {
        read_text_line(unit, &line, true);
        read_text_line(unit, &line, true);
        return text_to_real(line, target) == 0;
    };
    if (!value_line(out.start) || !value_line(out.step) || !value_line(out.wavelengths[0])) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    out.wavelength_count = 1;
    out.ratios[0] = 1.0f;
    int count = 0, status = 0;
    std::string buffer;
    skip_to_line_containing(unit, "SCANDATA", count, buffer, 8, status);
    if (status != 0) {
        set_error(out.status, error_reading_file(file_name));
        return;
    }
    std::vector<float> counts;
    read_counts_block(unit, counts);
    make_pattern(counts, out.start, out.step, file_name, out);
}

}  // namespace zarn
