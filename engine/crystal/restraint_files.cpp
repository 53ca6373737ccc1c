#include "crystal/restraint_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/char_tests.h"
#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/keyword_lookup.h"
#include "base/text_case.h"
#include "crystal/atom_basic.h"
#include "crystal/atom_lists.h"
#include "crystal/connect_mod.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {


bool indices_in_list(std::span<const std::int32_t> indices, const atom_list& atoms) {
    return std::all_of(indices.begin(), indices.end(),
                       [&](std::int32_t a) { return a >= 1 && a <= atoms.size(); });
}

/// Printable characters only, cut to the line length.
std::string clean_line(std::string_view line) {
    std::string s(line.substr(0, std::min(line.size(), RESTRAINT_LINE_LENGTH)));
    for (char& c : s)
        if (!std::isprint(static_cast<unsigned char>(c))) c = ' ';
    return s;
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > start) words.emplace_back(s.substr(start, i - start));
    }
    return words;
}

bool number(std::string_view word, float& value) {
    bool ok = false;
    real_value_of_text(word, value, ok);
    return ok;
}

}  // namespace

float plane_deviation(const atom_list& atoms, const CELL_TYPE& cell, std::span<const std::int32_t> indices) {
    if (indices.size() < 3 || !indices_in_list(indices, atoms)) return 0.0f;
    std::vector<vec3> points;
    points.reserve(indices.size());
    for (std::int32_t a : indices) points.push_back(point_to_cartesian(atom_position(atoms(a)), cell));
    const auto plane = least_squares_plane(points);
    double sum = 0.0;
    for (const vec3& p : points) sum += std::fabs(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]);
    return static_cast<float>(sum / static_cast<double>(points.size()));
}

void restraint_observed_value(RESTRAINT_TYPE& r, const atom_list& atoms, const CELL_TYPE& cell) {
    const std::span<const std::int32_t> idx(r.atoms.values());
    if (!indices_in_list(idx, atoms)) return;
    const mat3f& g = cell.cell_metric_tensor();
    if (r.kind == 1 && idx.size() >= 2) {
        r.value = metric_distance(atom_position(atoms(idx[0])), atom_position(atoms(idx[1])), g);
    } else if (r.kind == 2 && idx.size() >= 3) {
        r.value = metric_angle(atom_position(atoms(idx[0])), atom_position(atoms(idx[1])), atom_position(atoms(idx[2])),
                               g) *
                  RAD_TO_DEG;
    } else if (r.kind == 3) {
        r.value = plane_deviation(atoms, cell, idx);
    }
}

void parse_restraint_line(std::string_view line, const atom_list& atoms, RESTRAINT_TYPE& record, ERROR_TYPE& error,
                          std::optional<float> default_sigma, std::optional<float> default_weight, bool* inter) {
    record = RESTRAINT_TYPE{};
    clear_error(error);
    if (inter) *inter = false;
    std::vector<std::string> words = split_words(clean_line(line));
    if (words.empty()) return set_error(error, "Error");
    if (to_upper(words.back()) == "INTER") {
        words.pop_back();
        if (inter) *inter = true;
    }
    if (words.empty()) return set_error(error, "Error");

    std::vector<std::string> labels;
    labels.reserve(static_cast<std::size_t>(atoms.size()));
    for (const ATOM_TYPE& a : atoms) labels.push_back(a.label);
    std::vector<std::int32_t> indices;
    std::size_t w = 0;
    float value = 0.0f;
    for (; w < words.size() && !number(words[w], value); ++w) {
        const int k = find_text_in_list(words[w], labels);
        if (k == 0) return set_error(error, "Error");
        indices.push_back(k);
    }
    if (indices.size() < 2 || indices.size() > static_cast<std::size_t>(RESTRAINT_LINE_ATOMS))
        return set_error(error, "Error");
    const std::size_t numbers = words.size() - w;
    const int kind = indices.size() == 2 ? 1 : indices.size() == 3 ? 2 : 3;

    float target = 0.0f, sigma = 0.0f, weight = 1.0f;
    if (kind == 1) {
        target = expected_bond_distance(atom_atomic_number(atoms(indices[0])), atom_atomic_number(atoms(indices[1])));
        sigma = default_sigma.value_or(0.01f);
        weight = default_weight.value_or(1.0f);
    } else if (kind == 2) {
        target = 110.0f;
        sigma = 2.0f;
    } else {
        sigma = 0.1f;
    }
    auto read = [&](std::size_t k, float& out) {
        if (!number(words[w + k], out)) {
            set_error(error, "Error reading " + words[w + k]);
            return false;
        }
        return true;
    };
    if (kind == 3) {
        if (numbers >= 1) sigma = value;
    } else if (numbers >= 1) {
        target = value;
        if (numbers == 2 || numbers == 3) {
            if (!read(1, sigma)) return;
            if (numbers == 3 && !read(2, weight)) return;
        }
    }
    record.kind = kind;
    record.atoms = int_array(std::vector<std::int32_t>(indices.begin(), indices.end()));
    record.target = target;
    record.sigma = sigma;
    record.weight = weight;
}

