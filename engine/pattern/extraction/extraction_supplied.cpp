// Supplied intensities of the extraction: the file named by frec, read
// with a fixed-column record format ("(3i4,15x,f15.4)" unless form gives
// another), whose values become the reflections' start intensities.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_state.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

// One edit descriptor of a record format: 'i' integer, 'f' real, 'x' skip.
struct supplied_field {
    char kind = 'x';
    int width = 0, decimals = 0;
};

// The fields of a format of I, F, E and X descriptors with repeat counts
// ("(3i4,15x,f15.4)"); empty when the format holds anything else.
std::vector<supplied_field> parse_supplied_format(const std::string& format) {
    std::vector<supplied_field> out;
    const std::size_t a = format.find('('), b = format.rfind(')');
    if (a == std::string::npos || b == std::string::npos || b <= a) return {};
    const std::string body = format.substr(a + 1, b - a - 1);
    std::size_t i = 0;
    auto number = [&](int& v) {
        const std::size_t s = i;
        v = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9' && v < 100000) v = 10 * v + (body[i++] - '0');
        return i > s;
    };
    while (i < body.size()) {
        while (i < body.size() && (body[i] == ' ' || body[i] == ',')) ++i;
        if (i >= body.size()) break;
        int repeat = 1;
        const bool counted = number(repeat);
        if (!counted) repeat = 1;
        if (i >= body.size()) return {};
        const char c = static_cast<char>(body[i] | 0x20);
        ++i;
        supplied_field f;
        if (c == 'x') {
            f.kind = 'x';
            f.width = counted ? repeat : 1;
            repeat = 1;
        } else if (c == 'i' || c == 'f' || c == 'e') {
            f.kind = c == 'i' ? 'i' : 'f';
            if (!number(f.width) || f.width < 1) return {};
            if (f.kind == 'f') {
                if (i >= body.size() || body[i] != '.') return {};
                ++i;
                if (!number(f.decimals)) return {};
            }
        } else {
            return {};
        }
        if (repeat < 1 || repeat > 100) return {};
        for (int r = 0; r < repeat; ++r) out.push_back(f);
    }
    return out;
}

// Reads one record with the fields: the integers and reals in order; false
// when a field cannot be read (the record ends the reading).
bool read_supplied_record(const std::string& line, const std::vector<supplied_field>& fields, std::vector<int>& ints,
                          std::vector<float>& reals) {
    ints.clear();
    reals.clear();
    std::size_t pos = 0;
    for (const supplied_field& f : fields) {
        std::string text = pos < line.size() ? line.substr(pos, static_cast<std::size_t>(f.width)) : std::string();
        pos += static_cast<std::size_t>(f.width);
        if (f.kind == 'x') continue;
        const std::size_t b = text.find_first_not_of(' ');
        text = b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(' ') - b + 1);
        if (text.empty()) {
            // A blank field reads as zero.
            if (f.kind == 'i') ints.push_back(0);
            else reals.push_back(0.0f);
            continue;
        }
        char* end = nullptr;
        if (f.kind == 'i') {
            const long v = std::strtol(text.c_str(), &end, 10);
            if (*end != '\0' || v < -1000000 || v > 1000000) return false;
            ints.push_back(static_cast<int>(v));
        } else {
            float v = std::strtof(text.c_str(), &end);
            if (*end != '\0' || !std::isfinite(v)) return false;
            if (text.find_first_of(".eEdD") == std::string::npos && f.decimals > 0)
                v /= std::pow(10.0f, static_cast<float>(f.decimals));
            reals.push_back(v);
        }
    }
    return true;
}

}  // namespace

void read_supplied_intensities(int& status) {
    auto& ex = extraction_module();
    const auto& r = riflessi_module();
    status = 0;
    const std::string format = ex.difference_mode > 0 ? std::string("(3i4,18x,3f15.4)") : ex.read_format;
    const std::vector<supplied_field> fields = parse_supplied_format(format);
    int n_int = 0, n_real = 0;
    for (const auto& f : fields) n_int += f.kind == 'i', n_real += f.kind == 'f';
    if (n_int < 3 || n_real < 1) {
        show_message("ERROR", "The read format of the supplied intensities is not usable: " + format, MSG_ERROR);
        status = -1;
        return;
    }
    std::ifstream in(ex.intensity_file);
    if (!in) {
        show_message("ERROR", "Open error, code =    1 file is " + ex.intensity_file, MSG_ERROR);
        write_listing("                fsquared expected");
        status = -1;
        return;
    }
    std::string line;
    // Title lines: two with the old file layout, one otherwise.
    for (int t = 0; t < (ex.intensity_input_mode == 1 ? 2 : 1); ++t)
        if (!std::getline(in, line)) return;
    std::vector<int> ints;
    std::vector<float> reals;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!read_supplied_record(line, fields, ints, reals)) break;
        const float value = reals.back();
        for (int i = 1; i <= ex.n_reflections; ++i) {
            if (r.refl_hkl_codes(i, 1) != ints[0] || r.refl_hkl_codes(i, 2) != ints[1] ||
                r.refl_hkl_codes(i, 3) != ints[2])
                continue;
            const std::size_t u = static_cast<std::size_t>(i - 1);
            ex.refl_supplied_intensity[u] = ex.amplitudes_given == 1 ? value * value : value;
            // A difference record carries the structure's expected intensity
            // and the fraction the model accounts for before the value.
            if (ex.difference_mode > 0 && reals.size() >= 3) {
                ex.refl_input_value[u] = reals[reals.size() - 3];
                ex.refl_input_fraction[u] = reals[reals.size() - 2];
            }
            break;
        }
    }
}

}  // namespace zarn
