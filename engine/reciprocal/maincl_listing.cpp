// The labelling's listing: the parameter, group, distance, contact,
// unconsistent-peak items of the core, and the line-printer plot of the
// model (peaks and bond points) projected on its least-squares plane.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_case.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/maincl.h"

namespace zarn {

namespace {

maincl_state& ml_state() {
    return maincl_module();
}

bool ml_listing(int threshold) {
    return maincl_listing_on(threshold);
}
bool ml_quiet() {
    return maincl_quiet();
}

/// The job species' symbol, trimmed and cut to two characters.
std::string ml_symbol(int species_number) {
    const element_list& sp = current_crystal().job_species;
    if (species_number < 1 || species_number > sp.size()) return "  ";
    std::string t = sp(species_number).symbol_text();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    return t.substr(0, std::min<std::size_t>(2, t.size()));
}

int ml_atomic_number(int species_number) {
    const element_list& sp = current_crystal().job_species;
    return species_number >= 1 && species_number <= sp.size() ? sp(species_number).atomic_number : 0;
}

/// Fortran A2 of a text: right-aligned when shorter, cut when longer.
std::string ml_a2(const std::string& t) {
    return t.size() >= 2 ? t.substr(0, 2) : std::string(2 - t.size(), ' ') + t;
}

/// Job species number of a group end: rows map through word 7 in modes 1-3.
int ml_group_species(int value) {
    const maincl_state& s = ml_state();
    if (s.run_mode >= 4) return value;
    if (value < 1 || value > static_cast<int>(s.species_limits.size())) return 0;
    return static_cast<int>(std::lround(s.species_limits[static_cast<std::size_t>(value - 1)][6]));
}

}  // namespace

void write_labelling_parameters(int row_count) {
    if (!ml_listing(1)) return;
    const maincl_state& s = ml_state();
    const bool xray = job_radiation_type() == 0;
    write_listing("");
    write_listing(" Assumed atomic parameters and limits for interatomic bonds and angles");
    write_listing(std::string(16, ' ') + "   (interspecies and intraspecies)");
    write_listing("");
    write_listing(std::string(23, ' ') + "distances" + std::string(12, ' ') + "angles" + std::string(7, ' ') +
                  (xray ? "  atomic  " : " effective ") + std::string(4, ' ') + "user");
    write_listing(" type   radius    minimum   maximum    minimum  maximum    " +
                  std::string(xray ? "number" : "lenght") + "    conditions");
    const int rows = std::min(row_count, static_cast<int>(s.species_limits.size()));
    for (int r = 1; r <= rows; ++r) {
        const auto& row = s.species_limits[static_cast<std::size_t>(r - 1)];
        if (!(row[0] > 0.0f)) continue;
        const int sp = static_cast<int>(std::lround(row[6]));
        const int kind = std::clamp(static_cast<int>(std::lround(row[7])), 1, 3);
        write_listing(fio::format(
            "(2X,A2,F9.3,1X,2F10.2,1X,2F10.2,I10,8X,A2)",
            {ml_a2(ml_symbol(sp)), row[1], row[4], row[5], s.angle_min[static_cast<std::size_t>(kind - 1)],
             s.angle_max[static_cast<std::size_t>(kind - 1)], ml_atomic_number(sp), " "}));
    }
}

void write_labelling_groups() {
    if (!ml_listing(2)) return;
    const maincl_state& s = ml_state();
    write_listing("");
    write_listing("");
    write_listing("  Tentative of peak labelling in terms of atomic species");
    write_listing("");
    write_listing("  group   " + std::string("   peaks") + "   " + "   possible    " + "   " + " species" +
                  "   " + "  range of ");
    write_listing(" number   included  chemical species   assigned   bond angles");
    for (int g = 1; g <= s.group_count; ++g) {
        const std::size_t gi = static_cast<std::size_t>(g - 1);
        int members = 0;
        for (int pg : s.peak_group) members += pg == g ? 1 : 0;
        const int last = ml_group_species(s.group_last_species[gi]);
        const int first = ml_group_species(s.group_first_species[gi]);
        std::string text(15, ' ');
        const int kind = std::clamp(s.group_kind[gi], 1, 3);
        if (kind == 3) {
            text = "    any        ";
        } else {
            const int lo = std::min(first, last), hi = std::max(first, last);
            std::string t;
            // The symbols as stored (left-aligned in their two characters).
            auto left2 = [](const std::string& sym) { return (sym + "  ").substr(0, 2); };
            if (hi - lo + 1 <= 5) {
                for (int sp = lo; sp <= hi; ++sp) t += left2(ml_symbol(sp)) + " ";
            } else {
                t = left2(ml_symbol(lo)) + "..." + left2(ml_symbol(hi));
            }
            t.resize(15, ' ');
            for (std::size_t k = 0; k < 15; k += 3)
                if (t[k] != ' ') t[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[k])));
            text = t;
        }
        write_listing(fio::format(
            "(1X,I4,4X,3X,I3,6X,A15,3X,2X,A2,3X,4X,F4.0,A,F4.0)",
            {g, members, text, ml_a2(ml_symbol(last)), s.angle_min[static_cast<std::size_t>(kind - 1)], " - ",
             s.angle_max[static_cast<std::size_t>(kind - 1)]}));
    }
    // The bond-distance windows between groups.
    write_listing("");
    write_listing(" range of bond distances used to build fragments");
    auto cell = [&](int row, int col) {
        return fio::format(
            "(2X,A,F4.2,A,F4.2,A)",
            {"(", s.group_dist_min[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)],
             " -", s.group_dist_max[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)],
             " )"});
    };
    auto heading = [&](int from, int to) {
        std::string h = "   group";
        for (int g = from; g <= to; ++g) h += std::string(6, ' ') + " group" + fio::fmt_i(g, 2) + " ";
        write_listing(h);
    };
    const int n = s.group_count;
    heading(1, std::min(n, 4));
    for (int r = 1; r <= std::min(n, 4); ++r) {
        std::string line = "  " + fio::fmt_i(r, 4) + "  ";
        for (int c = 1; c <= std::min(n, 4); ++c) line += c < r ? std::string(15, ' ') : cell(r, c);
        write_listing(line);
    }
    if (n > 4) {
        heading(5, n);
        for (int r = 1; r <= n; ++r) {
            std::string line = "  " + fio::fmt_i(r, 4) + "  ";
            for (int c = 5; c <= n; ++c) line += cell(r, c);
            write_listing(line);
        }
    }
}

