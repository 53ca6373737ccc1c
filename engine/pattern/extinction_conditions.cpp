#include "pattern/extinction_conditions.h"

#include <algorithm>
#include <numeric>

#include "base/fortran_io.h"

namespace zarn {

extinction_conditions_state& extinction_conditions_module() {
    static extinction_conditions_state state;
    return state;
}

void extinction_conditions_release() { extinction_conditions_module() = extinction_conditions_state{}; }

namespace {

extinction_condition make(std::string code, std::array<int, 3> zone, std::vector<std::array<int, 4>> sub) {
    extinction_condition c;
    c.code = std::move(code);
    c.zone = zone;
    c.sub = std::move(sub);
    return c;
}

// Splits the directions of a symbol: blanks separate them, and a
// parenthesised pair is one direction even when the next element follows
// without a blank ("A(bc)a a", "B - (ac)b").
std::vector<std::string> directions(std::string_view rest) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
    };
    for (char ch : rest) {
        if (ch == ' ') {
            flush();
        } else if (ch == '(') {
            flush();
            cur += ch;
        } else if (ch == ')') {
            cur += ch;
            flush();
        } else {
            cur += ch;
        }
    }
    flush();
    return out;
}

void add_element(std::vector<extinction_condition>& out, char ch, char next, int p, int system, bool lattice_p,
                 bool rhombohedral_axes, bool& skip) {
    const std::string code = std::string(1, ch) + ' ';
    if (system == 2 || system == 3) {
        std::array<int, 3> zone = {1, 2, 3};
        zone[static_cast<std::size_t>(p - 1)] = 0;
        std::array<int, 4> sum = {1, 1, 1, 2};
        sum[static_cast<std::size_t>(p - 1)] = 0;
        switch (ch) {
            case 'a': out.push_back(make(code, zone, {{1, 0, 0, 2}})); break;
            case 'b': out.push_back(make(code, zone, {{0, 1, 0, 2}})); break;
            case 'c': out.push_back(make(code, zone, {{0, 0, 1, 2}})); break;
            case 'n': out.push_back(make(code, zone, {sum})); break;
            case 'd':
                sum[3] = 4;
                out.push_back(make(code, zone, {sum}));
                break;
            case '2': {
                std::array<int, 3> axis = {0, 0, 0};
                axis[static_cast<std::size_t>(p - 1)] = p;
                std::array<int, 4> cond = {0, 0, 0, 2};
                cond[static_cast<std::size_t>(p - 1)] = 1;
                out.push_back(make("21", axis, {cond}));
                skip = true;
                break;
            }
            default: break;
        }
    } else if (system == 4) {
        switch (ch) {
            case '4':
                if (next == '1') out.push_back(make("41", {0, 0, 3}, {{0, 0, 1, 4}}));
                if (next == '2') out.push_back(make("42", {0, 0, 3}, {{0, 0, 1, 2}}));
                skip = true;
                break;
            case '2':
                out.push_back(make("21", {0, 2, 0}, {{0, 1, 0, 2}}));
                skip = true;
                break;
            case 'n':
                if (p == 1) out.push_back(make(code, {1, 2, 0}, {{1, 1, 0, 2}}));
                if (p == 2) out.push_back(make(code, {0, 2, 3}, {{0, 1, 1, 2}}));
                break;
            case 'c':
                if (p == 2) out.push_back(make(code, {0, 2, 3}, {{0, 0, 1, 2}}));
                if (p == 3) out.push_back(make(code, {1, 1, 3}, {{0, 0, 1, 2}}));
                break;
            case 'd': out.push_back(make(code, {1, 1, 3}, {{2, 0, 1, 4}})); break;
            case 'b': out.push_back(make(code, {0, 2, 3}, {{0, 1, 0, 2}})); break;
            case 'a': out.push_back(make(code, {1, 2, 0}, {{1, 0, 0, 2}})); break;
            default: break;
        }
    } else if (system == 5 || system == 6) {
        switch (ch) {
            case '6':
                if (next == '1') out.push_back(make("61", {0, 0, 3}, {{0, 0, 1, 6}}));
                if (next == '2') out.push_back(make("62", {0, 0, 3}, {{0, 0, 1, 3}}));
                if (next == '3') out.push_back(make("63", {0, 0, 3}, {{0, 0, 1, 2}}));
                skip = true;
                break;
            case '3':
                out.push_back(make("31", {0, 0, 3}, {{0, 0, 1, 3}}));
                skip = true;
                break;
            case 'c':
                // On rhombohedral axes the glide of "R - - c" is normal to
                // [1-10]: hhl with l = 2n. On hexagonal axes (R or P) a glide
                // in the second direction is normal to [100] (h-hl), in the
                // third normal to [1-10] (hhl).
                if (rhombohedral_axes || p == 3) out.push_back(make(code, {1, 1, 3}, {{0, 0, 1, 2}}));
                else if (p == 2) out.push_back(make(code, {1, -1, 3}, {{0, 0, 1, 2}}));
                break;
            default: break;
        }
    } else if (system == 7) {
        switch (ch) {
            case '4':
                if (next == '1') out.push_back(make("41", {0, 0, 3}, {{0, 0, 1, 4}}));
                if (next == '2') out.push_back(make("42", {0, 0, 3}, {{0, 0, 1, 2}}));
                skip = true;
                break;
            case '2':
                out.push_back(make("21", {0, 0, 3}, {{0, 0, 1, 2}}));
                skip = true;
                break;
            case 'a': {
                auto c = make(code, {0, 2, 3}, {{0, 1, 0, 2}});
                c.primitive_cubic_a = lattice_p;
                out.push_back(c);
                break;
            }
            case 'c': out.push_back(make(code, {1, 1, 3}, {{0, 0, 1, 2}})); break;
            case 'd':
                if (p == 1) out.push_back(make(code, {0, 2, 3}, {{0, 1, 1, 4}}));
                if (p == 3) out.push_back(make(code, {1, 1, 3}, {{2, 0, 1, 4}}));
                break;
            case 'n':
                if (p == 1) out.push_back(make(code, {0, 2, 3}, {{0, 1, 1, 2}}));
                if (p == 3) out.push_back(make(code, {1, 1, 3}, {{0, 0, 1, 2}}));
                break;
            default: break;
        }
    }
}

