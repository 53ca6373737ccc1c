// The listing report of a space group (symbols, classification, operators,
// origins and polarity) and the symmetry lines of SHELX and CIF files.
#include <algorithm>

#include "base/fortran_io.h"
#include "base/number_text.h"
#include "crystal/fractionm.h"
#include "crystal/spginfom.h"
#include "crystal/spginfom_internal.h"

namespace zarn {

using namespace spg_detail;

namespace {

std::string padded(std::string_view s, std::size_t width) {
    std::string r(s.substr(0, std::min(s.size(), width)));
    r.resize(width, ' ');
    return r;
}

std::string system_name(int code) {
    return (code >= 1 && code <= 7) ? padded(crystal_system_names[code], 12) : padded("", 12);
}

std::string fraction_text(float x) {
    return trim(fraction_of_real(x).fract_text());
}

std::string origin_item(const vec3f& o, const std::array<bool, 3>& polar) {
    static constexpr char axis[3] = {'x', 'y', 'z'};
    std::string s = " (";
    for (int i = 0; i < 3; ++i) {
        if (i > 0) s += ',';
        s += polar[i] ? std::string(1, axis[i]) : fraction_text(o[i]);
    }
    return s + ")";
}

}  // namespace

void spg_list_operators(const SPACEG_TYPE& g, int mode, int unit) {
    std::string heading;
    int count = 0;
    if (mode == 1) {
        heading = g.n_centring >= 2 ? " List of symmetry operators without centring translation: "
                                    : " List of all symmetry operators: ";
        count = g.n_primitive;
    } else if (mode == 2) {
        heading = " List of all symmetry operators: ";
        count = g.n_operators;
    } else {
        return;
    }
    count = std::min(count, SPG_MAX_OPERATORS);
    fio::write_line(unit, "");
    fio::write_line(unit, heading);
    fio::write_line(unit, "");
    if (count < 1) return;
    const int per_line = count > 8 ? 3 : 2;
    std::string line;
    for (int i = 1; i <= count; ++i) {
        line += fio::fmt_i(i, 3) + ") " + padded(g.operator_texts[i - 1], 30);
        if (i % per_line == 0 || i == count) {
            fio::write_line(unit, line);
            line.clear();
        }
    }
}

void write_origin_report(const SPACEG_TYPE& g, int unit) {
    const int n = g.n_origins;
    const bool px = g.polar[0], py = g.polar[1], pz = g.polar[2];
    const int npolar = int(px) + int(py) + int(pz);
    std::string count_line, message;
    const std::string N = std::to_string(n);
    if (npolar == 0) {
        count_line = " Number of Alternate origins is: " + N;
    } else if (npolar == 1) {
        count_line = " Number of Alternate origin containing lines is: " + N;
        message = std::string(" This is a Polar spacegroup: origin is not fixed along ") +
                  (px   ? "A"
                   : py ? "B"
                        : "C") +
                  " axis";
    } else if (npolar == 2) {
        count_line = " Number of Alternate origin containing planes is: " + N;
        message = std::string(" This is a Polar spacegroup: origin anywhere in ") +
                  (!px   ? "B C"
                   : !py ? "A C"
                         : "A B") +
                  " plane";
    } else {
        count_line = " Number of Alternate origins is infinite.";
        message = " This is P1: origin anywhere";
    }
    fio::write_line(unit, count_line);
    if (!message.empty()) fio::write_line(unit, padded(message, 80));
    std::string line = " Origins: ";
    for (int i = 0; i < std::min(n, SPG_MAX_ORIGINS); ++i) line += origin_item(g.origins[i], g.polar);
    fio::write_line(unit, line);
    if (g.n_distinct_origins != n) {
        line = " Non-equivalent origins: ";
        for (int i = 0; i < std::min(g.n_distinct_origins, SPG_MAX_DISTINCT_ORIGINS); ++i)
            line += origin_item(g.distinct_origins[i], g.polar);
        fio::write_line(unit, line);
    }
}

void write_space_group_info(const SPACEG_TYPE& g, int unit, int level) {
    if (spg_is_undefined(g)) {
        fio::write_line(unit, " Undefined space group!");
        return;
    }
    auto w = [unit](const std::string& s) { fio::write_line(unit, s); };
    w("");
    w(" Space Group Number:     " + std::to_string(g.number));
    if (!is_blank(g.setting_code)) w(" Table Setting Choice:   " + padded(g.setting_code, 8));
    w(" Crystal System:         " + system_name(g.crystal_system_code));
    w(" Hall Symbol:            " + std::string(trim_right(g.hall_symbol)));
    w(" Hermann-Mauguin Symbol: " + std::string(trim_right(g.hm_symbol)));
    if (level == 0) return;
    const bool a1 = !is_blank(g.alt_symbols[0]), a2 = !is_blank(g.alt_symbols[1]);
    if (a1 && a2)
        w(" Alternative symbols:    " + std::string(trim_right(g.alt_symbols[0])) + ", " +
          std::string(trim_right(g.alt_symbols[1])));
    else if (a1 || a2)
        w(" Alternative symbol:     " + std::string(trim_right(g.alt_symbols[a1 ? 0 : 1])));
    w(" Laue Group Symbol:      " + spg_laue_symbol(g));
    w(" Point Group Symbol:     " + spg_point_group_symbol(g));
    w(" Schoenflies Notation:   " + padded(g.schoenflies_symbol, 6));
    w(" Patterson Space Group:  " + padded(g.patterson_symbol, 8));
    w(" Extinction Symbol:      " + spg_extinction_symbol(g));
    w("");
    w(" Centrosymmetry:         " +
      padded(g.centric_code >= 0 && g.centric_code <= 2 ? centric_texts[g.centric_code] : "", 26));
    w(" Asymmetric Unit:        " + std::string(trim_right(g.asu_text)));
    w(" Cheshire Cell:          " + std::string(trim_right(g.cheshire_text)));
    w(" Bravais Lattice:        " + std::string(1, g.lattice_letter));
    w(" Lattice Symbol:         " + std::string(1, lower(system_name(g.crystal_system_code)[0])) +
      std::string(1, g.lattice_letter));
    w(" Multiplicity:           " + std::to_string(g.n_operators));
    w(" Frequency(no. in CSD):  " + std::to_string(g.csd_count) + "(" + real_to_text(g.csd_percent, 2) +
      "%), rank:" + std::to_string(g.csd_rank));
    if (!g.standard_setting) {
        std::string standard;
        if (g.number >= 1 && g.number <= 230) {
            const auto& st = spginfom_module();
            const auto& list = st.library_by_number[g.number];
            if (!list.empty()) standard = trim_right(st.symmetry_library[list[0] - 1].hm_symbol);
        }
        w(" The standard setting of the space group " + std::to_string(g.number) + " is " + standard);
    }
    if (spg_is_chiral(g)) w(" Chiral space group (Sohncke space group) found!");
    w("");
    std::string centring = " List of centering operators: ";
    for (int k = 0; k < std::min(g.n_centring, SPG_MAX_CENTRING); ++k) {
        const auto& c = g.centring_vectors[k];
        centring += " (" + fraction_text(c[0]) + "," + fraction_text(c[1]) + "," + fraction_text(c[2]) + ")+";
    }
    w(centring);
    spg_list_operators(g, 1, unit);
    w("");
    if (level == 1) {
        write_origin_report(g, unit);
        return;
    }
    if (g.n_centring >= 2) {
        spg_list_operators(g, 2, unit);
        w("");
    }
    write_origin_report(g, unit);
    w("");
    write_shelx_symmetry(g, unit);
    w("");
    write_cif_symmetry(g, unit);
}

void write_shelx_symmetry(const SPACEG_TYPE& g, int unit) {
    int code = 0;
    switch (g.lattice_letter) {
        case 'P':
            code = 1;
            break;
        case 'I':
            code = 2;
            break;
        case 'R':
            code = 3;
            break;
        case 'F':
            code = 4;
            break;
        case 'A':
            code = 5;
            break;
        case 'B':
            code = 6;
            break;
        case 'C':
            code = 7;
            break;
        default:
            code = 0;
            break;
    }
    int n;
    if (g.centric_code == 1) {
        fio::write_line(unit, "LATT " + std::to_string(code));
        n = g.n_primitive / 2;
    } else {
        fio::write_line(unit, "LATT " + std::to_string(-code));
        n = g.n_primitive;
    }
    for (int i = 2; i <= std::min(n, SPG_MAX_OPERATORS); ++i)
        fio::write_line(unit, "SYMM " + to_upper_text(trim_right(g.operator_texts[i - 1])));
}

void write_cif_symmetry(const SPACEG_TYPE& g, int unit) {
    if (g.number >= 1)
        fio::write_line(unit, "_symmetry_Int_Tables_number         " + std::to_string(g.number));
    if (g.crystal_system_code < 1)
        fio::write_line(unit, "_symmetry_cell_setting              ?");
    else
        fio::write_line(
            unit, "_symmetry_cell_setting              " + to_lower_text(system_name(g.crystal_system_code)));
    auto symbol_line = [unit](const std::string& label, const std::string& s) {
        if (is_blank(s) || eq_nocase(s, "unknown"))
            fio::write_line(unit, label + "?");
        else
            fio::write_line(unit, label + "'" + std::string(trim_right(s)) + "'");
    };
    symbol_line("_symmetry_space_group_name_H-M      ", g.hm_symbol);
    symbol_line("_symmetry_space_group_name_hall     ", g.hall_symbol);
    if (g.n_operators >= 1) {
        fio::write_line(unit, "");
        fio::write_line(unit, "loop_");
        fio::write_line(unit, "    _symmetry_equiv_pos_site_id");
        fio::write_line(unit, "    _symmetry_equiv_pos_as_xyz");
        for (int k = 1; k <= std::min(g.n_operators, SPG_MAX_OPERATORS); ++k)
            fio::write_line(
                unit, fio::fmt_i(k, 5) + "   '" + std::string(trim_right(g.operator_texts[k - 1])) + "'");
    }
}

}  // namespace zarn
