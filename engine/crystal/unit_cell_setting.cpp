// Cell print, setting transformations of cell and space group, the
// extinction-symbol table and the labels of the group-settings table.
#include <cmath>

#include "base/fortran_io.h"
#include "base/numeric_routines.h"
#include "base/text_common.h"
#include "base/text_fields.h"
#include "base/value_esd_text.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

/// A matrix of the space-group record (m[row][col]) as nine floats by columns.
mat3 by_columns(const std::array<std::array<float, 3>, 3>& m) {
    mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * j + i] = m[i][j];
    return r;
}

mat3 product(const mat3& a, const mat3& b) {
    mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k) s += a[3 * k + i] * b[3 * j + k];
            r[3 * j + i] = s;
        }
    return r;
}

void text_matrix(const SPACEG_TYPE& g, bool setting, mat3& m, vec3& t) {
    std::array<std::array<float, 3>, 3> mm{};
    vec3f shift{};
    if (setting)
        spg_setting_matrix(g, mm, shift);
    else
        spg_transform_text_matrix(g, mm, shift);
    m = by_columns(mm);
    t = shift;
}

const char* const parameter_names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};

}  // namespace

// ---------------------------------------------------------------------------
// Cell print
// ---------------------------------------------------------------------------

void write_cell_parameters(const cell6& p, const std::optional<cell6>& sigma, const std::string& code,
                           int unit) {
    if (!sigma) {
        fio::write_line(unit, " Cell parameters");
        for (int row = 0; row < 2; ++row) {
            const char* fmt =
                row == 0 ? "(1X,A8,F0.5,T25,A8,F0.5,T43,A8,F0.5)" : "(1X,A8,F0.3,T25,A8,F0.3,T43,A8,F0.3)";
            fio::values v;
            for (int i = 3 * row; i < 3 * row + 3; ++i) {
                v.push(std::string(parameter_names[i]) + " = ");
                v.push(p[i]);
            }
            fio::write_line(unit, fio::format(fmt, v));
        }
        fio::write_line(unit, fio::format("(\" Cell volume: \",F0.2)", {cell_volume_from_parameters(p)}));
        return;
    }
    const cell6& s = *sigma;
    float v = cell_volume_from_parameters(p);
    float sv = volume_uncertainty(v, p, s);
    auto label = [](const char* name) { return std::string(name) + "= "; };
    auto value = [&](int i, std::optional<int> decimals) { return value_esd_to_text(p[i], s[i], decimals); };
    std::string volume = value_esd_to_text(v, sv);
    auto line = [&](const fio::values& vals) {
        fio::write_line(unit, fio::format("(T5,A8,A,T30,A8,A,T50,A8,A,T70,A,A)", vals));
    };
    if (code == "CU") {
        line({label("a"), value(0, std::nullopt), "Volume= ", volume});
    } else if (code == "TE" || code == "HE") {
        line({label("a"), value(0, std::nullopt), label("c"), value(2, std::nullopt), "Volume= ", volume});
    } else if (code == "OR" || code == "MO") {
        line({label("a"), value(0, std::nullopt), label("b"), value(1, std::nullopt), label("c"),
              value(2, std::nullopt)});
        if (code == "OR")
            line({"Volume= ", volume});
        else
            line({label("beta"), value(4, std::nullopt), "Volume= ", volume});
    } else {
        line({label("a"), value(0, 5), label("b"), value(1, 5), label("c"), value(2, 5)});
        line({label("alpha"), value(3, 3), label("beta"), value(4, 3), label("gamma"), value(5, 3)});
        line({"Volume= ", volume});
    }
}

void CELL_TYPE::cell_write(int unit) const {
    write_cell_parameters(cell_parameters(), cell_uncertainties(), "  ", unit);
}

// ---------------------------------------------------------------------------
// Setting transformations
// ---------------------------------------------------------------------------

void cell_transform(const CELL_TYPE& cell, const mat3& p, CELL_TYPE& result) {
    // G' = P^T G P
    mat3 pt{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) pt[3 * j + i] = p[3 * i + j];
    mat3 g = product(pt, product(cell.metric, p));
    cell6 q = parameters_from_metric(g);
    result = default_cell();
    result.cell_set_parameters(q);
}

