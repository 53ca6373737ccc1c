#include "directspace/zmatrix/zmt_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/input_file.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry_extra.h"
#include "crystal/unit_cell.h"
#include "directspace/geometry/metric_geometry.h"

namespace zarn {

namespace {

constexpr std::size_t ZMT_LINE_LIMIT = 500;

std::string zmt_line_error(std::int32_t line) {
    return "Error on reading line " + std::to_string(line) + " of zmt file";
}

bool finite_point(const vec3& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

/// One atom line: its symbol and the numbers after it (at most 50, up to the first word that is no number).
bool split_zmt_atom_line(std::string line, std::string& symbol, std::vector<float>& numbers) {
    if (line.size() > ZMT_LINE_LIMIT) line.resize(ZMT_LINE_LIMIT);
    std::replace(line.begin(), line.end(), '\t', ' ');
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    const std::size_t end = line.find(' ', start);
    symbol = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (symbol.size() > 2) return false;
    numbers.assign(50, 0.0f);
    int count = 0;
    GETNUM(end == std::string::npos ? std::string_view{} : std::string_view(line).substr(end), numbers, count);
    getnum_reset();
    numbers.resize(static_cast<std::size_t>(std::max(count, 0)));
    return true;
}

}  // namespace

void read_zmt_file(const std::filesystem::path& name, const CELL_TYPE& cell, atom_list& atoms,
                   ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    std::ifstream in;
    std::string reason;
    if (!open_input_file(in, name, reason)) {
        std::string why = input_file_problem(name);
        if (why.empty()) why = reason;
        set_error(status, "Cannot open: " + name.string() + "\nMessage: " + why);
        return;
    }
    std::string line;
    std::int32_t line_number = 1;
    if (read_bounded_line(in, line) != line_status::read) {
        set_error(status, zmt_line_error(1));
        return;
    }
    // The count: the first value from line 2 on, empty lines passed over.
    std::int32_t n = 0;
    for (;;) {
        ++line_number;
        if (read_bounded_line(in, line) != line_status::read) {
            set_error(status, zmt_line_error(line_number));
            return;
        }
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        std::size_t end = line.find_first_of(" \t\r,", start);
        const std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int value = 0, bad = 0, last = 0;
        text_to_int(word, value, bad, &last);
        if (bad != 0 || static_cast<std::size_t>(last) != word.size()) {
            set_error(status, zmt_line_error(line_number));
            return;
        }
        n = value;
        break;
    }
    if (n <= 0) {
        set_error(status, "Error in zmt file: not atoms are defined");
        return;
    }
    // The atoms are gathered line by line, so that a count far beyond the
    // file's lines costs no storage before the file runs out.
    std::vector<std::string> labels;
    std::vector<std::array<std::int32_t, 3>> refs;
    std::vector<std::array<float, 3>> values;
    std::vector<std::int32_t> line_of;
    auto fail_at = [&](std::int32_t line) {
        atoms.release();
        atoms.allocate(static_cast<std::int32_t>(labels.size()));
        for (std::size_t k = 0; k < labels.size(); ++k) atoms[static_cast<std::int32_t>(k)].set_label(labels[k]);
        set_error(status, zmt_line_error(line));
    };
    for (std::int32_t i = 1; i <= n; ++i) {
        ++line_number;
        const line_status got = read_bounded_line(in, line);
        std::string symbol;
        std::vector<float> numbers;
        const std::size_t need = i == 1 ? 1 : i == 2 ? 2 : i == 3 ? 4 : 6;
        if (got != line_status::read || !split_zmt_atom_line(line, symbol, numbers) || numbers.size() < need) {
            if (got == line_status::read && !symbol.empty() && symbol.size() <= 2) labels.push_back(symbol);
            fail_at(line_number);
            return;
        }
        labels.push_back(symbol);
        line_of.push_back(line_number);
        // A reference that is no atom number at all reads as 0 (no atom).
        auto reference = [](float x) {
            return std::isfinite(x) && std::fabs(x) < 1.0e6f ? static_cast<std::int32_t>(x) : 0;
        };
        std::array<std::int32_t, 3> r{reference(numbers[0]), 0, 0};
        std::array<float, 3> v{};
        if (i >= 2) v[0] = numbers[1];
        if (i >= 3) {
            r[1] = reference(numbers[2]);
            v[1] = numbers[3];
        }
        if (i >= 4) {
            r[2] = reference(numbers[4]);
            v[2] = numbers[5];
        }
        // The references of atom i are i - 1 (at most three) distinct earlier atoms.
        const std::size_t used = static_cast<std::size_t>(std::min<std::int32_t>(i - 1, 3));
        bool earlier = true;
        for (std::size_t a = 0; a < used; ++a) {
            earlier = earlier && r[a] >= 1 && r[a] < i;
            for (std::size_t b = 0; b < a; ++b) earlier = earlier && r[a] != r[b];
        }
        if (!earlier) {
            fail_at(line_number);
            return;
        }
        refs.push_back(r);
        values.push_back(v);
    }
    // Cartesian positions: atom 1 at the origin, atom 2 on +x, atom 3 in the
    // xy plane with y >= 0, then each atom from its three references with
    // the torsion's sign reversed for place_atom_from_internal.
    std::vector<vec3> p(static_cast<std::size_t>(n), vec3{0.0f, 0.0f, 0.0f});
    if (n >= 2) p[1] = {values[1][0], 0.0f, 0.0f};
    if (n >= 3) {
        const float d = values[2][0], theta = values[2][1] * DEG_TO_RAD;
        if (refs[2][0] == 1)
            p[2] = {d * std::cos(theta), d * std::sin(theta), 0.0f};
        else
            p[2] = {p[1][0] - d * std::cos(theta), d * std::sin(theta), 0.0f};
    }
    for (std::int32_t i = 4; i <= n; ++i) {
        const auto& r = refs[static_cast<std::size_t>(i - 1)];
        const auto& v = values[static_cast<std::size_t>(i - 1)];
        // place_atom_from_internal takes the torsion's sign for its sine: the
        // file's [0, 360) values are brought into (-180, 180] first.
        const vec3 x = place_atom_from_internal(v[0], v[1], -wrap_angle_180(v[2]), p[static_cast<std::size_t>(r[0] - 1)],
                                                p[static_cast<std::size_t>(r[1] - 1)],
                                                p[static_cast<std::size_t>(r[2] - 1)]);
        // Collinear references leave the torsion without a plane.
        if (!finite_point(x)) {
            fail_at(line_of[static_cast<std::size_t>(i - 1)]);
            return;
        }
        p[static_cast<std::size_t>(i - 1)] = x;
    }
    atom_list work;
    work.allocate(n);
    const mat3f& to_fractional = cell.cell_fractionalisation_matrix();
    for (std::int32_t i = 1; i <= n; ++i) {
        work(i).set_label(labels[static_cast<std::size_t>(i - 1)]);
        const vec3 f = matrix_times_point(to_fractional, p[static_cast<std::size_t>(i - 1)]);
        work(i).x = f[0];
        work(i).y = f[1];
        work(i).z = f[2];
        work(i).element_index = std::max(element_index_of_symbol(work(i).label), 0);
    }
    atoms = std::move(work);
}

bool write_zmt_file(const std::filesystem::path& name, const atom_list& atoms, const bond_list& bonds,
                    const CELL_TYPE& cell) {
    const std::int32_t n = atoms.size();
    bond_list work_bonds = bonds;
    if (!work_bonds.allocated()) work_bonds.allocate(0);
    if (n > 1) {
        for (std::int32_t i = 1; i <= n; ++i) {
            const bool bonded = std::any_of(work_bonds.begin(), work_bonds.end(),
                                            [i](const BOND_TYPE& b) { return b.atom1 == i || b.atom2 == i; });
            if (!bonded) bond_to_nearest_atom(atoms, work_bonds, i, cell);
        }
    }
    atom_list cartesian = atoms;
    atoms_to_cartesian(cartesian, cell);
    update_bond_lengths(cartesian, work_bonds, mat3f{1, 0, 0, 0, 1, 0, 0, 0, 1});
    std::vector<float> internal(static_cast<std::size_t>(3 * std::max(n, 3)), 0.0f);
    std::vector<std::int32_t> refs(internal.size(), 0);
    if (n >= 1) cartesian_to_zmatrix(cartesian, work_bonds, internal, refs);

    std::vector<std::string> lines{"", std::to_string(n)};
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(3 * (i - 1));
        std::string symbol = atom_symbol_by_z(atoms(i));
        std::string text = (symbol + std::string(8, ' ')).substr(0, 8) + "  ";
        text += fio::fmt_i(i == 1 ? 1 : refs[k], 6);
        if (i >= 2) text += fio::fmt_f(internal[k], 8, 3);
        if (i >= 3) text += fio::fmt_i(refs[k + 1], 6) + fio::fmt_f(internal[k + 1], 10, 3);
        if (i >= 4) {
            float tau = internal[k + 2];
            if (tau < 0.0f) tau += 360.0f;
            text += fio::fmt_i(refs[k + 2], 6) + fio::fmt_f(tau, 10, 1);
        }
        lines.push_back(text);
    }
    const std::filesystem::path temp = name.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        for (const std::string& l : lines) out << l << '\n';
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, name, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

}  // namespace zarn