void print_contact_lists(bool accepted) {
    if (!ml_listing(1)) return;
    const maincl_state& s = ml_state();
    const int np = s.peak_count;
    for (int i = 1; i <= np; ++i) {
        const auto& list = s.contacts[static_cast<std::size_t>(i - 1)];
        std::vector<const maincl_contact*> shown;
        if (accepted) {
            if (static_cast<std::size_t>(i) > s.accepted.size()) continue;
            for (int pos : s.accepted[static_cast<std::size_t>(i - 1)])
                if (list[static_cast<std::size_t>(pos)].peak != 0)
                    shown.push_back(&list[static_cast<std::size_t>(pos)]);
        } else {
            for (const maincl_contact& c : list)
                if (c.peak != 0) shown.push_back(&c);
        }
        if (shown.empty()) continue;
        std::string line = fio::fmt_i(i, 4) + ")";
        int items = 0;
        for (const maincl_contact* c : shown) {
            const int a = std::abs(c->code);
            const int op = (a % 1000) / 10;
            const int t = a / 1000;
            const bool shifted = t / 100 - 5 != 0 || (t / 10) % 10 - 5 != 0 || t % 10 - 5 != 0;
            const std::string mark = op == 1 && c->code > 0 && shifted ? "t" : " ";
            if (items == 5) {
                write_listing(line);
                line = "    ";
                items = 0;
            }
            line += fio::fmt_i(c->peak, 5) + "(" + fio::fmt_i(c->code < 0 ? -op : op, 2) + ")" + mark +
                    fio::fmt_f(c->distance, 5, 2);
            ++items;
        }
        write_listing(line);
    }
}

