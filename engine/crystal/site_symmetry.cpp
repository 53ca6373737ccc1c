// Site symmetry: the search for the operators that keep a position, the
// restriction codes of the coordinates and displacement terms, and the
// site-symmetry symbol from its class keys.
#include "crystal/site_symmetry.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "crystal/molecular_geometry.h"

namespace zarn {

namespace {

#include "crystal/site_symmetry_tables.inc"

using mat3i = std::array<std::array<int, 3>, 3>;

struct site_op {
    int sign;
    int index;  // operator of the reduced set, 1-based
    mat3i r;    // sign * R
};

int rotation_code(const mat3i& r) {
    int code = 0;
    for (int m = 0; m < 9; ++m) {
        const int v = r[m / 3][m % 3];
        if (v != 0) code += 1 << m;
        if (v < 0) code += 1 << (m + 9);
    }
    return code;
}

// Signed order of a rotation (negative for rotoinversions), 0 when it has no type.
int rotation_order(const mat3i& r) {
    static const std::array<std::pair<int, int>, 65> types = [] {
        std::array<std::pair<int, int>, 65> t{};
        for (int k = 1; k <= 32; ++k) {
            SYMOP_TYPE op;
            symop_from_text(proper_rotation_types[k].first, op);
            t[k] = {rotation_code(op.rotation), proper_rotation_types[k].second};
            for (auto& row : op.rotation)
                for (auto& v : row) v = -v;
            t[k + 32] = {rotation_code(op.rotation), -proper_rotation_types[k].second};
        }
        return t;
    }();
    const int code = rotation_code(r);
    for (int k = 1; k <= 64; ++k)
        if (types[k].first == code) return types[k].second;
    return 0;
}

}  // namespace

int find_site_symmetry(const ATOM_TYPE& atom_in, ATOM_TYPE& atom_out, site_codes_type& codes,
                       const SPACEG_TYPE& group, int family, const mat3f& metric, int level,
                       const int* serial, const std::string* label, int* header_flag, const float* tolerance,
                       std::string* symbol, std::vector<int>* site_orders) {
    const int unit = engine_listing().listing_unit;
    const float tol = tolerance ? *tolerance : 0.6f;
    codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1};
    atom_out = atom_in;

    // Search
    const vec3 x = {atom_in.x, atom_in.y, atom_in.z};
    vec3 sum = x;
    std::vector<site_op> ops;
    const int nc = std::min(std::max(group.n_centring, 1), SPG_MAX_CENTRING);
    const int nr = std::min(group.n_reduced, SPG_MAX_OPERATORS);
    for (int c = 0; c < nc; ++c)
        for (int s : {1, -1}) {
            if (s == -1 && group.centric_code != 1) continue;
            for (int j = 0; j < nr; ++j) {
                if (c == 0 && s == 1 && j == 0) continue;
                const auto& op = group.operators[j];
                const vec3f cv = group.n_centring > 0 ? group.centring_vectors[c] : vec3f{0, 0, 0};
                vec3 xp;
                for (int i = 0; i < 3; ++i) {
                    float v = 0.0f;
                    for (int k = 0; k < 3; ++k) v += static_cast<float>(s * op.rotation[i][k]) * x[k];
                    xp[i] = v + cv[i] + op.translation[i];
                }
                float d;
                vec3 diff;
                min_image_distance_with_shift(x, xp, metric, d, diff);
                if (d <= tol) {
                    mat3i r = op.rotation;
                    for (auto& row : r)
                        for (auto& v : row) v *= s;
                    ops.push_back({s, j + 1, r});
                    for (int i = 0; i < 3; ++i) sum[i] += x[i] + diff[i];
                }
            }
        }
    const int mult = static_cast<int>(ops.size()) + 1;
    atom_out.x = sum[0] / static_cast<float>(mult);
    atom_out.y = sum[1] / static_cast<float>(mult);
    atom_out.z = sum[2] / static_cast<float>(mult);
    atom_out.site_factor = 1.0f / static_cast<float>(mult);
    codes[9] = mult;

