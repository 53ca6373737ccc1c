// End of an indexing-core run: the found-cell table gathered from the
// refined cells, the additional cells, the final figure-of-merit pass and
// the plausible-cell records made from the table.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/hook_call.h"
#include "base/number_text.h"
#include "base/numeric_routines.h"
#include "base/numlib_sort.h"
#include "base/shell_sort_index.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "pattern/cell_refinement.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/pattern_job.h"
#include "pattern/peak_util.h"
#include "pattern/reduced_forms.h"
#include "pattern/space_group_determination.h"
#include "store/cell_list.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

void deviation_block(int k, const found_cell_entry& e) {
    const double eps = 1.0e-10;
    const float sa = e.sigma[1], sb = e.sigma[3], sg = e.sigma[5];
    const bool ba = sa > eps, bb = sb > eps, bg = sg > eps;
    const bool la = sa < eps, lb = sb < eps, lg = sg < eps;
    const std::string head = fio::fmt_i(k, 2) + ".  a=" + fio::fmt_f(e.cell[0], 9, 4) + "    " + "b=" +
                             fio::fmt_f(e.cell[2], 9, 4) + "    " + "c=" + fio::fmt_f(e.cell[4], 9, 4);
    const std::string stdv = "  stdv=" + fio::fmt_f(e.sigma[0], 9, 4) + std::string(6, ' ') + fio::fmt_f(e.sigma[2], 9, 4) +
                             std::string(6, ' ') + fio::fmt_f(e.sigma[4], 9, 4);
    const std::string vol = "   Vol=" + fio::fmt_f(e.volume, 11, 3);
    const std::string svol = std::string(7, ' ') + fio::fmt_f(e.volume_sigma, 11, 3);
    if (ba && bb && bg) {
        write_listing(head + "  alfa=" + fio::fmt_f(e.cell[1], 8, 3) + "  " + "beta=" + fio::fmt_f(e.cell[3], 8, 3) + "  " +
                      "gamma=" + fio::fmt_f(e.cell[5], 8, 3) + vol);
        write_listing(stdv + std::string(7, ' ') + fio::fmt_f(sa, 8, 3) + std::string(7, ' ') + fio::fmt_f(sb, 8, 3) +
                      std::string(8, ' ') + fio::fmt_f(sg, 8, 3) + svol);
    } else if (ba && lb && lg) {
        write_listing(head + "  alfa=" + fio::fmt_f(e.cell[1], 8, 3) + vol);
        write_listing(stdv + std::string(7, ' ') + fio::fmt_f(sa, 8, 3) + svol);
    } else if (bb && la && lg) {
        write_listing(head + "  beta=" + fio::fmt_f(e.cell[3], 8, 3) + vol);
        write_listing(stdv + std::string(7, ' ') + fio::fmt_f(sb, 8, 3) + svol);
    } else if (bg && la && lb) {
        write_listing(head + " gamma=" + fio::fmt_f(e.cell[5], 8, 3) + vol);
        write_listing(stdv + std::string(7, ' ') + fio::fmt_f(sg, 8, 3) + svol);
    } else if (la && lb && lg) {
        write_listing(head + vol);
        write_listing(stdv + svol);
    }
}

void deviation_heading() {
    write_listing(fio::list_directed({std::string(" ")}));
    write_listing(fio::list_directed({std::string("       ") + std::string(52, '-')}));
    write_listing(fio::list_directed({std::string("              Cell parameters and standard deviations ")}));
    write_listing(fio::list_directed({std::string("       ") + std::string(52, '-')}));
}

std::string sol_heading(int m) {
    return " Sol. M" + fio::fmt_i(m, 2) + "      a       b       c      alpha    beta     gamma  2Theta-shift NIX  Vol.";
}

}  // namespace