void write_labelling_contacts() {
    if (!ml_listing(1)) return;
    const maincl_state& s = ml_state();
    write_listing(" " + std::string(78, '-'));
    bool any = false;
    for (const auto& c : s.contacts) any = any || !c.empty();
    if (any && s.peak_count < 100) {
        write_listing(fio::format(
            "(2X,A,F5.2)", {"interpeak distances up to ", std::sqrt(std::max(5.76f, s.bond_dist_max_sq))}));
        write_listing("");
        print_contact_lists(false);
    }
}

void write_labelling_accepted(bool any) {
    if (!ml_listing(2) || ml_state().peak_count >= 150) return;
    if (any) {
        write_listing(" ");
        write_listing("  accepted distances in this interpretation ");
        write_listing("");
        print_contact_lists(true);
    } else {
        write_listing(" no accepted distances in this interpretation ");
        write_listing("");
    }
}

void write_labelling_unconsistent() {
    if (!ml_listing(1)) return;
    const maincl_state& s = ml_state();
    write_listing("");
    bool first = true;
    for (int p = 1; p <= s.peak_count && static_cast<std::size_t>(p) <= s.unconsistent.size(); ++p) {
        const auto& rec = s.unconsistent[static_cast<std::size_t>(p - 1)];
        if (rec.empty()) continue;
        if (first) write_listing(" list of unconsistent peaks  ");
        first = false;
        std::string line = " " + fio::fmt_i(p, 4) + " with ";
        for (std::size_t k = 0; k < rec.size(); ++k) {
            if (k > 0 && k % 18 == 0) {
                write_listing(line);
                line = std::string(11, ' ');
            }
            line += fio::fmt_i(rec[k], 4);
        }
        write_listing(line);
    }
    if (!s.neglected.empty()) {
        write_listing("");
        std::string line = " the following peaks have been neglected: ";
        std::size_t per = 9, k = 0, on_line = 0;
        for (; k < s.neglected.size(); ++k) {
            if (on_line == per) {
                write_listing(line);
                line.clear();
                per = 20;
                on_line = 0;
            }
            line += fio::fmt_i(s.neglected[k], 4);
            ++on_line;
        }
        write_listing(line);
    }
}

void write_labelling_no_angles() {
    if (!ml_listing(1)) return;
    write_listing("");
    write_listing("  no bond angles in this interpretation");
    write_listing("");
}

void write_labelling_end() {
    if (!ml_listing(0)) return;
    write_listing(" " + std::string(78, '-'));
    write_listing(" " + std::string(78, '-'));
    write_listing(" ");
}

// ---------------------------------------------------------------------------
// Line-printer plot
// ---------------------------------------------------------------------------

void centroid_and_moments(std::vector<std::array<float, 3>>& points, const std::vector<float>& weights,
                          const mat3& g, std::array<float, 3>& centre, std::array<float, 9>& moments) {
    centre = {0, 0, 0};
    moments = {};
    double wsum = 0.0;
    std::array<double, 3> c{};
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double w = k < weights.size() ? weights[k] : 1.0;
        wsum += w;
        for (int i = 0; i < 3; ++i)
            c[static_cast<std::size_t>(i)] += w * points[k][static_cast<std::size_t>(i)];
    }
    if (!(wsum > 0.0)) return;
    for (int i = 0; i < 3; ++i)
        centre[static_cast<std::size_t>(i)] = static_cast<float>(c[static_cast<std::size_t>(i)] / wsum);
    for (std::size_t k = 0; k < points.size(); ++k) {
        auto& x = points[k];
        for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] -= centre[static_cast<std::size_t>(i)];
        const double w = k < weights.size() ? weights[k] : 1.0;
        // G x, with G laid out first index fastest.
        std::array<double, 3> gx{};
        for (int j = 0; j < 3; ++j)
            for (int l = 0; l < 3; ++l)
                gx[static_cast<std::size_t>(j)] +=
                    static_cast<double>(g[static_cast<std::size_t>(3 * l + j)]) *
                    x[static_cast<std::size_t>(l)];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                moments[static_cast<std::size_t>(3 * j + i)] +=
                    static_cast<float>(w * x[static_cast<std::size_t>(i)] * gx[static_cast<std::size_t>(j)]);
    }
}