    // Classification of the site operators
    std::vector<int> orders;
    for (const auto& o : ops) {
        const int order = rotation_order(o.r);
        if (order == 0) {
            fio::write_line(unit, "stop speclib - xdepac ");
            for (const auto& row : o.r)
                fio::write_line(unit, fio::fmt_i(row[0], 4) + fio::fmt_i(row[1], 4) + fio::fmt_i(row[2], 4));
            fio::write_line(unit, fio::fmt_i(rotation_code(o.r), 10));
            engine_stop("speclib - xdepac ");
        }
        orders.push_back(order);
    }

    if (site_orders) *site_orders = orders;

    if (mult == 1) return 1;
    if (level == 1) return -1;

    // Coordinate codes
    static constexpr int w[3] = {3, 11, 13};
    int K[3] = {w[0], w[1], w[2]};
    for (const auto& o : ops)
        for (int i = 0; i < 3; ++i) {
            if (K[i] == 0) continue;
            K[i] += o.r[i][0] * w[0] + o.r[i][1] * w[1] + o.r[i][2] * w[2];
        }
    bool divisible = true;
    for (int v : K)
        if (v != 0 && v % mult != 0) divisible = false;
    if (divisible)
        for (int& v : K) v /= mult;
    for (int v : K) {
        if (v == 0) continue;
        if (v < 0)
            for (int& u : K) u = -u;
        break;
    }
    int flag[3] = {0, 0, 0};
    bool related = false;
    for (int i = 0; i < 2; ++i) {
        if (K[i] == 0 || flag[i] != 0) continue;
        for (int j = i + 1; j < 3; ++j) {
            if (K[j] == 0) continue;
            int fi = 0, fj = 0;
            if (K[j] == -K[i])
                fi = 1, fj = -1;
            else if (K[j] == K[i])
                fi = 1, fj = 1;
            else if (K[j] == 2 * K[i])
                fi = 1, fj = 2;
            else if (K[i] == 2 * K[j])
                fi = 2, fj = 1;
            if (fi != 0) {
                flag[i] = fi;
                flag[j] = fj;
                related = true;
            }
        }
    }
    if (related) {
        int f = -1;
        for (int i = 0; i < 3 && f < 0; ++i)
            if (flag[i] != 0) f = i;
        for (int i = 0; i < 3; ++i)
            if (flag[i] != 0) K[i] = flag[i] * w[f];
    }
    for (int i = 0; i < 3; ++i) {
        if (K[i] == 0) continue;
        bool known = false;
        for (int k = 0; k < 3; ++k)
            if (K[i] == w[k] || K[i] == -w[k] || K[i] == 2 * w[k]) known = true;
        if (!known) K[i] = w[i];
    }
    for (int i = 0; i < 3; ++i) {
        int c = 0;
        for (int k = 0; k < 3; ++k) {
            if (K[i] == w[k]) c = k + 1;
            if (K[i] == -w[k]) c = -(k + 1);
            if (K[i] == 2 * w[k]) c = 21 + k;
        }
        codes[i] = c;
    }
    for (int i = 0; i < 3; ++i)
        if (codes[i] < 0) {
            const int a = -codes[i];
            if (a != codes[0] && a != codes[1] && a != codes[2]) codes[i] = a;
        }
    if (codes[2] == 23 || codes[2] == -3) codes[2] = 3;

