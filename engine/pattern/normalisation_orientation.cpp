// The preferred-orientation plane of a powder sample, seen in the normalised
// intensities: reflections whose normals lie near the plane's normal come out
// strong, those at right angles weak.
#include <algorithm>
#include <cmath>
#include <set>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/unit_cell.h"
#include "crystal/unit_cell_reciprocal.h"
#include "pattern/normalisation.h"

namespace zarn {

namespace {

using hkl = std::array<std::int32_t, 3>;
using fio::fmt_f;
using fio::fmt_i;

double norm2(const std::array<double, 6>& g, const hkl& p) {
    const double h = p[0], k = p[1], l = p[2];
    return h * h * g[0] + k * k * g[1] + l * l * g[2] + 2.0 * (h * (k * g[3] + l * g[4]) + k * l * g[5]);
}

// The plane of lowest indices with the same normal, signs kept.
hkl primitive_plane(hkl p) {
    int d0 = 99;
    for (auto v : p)
        if (std::abs(v) > 1) d0 = std::min(d0, std::abs(v));
    if (p == hkl{0, 0, 0}) return p;
    for (int d = d0; d >= 2; --d)
        if (p[0] % d == 0 && p[1] % d == 0 && p[2] % d == 0)
            for (auto& v : p) v /= d;
    return p;
}

// The distinct equivalents of a reflection, a triple and its negative
// counted once.
std::vector<hkl> distinct_equivalents(const normalisation_column& c, const std::vector<rotation_matrix>& ops) {
    std::set<hkl> seen;
    std::vector<hkl> out;
    for (const auto& r : ops) {
        hkl e{c.h * r[0] + c.k * r[3] + c.l * r[6], c.h * r[1] + c.k * r[4] + c.l * r[7],
              c.h * r[2] + c.k * r[5] + c.l * r[8]};
        hkl key = e;
        const auto first = std::find_if(key.begin(), key.end(), [](std::int32_t v) { return v != 0; });
        if (first != key.end() && *first < 0)
            for (auto& v : key) v = -v;
        if (seen.insert(key).second) out.push_back(e);
    }
    return out;
}

std::string plane_text(const hkl& p) { return fmt_i(p[0], 3) + fmt_i(p[1], 3) + fmt_i(p[2], 3); }

}  // namespace

int plane_pair_angle(const std::array<double, 6>& g, const hkl& p, const hkl& q) {
    const double dp = std::sqrt(std::max(0.0, norm2(g, p))), dq = std::sqrt(std::max(0.0, norm2(g, q)));
    const double dot = q[0] * (p[0] * g[0] + p[1] * g[3] + p[2] * g[4]) +
                       q[1] * (p[0] * g[3] + p[1] * g[1] + p[2] * g[5]) +
                       q[2] * (p[0] * g[4] + p[1] * g[5] + p[2] * g[2]);
    const double c = dp > 0.0 && dq > 0.0 ? std::clamp(dot / (dp * dq), -1.0, 1.0) : 1.0;
    const int m = static_cast<int>(std::floor(std::acos(c) * RAD_TO_DEG + 0.5));
    return std::min(2 * m, 360 - 2 * m);
}

preferred_orientation_result analyze_preferred_orientation(std::vector<normalisation_column>& table,
                                                           const std::array<float, 6>& cell,
                                                           const std::vector<rotation_matrix>& ops_in,
                                                           int candidates, preferred_orientation_state& state,
                                                           const preferred_orientation_run& run) {
    preferred_orientation_result out;
    const bool open = run.listing_open;
    if (open) {
        write_listing("");
        write_listing("");
        write_listing(" " + std::string(78, '+'));
        write_listing("");
        write_listing(std::string(19, ' ') + "***   Preferred Orientation section   ***");
        write_listing("");
        write_listing("");
    }
    if (state.plane[0] != 0 && state.plane[1] != 0 && state.plane[2] != 0 && state.flag > 0) state.flag = 0;
    const bool supplied = state.plane != hkl{0, 0, 0};
    const hkl supplied_plane = state.plane;
    const float supplied_g = state.g;

    working_cell_record rec{};
    std::copy(cell.begin(), cell.end(), rec.begin());
    if (!reciprocal_cell(rec)) return out;
    const std::array<double, 6> g{rec[6] * rec[6], rec[7] * rec[7], rec[8] * rec[8], rec[6] * rec[7] * rec[11],
                                  rec[6] * rec[8] * rec[10], rec[7] * rec[8] * rec[9]};
    const std::vector<rotation_matrix> identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const auto& ops = ops_in.empty() ? identity : ops_in;
    std::vector<std::vector<hkl>> eq(table.size());
    for (std::size_t j = 0; j < table.size(); ++j) eq[j] = distinct_equivalents(table[j], ops);

    // Candidate planes and their G.
    const std::size_t n_cand = std::min<std::size_t>(static_cast<std::size_t>(std::clamp(candidates, 1, 30)), table.size());
    for (std::size_t i = 0; i < n_cand; ++i) {
        const hkl p = primitive_plane({table[i].h, table[i].k, table[i].l});
        if (p == hkl{0, 0, 0} || std::find(out.planes.begin(), out.planes.end(), p) != out.planes.end()) continue;
        std::array<double, 9> sum{}, count{};
        for (std::size_t j = 0; j < table.size(); ++j)
            for (const auto& e : eq[j]) {
                const int phi = plane_pair_angle(g, p, e);
                const auto b = static_cast<std::size_t>(std::min(8, phi / 20));
                sum[b] += table[j].e2;
                count[b] += 1.0;
            }
        std::array<double, 9> y{};
        for (std::size_t b = 0; b < 9; ++b) {
            const double s = b < 8 ? sum[b] + sum[b + 1] : sum[b];
            const double n = b < 8 ? count[b] + count[b + 1] : count[b];
            y[b] = n > 0.0 ? s / n : 0.0;
        }
        double gp = 0.0;
        for (int step = 0; step < 20; ++step) {
            double num = 0.0, den = 0.0;
            for (std::size_t b = 0; b < 9; ++b) {
                const double c = std::cos((20.0 * static_cast<double>(b + 1) - 10.0) * DEG_TO_RAD);
                const double e = std::exp(gp * c);
                num += c * e * (y[b] - e);
                den += c * c * e * e;
            }
            const double d = den > 0.0 ? num / den : 0.0;
            if (std::fabs(d) < 0.01 || !std::isfinite(d)) break;
            gp += d;
        }
        out.planes.push_back(p);
        out.g.push_back(static_cast<float>(gp));
    }
    {
        std::vector<std::size_t> order(out.planes.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return out.g[a] > out.g[b]; });
        std::vector<hkl> planes;
        std::vector<float> gs;
        for (auto i : order) planes.push_back(out.planes[i]), gs.push_back(out.g[i]);
        out.planes = planes;
        out.g = gs;
    }

