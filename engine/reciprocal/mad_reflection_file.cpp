// Reader of the two-wavelength reflection file.
#include "reciprocal/mad_reflection_file.h"
#include <limits>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/input_file.h"
#include "store/reflection_symmetry.h"

namespace zarn {

namespace {

/// One Fortran numeric field: blanks ignored, an all-blank field is 0; F
/// edits without a decimal point imply `decimals` decimals.
bool mad_decode_field(std::string_view f, int decimals, double& value) {
    std::string s;
    for (char c : f)
        if (c != ' ' && c != '\t') s.push_back(c);
    value = 0.0;
    if (s.empty()) return true;
    if (decimals < 0) {
        std::size_t i = 0;
        if (s[0] == '+' || s[0] == '-') i = 1;
        if (i >= s.size() || s.size() - i > 9) return false;
        for (std::size_t j = i; j < s.size(); ++j)
            if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
        value = std::strtod(s.c_str(), nullptr);
        return true;
    }
    // Mantissa [sign] digits [. digits], then an optional exponent.
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    bool point = false;
    int digits = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    std::string mantissa = s.substr(0, i);
    int exponent = 0;
    if (i < s.size()) {
        std::size_t j = i;
        if (s[j] == 'e' || s[j] == 'E' || s[j] == 'd' || s[j] == 'D') ++j;
        else if (s[j] != '+' && s[j] != '-') return false;
        std::size_t k = j;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k >= s.size() || s.size() - k > 3) return false;
        for (std::size_t m = k; m < s.size(); ++m)
            if (!std::isdigit(static_cast<unsigned char>(s[m]))) return false;
        exponent = std::atoi(s.c_str() + j);
    }
    double v = std::strtod(mantissa.c_str(), nullptr);
    if (!point) v /= std::pow(10.0, decimals);
    v *= std::pow(10.0, exponent);
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

bool mad_is_comment_line(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    const auto at = line.find_first_not_of(' ');
    return at != std::string::npos && line[at] == '>';
}

/// Two free-format reals at the start of a line.
bool mad_read_k_and_b(const std::string& line, float& a, float& b) {
    std::string s = line;
    for (char& c : s)
        if (c == ',' || static_cast<unsigned char>(c) < 32) c = ' ';
    const char* p = s.c_str();
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    const double y = std::strtod(p, &end);
    if (end == p) return false;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    a = static_cast<float>(x);
    b = static_cast<float>(y);
    return true;
}

bool mad_next_line(std::istream& in, std::string& line, int& number) {
    if (read_bounded_line(in, line) != line_status::read) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    return true;
}

}  // namespace

bool decode_fixed_fields(const std::string& line, int skip, const std::vector<int>& widths, int decimals,
                         std::vector<double>& values) {
    values.assign(widths.size(), 0.0);
    std::size_t at = static_cast<std::size_t>(std::max(skip, 0));
    for (std::size_t f = 0; f < widths.size(); ++f) {
        const std::size_t w = static_cast<std::size_t>(widths[f]);
        std::string_view field;
        if (at < line.size()) field = std::string_view(line).substr(at, std::min(w, line.size() - at));
        if (!mad_decode_field(field, decimals, values[f])) return false;
        at += w;
    }
    return true;
}

bool parse_two_wavelength_file(std::istream& in, const std::string& name, float d_min, int wavelength_count,
                               const reflection_symmetry_fn& symmetry, two_wavelength_data& out,
                               std::string& message) {
    out = two_wavelength_data{};
    std::string line;
    int number = 0;
    // A line beyond the bound ends the reading as the end of the file does
    // (the stream fails without reaching its end): that is the reason then.
    const auto cut_at_long_line = [&] { return in.fail() && !in.eof(); };
    const std::string long_line = " A line of " + name + " is longer than " + std::to_string(MAX_INPUT_LINE_LENGTH) +
                                  " characters";
    auto fail = [&](const std::string& why) {
        message = cut_at_long_line() ? long_line : why;
        return false;
    };
    // Comments, then K and B of the two wavelengths.
    bool have = false;
    while (mad_next_line(in, line, number)) {
        if (!mad_is_comment_line(line)) {
            have = true;
            break;
        }
    }
    if (!have) return fail(" EOF on " + name + ". Reflections expected");
    if (!mad_read_k_and_b(line, out.scale_k[0], out.wilson_b[0]))
        return fail(" Cannot read K and B of wavelength 1 in " + name + ", line " + std::to_string(number));
    if (!mad_next_line(in, line, number)) return fail(" EOF on " + name + ". Reflections expected");
    if (!mad_read_k_and_b(line, out.scale_k[1], out.wilson_b[1]))
        return fail(" Cannot read K and B of wavelength 2 in " + name + ", line " + std::to_string(number));
    // K scales the intensities of its wavelength: 0 (an unfilled line such
    // as "0 0") or less would give nothing to work with.
    for (int w = 0; w < 2; ++w)
        if (!(out.scale_k[static_cast<std::size_t>(w)] > 0.0f))
            return fail(" The scale K of wavelength " + std::to_string(w + 1) + " in " + name +
                        " is not positive, line " + std::to_string(number - 1 + w));

    static const std::vector<int> first_ints{4, 4, 4, 4, 9, 4};
    static const std::vector<int> first_reals{15, 15, 15, 15, 15, 15, 15};
    static const std::vector<int> second_reals{15, 15, 15, 15, 15, 15, 15, 15};
    std::vector<double> ints, reals, more;
    const int n_weights = std::clamp(wavelength_count, 0, MAD_MAX_WAVELENGTHS);
    // A line that stops before its last field is cut: its missing fields
    // would read as zeros.
    const auto used_length = [](const std::string& l) {
        const auto last = l.find_last_not_of(" \t\r");
        return last == std::string::npos ? std::size_t{0} : last + 1;
    };
    const std::size_t first_full = 29 + 6 * 15 + 1, second_full = 4 + 7 * 15 + 1;
    while (true) {
        if (!mad_next_line(in, line, number)) break;
        const int first_line = number;
        if (!decode_fixed_fields(line, 0, first_ints, -1, ints) || !decode_fixed_fields(line, 32, first_reals, 4, reals))
            return fail(" Cannot decode the reflection record at line " + std::to_string(first_line) + " of " + name);
        const bool end_record = ints[0] == 0 && ints[1] == 0 && ints[2] == 0;
        const bool first_cut = used_length(line) < first_full;
        if (!mad_next_line(in, line, number)) {
            if (end_record) break;
            return fail(" " + name + " ends inside the reflection record at line " + std::to_string(first_line));
        }
        if (!decode_fixed_fields(line, 4, second_reals, 4, more))
            return fail(" Cannot decode the reflection record at line " + std::to_string(number) + " of " + name);
        const bool second_cut = used_length(line) < second_full;
        // The arrays hold single precision: a value beyond it is not a number they can keep.
        const auto beyond_single = [](const std::vector<double>& v) {
            return std::any_of(v.begin(), v.end(), [](double x) {
                return !(std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max()));
            });
        };
        if (beyond_single(reals) || beyond_single(more))
            return fail(" A value beyond single precision in the reflection record at line " +
                        std::to_string(first_line) + " of " + name);
        mad_reflection r;
        r.h = static_cast<int>(ints[0]);
        r.k = static_cast<int>(ints[1]);
        r.l = static_cast<int>(ints[2]);
        r.code1 = static_cast<int>(ints[3]);
        r.code2 = static_cast<int>(ints[4]);
        r.multiplicity = static_cast<int>(ints[5]);
        r.two_theta = static_cast<float>(reals[0]);
        r.extraction_value = static_cast<float>(reals[1]);
        for (std::size_t c = 0; c < 5; ++c) r.intensities[c] = static_cast<float>(reals[c + 2]);
        r.aux1 = static_cast<float>(more[0]);
        r.r_dip = static_cast<float>(more[1]);
        r.f_dip = static_cast<float>(more[2]);
        const double u1 = more[3];
        r.aux2 = static_cast<float>(more[4]);
        r.r_rem = static_cast<float>(more[5]);
        r.f_rem = static_cast<float>(more[6]);
        const double u2 = more[7];
        if (r.r_dip < -998.0f) break;
        if (end_record) break;
        if (first_cut || second_cut)
            return fail(" The reflection record at line " + std::to_string(first_cut ? first_line : number) +
                        " of " + name + " is cut short");
        if (std::abs(r.h) > 511 || std::abs(r.k) > 511 || std::abs(r.l) > 511)
            return fail(" Index out of range at line " + std::to_string(first_line) + " of " + name);
        std::array<float, MAD_MAX_WAVELENGTHS> w{};
        for (int k = 0; k < n_weights; ++k) {
            const double u = k == 0 ? u1 : (k == 1 ? u2 : 0.0);
            w[static_cast<std::size_t>(k)] = u > 0.0 ? static_cast<float>(1.0 / std::sqrt(u)) : 1.0f;
        }
        out.largest_index[0] = std::max(out.largest_index[0], std::abs(r.h));
        out.largest_index[1] = std::max(out.largest_index[1], std::abs(r.k));
        out.largest_index[2] = std::max(out.largest_index[2], std::abs(r.l));
        int restriction = 1;
        float s2 = 0.0f;
        if (symmetry) symmetry(r.h, r.k, r.l, restriction, s2);
        r.restriction = restriction;
        r.s2 = s2;
        const float d = s2 > 0.0f ? 0.5f / std::sqrt(s2) : 1.0e9f;
        if (d_min > 0.0f && d < d_min) {
            ++out.rejected;
            continue;
        }
        if (static_cast<int>(out.reflections.size()) >= MAD_REFLECTION_CAPACITY)
            return fail(" More than " + std::to_string(MAD_REFLECTION_CAPACITY) + " reflections in " + name +
                        ": the MAD arrays hold at most " + std::to_string(MAD_REFLECTION_CAPACITY));
        out.reflections.push_back(r);
        out.weights.push_back(w);
        out.largest_s2 = std::max(out.largest_s2, s2);
    }
    if (cut_at_long_line()) return fail(long_line);
    return true;
}

