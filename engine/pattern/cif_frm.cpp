#include "pattern/cif_frm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <string>

#include "base/getnum.h"
#include "base/errormod.h"
#include "base/text_case.h"
#include "pattern/fileutil.h"

namespace zarn {

namespace {

struct item_def {
    const char* tag;
    const char* alt;
    int kind;
};

const item_def item_defs[53] = {
    {"_pd_meas_2theta_scan", "", 1},
    {"_pd_meas_intensity_total", "", 1},
    {"_pd_meas_counts_total", "", 1},
    {"_pd_meas_2theta_fixed", "", 1},
    {"_pd_proc_intensity_total", "", 1},
    {"_pd_meas_2theta_range_min", "", 1},
    {"_pd_meas_2theta_range_max", "", 1},
    {"_pd_meas_2theta_range_inc", "", 1},
    {"_pd_meas_2theta_corrected", "", 1},
    {"_pd_proc_2theta_corrected", "", 1},
    {"_pd_proc_intensity_net", "", 1},
    {"_pd_proc_2theta_fixed", "", 1},
    {"_pd_proc_d_spacing", "", 1},
    {"_diffrn_radiation_wavelength", "", 1},
    {"_atom_site_fract_x", "", 1},
    {"_atom_site_fract_y", "", 1},
    {"_atom_site_fract_z", "", 1},
    {"_atom_site_label", "", 2},
    {"_atom_site_type_symbol", "", 2},
    {"_cell_length_a", "", 1},
    {"_cell_length_b", "", 1},
    {"_cell_length_c", "", 1},
    {"_cell_angle_alpha", "", 1},
    {"_cell_angle_beta", "", 1},
    {"_cell_angle_gamma", "", 1},
    {"_atom_site_cartn_x", "", 1},
    {"_atom_site_cartn_y", "", 1},
    {"_atom_site_cartn_z", "", 1},
    {"_atom_site_U_iso_or_equiv", "", 1},
    {"_atom_site_B_iso_or_equiv", "", 1},
    {"_atom_site_occupancy", "", 1},
    {"_symmetry_Int_Tables_number", "_space_group_IT_number", 1},
    {"_symmetry_cell_setting", "_space_group_crystal_system", 2},
    {"_symmetry_space_group_name_Hall", "_space_group_name_Hall", 2},
    {"_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt", 2},
    {"_symmetry_equiv_pos_as_xyz", "_space_group_symop_operation_xyz", 2},
    {"_atom_site_aniso_U_11", "", 1},
    {"_atom_site_aniso_U_22", "", 1},
    {"_atom_site_aniso_U_33", "", 1},
    {"_atom_site_aniso_U_12", "", 1},
    {"_atom_site_aniso_U_13", "", 1},
    {"_atom_site_aniso_U_23", "", 1},
    {"_atom_site_aniso_B_11", "", 1},
    {"_atom_site_aniso_B_22", "", 1},
    {"_atom_site_aniso_B_33", "", 1},
    {"_atom_site_aniso_B_12", "", 1},
    {"_atom_site_aniso_B_13", "", 1},
    {"_atom_site_aniso_B_23", "", 1},
    {"_atom_site_aniso_label", "", 2},
    {"_atom_site_adp_type", "", 2},
    {"_atom_site_thermal_displace_type", "", 2},
    {"_atom_site_calc_flag", "", 2},
    {"_atom_site_disorder_group", "", 1},
};

constexpr std::size_t CIF_TEXT_LENGTH = 100;
constexpr std::size_t CIF_CHUNK = 1000;

std::string_view rtrim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

// Reads and prepares one line, whole: non-printables blanked,
// left-adjusted, trailing blanks removed. `pos` is where the line began, so
// that it can be pushed back. False at end of file.
bool next_line(int unit, std::string& line, std::streampos& pos) {
    std::istream* in = unit_input(unit);
    if (!in) return false;
    pos = in->tellg();
    std::string raw;
    if (!read_text_line(unit, &raw)) return false;
    for (char& c : raw)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    const auto f = raw.find_first_not_of(' ');
    line = f == std::string::npos ? std::string() : std::string(rtrim(std::string_view(raw).substr(f)));
    return true;
}

void push_back_line(int unit, std::streampos pos) {
    if (std::istream* in = unit_input(unit)) {
        in->clear();
        in->seekg(pos);
    }
}

bool is_data_line(std::string_view line) {
    return line.size() >= 5 && to_lower(line.substr(0, 5)) == "data_";
}

std::string unquote(std::string_view v) {
    std::string_view t = rtrim(v);
    const auto f = t.find_first_not_of(' ');
    if (f == std::string_view::npos) return {};
    t = t.substr(f);
    if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front())
        t = t.substr(1, t.size() - 2);
    const auto g = t.find_first_not_of(' ');
    return g == std::string_view::npos ? std::string() : std::string(rtrim(t.substr(g)));
}

bool is_cif_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The words of a loop value line, all of them and whole. A word that begins
// with a single or a double quote runs to the same quote followed by a blank
// or the end of the line, and the quotes are not part of it; so
// "x, 1/2+y, z" and 'O1 a' are one word each.
std::vector<std::string> cif_loop_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && is_cif_blank(line[i])) ++i;
        if (i >= n) break;
        const char q = line[i];
        if (q == '\'' || q == '"') {
            std::size_t j = i + 1;
            while (j < n && !(line[j] == q && (j + 1 == n || is_cif_blank(line[j + 1])))) ++j;
            words.emplace_back(line.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            std::size_t j = i;
            while (j < n && !is_cif_blank(line[j])) ++j;
            words.emplace_back(line.substr(i, j - i));
            i = j;
        }
    }
    return words;
}