    auto applied_line = [] {
        write_listing(std::string(20, ' ') + " *** PO correction has been applied ***        ");
        write_listing("");
        write_listing("");
    };
    auto not_applied_line = [] {
        write_listing(std::string(16, ' ') + " *** PO correction has not been applied ***    ");
        write_listing("");
        write_listing("");
    };
    bool correct = false;
    if (supplied) {
        state.plane = supplied_plane;
        state.g = supplied_g;
        if (state.passes == 0 && state.flag == 0) state.passes = state.flag = 1;
        if (open) {
            write_listing("");
            write_listing("     The PO plane = (" + plane_text(state.plane) + "  ) has been supplied as the most probable one");
            write_listing("");
            write_listing("");
            applied_line();
        }
        correct = true;
    } else {
        if (out.planes.empty()) {
            state.plane = {0, 0, 0};
            return out;
        }
        state.plane = out.planes[0];
        state.g = out.g[0];
        out.fom.assign(out.planes.size(), 0.0f);
        for (std::size_t j = 0; j < out.planes.size(); ++j)
            for (std::size_t k = 0; k < out.planes.size(); ++k)
                out.fom[j] += out.g[k] * static_cast<float>(std::cos(plane_pair_angle(g, out.planes[k], out.planes[j]) * DEG_TO_RAD));
        if (open && out.g[0] > state.threshold) {
            const std::string rule = std::string(15, ' ') + " |--------------|-------|---------|--------------|";
            write_listing(rule);
            write_listing(std::string(15, ' ') + " |     Plane    |   G   |  angle  |  FOM(Plane)  |");
            write_listing(rule);
            write_listing("");
            for (std::size_t j = 0; j < out.planes.size(); ++j)
                write_listing(std::string(14, ' ') + fmt_i(static_cast<long long>(j + 1), 2) + ")" + fmt_i(out.planes[j][0], 4) +
                              fmt_i(out.planes[j][1], 4) + fmt_i(out.planes[j][2], 4) + fmt_f(out.g[j], 9, 4) +
                              fmt_i(plane_pair_angle(g, out.planes[j], out.planes[0]), 7) + fmt_f(out.fom[j], 15, 4));
        }
        const float gv = state.g;
        auto selected = [&] {
            write_listing("");
            write_listing("     The PO plane = (" + plane_text(state.plane) + "  ) has been selected as the most probable one");
            write_listing("");
            write_listing("");
        };
        auto threshold_test = [&] {
            if (state.threshold > gv) {
                if (open) {
                    write_listing("");
                    if (gv < 0.5f && state.flag == 0)
                        write_listing(std::string(8, ' ') + "***  no preferred orientation effects have been found   ***");
                    else if (gv >= 0.5f)
                        write_listing(std::string(8, ' ') + "***  no preferred orientation correction has been applied  ***");
                    write_listing("");
                }
                return false;
            }
            return true;
        };
        const bool t_default = std::fabs(state.threshold - 0.5f) < 1e-7f;
        if (state.flag == 1) {
            if (open) selected();
            correct = threshold_test();
            if (correct && open && t_default) applied_line();
        } else if (state.passes != 0) {
            if (open) selected(), not_applied_line();
        } else if (gv <= state.threshold) {
            correct = threshold_test();
        } else {
            out.offered = true;
            state.passes = 1;
            selected();
            if (gv > 1.4f * state.threshold) state.flag = 1;
            bool accept = false;
            if (!run.gui_present) {
                not_applied_line();
            } else {
                if (run.automatic) {
                    accept = gv > 0.8f;
                } else {
                    const std::string text = " Pref. Orientation Plane: " + plane_text(state.plane) + " G-value: " +
                                             fmt_f(gv, 5, 2) + "\n Do you want to use it?";
                    accept = show_message("PO Plane", text, state.flag == 1 ? MSG_YES_NO : MSG_YES_NO_DEFAULT_NO) ==
                             ANSWER_OK_YES;
                }
                if (accept) {
                    state.flag = 1;
                    if (t_default) applied_line();
                    correct = threshold_test();
                } else {
                    state.flag = 0;
                    not_applied_line();
                }
            }
        }
        if (!correct) {
            state.plane = {0, 0, 0};
            return out;
        }
    }

    // Correction by the orientation factor of every reflection.
    std::vector<double> corrected(table.size());
    double total = 0.0;
    for (std::size_t j = 0; j < table.size(); ++j) {
        double o = 0.0;
        for (const auto& e : eq[j]) o += std::exp(state.g * std::cos(plane_pair_angle(g, e, state.plane) * DEG_TO_RAD));
        o = eq[j].empty() ? 1.0 : o / static_cast<double>(eq[j].size());
        corrected[j] = table[j].e2;
        if (o > 1e-10) {
            corrected[j] = table[j].e2 / o;
            table[j].f = static_cast<float>(std::sqrt(static_cast<double>(table[j].f) * table[j].f / o));
        }
        total += corrected[j];
    }
    const double mean = table.empty() ? 0.0 : total / static_cast<double>(table.size());
    for (std::size_t j = 0; j < table.size(); ++j)
        table[j].e2 = static_cast<float>(mean >= 1e-10 ? corrected[j] / mean : corrected[j]);
    out.corrected = true;
    return out;
}

}  // namespace zarn