void collect_found_cells() {
    auto& s = kalvor_module();
    auto& r = cell_refinement_module();
    const int np = peak_list_size(peak_util_module().peak_list);
    s.found.clear();
    for (int p = 1; p <= KALVOR_STORE_PASSES; ++p)
        for (int c = 1; c <= KALVOR_CELLS_PER_PASS; ++c)
            for (int sl = 1; sl <= KALVOR_SLOTS; ++sl) {
                const refined_cell_slot& e = s.refined[static_cast<std::size_t>(p)][static_cast<std::size_t>(c)][static_cast<std::size_t>(sl)];
                if (e.used < 0) continue;
                float sum = 0.0f;
                for (float v : e.cell) sum += v;
                if (is_nan_single(sum) != 0) {
                    write_listing(fio::list_directed({std::string("QUERLIN_ERROR in spacegroup_cell: cellsav="), e.cell[0],
                                                      e.cell[1], e.cell[2], e.cell[3], e.cell[4], e.cell[5]}));
                    continue;
                }
                if (static_cast<int>(s.found.size()) >= FOUND_CELL_CAPACITY) continue;
                found_cell_entry f;
                f.cell = e.cell;
                f.sigma = e.sigma;
                f.volume = e.volume;
                f.volume_sigma = e.volume_sigma;
                f.m20 = e.m20;
                f.fom_new = static_cast<float>(e.m20);
                f.shift = e.shift;
                f.nix = e.unindexed;
                f.system = e.system;
                f.observed = np;
                s.found.push_back(f);
            }
    const int n = static_cast<int>(s.found.size());
    if (n == 0) return;
    auto order_by_fom = [&](std::vector<found_cell_entry>& table, const std::vector<found_cell_entry>& source) {
        std::vector<int> index(static_cast<std::size_t>(n));
        std::vector<float> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i)].fom_new;
        shell_sort_index(index, keys, n);
        std::vector<found_cell_entry> sorted;
        for (int i = 0; i < n; ++i) sorted.push_back(source[static_cast<std::size_t>(index[static_cast<std::size_t>(i)] - 1)]);
        table = sorted;
    };
    order_by_fom(s.found, s.found);
    std::vector<found_cell_entry> copy = s.found;
    const int m = std::min(s.found.front().observed, 20);
    auto heading = [&](auto writer) {
        writer("");
        writer(" " + std::string(84, '-'));
        writer("");
        writer(std::string(18, ' ') + " Total number of plausible solutions =" + fio::fmt_i(n, 4));
        writer("");
        writer(" " + std::string(84, '-'));
        if (s.d_divided) {
            writer("");
            writer(" " + std::string(" The cell axes have been multiplied by factor =") + fio::fmt_f(s.d_division_factor, 12, 6));
            writer("");
            writer(" " + std::string(84, '-'));
        }
        writer(sol_heading(m));
        writer(" " + std::string(84, '-'));
        writer("");
    };
    heading(write_listing);
    heading(kalvor_condensed);
    if (s.d_divided) {
        for (auto* table : {&s.found, &copy})
            for (auto& e : *table) {
                e.cell[0] *= s.d_division_factor;
                e.cell[2] *= s.d_division_factor;
                e.cell[4] *= s.d_division_factor;
            }
    }
    std::vector<bool> marked(static_cast<std::size_t>(n), false);
    int kept = n;
    for (int i = 0; i < n; ++i) {
        auto& ei = s.found[static_cast<std::size_t>(i)];
        r.input.cell = ei.cell;
        r.input.weighted = static_cast<int>(ei.fom_new + 0.5f);
        r.input.theta_shift = ei.shift / 2.0f;
        r.input.volume = ei.volume;
        for (int j = 0; j < n; ++j) {
            if (j == i || marked[static_cast<std::size_t>(i)] || marked[static_cast<std::size_t>(j)]) continue;
            auto& ej = s.found[static_cast<std::size_t>(j)];
            if (!same_cell(kcell_to_abc(ei.cell), kcell_to_abc(ej.cell))) continue;
            const int drop = ei.fom_new < ej.fom_new ? i : j;
            const int keep = drop == i ? j : i;
            s.found[static_cast<std::size_t>(drop)].fom_new = -999.0f;
            marked[static_cast<std::size_t>(drop)] = true;
            --kept;
            write_listing("");
            write_listing("");
            write_listing(" WARNING: cell #" + fio::fmt_i(i + 1, 3) + " and cell #" + fio::fmt_i(j + 1, 3) +
                          " are similar only the cell #" + fio::fmt_i(keep + 1, 3) + "  will be stored.");
            write_listing("");
            write_listing("");
        }
        const std::string lead = s.d_divided ? " " : "";
        const std::string row = fio::fmt_i(i + 1, 3) + " " + fio::fmt_i(ei.m20, 4) + "   " + lead + fio::fmt_f(ei.cell[0], 8, 4) +
                                lead + fio::fmt_f(ei.cell[2], 8, 4) + lead + fio::fmt_f(ei.cell[4], 8, 4) +
                                fio::fmt_f(ei.cell[1], 9, 4) + fio::fmt_f(ei.cell[3], 9, 4) + fio::fmt_f(ei.cell[5], 9, 4) + "  " +
                                fio::fmt_f(ei.shift, 8, 4) + fio::fmt_i(ei.nix, 6) +
                                (s.d_divided ? fio::fmt_f(ei.volume, 11, 0) : fio::fmt_f(ei.volume, 7, 0));
        write_listing(row);
        kalvor_condensed(row);
    }
    // Compaction: the dropped entries (FomNew -999) sort last and are cut.
    {
        std::vector<int> index(static_cast<std::size_t>(n));
        std::vector<float> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = s.found[static_cast<std::size_t>(i)].fom_new;
        shell_sort_index(index, keys, n);
        std::vector<found_cell_entry> rebuilt;
        for (int i = 0; i < n; ++i) {
            found_cell_entry e = copy[static_cast<std::size_t>(index[static_cast<std::size_t>(i)] - 1)];
            e.fom_new = static_cast<float>(e.m20);
            rebuilt.push_back(e);
        }
        rebuilt.resize(static_cast<std::size_t>(std::max(kept, 0)));
        s.found = rebuilt;
    }
    // Additional cells from the tested-cell list.
    const int nt = static_cast<int>(s.tested.size());
    for (int d = 1; d <= nt; ++d) {
        const tested_cell_entry& t = s.tested[static_cast<std::size_t>(d - 1)];
        r.input = refinement_input{};
        r.input.additional = true;
        r.input.record = d;
        r.input.record_system = t.system;
        write_listing(fio::list_directed({std::string(" ")}));
        write_listing(fio::list_directed({std::string(" Additional cell # "), d}));
        int match = 0;
        for (int k = 1; k <= static_cast<int>(s.found.size()) && match == 0; ++k)
            if (same_cell(kcell_to_abc(t.cell), kcell_to_abc(s.found[static_cast<std::size_t>(k - 1)].cell))) match = k;
        if (match != 0) {
            write_listing("");
            write_listing("");
            write_listing(" WARNING: the additional cell #" + fio::fmt_i(d, 3) + " and cell #" + fio::fmt_i(match, 3) +
                          " are similar, the refinement of the additional cell is");
            write_listing(" skipped.");
            write_listing("");
            write_listing("");
            continue;
        }
        int status = 0;
        refine_cell_ls(status);
        r.input.additional = false;
    }
    if (nt > 0) {
        write_listing(" " + std::string(84, '-'));
        write_listing("");
        write_listing(sol_heading(m));
        write_listing(" " + std::string(84, '-'));
        write_listing("");
        for (int e = 1; e <= nt; ++e) {
            const auto& t = s.tested[static_cast<std::size_t>(e - 1)];
            write_listing(fio::fmt_i(e, 3) + " " + fio::fmt_i(t.m, 4) + "   " + " " + fio::fmt_f(t.cell[0], 8, 4) + " " +
                          fio::fmt_f(t.cell[2], 8, 4) + " " + fio::fmt_f(t.cell[4], 8, 4) + fio::fmt_f(t.cell[1], 9, 4) +
                          fio::fmt_f(t.cell[3], 9, 4) + fio::fmt_f(t.cell[5], 9, 4) + "  " + fio::fmt_f(t.zero, 8, 4) +
                          fio::fmt_i(t.unindexed, 6) + fio::fmt_f(t.volume, 11, 0));
        }
    }
    if (s.found.size() == 1) {
        deviation_heading();
        deviation_block(1, s.found.front());
    }
    write_listing(fio::list_directed({std::string(" ")}));
    write_listing(" NIX is the number of unindexed lines (among the first " + fio::fmt_i(m, 2) + " observed ones).");
    write_listing("");
    write_listing("");
    write_listing(std::string(7, ' ') + "******" + "   For more details about the cell refinement results" + "  " + "******");
    write_listing(std::string(25, ' ') + "look into the " + s.job.output_name("condens.out") + " file.");
    kalvor_condensed(fio::list_directed({std::string(" ")}));
    kalvor_condensed(" NIX is the number of unindexed lines (among the first " + fio::fmt_i(m, 2) + " observed ones).");
    // A job whose determination already ranked extinction groups has its
    // best cell determined again (its outcome is not examined).
    if (s.job.space_group_ranking && !s.found.empty()) {
        const auto abc = kcell_to_abc(s.found.front().cell);
        if (list_store_open()) {
            std::array<float, 13> record{};
            for (int i = 0; i < 6; ++i) record[static_cast<std::size_t>(i)] = abc[static_cast<std::size_t>(i)];
            store_cell_list(record);
        }
        if (!s.job.window_mode) {
            current_crystal().current_cell = {abc[0], abc[1], abc[2], abc[3], abc[4], abc[5]};
            auto& sg = space_group_determination_module();
            sg.laue_pass_current = 1;
            sg.laue_pass_next = 1;
            int stop = 0, status = 0;
            required_hook(space_group_hooks().determine_space_group, "The space-group determination")(4, stop, status);
        }
    }
}

