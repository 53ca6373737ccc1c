#include "directspace/zmatrix/xyz_file.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/char_tests.h"
#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/input_file.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"

namespace zarn {

bool write_xyz_file(const std::filesystem::path& name, const atom_list& atoms, const CELL_TYPE& cell,
                    std::string_view title) {
    std::string trimmed(title);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    const std::filesystem::path temp = name.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        out << atoms.size() << '\n' << trimmed << '\n';
        for (const ATOM_TYPE& a : atoms) {
            const vec3 p = matrix_times_point(cell.cell_orthogonalisation_matrix(), atom_position(a));
            out << fio::format("(A2,3(1X,F10.5))", {atom_symbol_by_z(a).substr(0, 2), p[0], p[1], p[2]}) << '\n';
        }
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

void read_xyz_file(const std::filesystem::path& name, const CELL_TYPE& cell, atom_list& atoms,
                   ERROR_TYPE& error) {
    std::ifstream in;
    std::string reason;
    if (!open_input_file(in, name, reason)) {
        std::string why = input_file_problem(name);
        if (why.empty()) why = reason;
        set_error(error, "Cannot open: " + name.string() + "\nMessage: " + why);
        return;
    }
    std::string line;
    auto line_error = [&](std::int32_t number) { set_error(error, "Error on reading line " + std::to_string(number)); };
    if (read_bounded_line(in, line) != line_status::read) {
        line_error(1);
        return;
    }
    const std::size_t start = line.find_first_not_of(" \t\r");
    const std::size_t end = start == std::string::npos ? start : line.find_first_of(" \t\r,", start);
    int n = 0, bad = 1, last = 0;
    if (start != std::string::npos) {
        const std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        text_to_int(word, n, bad, &last);
        if (static_cast<std::size_t>(last) != word.size()) bad = 1;
    }
    if (bad != 0) {
        line_error(1);
        return;
    }
    if (n == 0) {
        set_error(error, "Cannot read this file");
        return;
    }
    if (read_bounded_line(in, line) == line_status::too_long) {
        line_error(2);
        return;
    }
    // The atoms are gathered as their lines come, so that a count beyond
    // the file's lines costs nothing.
    std::vector<ATOM_TYPE> read;
    for (std::int32_t i = 1; i <= n; ++i) {
        const line_status got = read_bounded_line(in, line);
        if (got == line_status::end) break;
        const std::int32_t number = i + 2;
        if (got == line_status::too_long) {
            line_error(number);
            return;
        }
        std::replace(line.begin(), line.end(), '\t', ' ');
        const std::size_t s = line.find_first_not_of(' ');
        const std::size_t e = s == std::string::npos ? s : line.find(' ', s);
        const std::string word =
            s == std::string::npos ? std::string() : line.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (word.size() >= 3 || !is_all_letters(word)) {
            line_error(number);
            return;
        }
        ATOM_TYPE atom;
        atom.set_label(word);
        std::array<float, 50> values{};
        int count = 0;
        GETNUM(e == std::string::npos ? std::string_view{} : std::string_view(line).substr(e), values, count);
        getnum_reset();
        if (count != 3) {
            line_error(number);
            return;
        }
        const vec3 f = matrix_times_point(cell.cell_fractionalisation_matrix(), {values[0], values[1], values[2]});
        atom.x = f[0];
        atom.y = f[1];
        atom.z = f[2];
        atom.element_index = std::max(element_index_of_symbol(word), 0);
        read.push_back(std::move(atom));
    }
    atoms.release();
    atoms.allocate(0);
    atoms.values() = std::move(read);
}

}  // namespace zarn
