// The space-group data file look-up, unit opening, the seminvariant line and
// the expansion of the symmetry area's operator list.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/text_clean.h"
#include "base/text_common.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"

namespace zarn {

std::string& spg_data_file_path() {
    static std::string path;
    return path;
}

int& spg_data_file_unit() {
    static int unit = 41;
    return unit;
}

namespace {

/// An integer field of a fixed-column line: blank is 0; false when it is not a number.
bool int_field(const std::string& line, int from, int width, int& value) {
    std::string f = text_detail::sub(line, from, from + width - 1);
    std::size_t b = f.find_first_not_of(' ');
    value = 0;
    if (b == std::string::npos) return true;
    char* end = nullptr;
    long v = std::strtol(f.c_str() + b, &end, 10);
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

/// One line of the data file: the symbol (columns 1-12, blank-padded to 13),
/// code and number.
struct spg_line {
    std::string symbol;
    int code = 0;
    int number = 0;
    bool end = false;
};

class spg_file {
public:
    bool open(const std::string& path) {
        in_.open(path);
        return static_cast<bool>(in_);
    }
    /// Back to the first group line (the optional 26-line header skipped).
    void rewind() {
        in_.clear();
        in_.seekg(0);
        std::string first;
        std::streampos start = in_.tellg();
        if (std::getline(in_, first) && first.rfind("p 1", 0) == 0) {
            in_.seekg(start);
            return;
        }
        in_.clear();
        in_.seekg(start);
        for (int i = 0; i < 26 && std::getline(in_, first); ++i) {
        }
    }
    bool next(spg_line& l) {
        std::string line;
        if (!std::getline(in_, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        l = spg_line{};
        if (line.rfind("$$$$", 0) == 0) {
            l.end = true;
            return true;
        }
        // Columns 1-12 hold the symbol and 13-15 the Patterson line number:
        // a two-digit negative number reaches column 13, which must not be
        // read as part of the symbol (P m -3 m, F m -3 m, ... found nothing).
        l.symbol = text_detail::fit(text_detail::fit(line, 12), 13);
        if (!int_field(line, 13, 3, l.code) || !int_field(line, 16, 5, l.number)) l.number = l.code = 0;
        return true;
    }

private:
    std::ifstream in_;
};

std::string without_blanks_and_parentheses(std::string s) {
    for (char& c : s)
        if (c == '(' || c == ')') c = ' ';
    int n = 0;
    remove_all_blanks(s, n);
    return s.substr(0, static_cast<std::size_t>(std::max(n, 0)));
}

}  // namespace

void lookup_spg_symbol(std::string& symbol, int& length, int* number, int* code) {
    length = 0;
    int found_number = 0, found_code = 0;
    if (symbol.size() < 16) symbol.resize(16, ' ');
    for (std::size_t i = 0; i < 16; ++i) symbol[i] = text_detail::lower(symbol[i]);
    if (symbol[0] == 'h') symbol[0] = 'r';
    for (int i = 15; i >= 0; --i) {
        char c = symbol[static_cast<std::size_t>(i)];
        if (c == ' ' || c == '\0') continue;
        if (c == '\r') symbol[static_cast<std::size_t>(i)] = ' ';
        break;
    }
    std::string head = symbol.substr(0, 16);

    spg_file file;
    bool opened = file.open(spg_data_file_path());
    if (!opened) {
        show_message("ERROR", "Cannot open the space-group data file " + spg_data_file_path(), MSG_ERROR);
    } else {
        // A bare International Tables number 1..230.
        float values[20];
        int ivalues[20];
        int count = 0;
        getnum_reset();
        GETNUM(head, values, ivalues, count);
        bool by_number =
            getnum_module().getnum_status == 0 && count == 1 && ivalues[0] >= 1 && ivalues[0] <= 230;
        spg_line l;
        if (by_number) {
            file.rewind();
            while (file.next(l) && !l.end) {
                if (l.number == ivalues[0]) {
                    found_number = l.number;
                    found_code = l.code;
                    symbol.replace(0, 16, text_detail::fit(l.symbol, 16));
                    break;
                }
            }
        } else {
            std::string key = head.substr(0, 13);
            file.rewind();
            while (file.next(l) && !l.end) {
                if (l.symbol == key) {
                    found_number = l.number;
                    found_code = l.code;
                    break;
                }
            }
            if (found_number == 0) {
                std::string bare = without_blanks_and_parentheses(key);
                file.rewind();
                while (file.next(l) && !l.end) {
                    if (without_blanks_and_parentheses(l.symbol) == bare) {
                        found_number = l.number;
                        found_code = l.code;
                        symbol.replace(0, 16, text_detail::fit(l.symbol, 16));
                        break;
                    }
                }
            }
        }
    }
    std::string cleaned = symbol.substr(0, 16);
    int n = 0, status = 0;
    clean_space_group_symbol(cleaned, n, status);
    length = n;
    if (length == 0) set_symmetry_symbol(symbol.substr(0, 16));
    if (number) *number = found_number;
    if (code) *code = found_code;
}

bool open_unit(int unit, const std::string& name, int status, int /*form*/, int& iostat) {
    std::filesystem::path path = name;
    fio::open_mode mode = fio::open_mode::replace;
    if (status == 1) {
        path = std::filesystem::temp_directory_path() /
               ("zarn_scratch_" + std::to_string(unit) + "_" +
                std::to_string(reinterpret_cast<std::uintptr_t>(&unit)));
    } else if (status == 2) {
        mode = fio::open_mode::old;
    }
    std::string message;
    errno = 0;
    if (!fio::open_unit(unit, path, mode, &message)) {
        iostat = errno > 0 ? errno : 1;
        return true;
    }
    iostat = 0;
    return false;
}

void write_seminvariant_condition(const SPACEG_TYPE& group, int unit) {
    write_space_group_info(group, unit);
    const symmetry_area_type& a = symmetry_area();
    std::string words = text_detail::fit(a.sg_class_label, 6);
    // The condition is set when its first word holds something other than blanks or NULs.
    bool set = words.substr(0, 2).find_first_not_of(std::string(" \0", 2)) != std::string::npos;
    if (!set) return;
    std::string centring = text_detail::fit(a.sg_centring_condition, 10);
    fio::write_line(unit, "");
    fio::write_line(unit, " Seminvariant condition : " + words + "    " + centring);
}

void expand_symmetry_operators(int d) {
    symmetry_area_type& a = symmetry_area();
    int n = a.op_count;
    int working = a.centrosymmetric == 1 ? 2 * n : n;
    static const float centring[8][3][3] = {
        {},
        {},
        {{0, 0.5f, 0.5f}},
        {{0.5f, 0, 0.5f}},
        {{0.5f, 0.5f, 0}},
        {{0.5f, 0.5f, 0.5f}},
        {{0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}},
        {{0.6666f, 0.3333f, 0.3333f}, {0.3333f, 0.6666f, 0.6666f}},
    };
    int lattice = a.lattice_type;
    int extra = d - 1;
    if (n < 0 || lattice < 1 || lattice > 7 || extra < 0) return;
    int available = lattice == 1 ? 0 : (lattice == 6 ? 3 : (lattice == 7 ? 2 : 1));
    extra = std::min(extra, available);
    if (static_cast<long>(working) * (extra + 1) > SYMAREA_MAX_OPERATORS)
        engine_stop("expand_symmetry_operators: more than 192 symmetry operators", 1);
    if (a.centrosymmetric == 1) {
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) a.sg_rotations[n + k][i][j] = -a.sg_rotations[k][i][j];
                a.sg_translations[n + k][i] = -a.sg_translations[k][i];
            }
        }
    }
    for (int c = 0; c < extra; ++c) {
        for (int k = 0; k < working; ++k) {
            int target = working * (c + 1) + k;
            a.sg_rotations[target] = a.sg_rotations[k];
            for (int i = 0; i < 3; ++i) {
                float t = a.sg_translations[k][i] + centring[lattice][c][i];
                if (std::fabs(t - 1.0f) <= 0.001f) t = 0.0f;
                a.sg_translations[target][i] = t;
            }
        }
    }
}

}  // namespace zarn