namespace {

/// The job values the cell scoring changes and puts back: the species of
/// the job and of the first phase, the pattern with its point count and 2θ
/// limits, the current cell and group of the job and of the first phase.
struct kalvor_scoring_saved {
    element_list species;
    std::int32_t points = 0;
    std::vector<float> pattern;
    float first_2theta = 0.0f, last_2theta = 0.0f;
    cell6 cell{};
    SPACEG_TYPE group;
    bool has_phase = false;
    CELL_TYPE phase_cell;
    SPACEG_TYPE phase_group;
    element_list phase_species;
};

kalvor_scoring_saved save_scoring_job() {
    kalvor_scoring_saved v;
    const auto& cur = current_crystal();
    const auto& dm = data_modules();
    const auto& pj = pattern_job_hooks();
    v.species = cur.job_species;
    v.points = dm.pattern_point_count;
    v.pattern = dm.pattern_count_table;
    if (pj.pattern_first_2theta) v.first_2theta = *pj.pattern_first_2theta;
    if (pj.pattern_last_2theta) v.last_2theta = *pj.pattern_last_2theta;
    v.cell = cur.current_cell;
    v.group = cur.current_space_group;
    const auto& phases = crystal_phase_module().phases;
    v.has_phase = !phases.empty();
    if (v.has_phase) {
        v.phase_cell = phases[0].cell;
        v.phase_group = phases[0].space_group;
        v.phase_species = phases[0].species;
    }
    return v;
}

/// The pattern, its point count and 2θ limits as they were (after every cell).
void restore_scoring_pattern(const kalvor_scoring_saved& v) {
    auto& dm = data_modules();
    const auto& pj = pattern_job_hooks();
    if (pj.pattern_first_2theta) *pj.pattern_first_2theta = v.first_2theta;
    if (pj.pattern_last_2theta) *pj.pattern_last_2theta = v.last_2theta;
    if (dm.pattern_point_count != v.points || dm.pattern_count_table.size() != v.pattern.size()) {
        alloc_conteggi_arrays(2);
        dm.pattern_point_count = v.points;
        alloc_conteggi_arrays(1);
    }
    dm.pattern_count_table = v.pattern;
}

/// The species, cell and group of the job as they were (after the last cell).
void restore_scoring_job(const kalvor_scoring_saved& v) {
    auto& cur = current_crystal();
    cur.job_species = v.species;
    cur.current_cell = v.cell;
    if (!spg_is_undefined(v.group)) set_current_space_group(v.group);
    auto& phases = crystal_phase_module().phases;
    if (v.has_phase && !phases.empty()) {
        phases[0].phase_set_elements(v.phase_species);
        phases[0].phase_set_cell(v.phase_cell);
        if (!spg_is_undefined(v.phase_group)) phases[0].phase_set_space_group(v.phase_group);
    }
}

void kalvor_scoring_row(std::string_view text, int row) {
    if (kalvor_module().job.gui && frontend().setInfoTableText) frontend().setInfoTableText(text, row, 0);
}

/// The figures the scoring takes from one determination of a cell.
struct cell_determination {
    bool ok = false;
    float rp_prime = 1.0f;      // fraction
    float independence = 0.0f;  // mean over the working reflections
    float multiplicity = 1.0f;  // min(1, S_gen / S_ext)
    std::string extinction = std::string(20, ' ');
    std::vector<std::string> ranked;  // every ranked extinction symbol, best first
};

/// Whether reflection h k l obeys the centring named by its lattice text
/// ("I", "F", "A", "B", "C", "R (obv)", "R (rev)").
bool centring_allows(const std::string& lattice, int h, int k, int l) {
    if (lattice == "I") return (h + k + l) % 2 == 0;
    if (lattice == "F") return (h + k) % 2 == 0 && (k + l) % 2 == 0;
    if (lattice == "A") return (k + l) % 2 == 0;
    if (lattice == "B") return (h + l) % 2 == 0;
    if (lattice == "C") return (h + k) % 2 == 0;
    if (lattice == "R (obv)") return (-h + k + l) % 3 == 0;
    if (lattice == "R (rev)") return (h - k + l) % 3 == 0;
    return true;
}

/// The lattice centring that a found cell's observed lines show: the
/// centrings a lattice of its crystal system may have are tried in turn; one
/// holds when the reflections it allows index every line of the first 20
/// that the whole lattice indexes, and at least three lines it forbids (and
/// that no allowed line covers) fall within the observed range unobserved.
/// "P" when none holds. The cell is a, b, c, α, β, γ.
std::string centring_shown_by_lines(const std::array<float, 6>& abc, int system, float shift) {
    static const std::vector<std::string> by_system[7] = {
        {}, {"F", "I"}, {"I"}, {"F", "I", "A", "B", "C"}, {"R (obv)", "R (rev)"}, {"I", "A", "C"}, {}};
    if (system < 1 || system > 6 || by_system[system].empty()) return "P";
    const auto& s = kalvor_module();
    std::vector<float> observed, width;
    for (const auto& p : peak_util_module().peak_list) {
        observed.push_back(p.two_theta);
        width.push_back(p.fwhm);
    }
    if (observed.size() < 6 || !(s.lambda > 0.0f)) return "P";
    std::vector<std::size_t> order(observed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return observed[x] < observed[y]; });
    order.resize(std::min<std::size_t>(order.size(), 20));
    const double last = observed[order.back()] + 0.5;
    // Calculated lines up to just past the last observed one.
    const double d2r = M_PI / 180.0;
    const double a = abc[0], b = abc[1], c = abc[2];
    const double ca = std::cos(abc[3] * d2r), cb = std::cos(abc[4] * d2r), cg = std::cos(abc[5] * d2r);
    const double sa = std::sin(abc[3] * d2r), sb = std::sin(abc[4] * d2r), sg = std::sin(abc[5] * d2r);
    const double v = a * b * c * std::sqrt(std::max(0.0, 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg));
    if (!(v > 0.0)) return "P";
    const double as = b * c * sa / v, bs = a * c * sb / v, cs = a * b * sg / v;
    const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
    const double smax = std::sin(std::min(last, 179.0) * d2r / 2.0) * 2.0 / s.lambda;
    const int hm = static_cast<int>(smax / as) + 1, km = static_cast<int>(smax / bs) + 1, lm = static_cast<int>(smax / cs) + 1;
    if (hm > 60 || km > 60 || lm > 60) return "P";
    struct line {
        double two_theta;
        int h, k, l;
    };
    std::vector<line> lines;
    for (int h = -hm; h <= hm; ++h)
        for (int k = -km; k <= km; ++k)
            for (int l = 0; l <= lm; ++l) {
                if (l == 0 && (k < 0 || (k == 0 && h <= 0))) continue;
                const double q = h * h * as * as + k * k * bs * bs + l * l * cs * cs + 2.0 * h * k * as * bs * cgs +
                                 2.0 * h * l * as * cs * cbs + 2.0 * k * l * bs * cs * cas;
                const double x = s.lambda * std::sqrt(q) / 2.0;
                if (x >= 1.0) continue;
                const double t = 2.0 * std::asin(x) / d2r;
                if (t <= last) lines.push_back({t, h, k, l});
            }
    auto tolerance = [&](std::size_t i) { return std::max(0.03, 0.5 * static_cast<double>(width[i])); };
    // The lines the whole lattice indexes, with the zero shift taken either way.
    auto indexed_by = [&](double sign, const std::string& lattice, std::vector<bool>& hit) {
        int count = 0;
        hit.assign(order.size(), false);
        for (std::size_t j = 0; j < order.size(); ++j) {
            const double t = observed[order[j]] - sign * shift;
            for (const line& c : lines)
                if (std::fabs(c.two_theta - t) <= tolerance(order[j]) && centring_allows(lattice, c.h, c.k, c.l)) {
                    hit[j] = true;
                    ++count;
                    break;
                }
        }
        return count;
    };
    std::vector<bool> plus, minus;
    const int np = indexed_by(1.0, "P", plus), nm = indexed_by(-1.0, "P", minus);
    const double sign = np >= nm ? 1.0 : -1.0;
    const std::vector<bool>& all = np >= nm ? plus : minus;
    const double first = observed[order.front()] - sign * shift;
    for (const std::string& lattice : by_system[system]) {
        std::vector<bool> hit;
        indexed_by(sign, lattice, hit);
        bool holds = true;
        for (std::size_t j = 0; j < order.size() && holds; ++j) holds = !all[j] || hit[j];
        if (!holds) continue;
        int forbidden = 0;
        for (const line& c : lines) {
            if (centring_allows(lattice, c.h, c.k, c.l) || c.two_theta < first || c.two_theta > last - 0.5) continue;
            bool covered = false;
            for (const line& o : lines)
                if (centring_allows(lattice, o.h, o.k, o.l) && std::fabs(o.two_theta - c.two_theta) <= 0.03) covered = true;
            for (std::size_t j = 0; j < order.size() && !covered; ++j)
                if (std::fabs(observed[order[j]] - sign * shift - c.two_theta) <= tolerance(order[j])) covered = true;
            if (!covered) ++forbidden;
        }
        if (forbidden >= 3) return lattice;
    }
    return "P";
}