bool in_zone(const std::array<int, 3>& z, const std::array<int, 3>& e) {
    for (int j = 0; j < 3; ++j) {
        const int sel = z[static_cast<std::size_t>(j)];
        const int v = sel == 0 ? 0 : (sel > 0 ? e[static_cast<std::size_t>(sel - 1)] : -e[static_cast<std::size_t>(-sel - 1)]);
        if (e[static_cast<std::size_t>(j)] != v) return false;
    }
    return true;
}

}  // namespace

std::vector<extinction_condition> extinction_symbol_conditions(std::string_view symbol, int system) {
    std::vector<extinction_condition> out;
    const auto first = symbol.find_first_not_of(' ');
    if (first == std::string_view::npos) return out;
    symbol.remove_prefix(first);
    const char lat = symbol[0];
    std::string_view rest = symbol.substr(1);
    bool rhombohedral_axes = false;
    switch (lat) {
        case 'A': out.push_back(make("A", {1, 2, 3}, {{0, 1, 1, 2}})); break;
        case 'B': out.push_back(make("B", {1, 2, 3}, {{1, 0, 1, 2}})); break;
        case 'C': out.push_back(make("C", {1, 2, 3}, {{1, 1, 0, 2}})); break;
        case 'I': out.push_back(make("I", {1, 2, 3}, {{1, 1, 1, 2}})); break;
        case 'F': out.push_back(make("F", {1, 2, 3}, {{1, 1, 0, 2}, {0, 1, 1, 2}, {1, 0, 1, 2}})); break;
        case 'R': {
            const auto obv = rest.find("(obv)"), rev = rest.find("(rev)");
            if (obv != std::string_view::npos || rev != std::string_view::npos) {
                auto c = obv != std::string_view::npos ? make("R", {1, 2, 3}, {{-1, 1, 1, 3}})
                                                       : make("R", {1, 2, 3}, {{1, -1, 1, 3}});
                c.rhombohedral_centring = true;
                out.push_back(c);
                rest = rest.substr((obv != std::string_view::npos ? obv : rev) + 5);
            } else {
                // Rhombohedral axes: the cell is primitive.
                rhombohedral_axes = true;
            }
            break;
        }
        default: break;
    }
    if (system <= 1) return out;
    const auto dirs = directions(rest);
    for (std::size_t d = 0; d < dirs.size() && d < 3; ++d) {
        const std::string& t = dirs[d];
        // On hexagonal axes the R symbols name only the two directions after
        // the main axis; their last element stands normal to [100].
        int p = static_cast<int>(d) + 1;
        if (lat == 'R' && !rhombohedral_axes && dirs.size() == 3 && d == 2) p = 2;
        bool skip = false;
        for (std::size_t q = 0; q < t.size(); ++q) {
            if (skip) {
                skip = false;
                continue;
            }
            const char next = q + 1 < t.size() ? t[q + 1] : ' ';
            add_element(out, t[q], next, p, system, lat == 'P', rhombohedral_axes, skip);
        }
    }
    return out;
}