namespace {

/// (S - lambda I) row r (0-based) of a matrix laid out first index fastest.
std::array<double, 3> ml_row(const std::array<float, 9>& s, int r, double lambda) {
    std::array<double, 3> v{};
    for (int j = 0; j < 3; ++j)
        v[static_cast<std::size_t>(j)] = s[static_cast<std::size_t>(3 * j + r)] - (r == j ? lambda : 0.0);
    return v;
}

std::array<double, 3> ml_cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double ml_gnorm2(const std::array<double, 3>& v, const mat3& g) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s += v[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(3 * j + i)] *
                 v[static_cast<std::size_t>(j)];
    return s;
}

double ml_gdot(const std::array<double, 3>& u, const std::array<double, 3>& v, const mat3& g) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s += u[static_cast<std::size_t>(i)] * g[static_cast<std::size_t>(3 * j + i)] *
                 v[static_cast<std::size_t>(j)];
    return s;
}

}  // namespace

void principal_axes(const mat3& g, const std::array<float, 9>& s, std::array<float, 3>& values,
                    std::array<std::array<float, 3>, 3>& vectors) {
    // Characteristic cubic lambda^3 + m lambda^2 + o lambda + q.
    auto e = [&](int i, int j) {
        return static_cast<double>(s[static_cast<std::size_t>(3 * (j - 1) + i - 1)]);
    };
    const double m = -(e(1, 1) + e(2, 2) + e(3, 3));
    const double o = e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1) + e(1, 1) * e(3, 3) - e(1, 3) * e(3, 1) +
                     e(2, 2) * e(3, 3) - e(2, 3) * e(3, 2);
    const double det = e(1, 1) * (e(2, 2) * e(3, 3) - e(2, 3) * e(3, 2)) -
                       e(1, 2) * (e(2, 1) * e(3, 3) - e(2, 3) * e(3, 1)) +
                       e(1, 3) * (e(2, 1) * e(3, 2) - e(2, 2) * e(3, 1));
    const double q = -det;
    const double p = (3.0 * o - m * m) / 3.0;
    const double t = (2.0 * m * m * m - 9.0 * m * o + 27.0 * q) / 54.0;
    std::array<double, 3> lam{};
    const double r3 = -p * p * p / 27.0;
    if (r3 <= 0.0) {
        lam = {-m / 3.0, -m / 3.0, -m / 3.0};  // three equal roots
    } else {
        // Rounding can push t^2 just past -p^3/27 when two roots coincide: the
        // cosine is clamped, so the roots (and vectors) are always this matrix's.
        const double c = std::clamp(-t / std::sqrt(r3), -1.0, 1.0);
        const double theta = std::acos(c) / 3.0;
        const double a = 2.0 * std::sqrt(-p / 3.0);
        for (int k = 0; k < 3; ++k)
            lam[static_cast<std::size_t>(k)] = a * std::cos(theta + 2.0 * M_PI * k / 3.0) - m / 3.0;
        std::sort(lam.begin(), lam.end());
    }
    // Rows (2, 3) for the smallest, (3, 1) for the middle, (1, 2) for the largest.
    const int pairs[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    std::array<std::array<double, 3>, 3> v{};
    std::array<bool, 3> good{};
    for (int k = 0; k < 3; ++k) {
        const double l = lam[static_cast<std::size_t>(k)];
        std::array<double, 3> best{};
        double best_n = 0.0;
        // The named pair first; the other pairs when it is degenerate.
        for (int tries = 0; tries < 3; ++tries) {
            const int a = pairs[(k + tries) % 3][0], b = pairs[(k + tries) % 3][1];
            const auto c = ml_cross(ml_row(s, a, l), ml_row(s, b, l));
            const double n = ml_gnorm2(c, g);
            if (n > best_n * 1.0001) {
                best = c;
                best_n = n;
            }
            if (tries == 0 && n > 1e-12) break;
        }
        if (best_n > 1e-24) {
            const double f = 1.0 / std::sqrt(best_n);
            for (auto& x : best) x *= f;
            v[static_cast<std::size_t>(k)] = best;
            good[static_cast<std::size_t>(k)] = true;
        }
    }
    // Equal roots leave no single direction: complete the set with vectors
    // orthogonal (under G) to those found.
    for (int k = 0; k < 3; ++k) {
        if (good[static_cast<std::size_t>(k)]) continue;
        for (int axis = 0; axis < 3 && !good[static_cast<std::size_t>(k)]; ++axis) {
            std::array<double, 3> c{};
            c[static_cast<std::size_t>(axis)] = 1.0;
            for (int j = 0; j < 3; ++j)
                if (j != k && good[static_cast<std::size_t>(j)]) {
                    const double d = ml_gdot(c, v[static_cast<std::size_t>(j)], g);
                    for (int i = 0; i < 3; ++i)
                        c[static_cast<std::size_t>(i)] -=
                            d * v[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
                }
            const double n = ml_gnorm2(c, g);
            if (n > 1e-6) {
                const double f = 1.0 / std::sqrt(n);
                for (auto& x : c) x *= f;
                v[static_cast<std::size_t>(k)] = c;
                good[static_cast<std::size_t>(k)] = true;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        values[static_cast<std::size_t>(k)] = static_cast<float>(lam[static_cast<std::size_t>(k)]);
        for (int i = 0; i < 3; ++i)
            vectors[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
                static_cast<float>(v[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]);
    }
}

std::string print_plot_line(std::vector<std::array<int, 2>> pairs, int np, float scale) {
    std::string line(78, ' ');
    const char mark = scale > 1.0f ? '*' : ' ';
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a[0] > b[0]; });
    const std::size_t n = pairs.size();
    std::vector<int> end(n, 0), width(n, 1), right_limit(n, 78);
    std::vector<char> kept(n, 1);
    auto width_of = [np](int label) { return label > np || label < 10 ? 1 : label < 100 ? 2 : 3; };
    int limit = 78;  // the left edge of the label to the right
    int right = -1;  // index of the nearest kept label to the right
    for (std::size_t k = 0; k < n; ++k) {
        const int w = width_of(pairs[k][1]);
        width[k] = w;
        right_limit[k] = limit;
        int c = std::min(pairs[k][0], limit);
        if (c - w < 0) {
            const int missing = w - c;
            if (c + w - 1 <= limit) {
                c = c + w - 1;
            } else {
                // Room made by shifting labels to the right, the nearest first that can take it.
                int found = -1;
                for (int r = right; r >= 0; --r) {
                    if (!kept[static_cast<std::size_t>(r)]) continue;
                    if (right_limit[static_cast<std::size_t>(r)] - end[static_cast<std::size_t>(r)] >=
                        missing) {
                        found = r;
                        break;
                    }
                }
                if (found < 0) {
                    kept[k] = 0;
                    continue;
                }
                for (int r = found; r <= right; ++r)
                    if (kept[static_cast<std::size_t>(r)]) end[static_cast<std::size_t>(r)] += missing;
                c += missing;
            }
        }
        end[k] = c;
        limit = c - w;
        right = static_cast<int>(k);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (!kept[k]) continue;
        const int label = pairs[k][1];
        const int c = end[k];
        if (label > np) {
            if (c >= 1 && c <= 78) line[static_cast<std::size_t>(c - 1)] = mark;
            continue;
        }
        std::string digits = std::to_string(std::abs(label));
        if (label < 0) digits = "-" + digits;
        for (int d = 0; d < static_cast<int>(digits.size()); ++d) {
            const int col = c - static_cast<int>(digits.size()) + 1 + d;
            if (col >= 1 && col <= 78)
                line[static_cast<std::size_t>(col - 1)] = digits[static_cast<std::size_t>(d)];
        }
    }
    write_listing(" " + line);
    return line;
}

void plot_fragments(int& which) {
    maincl_state& s = ml_state();
    const int np = s.peak_count;
    if (which == -1 || np <= 3) return;
    std::vector<std::array<float, 3>> pts;
    std::vector<int> rows;
    for (int i = 1; i <= static_cast<int>(s.model.size()); ++i) {
        const auto& r = s.model[static_cast<std::size_t>(i - 1)];
        bool take = false;
        if (i <= np) {
            take = !s.contacts[static_cast<std::size_t>(i - 1)].empty() &&
                   (which <= 0 || class_of_code(s.mclus[static_cast<std::size_t>(i - 1)]) == which);
        } else {
            take = which == 0 || static_cast<int>(std::lround(r[1])) == which;
        }
        if (!take) continue;
        pts.push_back({r[2], r[3], r[4]});
        rows.push_back(i);
    }
    if (pts.empty()) return;
    std::array<float, 3> centre{};
    std::array<float, 9> moments{};
    const std::vector<float> weights(pts.size(), 1.0f);
    centroid_and_moments(pts, weights, s.metric, centre, moments);
    if (s.dm_print_level > 4 && !ml_quiet()) {
        write_listing(std::string(15, ' ') + "normal equat. matrix          ");
        for (int i = 0; i < 3; ++i)
            write_listing(fio::format("(10X,3F10.5)", {moments[static_cast<std::size_t>(i)],
                                                       moments[static_cast<std::size_t>(3 + i)],
                                                       moments[static_cast<std::size_t>(6 + i)]}));
    }
    std::array<float, 3> values{};
    std::array<std::array<float, 3>, 3> vec{};
    principal_axes(s.metric, moments, values, vec);
    // Components along the largest, middle and smallest spread.
    const std::array<int, 3> order{2, 1, 0};
    for (auto& x : pts) {
        std::array<float, 3> gx{};
        for (int j = 0; j < 3; ++j)
            for (int l = 0; l < 3; ++l)
                gx[static_cast<std::size_t>(j)] +=
                    s.metric[static_cast<std::size_t>(3 * l + j)] * x[static_cast<std::size_t>(l)];
        std::array<float, 3> y{};
        for (int k = 0; k < 3; ++k) {
            const auto& v = vec[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
            y[static_cast<std::size_t>(k)] = v[0] * gx[0] + v[1] * gx[1] + v[2] * gx[2];
        }
        x = y;
    }
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const auto& x : pts)
        for (int k = 0; k < 3; ++k) {
            lo[static_cast<std::size_t>(k)] =
                std::min(lo[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)]);
            hi[static_cast<std::size_t>(k)] =
                std::max(hi[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)]);
        }
    const std::array<float, 3> ext{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    int b = 0, a = 1;
    if (!(ext[0] != 0.0f && 78.0f / ext[0] >= 7.8740153f)) {
        b = 1;
        a = 0;
    }
    const float span = std::max(ext[static_cast<std::size_t>(b)], ext[static_cast<std::size_t>(b + 1)]);
    const float P = span > 0.0f ? std::min(78.0f / span, 9.84252f) : 9.84252f;
    const float scale = P * 0.254f;
    const int plotted = which;
    if (which == 0 && scale > 2.0f) which = -1;
    if (ml_quiet()) return;
    write_listing("");
    write_listing("");
    if (plotted > 0)
        write_listing(" " + std::string(21, '-') + "  partial plot for fragment " + fio::fmt_i(plotted, 3) +
                      " " + std::string(25, '-'));
    else
        write_listing(" " + std::string(21, '-') + " overall plot of the structure  " + std::string(25, '-'));
    write_listing(" " + std::string(12, '-') + " projection on l.s.q. plane ---- scale :" +
                  fio::fmt_f(scale, 6, 2) + " cms/a  " + std::string(12, '-'));
    for (int k = 0; k < 3; ++k) write_listing("  ");
    std::vector<std::size_t> idx(pts.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t u, std::size_t v) {
        return pts[u][static_cast<std::size_t>(a)] > pts[v][static_cast<std::size_t>(a)];
    });
    int L = 0;
    std::vector<std::array<int, 2>> pairs;
    for (std::size_t k : idx) {
        const auto& x = pts[k];
        const int band = static_cast<int>(
            0.5f + 0.6f * P * (hi[static_cast<std::size_t>(a)] - x[static_cast<std::size_t>(a)]) -
            static_cast<float>(L));
        if (band > 0) {
            print_plot_line(pairs, np, scale);
            pairs.clear();
            L += band;
        }
        int col = static_cast<int>(P * (x[static_cast<std::size_t>(b)] - lo[static_cast<std::size_t>(b)]) +
                                   1.5f + 0.5f * (78.0f - P * ext[static_cast<std::size_t>(b)]));
        col = std::clamp(col, 1, 78);
        pairs.push_back({col, rows[k]});
    }
    if (!pairs.empty()) print_plot_line(pairs, np, scale);
    write_listing("  ");
    write_listing("  ");
}

}  // namespace zarn