namespace {
bool all_integral(const mat3& p, const vec3& t) {
    for (float x : p)
        if (!is_integral(x)) return false;
    for (float x : t)
        if (!is_integral(x)) return false;
    return true;
}

void write_matrix_rows(int unit, const mat3& p, const vec3& t, bool integral) {
    for (int i = 0; i < 3; ++i) {
        std::string label = i == 1 ? " (P,p): " : "        ";
        if (integral)
            fio::write_line(unit, fio::format("(A,\"[\",3I3,\"]\",2X,\"[\",I3,\"]\")",
                                              {label, static_cast<int>(p[i]), static_cast<int>(p[3 + i]),
                                               static_cast<int>(p[6 + i]), static_cast<int>(t[i])}));
        else
            fio::write_line(unit, fio::format("(A,\"[\",3F10.3,\"]\",2X,\"[\",F10.3,\"]\")",
                                              {label, p[i], p[3 + i], p[6 + i], t[i]}));
    }
}

void write_cell_with_su(const CELL_TYPE& cell, int unit) {
    write_cell_parameters(cell.cell_parameters(), cell.cell_uncertainties(), "  ", unit);
}
}  // namespace

void write_transformation_matrix(int unit, const mat3& p, const vec3& t) {
    if (unit <= 0) return;
    fio::write_line(unit, " Transformation matrix (P,p)");
    write_matrix_rows(unit, p, t, all_integral(p, t));
}

void write_setting_matrix(int unit, const mat3& p, const vec3& t, const std::string* text) {
    if (unit <= 0) return;
    bool integral = all_integral(p, t);
    if (text) {
        std::string head = " Transformation matrix (P,p): " + trimmed_text(*text) + "; ";
        if (integral)
            fio::write_line(
                unit, fio::format("(A,2(I0,\", \"),I0)", {head, static_cast<int>(t[0]),
                                                          static_cast<int>(t[1]), static_cast<int>(t[2])}));
        else
            fio::write_line(unit, fio::format("(A,2(F10.3,\", \"),F10.3)", {head, t[0], t[1], t[2]}));
    } else {
        fio::write_line(unit, " Transformation matrix (P,p)");
    }
    write_matrix_rows(unit, p, t, integral);
}

void transform_to_standard_setting(SPACEG_TYPE& group, CELL_TYPE& cell, int unit, int& unchanged, mat3* q_mat,
                                   vec3* q_vec) {
    unchanged = 1;
    if (!spg_is_nonstandard_setting(group)) return;
    unchanged = 0;
    if (unit > 0) {
        fio::write_line(unit, " Transformation to standard setting");
        fio::write_line(unit, " Input cell in " + trimmed_text(group.hm_symbol));
        write_cell_with_su(cell, unit);
        fio::write_line(unit, "");
    }
    mat3 p;
    vec3 t;
    text_matrix(group, true, p, t);
    if (q_mat && q_vec) text_matrix(group, false, *q_mat, *q_vec);
    if (unit > 0) {
        write_setting_matrix(unit, p, t, &group.setting_text);
        fio::write_line(unit, "");
    }
    CELL_TYPE moved;
    cell_transform(cell, p, moved);
    cell = moved;
    group = spg_unknown(group.number);
    if (unit > 0) {
        fio::write_line(unit, " Output cell in " + trimmed_text(group.hm_symbol));
        write_cell_with_su(cell, unit);
    }
}

