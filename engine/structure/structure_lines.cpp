#include "structure/structure_lines.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/getnum.h"
#include "base/input_file.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"

namespace zarn {

namespace {

constexpr std::size_t LINE_LIMIT = 500;
constexpr int NUMBER_LIMIT = 50;

/// The line cut at 500 characters, characters outside 32..126 as blanks.
std::string clean_line(std::string line) {
    if (line.size() > LINE_LIMIT) line.resize(LINE_LIMIT);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    return line;
}

bool is_atom_line(const std::string& line) {
    const std::size_t b = line.find_first_not_of(' ');
    return b != std::string::npos && line[b] != '>' && line[b] != '!';
}

std::string trimmed(std::string_view s) {
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

void read_structure_lines(std::string_view file_name, atom_list& atoms, bool& b_given, bool& occupancy_given,
                          ERROR_TYPE& error) {
    clear_error(error);
    const std::string name = trimmed(file_name);
    std::ifstream in;
    std::string why;
    if (!open_input_file(in, name, why)) {
        set_error(error, "Cannot open: " + name + "\nMessage: " + why);
        return;
    }
    std::vector<std::string> lines;
    std::string raw;
    line_status got;
    while ((got = read_bounded_line(in, raw)) == line_status::read) lines.push_back(clean_line(raw));
    if (got == line_status::too_long) {
        set_error(error, "A line of " + name + " is longer than " + std::to_string(MAX_INPUT_LINE_LENGTH) +
                             " characters");
        return;
    }
    int count = 0;
    for (const auto& l : lines) count += is_atom_line(l) ? 1 : 0;
    if (count == 0) {
        set_error(error, "Cannot read file " + name);
        return;
    }
    allocate_atom_list(atoms, count);
    b_given = occupancy_given = true;
    int k = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (!is_atom_line(line)) continue;
        const std::size_t b = line.find_first_not_of(' ');
        const std::size_t e = line.find(' ', b);
        const std::string label = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
        const std::string rest = e == std::string::npos ? std::string() : line.substr(e);
        std::array<float, NUMBER_LIMIT> v{};
        int got = 0;
        GETNUM(rest, v, got);
        getnum_reset();
        if (got < 3) {
            set_error(error, "Error on reading line " + std::to_string(n + 1) + " in file " + name);
            return;
        }
        ATOM_TYPE& a = atoms(++k);
        a.set_label(label);
        a.x = v[0];
        a.y = v[1];
        a.z = v[2];
        a.occupancy = 1.0f;
        if (got >= 4) a.b_iso = v[3];
        else b_given = false;
        if (got >= 5) a.occupancy = v[4];
        else occupancy_given = false;
    }
    for (int i = 1; i <= atoms.size(); ++i)
        atoms(i).element_index = std::max(0, element_index_of_symbol(trimmed(atoms(i).label)));
}

}  // namespace zarn