void read_two_wavelength_file(const std::filesystem::path& path, int& status) {
    status = 0;
    const std::string name = path.string();
    write_listing("");
    write_listing(" " + std::string(80, '*'));
    write_listing(" " + name);
    write_listing(" " + std::string(80, '*'));
    write_listing("");
    std::ifstream in;
    std::string why;
    if (!open_input_file(in, path, why)) {
        show_message("ERROR", " Open error, file is " + name + ". Reflections expected\n" + why, MSG_ERROR);
        status = -1;
        return;
    }
    mad_state& m = mad_module();
    two_wavelength_data data;
    std::string message;
    const reflection_symmetry_fn symmetry = [](int h, int k, int l, int& restriction, float& s2) {
        std::int32_t hh = h, kk = k, ll = l, shift = 0, code = 1, sign = 1, rep = 0;
        float q2 = 0.0f;
        analyse_reflection_symmetry(1, hh, kk, ll, shift, code, sign, rep, q2);
        restriction = code;
        s2 = q2;
    };
    if (!parse_two_wavelength_file(in, name, m.resolution_limit, m.wavelength_count, symmetry, data, message)) {
        show_message("ERROR", message, MSG_ERROR);
        status = -1;
        return;
    }
    alloc_mad_arrays(1, MAD_REFLECTION_CAPACITY);
    m.scale_k[0] = data.scale_k[0];
    m.scale_k[1] = data.scale_k[1];
    m.wilson_b[0] = data.wilson_b[0];
    m.wilson_b[1] = data.wilson_b[1];
    m.reflections = std::move(data.reflections);
    for (std::size_t i = 0; i < m.reflections.size(); ++i) {
        m.restriction_codes[i] = m.reflections[i].restriction;
        for (std::size_t w = 0; w < MAD_MAX_WAVELENGTHS; ++w)
            m.wavelength_weights[i * MAD_MAX_WAVELENGTHS + w] = data.weights[i][w];
    }
    m.largest_s2 = data.largest_s2;
    m.largest_index = data.largest_index;
    m.rejected_reflections = data.rejected;
    m.resolution_limit = data.largest_s2 > 0.0f ? 0.5f / std::sqrt(data.largest_s2) : 0.0f;
    if (m.reflections.empty()) {
        show_message("ERROR", " No reflections in " + name, MSG_ERROR);
        status = -1;
    }
}

}  // namespace zarn