/// The lattice text of an extinction symbol: its first letter, or "R (obv)"
/// and "R (rev)" for the rhombohedral ones.
std::string symbol_lattice(const std::string& symbol) {
    const std::size_t at = symbol.find_first_not_of(' ');
    if (at == std::string::npos) return "";
    if (symbol[at] == 'R' && symbol.size() >= at + 7) return symbol.substr(at, 7);
    return symbol.substr(at, 1);
}

/// The reduced cell (a, b, c, α, β, γ) of a found cell's lattice, for
/// comparing lattices whatever their settings.
std::array<double, 6> reduced_lattice(const kcell& cell) {
    const auto abc = kcell_to_abc(cell);
    std::array<double, 6> in{};
    for (std::size_t i = 0; i < 6; ++i) in[i] = abc[i];
    metric6 g = metric_from_cell(in);
    for (int round = 0; round < 2; ++round) {
        normalise_metric(g);
        sort_metric(g);
        reduce_metric(g, 0.1);
    }
    normalise_metric(g);
    return cell_from_metric(g);
}

/// Two found cells of one crystal system whose reduced cells agree within
/// 0.5 % in each edge and 0.5° in each angle are one lattice: the zero-shift
/// passes refine the same lattice to cells some 0.2 % apart.
bool same_lattice(const found_cell_entry& a, const found_cell_entry& b) {
    if (a.system != b.system) return false;
    const auto ra = reduced_lattice(a.cell), rb = reduced_lattice(b.cell);
    for (std::size_t i = 0; i < 3; ++i)
        if (!(std::fabs(ra[i] - rb[i]) <= 0.005 * std::max(ra[i], rb[i]))) return false;
    for (std::size_t i = 3; i < 6; ++i)
        if (!(std::fabs(ra[i] - rb[i]) <= 0.5)) return false;
    return true;
}

