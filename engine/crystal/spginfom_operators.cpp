// Space groups from operator lists (CIF and SHELX files): reading operator
// texts, completing them by inversion and lattice centring, building a group
// and checking the symbols a file gave against its operators.
#include <cmath>

#include "base/errormod.h"
#include "crystal/spginfom.h"
#include "crystal/spginfom_internal.h"

namespace zarn {

using namespace spg_detail;

namespace {

using mat3i = std::array<std::array<std::int64_t, 3>, 3>;

mat3i multiply(const mat3i& a, const mat3i& b) {
    mat3i c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

bool same_set(const SPACEG_TYPE& a, const SPACEG_TYPE& b) {
    return same_operator_set(a, b);
}

SPACEG_TYPE library_group(std::string_view symbol, bool& found) {
    SPACEG_TYPE g;
    const std::string s(symbol);
    find_space_group_in_library(g, nullptr, &s, nullptr, nullptr, found);
    return g;
}

}  // namespace

bool is_crystallographic_rotation(const SYMOP_TYPE& op) {
    const auto& r = op.rotation;
    const long det = static_cast<long>(r[0][0]) * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     static_cast<long>(r[0][1]) * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     static_cast<long>(r[0][2]) * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (det != 1 && det != -1) return false;
    mat3i m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (r[i][j] < -100 || r[i][j] > 100) return false;  // keeps the powers below in range
            m[i][j] = r[i][j];
        }
    // A crystallographic rotation has order 1, 2, 3, 4 or 6: one of its first six powers is the identity.
    const mat3i identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    mat3i p = m;
    for (int k = 1; k <= 6; ++k) {
        if (p == identity) return true;
        p = multiply(p, m);
    }
    return false;
}

void parse_operator_text(std::string_view text, SYMOP_TYPE& op, int* status) {
    std::vector<symop_matrix> ms(1);
    ms[0] = symop_matrix{};
    ms[0][3][3] = 1.0f;
    int index = 1, errors = 0;
    parse_symop_text(text, 1, index, ms, errors);
    bool integral = true;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            op.rotation[i][j] = static_cast<std::int32_t>(std::lround(ms[0][i][j]));
            if (std::fabs(ms[0][i][j] - static_cast<float>(op.rotation[i][j])) > 1e-4f) integral = false;
        }
        op.translation[i] = frac_of(ms[0][i][3]);
    }
    // A text that reads cleanly but is no crystallographic operator (x+y,y,z+x;
    // 2x,y,z; 0.5x,...) is reported like a faulty text, so that no caller
    // builds a group, or a site symmetry, from it.
    if (errors == 0 && (!integral || !is_crystallographic_rotation(op))) errors = 1;
    if (status) *status = errors;
}

bool expand_operators_by_lattice(std::vector<SYMOP_TYPE>& ops, int centric, char lattice_letter) {
    std::vector<vec3f> shifts;
    switch (upper(lattice_letter)) {
        case 'A':
            shifts = {{0.0f, 0.5f, 0.5f}};
            break;
        case 'B':
            shifts = {{0.5f, 0.0f, 0.5f}};
            break;
        case 'C':
            shifts = {{0.5f, 0.5f, 0.0f}};
            break;
        case 'I':
            shifts = {{0.5f, 0.5f, 0.5f}};
            break;
        case 'F':
            shifts = {{0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.0f}};
            break;
        case 'R':
            shifts = {{2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}};
            break;
        default:
            break;
    }
    const std::size_t n = ops.size();
    const std::size_t m = centric == 1 ? 2 * n : n;
    // The record holds 192 operators: check the room before filling it.
    if (m * (shifts.size() + 1) > static_cast<std::size_t>(SPG_MAX_OPERATORS)) return false;
    if (centric == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            SYMOP_TYPE inv = ops[i];
            for (auto& row : inv.rotation)
                for (auto& v : row) v = -v;
            ops.push_back(inv);
        }
    }
    for (const auto& s : shifts)
        for (std::size_t i = 0; i < m; ++i) {
            SYMOP_TYPE o = ops[i];
            for (int a = 0; a < 3; ++a) o.translation[a] = frac_of(o.translation[a] + s[a]);
            ops.push_back(o);
        }
    return true;
}