void transform_to_setting(const SPACEG_TYPE& from, const SPACEG_TYPE& to, CELL_TYPE& cell, int unit,
                          int& unchanged, mat3* q_mat, vec3* q_vec) {
    unchanged = 1;
    if (from.number != to.number || same_operator_set(from, to)) return;
    bool want_q = q_mat && q_vec;
    if (to.standard_setting) {
        SPACEG_TYPE copy = from;
        transform_to_standard_setting(copy, cell, unit, unchanged, want_q ? q_mat : nullptr,
                                      want_q ? q_vec : nullptr);
        return;
    }
    unchanged = 0;
    mat3 p;
    vec3 t;
    if (from.standard_setting) {
        text_matrix(to, false, p, t);
        if (want_q) text_matrix(to, true, *q_mat, *q_vec);
    } else {
        mat3 sf, tt;
        vec3 sfv, ttv;
        text_matrix(from, true, sf, sfv);
        text_matrix(to, false, tt, ttv);
        p = product(sf, tt);
        for (int i = 0; i < 3; ++i) t[i] = sfv[i] + ttv[i];
        if (want_q) {
            mat3 tf, st;
            vec3 tfv, stv;
            text_matrix(from, false, tf, tfv);
            text_matrix(to, true, st, stv);
            *q_mat = product(tf, st);
            for (int i = 0; i < 3; ++i) (*q_vec)[i] = tfv[i] + stv[i];
        }
    }
    if (unit > 0) {
        fio::write_line(unit, " Transformation to setting " + trimmed_text(to.hm_symbol));
        fio::write_line(unit, " Input cell in " + trimmed_text(from.hm_symbol));
        write_cell_with_su(cell, unit);
        fio::write_line(unit, "");
        write_transformation_matrix(unit, p, t);
        fio::write_line(unit, "");
    }
    CELL_TYPE moved;
    cell_transform(cell, p, moved);
    cell = moved;
    if (unit > 0) {
        fio::write_line(unit, "Output cell in " + trimmed_text(to.hm_symbol));
        write_cell_with_su(cell, unit);
    }
}

// ---------------------------------------------------------------------------
// Extinction symbols
// ---------------------------------------------------------------------------