/// Runs the silent space-group determination of one found cell: the cell
/// becomes the job's, an assumed content of one atom per 19 Å³ (carbon, or
/// sulphur for neutrons) the job's species.
cell_determination determine_cell_space_group(const found_cell_entry& e) {
    auto& cur = current_crystal();
    auto& ex = extraction_module();
    auto& sg = space_group_determination_module();
    auto& r = riflessi_module();
    const auto& pj = pattern_job_hooks();
    cell_determination out;
    ex.extraction_multiplicity_total = 0;
    const auto abc = kcell_to_abc(e.cell);
    if (list_store_open()) {
        std::array<float, 13> record{};
        for (int i = 0; i < 6; ++i) record[static_cast<std::size_t>(i)] = abc[static_cast<std::size_t>(i)];
        store_cell_list(record);
    }
    cur.current_cell = {abc[0], abc[1], abc[2], abc[3], abc[4], abc[5]};
    const bool neutrons = pj.radiation && *pj.radiation == 1;
    const std::string formula = std::string(neutrons ? "S " : "C ") + int_to_text(static_cast<int>(std::lround(e.volume / 19.0f)));
    int fst = 0;
    element_list content;
    cell_content_from_formula(formula, fst, &content);
    cur.job_species = content;
    auto& phases = crystal_phase_module().phases;
    if (!phases.empty()) phases[0].phase_set_elements(content);
    // A fresh, silent determination of this cell.
    sg.laue_pass_current = 1;
    sg.laue_pass_next = 1;
    sg.sg_quiet_level = 1;
    r.refl_count = 0;
    int stop = 0, status = 0;
    try {
        space_group_hooks().determine_space_group(4, stop, status);
    } catch (const EngineStop& e) {
        // A determination that ends its step fails this cell only.
        write_listing(" " + e.report());
        status = -1;
    }
    if (status != 0 || stop != 0) {
        sg.ranked_extinction_groups.clear();
        sg.ranked_group_count = 0;
        return out;
    }
    out.ok = true;
    const int nr = std::min(r.refl_count, static_cast<int>(ex.reflection_independence.size()));
    double sum = 0.0;
    for (int i = 0; i < nr; ++i) sum += ex.reflection_independence[static_cast<std::size_t>(i)];
    out.independence = r.refl_count > 0 ? static_cast<float>(sum / r.refl_count) : 0.0f;
    out.rp_prime = ex.extraction_rp_prime / 100.0f;
    if (!sg.ranked_extinction_groups.empty()) {
        out.extinction = sg.ranked_extinction_groups.front().name;
        out.extinction.resize(20, ' ');
    }
    for (const auto& g : sg.ranked_extinction_groups) out.ranked.push_back(g.name);
    return out;
}

}  // namespace