std::string condition_text(const extinction_condition& c) {
    static constexpr std::array<std::string_view, 7> zone_items = {"-l", "-k", "-h", " 0", " h", " k", " l"};
    std::string t;
    for (int z : c.zone) t += zone_items[static_cast<std::size_t>(std::clamp(z, -3, 3) + 3)];
    t += " :";
    static constexpr std::array<std::string_view, 3> names = {" h", " k", " l"};
    for (std::size_t s = 0; s < c.sub.size(); ++s) {
        if (s > 0) t += ",";
        bool written = false;
        for (std::size_t j = 0; j < 3; ++j) {
            const int a = c.sub[s][j];
            if (a == 0) continue;
            if (a < 0) t += " -";
            else if (written) t += " +";
            if (a > 1) t += " 2";
            t += names[j];
            written = true;
        }
        if (c.sub[s][3] > 2) t += " = " + std::to_string(c.sub[s][3] % 10) + "n";
    }
    t.resize(30, ' ');
    return t;
}

bool reflection_breaks_condition(const extinction_condition& c, int h, int k, int l, const SPACEG_TYPE& g) {
    const int n = std::max(1, g.n_operators);
    for (int m = 0; m < n; ++m) {
        std::array<int, 3> e{h, k, l};
        if (g.n_operators > 0) {
            const auto& r = g.operators[static_cast<std::size_t>(m)].rotation;
            for (std::size_t j = 0; j < 3; ++j) e[j] = h * r[0][j] + k * r[1][j] + l * r[2][j];
        }
        if (e[0] == 0 && e[1] == 0 && e[2] == 0) return false;
        if (!in_zone(c.zone, e)) continue;
        std::size_t s = 0;
        for (const auto& sub : c.sub)
            if ((sub[0] * e[0] + sub[1] * e[1] + sub[2] * e[2]) % sub[3] == 0) ++s;
        if (c.rhombohedral_centring && s >= 1) return false;
        if (c.primitive_cubic_a && e[1] != 0 && e[2] != 0 && (e[1] % 2 == 0 || e[2] % 2 == 0)) return false;
        if (s == c.sub.size()) continue;
        if (!c.rhombohedral_centring) return true;
        if (m == n - 1) return true;
    }
    return false;
}

void mark_violating_groups(std::vector<std::int32_t>& marks, const std::vector<std::int32_t>& overlap) {
    const int n = static_cast<int>(marks.size());
    int f = 1;
    while (f <= n) {
        const int u = f - 1 < static_cast<int>(overlap.size()) ? overlap[static_cast<std::size_t>(f - 1)] : 1;
        if (u >= 2) {
            const int last = std::min(f + u - 1, n);
            bool all = true;
            for (int i = f; i <= last; ++i) all = all && marks[static_cast<std::size_t>(i - 1)] == 2;
            if (all)
                for (int i = f; i <= last; ++i) marks[static_cast<std::size_t>(i - 1)] = f + 2;
        }
        // A code below 1 (a member met first, or a damaged list) advances by one.
        f += std::max(1, u);
    }
}