// The number at the start of a value ("10.234(3)" gives 10.234); false when none.
bool leading_number(std::string_view text, float& value) {
    int end = 0;
    value = 0.0f;
    return text_to_real(text, value, &end) == 0;
}

// The uncertainty in parentheses after a number, in the units of the
// number's last digit: "2.345(12)" gives 0.012, "1(1000)" gives 1000.
float cif_uncertainty(std::string_view number, std::string_view digits) {
    int decimals = 0, exponent = 0;
    const auto point = number.find('.');
    const auto mark = number.find_first_of("eEdD");
    if (point != std::string_view::npos)
        for (std::size_t i = point + 1; i < number.size() && i < mark; ++i)
            if (number[i] >= '0' && number[i] <= '9') ++decimals;
    if (mark != std::string_view::npos)
        exponent = static_cast<int>(
            std::clamp(std::strtol(std::string(number.substr(mark + 1)).c_str(), nullptr, 10), -60L, 60L));
    const double su = std::atof(std::string(digits).c_str()) * std::pow(10.0, exponent - decimals);
    return std::isfinite(su) && su < 3.0e38 ? static_cast<float>(su) : 3.0e38f;
}

}  // namespace

void init_cif_items(cif_item_table& items) {
    items.assign(53, CIFWORD_TYPE{});
    for (std::size_t i = 0; i < 53; ++i) {
        items[i].name = item_defs[i].tag;
        items[i].alt_name = item_defs[i].alt;
        items[i].kind = item_defs[i].kind;
    }
}

int cif_item_position(std::string_view tag, const cif_item_table& items) {
    const std::string t = to_lower(rtrim(tag));
    if (t.empty()) return 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (to_lower(rtrim(items[i].name)) == t) return static_cast<int>(i + 1);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].alt_name.empty() && to_lower(rtrim(items[i].alt_name)) == t)
            return static_cast<int>(i + 1);
    return 0;
}

bool cif_item_values_complete(const CIFWORD_TYPE& item) {
    if (item.count <= 0) return false;
    const std::size_t n = std::min(static_cast<std::size_t>(item.count), item.values.size());
    for (std::size_t i = 0; i < n; ++i)
        if (item.values[i] == CIF_MISSING_VALUE) return false;
    return n == static_cast<std::size_t>(item.count);
}

void read_text_field(int unit, std::string_view text, int& status, std::string& value) {
    status = 0;
    if (text.empty() || text[0] != ';') {
        value = " ";
        return;
    }
    value = "?";
    std::string raw;
    while (true) {
        if (!read_text_line(unit, &raw)) {
            status = -1;
            return;
        }
        if (rtrim(raw).empty()) continue;
        if (raw[0] == ';') return;
        value = std::string(rtrim(raw));
    }
}