void final_merit_pass(ERROR_TYPE& error) {
    auto& s = kalvor_module();
    error = ERROR_TYPE{};
    const int n = static_cast<int>(s.found.size());
    if (n <= 0) return;
    const kalvor_scoring_saved saved = save_scoring_job();
    auto& sg = space_group_determination_module();
    const int quiet_level = sg.sg_quiet_level;
    const auto& pj = pattern_job_hooks();
    write_listing(fio::list_directed({std::string(" ")}));
    write_listing(fio::list_directed({std::string(" ")}));
    write_listing(fio::list_directed({std::string(" ") + std::string(52, '*')}));
    write_listing(fio::list_directed({std::string("          Indexing process still in progress. ")}));
    write_listing(fio::list_directed({std::string("     For each plausible cell a new figure of merit ")}));
    write_listing(fio::list_directed({std::string("          will be calculated. Please wait...")}));
    write_listing(fio::list_directed({std::string(" ") + std::string(52, '*')}));
    if (pj.peaks_request) *pj.peaks_request = 0;
    const bool progress = n > 1 && s.job.gui;
    if (progress && frontend().setProgressVisible) frontend().setProgressVisible(1, 0);
    kalvor_scoring_row("For each cell a new figure of merit will be calculated.", 2);
    // Each cell's figure: (1 - Rp')² × mean independence × √M20 × share of
    // indexed lines / multiplicity ratio; -1 when its determination failed.
    std::vector<float> fom(static_cast<std::size_t>(n), -1.0f);
    // One determination per lattice, shared by the cells of that lattice.
    struct lattice_determination {
        found_cell_entry entry;
        cell_determination d;
    };
    std::vector<lattice_determination> determined;
    required_hook(space_group_hooks().determine_space_group, "The space-group determination");
    try {
        for (int i = 0; i < n; ++i) {
            auto& e = s.found[static_cast<std::size_t>(i)];
            if (progress) {
                set_status_line_hook("Please wait ...");
                if (frontend().setProgress) frontend().setProgress(i + 1, n, 0);
            }
            kalvor_scoring_row("Cell n:" + int_to_text(i + 1) + "/" + int_to_text(n), 3);
            e.extinction = std::string(20, ' ');
            // A cell of a lattice already determined takes that determination.
            std::size_t which = 0;
            while (which < determined.size() && !same_lattice(determined[which].entry, e)) ++which;
            if (which == determined.size()) {
                lattice_determination l;
                l.entry = e;
                l.d = determine_cell_space_group(e);
                restore_scoring_pattern(saved);
                if (l.d.ok) {
                    // The cell is now the job's, as if the data directives gave it.
                    cell_given_flag() = 1;
                    // The multiplicity the cell's own list holds against what
                    // the extraction worked on.
                    int gst = 0;
                    generate_reflection_list_hook(gst);
                    const auto& r = riflessi_module();
                    double generated = 0.0;
                    if (r.refl_multiplicity.allocated())
                        for (int k = 1; k <= r.refl_count; ++k) generated += r.refl_multiplicity(k);
                    const float extracted = static_cast<float>(extraction_module().extraction_multiplicity_total);
                    l.d.multiplicity =
                        extracted > 0.0f ? std::min(1.0f, static_cast<float>(generated) / extracted) : 1.0f;
                    // The next cell's list starts from the data command's own
                    // generation values again.
                    auto& rs = riflessi_module();
                    rs.list_rho_min = 0.0f;
                    rs.list_rho_max = 0.0f;
                    generation_rho_limit() = GENERATION_RHO_LIMIT_START;
                }
                determined.push_back(l);
            }
            const cell_determination& d = determined[which].d;
            if (!d.ok) continue;
            e.extinction = d.extinction;
            // A centring the line positions show outranks the intensities:
            // the cell is listed with the best symbol of that centring.
            const std::string lattice = centring_shown_by_lines(kcell_to_abc(e.cell), e.system, e.shift);
            if (lattice != "P" && symbol_lattice(e.extinction) != lattice)
                for (const std::string& name : d.ranked)
                    if (symbol_lattice(name) == lattice) {
                        e.extinction = name;
                        e.extinction.resize(20, ' ');
                        break;
                    }
            const float q = d.multiplicity;
            const float indexed =
                e.observed > 0 ? std::min(1.0f, static_cast<float>(e.observed - e.nix) / static_cast<float>(e.observed))
                               : 0.0f;
            const float good = 1.0f - d.rp_prime;
            const float value = good * good * d.independence * std::sqrt(static_cast<float>(std::max(e.m20, 0))) *
                                std::max(indexed, 0.0f) / (q > 0.0f ? q : 1.0f);
            fom[static_cast<std::size_t>(i)] = value;
        }
    } catch (const EngineStop&) {
        restore_scoring_pattern(saved);
        restore_scoring_job(saved);
        sg.sg_quiet_level = quiet_level;
        throw;
    }
    if (progress) {
        set_status_line_hook("");
        if (frontend().setProgressVisible) frontend().setProgressVisible(0, 0);
    }
    if (s.job.gui && frontend().removeInfoTableRow) frontend().removeInfoTableRow(4, 0);
    restore_scoring_job(saved);
    sg.sg_quiet_level = quiet_level;
    bool all_failed = true;
    for (float f : fom)
        if (f >= 0.0f) all_failed = false;
    std::vector<int> index(static_cast<std::size_t>(n));
    if (all_failed) {
        std::vector<int> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = s.found[static_cast<std::size_t>(i)].m20;
        indexx_int(keys, index);
    } else {
        indexx_sp(fom, index);
    }
    std::reverse(index.begin(), index.end());
    std::vector<found_cell_entry> sorted;
    for (int k = 0; k < n; ++k) {
        found_cell_entry e = s.found[static_cast<std::size_t>(index[static_cast<std::size_t>(k)] - 1)];
        e.fom_new = fom[static_cast<std::size_t>(index[static_cast<std::size_t>(k)] - 1)];
        sorted.push_back(e);
    }
    s.found = sorted;
    const int m = std::min(peak_list_size(peak_util_module().peak_list), 20);
    write_listing("");
    write_listing(" " + std::string(108, '-'));
    write_listing(all_failed ? "   Cells sorted according to M20 " : "   Cells sorted according to FOMNEW ");
    write_listing(" " + std::string(108, '-'));
    write_listing(" " + std::string(" Cell #   Fomnew   M") + fio::fmt_i(m, 2) +
                  (s.d_divided ? "      a        b        c      alpha   beta   gamma  NIX20    Vol.    2Theta-shift  Ext. Group"
                               : "      a        b        c      alpha   beta   gamma  NIX20  Vol.  2Theta-shift  Ext. Group"));
    write_listing(" " + std::string(108, '-'));
    for (int k = 1; k <= n; ++k) {
        const auto& e = s.found[static_cast<std::size_t>(k - 1)];
        write_listing(fio::fmt_i(k, 4) + "   " + fio::fmt_f(e.fom_new, 9, 3) + fio::fmt_i(e.m20, 7) + " " +
                      fio::fmt_f(e.cell[0], 9, 4) + fio::fmt_f(e.cell[2], 9, 4) + fio::fmt_f(e.cell[4], 9, 4) + " " +
                      fio::fmt_f(e.cell[1], 7, 2) + fio::fmt_f(e.cell[3], 7, 2) + fio::fmt_f(e.cell[5], 7, 2) +
                      fio::fmt_i(e.nix, 5) + " " + (s.d_divided ? fio::fmt_f(e.volume, 11, 0) : fio::fmt_f(e.volume, 7, 1)) +
                      "   " + fio::fmt_f(e.shift, 7, 4) + "    " + e.extinction);
    }
    deviation_heading();
    for (int k = 1; k <= n; ++k) deviation_block(k, s.found[static_cast<std::size_t>(k - 1)]);
}