void analyse_extinctions(std::string_view symbol, const std::vector<std::array<int, 3>>& hkl, int system,
                         const std::vector<std::int32_t>& overlap, const std::vector<float>& values,
                         const SPACEG_TYPE& group, int unit) {
    auto& s = extinction_conditions_module();
    const std::size_t n = hkl.size();
    s.absence_flags.assign(n, 0);
    if (unit > 0) {
        s.absent_reflections.clear();
        s.absent_reflections.reserve(n);
        s.absent_reflection_count = 0;
    }
    std::vector<std::vector<std::int32_t>> kept;
    for (const auto& c : extinction_symbol_conditions(symbol, system)) {
        std::vector<std::int32_t> marks(n, 0);
        int broken = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!reflection_breaks_condition(c, hkl[i][0], hkl[i][1], hkl[i][2], group)) continue;
            marks[i] = (i < overlap.size() && overlap[i] == 1) ? 1 : 2;
            ++broken;
        }
        std::string code = c.code;
        while (!code.empty() && code.back() == ' ') code.pop_back();
        std::string text = condition_text(c);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (unit > 0) {
            fio::write_line(unit, " Simm. Operator: " + c.code + " Condition: " + text);
            fio::write_line(unit, "     n.   h  k  l   w*E**2");
        }
        if (broken == 0) {
            if (unit > 0) fio::write_line(unit, " NON CI SONO RIFLESSI ESTINTI");
            continue;
        }
        mark_violating_groups(marks, overlap);
        if (unit > 0) {
            std::vector<std::size_t> order(n);
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const float va = a < values.size() ? values[a] : 0.0f, vb = b < values.size() ? values[b] : 0.0f;
                return va > vb;
            });
            for (std::size_t i : order) {
                const int mark = marks[i];
                if (mark <= 0) continue;
                const float v = i < values.size() ? values[i] : 0.0f;
                const long long p = static_cast<long long>(i) + 1;
                std::string line;
                if (mark == 1) {
                    line = fio::format("(2X,I5,1X,3I3,1X,F10.3,2X,A1)",
                                       {p, hkl[i][0], hkl[i][1], hkl[i][2], v, std::string("s")});
                } else if (mark == 2) {
                    line = fio::format("(2X,I5,1X,3I3,1X,F10.3)", {p, hkl[i][0], hkl[i][1], hkl[i][2], v});
                } else {
                    const int q = mark - 2;
                    const int size = q - 1 < static_cast<int>(overlap.size()) ? overlap[static_cast<std::size_t>(q - 1)] : 0;
                    line = fio::format("(2X,I5,1X,3I3,1X,F10.3,2X,A2,I2,A1,I4)",
                                       {p, hkl[i][0], hkl[i][1], hkl[i][2], v, std::string("g("), size,
                                        std::string(")"), q});
                }
                fio::write_line(unit, line);
                // One record per (condition, breaking reflection): the list
                // grows past n when a reflection breaks several conditions.
                ABSENT_REFLECTION_TYPE rec;
                rec.position = static_cast<std::int32_t>(p);
                rec.h = hkl[i][0];
                rec.k = hkl[i][1];
                rec.l = hkl[i][2];
                rec.condition = (code + " (" + text + ")").substr(0, 50);
                rec.value = v;
                rec.type = mark == 1 ? 1 : 2;
                s.absent_reflections.push_back(rec);
                ++s.absent_reflection_count;
            }
        }
        kept.push_back(std::move(marks));
    }
    for (const auto& col : kept) {
        for (std::size_t i = 0; i < n; ++i)
            if (col[i] == 1) s.absence_flags[i] = 1;
        for (std::size_t i = 0; i < n; ++i)
            if (col[i] >= 2) s.absence_flags[i] = 2;
    }
    mark_violating_groups(s.absence_flags, overlap);
}

}  // namespace zarn