void read_cif_block(cif_item_table& items, int unit, bool& next_block, std::string& block_name,
                    ERROR_TYPE& status) {
    clear_error(status);
    for (auto& it : items) {
        it.found = false;
        it.count = 0;
    }
    next_block = false;
    block_name.clear();
    bool have_name = false;
    std::string line;
    std::streampos pos;

    // Handles a data line; returns true when it ends the block.
    auto data_line = [&](const std::string& l, std::streampos at) {
        if (!have_name) {
            have_name = true;
            block_name = l.substr(0, std::min<std::size_t>(l.size(), CIF_TEXT_LENGTH));
            return false;
        }
        push_back_line(unit, at);
        next_block = true;
        return true;
    };

    bool pending = false;  // `line` already holds the next line to handle
    while (true) {
        if (!pending) {
            if (!next_line(unit, line, pos)) return;
        }
        pending = false;
        if (line.empty() || line[0] == '#') continue;
        if (is_data_line(line)) {
            if (data_line(line, pos)) return;
            continue;
        }
        if (to_lower(line).find("loop_") == std::string::npos) {
            // Single item: tag and value text.
            const auto b = line.find(' ');
            const std::string tag = line.substr(0, b);
            const std::string value = b == std::string::npos ? std::string() : unquote(line.substr(b));
            const int p = cif_item_position(tag, items);
            if (p == 0) {
                int st = 0;
                std::string ignored;
                read_text_field(unit, tag, st, ignored);
                if (st != 0) return;
                continue;
            }
            CIFWORD_TYPE& it = items[static_cast<std::size_t>(p - 1)];
            if (it.found || value.empty() || value[0] == '?') continue;
            if (it.kind == 1) {
                float v = 0.0f;
                if (!leading_number(value, v)) continue;
                it.values.assign(1, v);
            } else {
                it.texts.assign(1, value.substr(0, std::min(value.size(), CIF_TEXT_LENGTH)));
            }
            it.found = true;
            continue;
        }

        // Loop header.
        std::vector<int> columns;
        std::string rest;
        {
            // The words after "loop_" on its own line are the first header line.
            const auto b = line.find(' ');
            const auto f = b == std::string::npos ? std::string::npos : line.find_first_not_of(' ', b);
            rest = f == std::string::npos ? std::string() : line.substr(f);
        }
        while (true) {
            if (rest.empty()) {
                if (!next_line(unit, line, pos)) return;
                if (line.empty() || line[0] == '#') continue;
                if (is_data_line(line)) {
                    if (data_line(line, pos)) return;
                    continue;
                }
                rest = line;
            }
            if (rest[0] != '_') break;
            const auto b = rest.find(' ');
            const std::string tag = rest.substr(0, b);
            const int p = cif_item_position(tag, items);
            if (columns.size() < CIF_LOOP_TAG_LIMIT) {
                columns.push_back(p);
            } else {
                // Columns past the limit keep their place but are passed over.
                if (columns.size() == CIF_LOOP_TAG_LIMIT)
                    set_error(status, "CIF loop with more than " + std::to_string(CIF_LOOP_TAG_LIMIT) +
                                          " tags: the tags after the " + std::to_string(CIF_LOOP_TAG_LIMIT) +
                                          "th are not read (" + tag + ")");
                columns.push_back(0);
            }
            if (p > 0) {
                CIFWORD_TYPE& it = items[static_cast<std::size_t>(p - 1)];
                it.found = true;
                it.count = 0;
                if (it.kind == 1) {
                    it.values.assign(CIF_CHUNK, 0.0f);
                    it.uncertainties.assign(CIF_CHUNK, 0.0f);
                } else
                    it.texts.assign(CIF_CHUNK, std::string());
            }
            const auto f = b == std::string::npos ? std::string::npos : rest.find_first_not_of(' ', b);
            rest = f == std::string::npos ? std::string() : rest.substr(f);
        }
        line = rest;  // the line that ended the header: the first value line
        if (columns.empty()) continue;
        const bool any_known = std::any_of(columns.begin(), columns.end(), [](int c) { return c > 0; });
        std::size_t column = 0;
        bool first_value_line = true;
        while (true) {
            if (!first_value_line) {
                // Next value line.
                bool got = false;
                while (next_line(unit, line, pos)) {
                    if (line.empty() || line[0] == '#') continue;
                    got = true;
                    break;
                }
                if (!got) return;
                if (is_data_line(line)) {
                    if (data_line(line, pos)) return;
                    continue;
                }
                if (line.find("loop_") != std::string::npos || line[0] == '_') {
                    push_back_line(unit, pos);
                    break;
                }
                if (line[0] == ';') {
                    int st = 0;
                    std::string v;
                    read_text_field(unit, line, st, v);
                    if (st != 0) return;
                    line = v;
                }
            } else if (line.find("loop_") != std::string::npos || line[0] == '_') {
                pending = true;
                break;
            }
            first_value_line = false;
            if (!any_known) continue;
            const std::vector<std::string> words = cif_loop_words(line);
            const int nw = static_cast<int>(words.size());
            for (int k = 0; k < nw; ++k) {
                if (column == 0 && k > 0 && !words[static_cast<std::size_t>(k)].empty() &&
                    words[static_cast<std::size_t>(k)][0] == '#')
                    break;
                const int p = columns[column];
                column = (column + 1) % columns.size();
                if (p == 0) continue;
                CIFWORD_TYPE& it = items[static_cast<std::size_t>(p - 1)];
                const std::string w(rtrim(words[static_cast<std::size_t>(k)]));
                ++it.count;
                const std::size_t idx = static_cast<std::size_t>(it.count - 1);
                if (it.kind == 1) {
                    if (it.values.size() <= idx) it.values.resize(it.values.size() + CIF_CHUNK, 0.0f);
                    if (it.uncertainties.size() < it.values.size()) it.uncertainties.resize(it.values.size(), 0.0f);
                    std::string num, su;
                    int depth = 0;
                    for (char c : w) {
                        if (c == '(')
                            ++depth;
                        else if (c == ')')
                            depth = std::max(0, depth - 1);
                        else if (depth == 0)
                            num += c;
                        else if (depth == 1 && su.size() < 9 && c >= '0' && c <= '9')
                            su += c;
                    }
                    float v = 0.0f;
                    if ((!num.empty() && num[0] == '?') || num == ".")
                        v = CIF_MISSING_VALUE;
                    else if (!leading_number(num, v))
                        v = 0.0f;
                    it.values[idx] = v;
                    it.uncertainties[idx] = su.empty() ? 0.0f : cif_uncertainty(num, su);
                } else {
                    if (it.texts.size() <= idx) it.texts.resize(it.texts.size() + CIF_CHUNK);
                    std::string t = unquote(w);
                    it.texts[idx] = t.substr(0, std::min(t.size(), CIF_TEXT_LENGTH));
                }
            }
        }
    }
}

}  // namespace zarn