bool make_space_group_from_operators(SPACEG_TYPE& g, const std::vector<SYMOP_TYPE>& ops,
                                     std::string_view hm_symbol, std::string_view hall_symbol, int number,
                                     std::string_view crystal_system_name, ERROR_TYPE* error) {
    g = SPACEG_TYPE{};
    set_space_group_p1(g);
    if (error) {
        clear_error(*error);
        error->code = 0;
    }
    auto fail = [&](const std::string& message) {
        g.defined = false;
        if (error) set_error(*error, message);
        return false;
    };
    if (ops.size() > static_cast<std::size_t>(SPG_MAX_OPERATORS))
        return fail("Too many symmetry operators: " + std::to_string(ops.size()) + " given, at most 192");
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (!is_crystallographic_rotation(ops[i]))
            return fail("Symmetry operator " + std::to_string(i + 1) + " (" + symop_to_text(ops[i], 80) +
                        ") is not a crystallographic operator");
    const int n = static_cast<int>(ops.size());
    g.n_operators = g.n_primitive = g.n_reduced = n;
    for (int i = 0; i < n; ++i) {
        g.operators[i] = ops[i];
        g.operator_texts[i] = symop_to_text(ops[i], 40);
    }
    bool found = false;
    SPACEG_TYPE lib;
    if (is_blank(hall_symbol)) {
        g.hall_symbol = "Unknown";
    } else {
        g.hall_symbol = fit(hall_symbol, 40);
        lib = library_group(g.hall_symbol, found);
    }
    if (is_blank(hm_symbol)) {
        g.hm_symbol = "Unknown";
    } else {
        g.hm_symbol = fit(hm_symbol, 40);
        if (!found) lib = library_group(g.hm_symbol, found);
    }
    if (found) {
        g.number = lib.number;
        g.crystal_system_code = lib.crystal_system_code;
        return true;
    }
    if (number >= 1) g.number = number;
    int code = 0;
    for (int i = 1; i <= 7 && !code; ++i)
        if (eq_nocase(crystal_system_names[i], trim(crystal_system_name))) code = i;
    if (code == 0) code = crystal_system_from_number(g);
    if (code != 0) g.crystal_system_code = code;
    return true;
}

int library_number_from_symbols(const std::string* hm_symbol, const std::string* hall_symbol) {
    bool found = false;
    if (hall_symbol && !is_blank(*hall_symbol)) {
        SPACEG_TYPE g = library_group(*hall_symbol, found);
        if (g.number != 0 || !hm_symbol) return -g.number;
    } else if (!hm_symbol) {
        return 0;
    }
    if (hm_symbol && !is_blank(*hm_symbol)) return library_group(*hm_symbol, found).number;
    return 0;
}

bool operators_equal(const SYMOP_TYPE& a, const SYMOP_TYPE& b) {
    if (a.rotation != b.rotation) return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a.translation[i] - b.translation[i]) > 0.0002f) return false;
    return true;
}

bool same_operator_set(const SPACEG_TYPE& a, const SPACEG_TYPE& b) {
    if (a.n_operators != b.n_operators || a.n_operators <= 0) return false;
    const int n = std::min(a.n_operators, SPG_MAX_OPERATORS);
    for (int i = 0; i < n; ++i) {
        bool partner = false;
        for (int j = 0; j < n && !partner; ++j) partner = operators_equal(a.operators[i], b.operators[j]);
        if (!partner) return false;
    }
    return true;
}

ERROR_TYPE check_hall_consistency(const SPACEG_TYPE& group, std::string_view hall_symbol,
                                  std::string_view hm_symbol) {
    ERROR_TYPE result;
    if (!is_blank(hm_symbol) && eq_nocase_noblanks(hm_symbol, group.hm_symbol)) return result;
    if (!is_blank(hall_symbol)) {
        if (eq_nocase_noblanks(hall_symbol, group.hall_symbol)) return result;
        bool found = false;
        SPACEG_TYPE lib = library_group(hall_symbol, found);
        if (found) {
            if (!same_set(lib, group))
                set_warning(result, "Hall symbol '" + std::string(trim_right(hall_symbol)) +
                                        "' and symmetry operators are inconsistent");
            return result;
        }
    }
    if (is_blank(hm_symbol)) return result;
    bool found = false;
    SPACEG_TYPE lib = library_group(hm_symbol, found);
    if (!found || same_set(lib, group)) return result;
    const std::string warning =
        "Symbol '" + std::string(trim_right(hm_symbol)) + "' and symmetry operators are inconsistent";
    if (lib.hm_symbol.find(':') != std::string::npos && hm_symbol.find(':') == std::string_view::npos) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> partners = {
            {{":1", ":2"}, {":2", ":1"}, {":R", ":H"}, {":H", ":R"}}};
        for (const auto& [from, to] : partners) {
            const auto p = lib.hm_symbol.find(from);
            if (p == std::string::npos) continue;
            std::string other = lib.hm_symbol;
            other.replace(p, 2, to);
            bool found2 = false;
            SPACEG_TYPE lib2 = library_group(other, found2);
            if (!found2 || !same_set(lib2, group)) set_warning(result, warning);
            return result;
        }
        return result;  // none of the four suffixes
    }
    set_warning(result, warning);
    return result;
}

}  // namespace zarn