void read_restraint_directives(const atom_list& atoms, const CELL_TYPE& cell, std::string_view file_name,
                               restraint_list& list, std::array<float, 3>& weights, ERROR_TYPE& error) {
    const std::string name(file_name.substr(0, file_name.find_last_not_of(' ') + 1));
    std::ifstream in(name);
    if (!in) return set_error(error, "Open error for file " + name);
    clear_restraints(list, weights);
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = clean_line(line);
        const std::vector<std::string> words = split_words(text);
        const std::string head = words.empty() ? std::string() : to_upper(words.front()).substr(0, 4);
        const int group = head == "WEID" ? 0 : head == "WEIA" ? 1 : head == "WEIP" ? 2 : -1;
        if (group >= 0) {
            const std::size_t after = text.find(words.front()) + words.front().size();
            std::array<float, 1> value{};
            int count = 0;
            GETNUM(std::string_view(text).substr(after), value, count);
            if (count >= 1) weights[static_cast<std::size_t>(group)] = value[0];
            continue;
        }
        RESTRAINT_TYPE r;
        parse_restraint_line(text, atoms, r, error);
        if (error.error) continue;
        restraint_observed_value(r, atoms, cell);
        insert_restraint(list, r);
    }
}

void write_restraint_file(std::string_view file_name, const restraint_list& list, const atom_list& atoms,
                          const std::array<float, 3>* weights, ERROR_TYPE& error) {
    clear_error(error);
    const std::string name(file_name.substr(0, file_name.find_last_not_of(' ') + 1));
    std::ofstream out(name);
    if (!out) return set_error(error, "Open error for file " + name);
    auto label = [&](std::int32_t a) {
        return a >= 1 && a <= atoms.size() ? atoms(a).label : std::to_string(a);
    };
    bool kinds[3] = {false, false, false};
    bool any = false;
    for (const RESTRAINT_TYPE& r : list) {
        if (r.kind < 1 || r.kind > 3) continue;
        kinds[r.kind - 1] = true;
        any = true;
        std::string s = " ";
        if (r.kind == 3) {
            for (std::size_t k = 0; k < r.atoms.values().size(); ++k)
                s += (k ? " " : "") + label(r.atoms.values()[k]);
            s += "  " + fio::fmt_f(r.sigma, 12, 3);
        } else {
            for (std::int32_t a : r.atoms) s += label(a) + "  ";
            s += fio::fmt_f(r.target, 12, 3) + fio::fmt_f(r.sigma, 12, 3);
        }
        out << s << '\n';
    }
    if (list.size() == 0) out << '\n';
    if (weights && any) {
        static const char* const head[3] = {"weid ", "weia ", "weip "};
        for (int k = 0; k < 3; ++k)
            if (kinds[k]) out << head[k] << fio::fmt_f((*weights)[static_cast<std::size_t>(k)], 20, 5) << '\n';
    }
}

}  // namespace zarn