void collect_kalvor_cells(std::vector<plausible_cell>& cells) {
    const auto& s = kalvor_module();
    cells.clear();
    static const char* const codes[7] = {"", "CU", "TE", "OR", "HE", "MO", "TR"};
    for (const auto& e : s.found) {
        plausible_cell c;
        const auto abc = kcell_to_abc(e.cell);
        const auto sig = kcell_to_abc(e.sigma);
        for (int i = 0; i < 6; ++i) {
            c.set_real_word(i, abc[static_cast<std::size_t>(i)]);
            c.set_real_word(CELL_WORD_SIGMA + i, sig[static_cast<std::size_t>(i)]);
        }
        c.set_real_word(CELL_WORD_VOLUME, e.volume);
        c.set_real_word(CELL_WORD_M20, static_cast<float>(e.m20));
        c.set_real_word(CELL_WORD_FOM_NEW, e.fom_new);
        c.set_real_word(CELL_WORD_ZERO_SHIFT, e.shift);
        set_cell_int_word(c, CELL_WORD_UNINDEXED, e.nix);
        if (e.system >= 1 && e.system <= 6) set_cell_code(c, codes[e.system]);
        set_cell_symmetry(c, e.extinction);
        set_cell_int_word(c, CELL_WORD_PROGRAM, 1);
        cells.push_back(c);
    }
}

}  // namespace zarn