    // Displacement codes
    static constexpr int rows[6][2] = {{0, 0}, {1, 1}, {2, 2},
                                       {1, 2}, {0, 2}, {0, 1}};  // U11 U22 U33 U23 U13 U12
    static constexpr int cols[6][2] = {{0, 0}, {1, 1}, {2, 2},
                                       {0, 1}, {0, 2}, {1, 2}};  // U11 U22 U33 U12 U13 U23
    int A[6][6] = {};
    std::vector<mat3i> all;
    all.push_back({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    for (const auto& o : ops) all.push_back(o.r);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 6; ++c) {
            const int a = rows[i][0], b = rows[i][1], cc = cols[c][0], d = cols[c][1];
            int v = 0;
            for (const auto& R : all) {
                v += R[a][cc] * R[b][d];
                if (cc != d) v += R[a][d] * R[b][cc];
            }
            A[i][c] = (family == 5 && i >= 3) ? 2 * v : v;
        }
    int u[6];
    for (int i = 0; i < 6; ++i) {
        bool zero = true;
        for (int c = 0; c < 6; ++c)
            if (A[i][c] != 0) zero = false;
        u[i] = zero ? 0 : 99;
    }
    auto rows_equal = [&A](int i, int j, int fi, int fj) {
        for (int c = 0; c < 6; ++c)
            if (fi * A[i][c] != fj * A[j][c]) return false;
        return true;
    };
    int counter = 1;
    for (int i = 0; i < 5; ++i) {
        if (u[i] != 99) continue;
        bool first = true;
        for (int j = i + 1; j < 6; ++j) {
            if (u[j] != 99) continue;
            for (int s : {-1, 1}) {
                int ci = 0, cj = 0;
                if (rows_equal(i, j, 1, s)) {
                    if (first) ++counter;
                    ci = counter, cj = s * counter;
                } else if (rows_equal(i, j, 1, 2 * s)) {
                    if (first) ++counter;
                    ci = 2 * counter, cj = s * counter;
                } else if (rows_equal(i, j, 2, s)) {
                    if (first) ++counter;
                    ci = counter, cj = 2 * s * counter;
                } else {
                    continue;
                }
                first = false;
                u[i] = ci;
                u[j] = cj;
                break;
            }
        }
    }
    for (int& v : u)
        if (v == 99) v = 1;
    int g = 0, h = 0;
    for (int i = 0; i < 6; ++i) {
        const int v = 6 - u[i];
        if ((v == 0 || v == 3 || v == 9) && g == 0) g = i + 1;
        if (v == 4 && h == 0) h = i + 1;
    }
    int out[6];
    for (int i = 0; i < 6; ++i) {
        const int v = 6 - u[i];
        switch (v) {
            case 0:
                out[i] = 20 + g;
                break;
            case 3:
                out[i] = g;
                break;
            case 9:
                out[i] = -g;
                break;
            case 4:
                out[i] = h;
                break;
            case 5:
                out[i] = i + 1;
                break;
            case 6:
                out[i] = 0;
                break;
            default:
                out[i] = u[i];
                break;
        }
    }
    for (int i = 0; i < 6; ++i) {
        int c = out[i];
        if (c != 0 && c < 10)
            c = c > 0 ? c + 3 : c - 3;
        else if (c >= 10)
            c = (c % 20) + 23;
        if (i == 5 && c >= 4 && c <= 6) c += 10;
        codes[3 + i] = c;
    }

    if (level < 3 || !serial || !label) return -1;

    // Symbol
    int p = 0, uc = 0;
    const int sym = site_symmetry_symbol_number(codes, family, group.lattice_letter, orders, p, uc);
    if (p == 0 || uc == 0) {
        const int key1 = 10000 * mult + 100 * p + uc;
        int f = family;
        if (group.lattice_letter == 'R') f = 7;
        if (key1 == 11219 || key1 == 20719) f = 1;
        const int key2 = 8192 * mult + 256 * p + 8 * uc + f;
        std::string line = " errore ";
        for (int c : codes) line += fio::fmt_i(c, 3);
        line += fio::fmt_i(key1, 8) + fio::fmt_i(key2, 8) + fio::fmt_i(0, 8) + "     " + fio::fmt_i(p, 4) +
                fio::fmt_i(uc, 4);
        fio::write_line(0, line);
    }
    std::string site_symbol(site_symmetry_symbols[sym]);
    site_symbol.resize(6, ' ');
    if (symbol) *symbol = site_symbol;

    // Restriction text
    static constexpr std::string_view names[9] = {" x", " y", " z", "11", "22", "33", "23", "13", "12"};
    static constexpr int columns[9] = {1, 5, 9, 13, 17, 22, 27, 32, 37};
    std::string text(42, ' ');
    for (int k = 0; k < 9; ++k) {
        const int c = codes[k];
        std::string item;
        if (c == 0)
            item = "  0  ";
        else if (c >= 1 && c <= k + 1)
            item = " " + std::string(names[c - 1]) + "   ";
        else if (c >= 11 && c <= 19)
            item = std::string(names[c - 11]) + "/2 ";
        else if (c >= 21)
            item = std::string(names[std::min(c - 21, 8)]) + "*2 ";
        else if (c < 0)
            item = -c <= 3 ? " -" + std::string(1, names[-c - 1][1]) + "  "
                           : "-" + std::string(names[std::min(-c, 9) - 1]) + "  ";
        else
            item = " " + std::string(names[std::min(c, 9) - 1]) + "   ";
        item.resize(6, ' ');
        const std::size_t at = static_cast<std::size_t>(columns[k] - 1);
        for (std::size_t q = 0; q < item.size() && at + q < text.size(); ++q) text[at + q] = item[q];
    }

    // Listing line
    if (header_flag && *header_flag == 0) {
        fio::write_line(unit, " Atom Serial    Symmetry Restrictions on Atomic Parameters  Site");
        *header_flag = 1;
    }
    std::string lab = label->substr(0, std::min<std::size_t>(label->size(), 4));
    lab.resize(4, ' ');
    fio::write_line(unit, "  " + lab + fio::fmt_i(*serial, 4) + "    " + text + "    " + site_symbol);
    return -1;
}

int site_symmetry_symbol_number(const site_codes_type& codes, int family, char lattice_letter,
                                const std::vector<int>& orders, int& position_class, int& displacement_class) {
    const int mult = codes[9];
    int p = 0, uc = 0;
    for (int k = 1; k <= 28; ++k)
        if (position_classes[k] == std::array<int, 3>{codes[0], codes[1], codes[2]}) {
            p = k;
            break;
        }
    const std::array<int, 6> d6 = {codes[3], codes[4], codes[5], codes[6], codes[7], codes[8]};
    for (int k = 1; k <= 30; ++k)
        if (displacement_classes[k] == d6) {
            uc = k;
            if (k <= 28) break;
        }
    position_class = p;
    displacement_class = uc;
    const int key1 = 10000 * mult + 100 * p + uc;
    int f = family;
    if (lattice_letter == 'R') f = 7;
    if (key1 == 11219 || key1 == 20719) f = 1;
    const int key2 = 8192 * mult + 256 * p + 8 * uc + f;
    int sym = 1;
    for (const auto& e : site_symbol_keys) {
        if (std::abs(e[0]) != key2) continue;
        if (e[0] > 0) {
            sym = e[1];
        } else {
            int o = 0, mirrors = 0;
            bool centre = false;
            for (int ord : orders) {
                o = std::max(o, std::abs(ord));
                if (ord == -2) ++mirrors;
                if (ord == -1) centre = true;
            }
            int key3 = mult + 10000 * f + 1000 * o + 100 * mirrors;
            if (centre) key3 = -key3;
            for (const auto& s2 : second_keys)
                if (s2[0] == key3) {
                    sym = s2[1];
                    break;
                }
        }
        break;
    }
    return sym;
}

std::string site_symmetry_symbol_text(int number) {
    if (number < 1 || number > 85) number = 1;
    std::string s(site_symmetry_symbols[static_cast<std::size_t>(number)]);
    s.resize(6, ' ');
    return s;
}

}  // namespace zarn
