// Reduction of a stored cell of the indexing core: the reduced cell and its
// form among the 44 of International Tables, the conventional cell of its
// metric symmetry, and the hexagonal and rhombohedral tests.
#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/reduced_forms.h"

namespace zarn {

namespace {

constexpr double TOL = 0.1;

/// Condensed listing first, then the main listing.
void condensed_then_printer(std::string_view line) {
    kalvor_condensed(line);
    kalvor_printer(line);
}

void write_cell(const std::array<double, 6>& c, int angle_width, int angle_decimals) {
    condensed_then_printer(std::string(5, ' ') + " A=" + fio::fmt_f(c[0], 9, 5) + " B=" + fio::fmt_f(c[1], 9, 5) + " C=" +
         fio::fmt_f(c[2], 9, 5));
    condensed_then_printer(std::string(5, ' ') + " ALFA=" + fio::fmt_f(c[3], angle_width, angle_decimals) + " BETA=" +
         fio::fmt_f(c[4], angle_width, angle_decimals) + " GAMMA=" + fio::fmt_f(c[5], angle_width, angle_decimals));
}

int lattice_system(int lattice) {
    static const int code[15] = {0, 1, 4, 1, 1, 2, 3, 5, 2, 4, 3, 6, 3, 3, 5};
    return lattice >= 1 && lattice <= 14 ? code[lattice] : 0;
}

const char* lattice_text(int lattice) {
    static const char* const text[15] = {"",
                                         "      Cubic ",
                                         "      Rhombohedral ",
                                         "      Cubic ",
                                         "      Cubic ",
                                         "      Tetragonal ",
                                         "      Orthorhombic ",
                                         "      Monoclinic ",
                                         "      Tetragonal ",
                                         "      Hexagonal ",
                                         "      Orthorhombic ",
                                         "      Triclinic ",
                                         "      Orthorhombic ",
                                         "      Orthorhombic ",
                                         "      Monoclinic "};
    return lattice >= 1 && lattice <= 14 ? text[lattice] : "";
}

char lattice_letter(int lattice) {
    static const char letter[15] = {' ', 'F', 'R', 'P', 'I', 'I', 'I', 'C', 'P', 'P', 'C', 'P', 'F', 'P', 'P'};
    return lattice >= 1 && lattice <= 14 ? letter[lattice] : ' ';
}

}  // namespace

void reduce_and_test_cell(kcell& cell_abc, float rhomb_tolerance, int m, int& system, int unindexed) {
    auto& s = kalvor_module();
    const int pass = std::clamp(s.pass, 1, KALVOR_STORE_PASSES);
    auto& stored = s.pass_cells[static_cast<std::size_t>(pass)];
    const int count = std::min(s.pass_cell_count[static_cast<std::size_t>(pass)], KALVOR_CELLS_PER_PASS);
    int idx = s.matched_index != 0 ? s.matched_index : count;
    if (idx < 1) idx = 1;
    pass_cell_record& sc = stored[static_cast<std::size_t>(idx)];
    pass_cell_warning& warn = s.warnings[static_cast<std::size_t>(idx)];
    warn.cell = abc_to_kcell(cell_abc);
    warn.observed = sc.observed;
    warn.calculated = sc.calculated;
    warn.unindexed = unindexed;
    warn.m = m;
    warn.m_prime = sc.merit_word;
    for (const char* t : {" The following unit cell reduction is ONLY valid if,",
                          " and ONLY IF the unit cell found is PRIMITIVE.",
                          " If the unit cell found is not primitive, you have to",
                          " convert the cell to a primitive one and run a cell ", " reduction program separately. "})
        condensed_then_printer(t);
    condensed_then_printer("");
    condensed_then_printer(std::string(6, ' ') + " *** Input cell *** ");
    std::array<double, 6> in{};
    for (int i = 0; i < 6; ++i) in[static_cast<std::size_t>(i)] = cell_abc[static_cast<std::size_t>(i)];
    condensed_then_printer(std::string(5, ' ') + " A=" + fio::fmt_f(in[0], 9, 5) + " B=" + fio::fmt_f(in[1], 9, 5) + " C=" +
         fio::fmt_f(in[2], 9, 5));
    condensed_then_printer(std::string(5, ' ') + " ALFA=" + fio::fmt_f(in[3], 7, 3) + " BETA=" + fio::fmt_f(in[4], 7, 3) + " GAMMA=" +
         fio::fmt_f(in[5], 7, 3) + " TOLERANCE=" + fio::fmt_f(TOL, 7, 4));
    condensed_then_printer("");
    metric6 g = metric_from_cell(in);
    if (!(in[0] > 0.0 && in[1] > 0.0 && in[2] > 0.0) || g[0] * g[2] * g[4] <= 0.0) {
        condensed_then_printer(std::string(6, ' ') + ".... WARNING Impossible data.....");
        return;
    }
    int type = normalise_metric(g);
    condensed_then_printer(std::string(5, ' ') + " Volume of input cell=" + fio::fmt_f(cell_volume_from_metric(g), 10, 2) + " A3");
    condensed_then_printer("");
    metric6 red{};
    if (!space_diagonal_test(g, TOL, type, red)) return;
    reduce_metric(red, TOL);
    type = normalise_metric(red);
    sort_metric(red);
    reduce_metric(red, TOL);
    type = normalise_metric(red);
    const auto rc = cell_from_metric(red);
    condensed_then_printer(std::string(6, ' ') + " *** Reduced cell *** ");
    write_cell(rc, 8, 4);
    condensed_then_printer("");
    condensed_then_printer(std::string(5, ' ') + " Volume of the reduced cell=" + fio::fmt_f(cell_volume_from_metric(red), 10, 2) + " A3");
    condensed_then_printer("");
    int form = identify_reduced_form(red, type, TOL);
    if (form == 0) form = type == 1 ? 31 : 44;
    condensed_then_printer(std::string(6, ' ') + "Reduced form number =" + fio::fmt_i(form, 3) + " Int.TAB.1,Sect. 5.1");
    condensed_then_printer("");
    const reduced_form& rf = reduced_forms[static_cast<std::size_t>(form - 1)];
    const int lattice = rf.lattice;
    metric6 conv = transform_metric(red, rf.matrix);
    if (form == 17 || form == 27 || form == 43) {
        // I-centred monoclinic settings: C >= A, and beta obtuse.
        if (conv[0] > conv[4]) conv = transform_metric(conv, {0, 0, 1, 0, -1, 0, 1, 0, 0});
        if (conv[3] > 0.0) conv = transform_metric(conv, {-1, 0, 0, 0, -1, 0, 0, 0, 1});
    }
    std::array<double, 6> cc = cell_from_metric(conv, lattice);
    if (conv[0] * conv[2] * conv[4] > 0.0) {
        const int t2 = normalise_metric(conv);
        if (lattice == 11)
            conv = transform_metric(conv, t2 == 1 ? std::array<int, 9>{0, -1, 0, 0, 0, -1, 1, 0, 0}
                                                  : std::array<int, 9>{0, 1, 0, 0, 0, 1, 1, 0, 0});
        else if (lattice == 6 || lattice == 12 || lattice == 13)
            conv = transform_metric(conv, {0, 1, 0, 0, 0, 1, 1, 0, 0});
        else if (lattice == 14)
            conv = transform_metric(conv, {0, 0, -1, 0, -1, 0, -1, 0, 0});
        cc = cell_from_metric(conv, lattice);
        condensed_then_printer(std::string(6, ' ') + " *** Conventional cell  (Metric symmetry) *** ");
    }
    int lat = lattice;
    char letter = lattice_letter(lattice);
    std::string text = lattice_text(lattice);
    if (lattice == 7 && cc[4] > 90.0 && cc[4] < 90.1) {
        lat = 10;
        text = lattice_text(10);
        cc[4] = 90.0;
    }
    if (lattice == 14 && std::fabs(cc[4] - 120.0) < 1.0 && std::fabs(cc[0] - cc[2]) < 0.1) {
        const std::string warning = " WARNING: Probable hexagonal cell ";
        write_listing(warning);
        kalvor_condensed(warning);
        kalvor_printer(warning);
        const double ah = std::sqrt(cc[0] * cc[2] * std::sin(cc[4] * 3.14159265 / 180.0) / 0.86602527);
        for (auto w : {kalvor_condensed, kalvor_printer}) {
            w("     A =" + fio::fmt_f(ah, 8, 4));
            w("     C =" + fio::fmt_f(cc[1], 8, 4));
        }
        write_listing("     A =" + fio::fmt_f(ah, 8, 4));
        write_listing("     C =" + fio::fmt_f(cc[1], 8, 4));
    }
    if (lattice == 14 && cc[4] > 90.0 && cc[4] < 90.1) {
        cc[4] = 90.0;
        kalvor_condensed(std::string(lattice_text(13)) + "P");
        lat = 13;
        text = lattice_text(13);
    } else {
        condensed_then_printer(text + letter);
    }
    const int lat_system = lattice_system(lat);
    if (lat == 1 || lat == 2 || lat == 4 || lat == 5 || lat == 6 || lat == 7 || lat == 10 || lat == 12) {
        warn.remark_flag = 1;
        warn.remark = std::string("  -  ") + letter + "-centred cell";
    }
    write_cell(cc, 8, 4);
    condensed_then_printer("");
    condensed_then_printer(std::string(5, ' ') + " Volume of the conventional cell=" + fio::fmt_f(cell_volume_from_metric(conv), 10, 2) + " A3");
    condensed_then_printer("");
    // Compare with the input cell and update the stored cell.
    std::array<float, 6> cf{}, inf{};
    for (int i = 0; i < 6; ++i) {
        cf[static_cast<std::size_t>(i)] = static_cast<float>(cc[static_cast<std::size_t>(i)]);
        inf[static_cast<std::size_t>(i)] = static_cast<float>(in[static_cast<std::size_t>(i)]);
    }
    const int new_w = system_merit_factor(lat_system) * m;
    const float conv_volume = static_cast<float>(cell_volume_from_metric(conv));
    if (same_cell(inf, cf) && lat_system != 0 && lat_system < sc.system) {
        sc.system = lat_system;
        warn.mark = 2;
        sc.merit_word = new_w;
        sc.unindexed = unindexed;
        system = lat_system;
    } else if (new_w >= sc.merit_word && lat_system != 0) {
        sc.cell = abc_to_kcell(cf);
        sc.system = lat_system;
        sc.volume = conv_volume;
        warn.mark = 1;
        sc.merit_word = new_w;
        sc.unindexed = unindexed;
        cell_abc = cf;
        system = lat_system;
    }
    warn.system_line = std::string(" Crystal system: ") + std::string(kalvor_system_name(sc.system)) + " ";
    // Rhombohedral test of a monoclinic conventional cell.
    if (lattice != 7 && lattice != 14) return;
    const double a = cc[0], b = cc[1], c = cc[2], beta = cc[4] * 3.14159265 / 180.0;
    const double sb = std::sin(beta);
    if (a <= 0.0 || b <= 0.0 || c <= 0.0 || sb == 0.0) return;
    const double x1 = 1e4 / ((c * sb) * (c * sb));
    double y = 1e4 / (b * b);
    const double x3 = 1e4 / ((a * sb) * (a * sb));
    const double h = 2e4 * std::cos(3.14159265 - beta) / (a * c * sb * sb);
    const double t = rhomb_tolerance;
    if (t > h) return;
    for (int pass_no = 1; pass_no <= 2; ++pass_no) {
        const double u = pass_no == 1 ? 3.0 * t : 9.0 * t;
        auto eq = [&](double p, double q, double tol) { return std::fabs(p - q) <= tol; };
        double k = 0.0;
        bool found = true;
        if (eq(h, 2 * y, u) && eq(x1, 3 * y, u))
            k = x3 - (y + h + x1) / 18.0;
        else if (eq(h, 2 * y, u) && eq(x3, 3 * y, u))
            k = x1 - (y + h + x3) / 18.0;
        else if (eq(x1, y + x3, u) && eq(h, 2 * std::fabs(y - x3), u))
            k = (2 * x3 - 2 * y + x1) / 3.0;
        else if (eq(x1 + y, 4 * x3, u) && eq(h, std::fabs(y - x1), u))
            k = (x1 - x3) / 3.0;
        else if (eq(2 * x1, 3 * h, u) && eq(h + 2 * y, 6 * x1, u * pass_no))
            k = (h + x1) / 15.0;
        else if (eq(2 * x3, 3 * h, u) && eq(h + 2 * y, 6 * x3, u * pass_no))
            k = (h + x3) / 15.0;
        else
            found = false;
        if (!found) continue;
        if (!(y > 0.0 && k > 0.0)) return;
        const double ah = 200.0 / std::sqrt(y), ch = 100.0 / std::sqrt(k);
        for (auto w : {kalvor_printer, kalvor_condensed}) {
            if (pass_no == 1) {
                w("    This cell is probably rhombohedral with the");
                w("    hexagonal direct cell parameters: A=" + fio::fmt_f(ah, 9, 3) + " C=" + fio::fmt_f(ch, 9, 3));
            } else {
                w("   This cell might be rhombohedral with the hexagonal");
                w("   direct cell parameters: A=" + fio::fmt_f(ah, 9, 4) + " C=" + fio::fmt_f(ch, 9, 4));
            }
        }
        if (5 * m >= new_w && count >= 1) {
            auto& newest = stored[static_cast<std::size_t>(count)];
            newest.cell = {static_cast<float>(ah), 90.0f, static_cast<float>(ah), 90.0f, static_cast<float>(ch), 120.0f};
            newest.system = 4;
            newest.merit_word = 5 * m;
            newest.volume = static_cast<float>(0.86602527 * ah * ah * ch);
            s.warnings[static_cast<std::size_t>(count)].mark = 1;
            system = 4;
        }
        return;
    }
}

}  // namespace zarn