namespace {
struct extinction_record {
    const char* symbol;
    std::initializer_list<int> settings;
};
/// Extinction symbols with the settings (positions in the 530-setting table) they cover.
const extinction_record extinction_table[217] = {
    {"P - 1 1", {5, 20, 59}},
    {"P 21 1 1", {8, 62}},
    {"P b 1 1", {27, 78}},
    {"P 21/b 1 1", {87}},
    {"P c 1 1", {29, 80}},
    {"P 21/c 1 1", {89}},
    {"P n 1 1", {28, 79}},
    {"P 21/n 1 1", {88}},
    {"C - 1 1", {16, 37, 70}},
    {"C n 1 1", {52, 103}},
    {"B - 1 1", {15, 36, 69}},
    {"B b 1 1", {51, 102}},
    {"I - 1 1", {17, 38, 71}},
    {"I c 1 1", {53, 104}},
    {"P 1 - 1", {3, 18, 57}},
    {"P 1 21 1", {6, 60}},
    {"P 1 a 1", {23, 74}},
    {"P 1 21/a 1", {83}},
    {"P 1 c 1", {21, 72}},
    {"P 1 21/c 1", {81}},
    {"P 1 n 1", {22, 73}},
    {"P 1 21/n 1", {82}},
    {"C 1 - 1", {9, 30, 63}},
    {"C 1 c 1", {39, 90}},
    {"A 1 - 1", {10, 31, 64}},
    {"A 1 n 1", {40, 91}},
    {"I 1 - 1", {11, 32, 65}},
    {"I 1 a 1", {41, 92}},
    {"P 1 1 -", {4, 19, 58}},
    {"P 1 1 21", {7, 61}},
    {"P 1 1 a", {24, 75}},
    {"P 1 1 21/a", {84}},
    {"P 1 1 b", {26, 77}},
    {"P 1 1 21/b", {86}},
    {"P 1 1 n", {25, 76}},
    {"P 1 1 21/n", {85}},
    {"B 1 1 -", {13, 34, 67}},
    {"B 1 1 n", {46, 97}},
    {"A 1 1 -", {12, 33, 66}},
    {"A 1 1 a", {45, 96}},
    {"I 1 1 -", {14, 35, 68}},
    {"I 1 1 b", {47, 98}},
    {"P - - -", {108, 125, 227, 127, 126}},
    {"P - - 21", {109}},
    {"P - 21 -", {111}},
    {"P - 21 21", {113}},
    {"P 21 - -", {110}},
    {"P 21 - 21", {114}},
    {"P 21 21 -", {112}},
    {"P 21 21 21", {115}},
    {"P - - a", {142, 130, 239}},
    {"P - - b", {133, 139, 240}},
    {"P - - n", {160, 157, 279}},
    {"P - a -", {137, 244, 131}},
    {"P - a a", {135, 231}},
    {"P - a b", {145, 272}},
    {"P - a n", {152, 256}},
    {"P - c -", {128, 140, 243}},
    {"P - c a", {146, 271}},
    {"P - c b", {162, 264}},
    {"P - c n", {167, 296}},
    {"P - n -", {155, 158, 283}},
    {"P - n a", {151, 251}},
    {"P - n b", {166, 293}},
    {"P - n n", {171, 276}},
    {"P b - -", {138, 132, 241}},
    {"P b - a", {148, 273}},
    {"P b - b", {136, 232}},
    {"P b - n", {153, 253}},
    {"P b a -", {161, 263}},
    {"P b a a", {259}},
    {"P b a b", {262}},
    {"P b a n", {234}},
    {"P b c -", {144, 269}},
    {"P b c a", {290}},
    {"P b c b", {261}},
    {"P b c n", {284}},
    {"P b n -", {165, 294}},
    {"P b n a", {288}},
    {"P b n b", {268}},
    {"P b n n", {247}},
    {"P c - -", {129, 141, 242}},
    {"P c - a", {163, 265}},
    {"P c - b", {147, 274}},
    {"P c - n", {168, 295}},
    {"P c a -", {143, 270}},
    {"P c a a", {260}},
    {"P c a b", {291}},
    {"P c a n", {285}},
    {"P c c -", {134, 230}},
    {"P c c a", {257}},
    {"P c c b", {258}},
    {"P c c n", {266}},
    {"P c n -", {150, 254}},
    {"P c n a", {238}},
    {"P c n b", {289}},
    {"P c n n", {248}},
    {"P n - -", {156, 281, 159}},
    {"P n - a", {169, 292}},
    {"P n - b", {154, 252}},
    {"P n - n", {172, 277}},
    {"P n a -", {164, 297}},
    {"P n a a", {267}},
    {"P n a b", {287}},
    {"P n a n", {250}},
    {"P n c -", {149, 255}},
    {"P n c a", {286}},
    {"P n c b", {236}},
    {"P n c n", {249}},
    {"P n n -", {170, 275}},
    {"P n n a", {245}},
    {"P n n b", {246}},
    {"P n n n", {229}},
    {"C - - -", {119, 173, 310, 189, 188}},
    {"C - - 21", {116}},
    {"C - - (ab)", {195, 316, 194, 317}},
    {"C - c -", {176, 298, 200}},
    {"C - c (ab)", {206, 304}},
    {"C c - -", {177, 299, 201}},
    {"C c - (ab)", {207, 305}},
    {"C c c -", {182, 313}},
    {"C c c (ab)", {323, 325}},
    {"B - - -", {121, 186, 312, 175, 187}},
    {"B - 21 -", {118}},
    {"B - - b", {181, 303, 199}},
    {"B - (ac)-", {192, 321, 193, 320}},
    {"B - (ac)b", {205, 309}},
    {"B b - -", {198, 302, 180}},
    {"B b - b", {184, 315}},
    {"B b (ac)-", {204, 308}},
    {"B b (ac)b", {333, 331}},
    {"A - - -", {120, 185, 311, 190, 174}},
    {"A 21 - -", {117}},
    {"A - - a", {202, 300, 178}},
    {"A - a -", {197, 301, 179}},
    {"A - a a", {183, 314}},
    {"A(bc)- -", {191, 318, 196, 319}},
    {"A(bc)- a", {208, 306}},
    {"A(bc)a -", {203, 307}},
    {"A(bc)a a", {327, 329}},
    {"I - - -", {123, 215, 337, 124, 217, 216}},
    {"I - - (ab)", {226, 343, 223, 344}},
    {"I - (ac)-", {221, 348, 224, 347}},
    {"I - c b", {219, 339}},
    {"I(bc)- -", {222, 345, 225, 346}},
    {"I c - a", {220, 340}},
    {"I b a -", {218, 338}},
    {"I b c a", {341}},
    {"F - - -", {122, 209, 334, 211, 210}},
    {"F - d d", {213}},
    {"F d - d", {214}},
    {"F d d -", {212}},
    {"F d d d", {336}},
    {"P - - -", {349, 355, 357, 366, 376, 388, 400, 392}},
    {"P - 21 -", {367, 390}},
    {"P 42 - -", {351, 358, 370}},
    {"P 42 21 -", {371}},
    {"P 41 - -", {350, 352, 368, 372}},
    {"P 41 21 -", {369, 373}},
    {"P - - c", {382, 389, 412}},
    {"P - 21 c", {391}},
    {"P - b -", {377, 394, 406}},
    {"P - b c", {383, 418}},
    {"P - c -", {378, 393, 413}},
    {"P - c c", {380, 401}},
    {"P - n -", {379, 395, 419}},
    {"P - n c", {381, 407}},
    {"P n - -", {360, 409}},
    {"P 42/n - -", {362}},
    {"P n - c", {421}},
    {"P n b -", {403}},
    {"P n b c", {415}},
    {"P n c -", {423}},
    {"P n c c", {411}},
    {"P n n -", {417}},
    {"P n n c", {405}},
    {"I - - -", {353, 356, 363, 374, 384, 398, 424, 396}},
    {"I 41 - -", {354, 375}},
    {"I - - d", {386, 399}},
    {"I - c -", {385, 397, 425}},
    {"I - c d", {387}},
    {"I 41/a - -", {365}},
    {"I a - d", {427}},
    {"I a c d", {429}},
    {"P - - -", {430, 435, 439, 446, 456, 438, 447, 454, 462, 468, 469, 471, 477, 483, 485, 481}},
    {"P 31 - -", {431, 441, 440, 432, 443, 442}},
    {"P - - c", {449, 455, 480, 484, 488}},
    {"P - c -", {448, 457, 479, 482, 487}},
    {"R (obv) - -", {434, 437, 445, 451, 459}},
    {"R (obv)- - c", {453, 461}},
    {"R (rev) - -", {434, 437, 445, 451, 459}},
    {"R (rev)- - c", {453, 461}},
    {"R - - -", {434, 437, 445, 451, 459}},
    {"R - - c", {453, 461}},
    {"P 63 - -", {467, 470, 476}},
    {"P 62 - -", {465, 474, 466, 475}},
    {"P 61 - -", {463, 472, 464, 473}},
    {"P - c c", {478, 486}},
    {"P - - -", {489, 494, 503, 511, 517}},
    {"P 21 - -", {492}},
    {"P 42 - -", {504}},
    {"P 41 - -", {509, 508}},
    {"P - - n", {514, 520}},
    {"P a - -", {501}},
    {"P n - -", {496, 522}},
    {"P n - n", {519}},
    {"I - - -", {491, 493, 500, 507, 513, 529}},
    {"I 41 - -", {510}},
    {"I - - d", {516}},
    {"I a - -", {502}},
    {"I a - d", {530}},
    {"F - - -", {490, 497, 505, 512, 523}},
    {"F 41 - -", {506}},
    {"F - - c", {515, 524}},
    {"F d - -", {499, 526}},
    {"F d - c", {528}},
    {"P -", {1, 2}},
};
}  // namespace

int extinction_symbol_index(int setting) {
    int found = 0;
    for (int k = 0; k < 217; ++k)
        for (int s : extinction_table[k].settings)
            if (s == setting) found = k + 1;
    return found;
}

std::vector<int> extinction_symbol_settings(int k) {
    if (k < 1 || k > 217) return {};
    return std::vector<int>(extinction_table[k - 1].settings);
}

std::string extinction_symbol_text(int k) {
    if (k < 1 || k > 217) return text_detail::fit("", 20);
    return text_detail::fit(extinction_table[k - 1].symbol, 20);
}

std::string label_after_equals(const std::string& label) {
    std::string l = text_detail::fit(label, 20);
    std::size_t k = l.find('=');
    if (k == std::string::npos) return l;
    return text_detail::fit(text_detail::sub(l, static_cast<int>(k) + 3, 20), 20);
}

}  // namespace zarn
