// The indexing core's driver: the run with its passes and sweeps, the choice
// of the next trial step, the refinement of a pass's cells, the planning of
// the next pass and the end of the run.
#include "pattern/indexing/kalvor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/number_text.h"
#include "pattern/cell_refinement.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_util.h"

namespace zarn {

namespace {

void gui_row(std::string_view text, int row) {
    if (!kalvor_module().job.gui) return;
    if (frontend().setInfoTableText != nullptr) frontend().setInfoTableText(text, row, 0);
}

int system_divisor(int system) {
    const int f = system_merit_factor(system);
    return f > 0 ? f : 1;
}

void zero_shift_box(void (*writer)(std::string_view), float two_theta_shift) {
    writer("");
    writer(" " + std::string(59, '-'));
    writer(std::string(15, ' ') + " Applied 2Theta-zero shift =" + fio::fmt_f(two_theta_shift, 7, 4));
    writer(" " + std::string(59, '-'));
}

void no_cell_box(void (*writer)(std::string_view)) {
    writer("");
    writer(" " + std::string(62, '*'));
    writer("            No  plausible  cell has been found             ");
    writer("   Look into the kalvor.out file for finding a plausible cell");
    writer(" " + std::string(62, '*'));
}

void table_of_tests(void (*writer)(std::string_view)) {
    const auto& s = kalvor_module();
    writer(" Number of cells with " + fio::fmt_i(s.table_iq, 3) + " or more indexable lines ");
    writer(" In monoclinic (020)-tests " + fio::fmt_i(s.table_mono020, 5) + " solutions ");
    writer(" In monoclinic dominant zone tests " + fio::fmt_i(s.table_monozone, 5) + " solutions ");
    writer(" In monoclinic general tests " + fio::fmt_i(s.table_monogeneral, 5) + " solutions ");
    writer(" In triclinic tests " + fio::fmt_i(s.table_triclinic, 5) + " solutions ");
}

std::string system_line(int system, const pass_cell_warning* w) {
    std::string line = std::string(" Crystal system: ") + std::string(kalvor_system_name(system)) + " ";
    if (w != nullptr && w->remark_flag > 0) line += w->remark;
    line.resize(80, ' ');
    return line;
}

void cell_block(int j) {
    const auto& s = kalvor_module();
    const int pass = std::clamp(s.pass, 1, KALVOR_STORE_PASSES);
    const auto& c = s.pass_cells[static_cast<std::size_t>(pass)][static_cast<std::size_t>(j)];
    const auto& w = s.warnings[static_cast<std::size_t>(j)];
    auto cell_lines = [&](const kcell& k, float volume) {
        write_listing(" " + std::string("    A ") + " =" + fio::fmt_f(k[0], 10, 5) + "   " + "    B " + " =" +
                      fio::fmt_f(k[2], 10, 5) + "   " + "    C " + " =" + fio::fmt_f(k[4], 10, 5));
        write_listing(" " + std::string(" Alpha") + " =" + fio::fmt_f(k[1], 10, 5) + "   " + " Beta " + " =" +
                      fio::fmt_f(k[3], 10, 5) + "   " + " Gamma" + " =" + fio::fmt_f(k[5], 10, 5));
        write_listing("");
        write_listing("  Unit cell volume = " + fio::fmt_f(volume, 10, 2) + " A**3");
        write_listing("");
    };
    auto m_line = [&](int observed, int mprime, int system) {
        const int m = std::min(observed, 20);
        write_listing(" " + std::string(" M(") + fio::fmt_i(m, 2) + ") =" + fio::fmt_i(mprime / system_divisor(system), 7) +
                      std::string(6, ' ') + "M'(" + fio::fmt_i(m, 2) + ") =" + fio::fmt_i(mprime, 7));
    };
    write_listing("");
    write_listing(" " + std::string(20, '-'));
    write_listing(std::string(6, ' ') + "Cell # " + fio::fmt_i(j, 2) + " :");
    write_listing(" " + std::string(20, '-'));
    write_listing("");
    const int m = std::min(c.observed, 20);
    if (w.mark <= 0) {
        write_listing(system_line(c.system, &w));
        write_listing("");
        cell_lines(c.cell, c.volume);
        m_line(c.observed, c.merit_word, c.system);
        write_listing("");
        write_listing("  Total number of observed lines =" + fio::fmt_i(c.observed, 7));
        write_listing("");
        write_listing("  Number of unindexed  lines (among the first " + fio::fmt_i(m, 2) + " ones) =" +
                      fio::fmt_i(c.unindexed, 9));
        write_listing("");
        write_listing("  Number of calculated lines (up to the " + fio::fmt_i(m, 2) + "th observed d) =" +
                      fio::fmt_i(c.calculated, 7));
        write_listing("");
        write_listing("");
        return;
    }
    const int mw = std::min(w.observed, 20);
    write_listing(" WARNING: the cell");
    write_listing("");
    cell_lines(w.cell, w.volume);
    write_listing(" " + std::string(" M(") + fio::fmt_i(mw, 2) + ") =" + fio::fmt_i(w.m, 7) + std::string(6, ' ') + "M'(" +
                  fio::fmt_i(mw, 2) + ") =" + fio::fmt_i(w.m_prime, 7));
    write_listing("");
    write_listing("  Number of observed   lines =" + fio::fmt_i(w.observed, 7));
    write_listing("");
    write_listing("  Number of unindexed lines (among the first " + fio::fmt_i(mw, 2) + " ones) =" +
                  fio::fmt_i(w.unindexed, 10));
    write_listing("");
    write_listing("  Number of calculated lines (up to the " + fio::fmt_i(mw, 2) + "th observed d) =" +
                  fio::fmt_i(w.calculated, 7));
    write_listing("");
    write_listing("");
    if (w.mark == 2) {
        write_listing(std::string(8, ' ') + " has been assumed belonging to the" + system_line(c.system, &w));
        write_listing("");
        m_line(c.observed, c.merit_word, c.system);
    } else {
        write_listing(std::string(8, ' ') + " has been transformed into the following one");
        write_listing("");
        write_listing(" " + system_line(c.system, &w));
        write_listing("");
        cell_lines(c.cell, c.volume);
        m_line(c.observed, c.merit_word, c.system);
    }
}

void difference_analysis() {
    const auto& s = kalvor_module();
    const int d = std::min(s.use, 20);
    kalvor_printer(" PROGRAM FOR DIFFERENCE ANALYSIS");
    kalvor_printer(" cf. the difference method of powder indexing by the zone differences of sin**2(theta)");
    kalvor_printer(" Number of sine square(Theta) used=" + fio::fmt_i(d, 5));
    kalvor_printer("  Delta=X/16 if this is less than" + fio::fmt_f(s.d2p, 10, 5) + " otherwise Delta=" + fio::fmt_f(s.d2p, 10, 5));
    std::vector<int> table;
    for (int j = d; j >= 2; --j) {
        table.push_back(s.qi[static_cast<std::size_t>(j)]);
        for (int k = j - 1; k >= 1; --k) table.push_back(s.qi[static_cast<std::size_t>(j)] - s.qi[static_cast<std::size_t>(k)]);
    }
    if (d >= 1) table.push_back(s.qi[1]);
    const int h = static_cast<int>(std::floor(1e5 * s.d2p + 0.5));
    const int n = static_cast<int>(table.size());
    std::vector<int> mult(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const int x = table[static_cast<std::size_t>(i)];
        if (x <= 0) continue;
        const int delta = std::min(x / 16, h);
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const int v = table[static_cast<std::size_t>(j)];
            if (v < x) continue;
            const int lo = v - delta;
            const int mx = ((lo + x - 1) / x) * x;
            if (mx <= v + delta) ++mult[static_cast<std::size_t>(i)];
        }
    }
    kalvor_printer("   Nr mult. Diff.Table");
    kalvor_condensed(" No solution accepted.....THINK! ");
    std::vector<bool> used(static_cast<std::size_t>(n), false);
    const int qd = d >= 1 ? s.qi[static_cast<std::size_t>(d)] : 0;
    for (int r = 1; r <= std::min(n, 20); ++r) {
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (!used[static_cast<std::size_t>(i)] && (best < 0 || mult[static_cast<std::size_t>(i)] > mult[static_cast<std::size_t>(best)])) best = i;
        if (best < 0) break;
        used[static_cast<std::size_t>(best)] = true;
        const int x = table[static_cast<std::size_t>(best)];
        int l = 10;
        for (int k = 1; k <= 9; ++k)
            if (std::pow(0.66667, k) * qd <= x) {
                l = k;
                break;
            }
        kalvor_printer(fio::fmt_i(r, 5) + fio::fmt_i(mult[static_cast<std::size_t>(best)], 5) + std::string(static_cast<std::size_t>(9 * (10 - l)), ' ') +
                fio::fmt_f(x / 100000.0, 9, 6));
    }
    kalvor_printer("");
    kalvor_printer(" Test finished");
}

void close_output_files() {
    auto& s = kalvor_module();
    if (s.condensed_unit >= 0) fio::close_unit(s.condensed_unit);
    if (s.printer_unit >= 0) fio::close_unit(s.printer_unit);
    s.condensed_unit = s.printer_unit = -1;
}

bool open_output_files() {
    auto& s = kalvor_module();
    close_output_files();
    const std::filesystem::path folder = s.job.folder.empty() ? std::filesystem::path(".") : std::filesystem::path(s.job.folder);
    s.printer_unit = fio::free_unit();
    if (!fio::open_unit(s.printer_unit, folder / s.job.output_name("kalvor.out"), fio::open_mode::replace)) {
        s.printer_unit = -1;
        write_listing(" OPEN ERROR ON PRINTER OUTPUT FILE ");
        return false;
    }
    s.condensed_unit = fio::free_unit();
    if (!fio::open_unit(s.condensed_unit, folder / s.job.output_name("condens.out"), fio::open_mode::replace)) {
        s.condensed_unit = -1;
        write_listing(" OPEN ERROR ON CONDENSED OUTPUT FILE ");
        return false;
    }
    return true;
}

}  // namespace

int system_merit_factor(int system) {
    switch (system) {
        case 1:
            return 6;
        case 2:
        case 4:
            return 5;
        case 3:
            return 4;
        case 5:
            return 3;
        case 6:
            return 1;
        default:
            return 0;
    }
}

std::string_view kalvor_system_name(int system) {
    static const std::string_view names[7] = {"", "Cubic", "Tetragonal", "Orthorhombic", "Hexagonal", "Monoclinic",
                                              "Triclinic"};
    return system >= 1 && system <= 6 ? names[system] : std::string_view{};
}

std::array<float, 6> kcell_to_abc(const kcell& c) {
    return {c[0], c[2], c[4], c[1], c[3], c[5]};
}

kcell abc_to_kcell(const std::array<float, 6>& c) {
    return {c[0], c[3], c[1], c[4], c[2], c[5]};
}

kalvor_state& kalvor_module() {
    static kalvor_state s;
    return s;
}

void kalvor_printer(std::string_view line) {
    fio::write_line(kalvor_module().printer_unit, line);
}

void kalvor_condensed(std::string_view line) {
    fio::write_line(kalvor_module().condensed_unit, line);
}

void kalvor_both(std::string_view line) {
    kalvor_printer(line);
    kalvor_condensed(line);
}

void kalvor_release() {
    auto& s = kalvor_module();
    const int skipped = s.skipped_mono_tests;
    s = kalvor_state{};
    s.skipped_mono_tests = skipped;
    cell_refinement_release();
}

void reset_kalvor_run() {
    auto& s = kalvor_module();
    const kalvor_job job = s.job;
    const int skipped = s.skipped_mono_tests;
    s = kalvor_state{};
    s.job = job;
    s.skipped_mono_tests = skipped;
    s.pass = 1;
    for (auto& pass : s.refined)
        for (auto& cell : pass)
            for (auto& slot : cell) {
                slot = refined_cell_slot{};
                slot.used = -9999;
                slot.m20 = -9999;
                slot.cell.fill(-99999.0f);
                slot.lattice = 'P';
                slot.system = 6;
            }
    s.lattice_symbol = "P   ";
    cell_refinement_release();
}

void run_kalvor_core(const kalvor_job& job, bool choose, int& status) {
    auto& s = kalvor_module();
    s.job = job;
    reset_kalvor_run();
    status = 0;
    if (!open_output_files()) {
        status = -1;
        close_output_files();
        return;
    }
    for (int guard = 0; guard < 2 * KALVOR_STORE_PASSES; ++guard) {
        bool more = false;
        run_kalvor_pass(choose, status, more);
        if (status != 0 || !more) break;
    }
    if (!s.run_finished && status == 0) finish_kalvor_run(choose, status);
    close_output_files();
}

void run_kalvor_pass(bool choose, int& status, bool& more) {
    auto& s = kalvor_module();
    status = 0;
    more = false;
    if (s.pass == 2) {
        write_listing("");
        write_listing(std::string(" WARNING :") + "     Systematic theta-zero shifts will be applied to the     ");
        write_listing(std::string(10, ' ') + "  2-theta peak positions in order to find more accurate cells");
    }
    if (s.pass == 1 && s.job.gui) {
        if (frontend().clearInfoTable != nullptr) frontend().clearInfoTable(0);
        if (frontend().setInfoTableRowCount != nullptr) frontend().setInfoTableRowCount(3, 1);
        gui_row("Indexing by KALVOR", 1);
    }
    for (auto& w : s.warnings) {
        w = pass_cell_warning{};
        w.cell.fill(-9999.0f);
        w.volume = -9999.0f;
        w.remark.assign(40, ' ');
        w.system_line.assign(80, ' ');
    }
    const peak_array& peaks = peak_util_module().peak_list;
    const int npk = peak_list_size(peaks);
    if (s.pass == 1) {
        s.d_division_factor = 1.0f;
        s.d_divided = false;
        s.total_found = 0;
        if (npk > 0) {
            const double theta1 = peaks(1).two_theta * 0.008726647;
            const double dmax = std::sin(theta1) > 0.0 ? s.job.wavelength / (2.0 * std::sin(theta1)) : 0.0;
            if (dmax > 30.0) {
                double f = dmax / 10.0;
                const double sn = std::sin(0.008726647 * s.job.two_theta_max);
                if (sn > 0.0 && s.job.wavelength / (2.0 * sn * f) < s.job.wavelength / 2.0) f = 0.99 / sn;
                if (f < 0.0) f = 1.0;
                s.d_division_factor = static_cast<float>(f);
                s.d_divided = true;
                write_listing(" Maximum experimental d value= " + fio::fmt_f(dmax, 12, 6));
                write_listing(" The observed d values have been divided by factor = " + fio::fmt_f(f, 12, 6));
            }
        }
        s.best_system_name.clear();
        s.best_system_merit = -99999;
        s.tested.clear();
        s.tested_max_unindexed = 2;
        s.tested_min_m = 2000;
        write_listing("");
        write_listing("");
        write_listing(" The first (up to 25) d-values will  be  used by  KALVOR  in order  to");
        write_listing(" find  a possible cell.");
        write_listing("");
    }
    if (s.pass == 11 && s.empty_pass_count > 0) s.empty_pass_count = 0;
    bool stop = false;
    write_kalvor_input(status, stop);
    if (stop) {
        collect_found_cells();
        finish_kalvor_run(choose, status);
        return;
    }
    if (status < 0) {
        s.input_error = 1;
        return;
    }
    s.cycling_restart = false;
    bool first_open = true;
    int search_flag = 1, stop_flag = 0;
    enum class at { sweep, sweep3, search, next_step, after_tests, limit, limit_checks, close, end_search, summary };
    at where = at::sweep;
    for (int guard = 0; guard < 100000; ++guard) {
        switch (where) {
            case at::sweep:
                s.merit_override = false;
                s.nix_override = false;
                s.tests_closed = 0;
                s.cycle_state = 0;
                s.plausible_count = 0;
                s.search_finished = false;
                s.recheck = false;
                s.checks_end = false;
                s.impurity_flag = false;
                s.sweep_count = 0;
                s.solution_count_nontriclinic = 0;
                s.retry_word = 0;
                if (first_open) {
                    first_open = false;
                    if (s.pass == 1) {
                        zero_shift_box(kalvor_printer, 2.0f * s.pass_theta_shift[1]);
                        zero_shift_box(kalvor_condensed, 2.0f * s.pass_theta_shift[1]);
                    }
                }
                where = at::sweep3;
                break;
            case at::sweep3:
                ++s.sweep_count;
                if (s.sweep_count > 5) {
                    where = at::limit;
                    break;
                }
                s.checks_end = false;
                read_kalvor_input();
                if (s.input_error == 1) {
                    status = -1;
                    return;
                }
                where = at::search;
                break;
            case at::search:
                search_flag = 1;
                stop_flag = 0;
                search_trial_cells(search_flag, stop_flag);
                if (search_flag == 0) {
                    where = at::summary;
                    break;
                }
                if (s.triclinic_stage == 5 || s.triclinic_stage == 6) {
                    if (s.plausible_count > 0) {
                        where = at::end_search;
                        break;
                    }
                }
                if (s.search_finished) {
                    where = at::end_search;
                    break;
                }
                where = at::next_step;
                break;
            case at::next_step: {
                int step = 0;
                choose_next_trial_step(step);
                if (s.tests_closed == 2) {
                    table_of_tests(kalvor_printer);
                    where = at::close;
                    break;
                }
                if (step == 1) {
                    s.refine_counter = 3;
                    refine_and_check_cell();
                    where = s.recheck ? at::next_step : at::after_tests;
                } else if (step == 2) {
                    where = at::search;
                } else {
                    where = at::after_tests;
                }
                break;
            }
            case at::after_tests: {
                bool go_d = s.checks_end;
                if (!go_d) {
                    if (s.mono_restart_state == 2) {
                        const float v = s.restart_volume;
                        s.max_volume = v;
                        s.p_min = static_cast<float>(std::pow(s.lambda, 6) / (64.0 * v * v));
                        s.short_test = true;
                        s.mono_phase = 0;
                        s.system = 5;
                        s.saved_system = 5;
                        s.select = 0;
                        s.system_repeat = 2;
                        s.mono_restart_state = 3;
                        where = at::search;
                        break;
                    }
                    if (s.alvor90 && s.triclinic_stage == 1) {
                        s.triclinic_stage = 2;
                        where = at::search;
                        break;
                    }
                    go_d = true;
                }
                // d.
                if (s.mono == 0) {
                    if (s.mono_restart_state == 2) {
                        s.mono_restart_state = 3;
                        s.system = 5;
                        s.system_repeat = 2;
                        s.mono_phase = 0;
                        where = at::search;
                        break;
                    }
                } else {
                    table_of_tests(kalvor_printer);  // e.
                }
                // f.
                if (s.kw.cont > 0) {
                    where = at::sweep3;
                    break;
                }
                if (!s.alvor90 || !s.kalvor_mode) {
                    where = at::limit_checks;
                    break;
                }
                const int c = s.cycle_state;
                if (c > 3) {
                    s.cycle_state = 5;
                    kalvor_both(" Probably on the limit...?...cycling.. ");
                    where = at::limit_checks;
                } else if (c == -10 || s.merit_override || s.nix_override) {
                    where = at::sweep3;
                } else if (s.merit_override_value > 0 || s.nix_read != s.nix) {
                    where = at::end_search;
                } else if (c == 0) {
                    s.cycle_state = -10;
                    where = at::sweep3;
                } else if (c >= -9 && c <= -1) {
                    where = at::end_search;
                } else {
                    where = s.kalvor_mode ? at::close : at::limit_checks;
                }
                break;
            }
            case at::limit:
                s.cycle_state = 5;
                kalvor_both(" Probably on the limit...?...cycling.. ");
                where = at::limit_checks;
                break;
            case at::limit_checks:
                if (s.impurity_flag) {
                    for (auto w : {kalvor_printer, kalvor_condensed}) {
                        w(" WARNING:");
                        w(" The line at D=" + fio::fmt_f(s.impurity_d, 10, 5) + " A  may be an impurity line.");
                        w(" It may be a dominant zone pattern.");
                        w(" Ignore this warning if an acceptable solution is found.");
                    }
                }
                if (!s.cycling_restart && s.system == 6 && (s.merit_override_value < 15 || s.retry_word != 0)) {
                    s.cycling_restart = true;
                    where = at::sweep;
                } else {
                    where = at::summary;
                }
                break;
            case at::close:
                table_of_tests(kalvor_condensed);
                if (s.pass_cell_count[static_cast<std::size_t>(s.pass)] != 0) {
                    where = at::end_search;
                    break;
                }
                kalvor_condensed("     Look into the long output file for high M-test");
                kalvor_condensed("     values and a small number of unindexed lines and");
                kalvor_condensed("     ........Check your observed data.......!");
                no_cell_box(kalvor_condensed);
                if (stop_flag == 1) collect_found_cells();
                ++s.empty_pass_count;
                where = at::limit_checks;
                break;
            case at::end_search:
                if (!s.cycling_restart && s.system == 6) {
                    if (s.merit_override_value < 15 || s.retry_word != 0) {
                        s.cycling_restart = true;
                        where = at::sweep;
                    } else {
                        where = at::summary;
                    }
                    break;
                }
                kalvor_condensed(" Number of plausible solutions =" + fio::list_directed({s.plausible_count}));
                if (s.plausible_count == 0) {
                    kalvor_condensed(" Possible solutions may exist in the lists... ");
                    kalvor_condensed(" Refinements may have failed...");
                }
                if (stop_flag == 1) {
                    finish_kalvor_run(choose, status);
                    return;
                }
                where = at::summary;
                break;
            case at::summary: {
                s.previous_shift = s.pass_theta_shift[static_cast<std::size_t>(s.pass)];
                const int n = s.pass_cell_count[static_cast<std::size_t>(s.pass)];
                if (n <= 0) {
                    no_cell_box(write_listing);
                    if (stop_flag == 1) collect_found_cells();
                    ++s.pass;
                    if (stop_flag == 1) {
                        finish_kalvor_run(choose, status);
                        return;
                    }
                } else {
                    write_listing(" Number of plausible solutions (with M(20) > 10) =" + fio::list_directed({n}));
                    for (int j = 1; j <= std::min(n, KALVOR_CELLS_PER_PASS); ++j) cell_block(j);
                    refine_pass_cells();
                }
                more = plan_next_pass();
                if (s.stall_count > 3 || s.pass >= KALVOR_MAX_PASSES || !more) {
                    more = false;
                    finish_kalvor_run(choose, status);
                }
                return;
            }
        }
    }
}

void choose_next_trial_step(int& step) {
    auto& s = kalvor_module();
    if (!s.saved_system_mark) {
        s.saved_system = s.system;
        s.saved_system_mark = true;
    } else {
        s.system = s.saved_system;
    }
    if (s.queue_count > 0) {
        // The queue is ranked best first; entries are checked in that order.
        const int index = s.queue_last - s.queue_count + 1;
        const trial_cell_entry& e = s.queue[static_cast<std::size_t>(std::clamp(index, 1, KALVOR_QUEUE_CAPACITY))];
        --s.queue_count;
        s.test_mode = 3;
        s.p.fill(0.0);
        switch (s.system) {
            case 1:
                s.p[1] = e.w[1];
                break;
            case 2:
            case 4:
                s.p[1] = e.w[1];
                s.p[2] = e.w[2];
                break;
            case 3:
                s.p[1] = e.w[3];
                s.p[2] = e.w[2];
                s.p[3] = e.w[1];
                break;
            case 5:
                s.p[1] = e.w[3];
                s.p[2] = e.w[2];
                s.p[3] = e.w[1];
                s.p[4] = e.w[4];
                break;
            default:
                s.p[1] = e.w[1];
                s.p[2] = e.w[2];
                s.p[3] = e.w[3];
                s.p[5] = e.w[4];
                s.p[4] = e.w[5];
                s.p[6] = e.w[6];
                kalvor_printer(" K=" + fio::fmt_i(e.k, 3) + " A11-33=" + fio::fmt_f(s.p[1], 9, 6) + fio::fmt_f(s.p[2], 9, 6) +
                        fio::fmt_f(s.p[3], 9, 6) + " A12-23=" + fio::fmt_f(s.p[5], 9, 6) + fio::fmt_f(s.p[4], 9, 6) +
                        fio::fmt_f(s.p[6], 9, 6));
                break;
        }
        step = 1;
        return;
    }
    s.base_lines = {0, 0, 0, 0};
    auto advance = [&](int next) {
        if (s.system_repeat == 0) {
            s.system = next;
        } else if (s.system_repeat == 1) {
            s.system_repeat = 2;
        } else {
            s.system_repeat = 1;
            s.system = next;
        }
        s.saved_system = s.system;
        step = 2;
    };
    switch (s.system) {
        case 1:
            advance(2);
            return;
        case 2:
            advance(4);
            return;
        case 4:
            advance(3);
            return;
        case 3:
            advance(5);
            return;
        case 5:
            if (s.mono_phase < 3 || s.monogam != 0) {
                step = 2;
                return;
            }
            if (!s.alvor90) difference_analysis();
            step = 3;
            return;
        default:
            break;
    }
    // Triclinic.
    const bool pending = s.triclinic_stage == 3 && s.tri_rows[2] != 99;
    if (pending) {
        step = 2;
        return;
    }
    if (s.triclinic_stage == 3) {
        kalvor_both(" End of triclinic test ");
        if (s.kalvor_mode) {
            ++s.tests_closed;
            s.merit_override = false;
            s.nix_override = false;
            --s.merit_override_value;
            if (s.merit_override_value > 0) {
                kalvor_both(" Max. De Wolff figure of merit found=" + fio::fmt_i(s.merit_override_value, 5));
            } else if (s.nix_read > s.nix) {
                kalvor_both(" Min. number of unindexed lines among the first ");
                kalvor_both(fio::fmt_i(s.use, 5) + " lines = " + fio::fmt_i(s.nix_read, 5));
                s.retry_word = s.nix_read;
            }
        }
        step = 3;
        return;
    }
    kalvor_both(" End of triclinic dominant zone test ");
    step = 2;
}

void refine_pass_cells() {
    auto& s = kalvor_module();
    auto& r = cell_refinement_module();
    const int pass = std::clamp(s.pass, 1, KALVOR_STORE_PASSES);
    const int n = std::min(s.pass_cell_count[static_cast<std::size_t>(pass)], KALVOR_CELLS_PER_PASS);
    int best = -99999;
    std::string best_name;
    int skipped = 0;
    int refined_count = 0;
    for (int i = 1; i <= n; ++i) {
        const pass_cell_record& c = s.pass_cells[static_cast<std::size_t>(pass)][static_cast<std::size_t>(i)];
        const std::string name(kalvor_system_name(c.system));
        r.input = refinement_input{};
        r.input.cell = c.cell;
        r.input.weighted = c.merit_word;
        r.input.unindexed = c.unindexed;
        r.input.volume = c.volume;
        if (s.d_divided) r.input.volume *= s.d_division_factor * s.d_division_factor * s.d_division_factor;
        r.input.system = c.system;
        r.input.cell_number = i;
        r.input.theta_shift = s.pass_theta_shift[static_cast<std::size_t>(pass)];
        if (c.system == 6 && !(c.merit_word - c.unindexed > 11 || s.alvorc[0] > 0.0f)) {
            ++skipped;
            continue;
        }
        ++refined_count;
        int status = 0;
        refine_cell_ls(status);
        if (status < 0) {
            write_listing(fio::list_directed({std::string("The cell has been unrefined by PIRUM. The originary cell is stored")}));
            r.input.cell = c.cell;
            r.input.system = c.system;
            store_unrefined_cell(c.merit_word / system_divisor(c.system), c.merit_word, 1, c.cell, c.unindexed,
                                 c.volume, 0);
        }
        const int merit = r.slot_merit[1];
        if (i == r.deleted_cell) continue;
        if (best == -99999 || merit > best) {
            best = merit;
            best_name = name;
        }
    }
    s.pass_cell_count[static_cast<std::size_t>(pass)] -= skipped;
    s.pass_best_merit[static_cast<std::size_t>(pass)] = best;
    const int remaining = n - skipped - r.duplicate_pairs;
    if (s.job.gui && remaining > 0) {
        s.total_found += remaining;
        if (best > s.best_system_merit) {
            s.best_system_merit = best;
            s.best_system_name = best_name;
        }
        gui_row("Total number of found cells:" + int_to_text(s.total_found), 3);
    }
    if (best < s.best_merit_over_passes) {
        s.stall_count += (best_name == "Triclinic" && refined_count == 0) ? 1 : 2;
    } else {
        s.best_merit_over_passes = best;
    }
    if (s.alvorc[1] == static_cast<float>(s.command_runs)) {
        s.alvorc = {-999.0f, -999.0f};
        s.alvorc_cleared = true;
    }
    ++s.pass;
}

void report_found_cell_total(int& out) {
    auto& s = kalvor_module();
    out = 0;
    const int pass = std::clamp(s.pass, 1, KALVOR_STORE_PASSES);
    if (s.pass_best_merit[static_cast<std::size_t>(pass)] > s.best_system_merit) {
        s.best_system_merit = s.pass_best_merit[static_cast<std::size_t>(pass)];
    }
    gui_row("Total number of found cells:" + int_to_text(s.total_found), 3);
}

bool plan_next_pass() {
    auto& s = kalvor_module();
    int& p = s.pass;
    int& st = s.stall_count;
    if (p == 11) {
        st = 2;
    } else if (p >= 2 && p <= 10 && st >= 2) {
        p = 11;
        st = 2;
    } else if (p == 1) {
        st = std::min(st, 1);
    }
    bool requeue = false;
    if (p >= 1 && p <= 10) {
        requeue = st <= 1;
    } else if (p >= 11 && p <= 19) {
        if (st > 3)
            collect_found_cells();
        else
            requeue = true;
    } else if (p == 20) {
        collect_found_cells();
    }
    if (requeue) ++s.command_runs;
    return requeue;
}

void finish_kalvor_run(bool choose, int& status) {
    auto& s = kalvor_module();
    if (s.run_finished) return;
    s.run_finished = true;
    int sum = 0;
    for (int p = 1; p <= std::min(s.pass, KALVOR_STORE_PASSES); ++p) sum += s.pass_cell_count[static_cast<std::size_t>(p)];
    if (sum > 0) {
        status = 0;
        if (s.found.empty()) collect_found_cells();
        if (!s.found.empty()) {
            ERROR_TYPE error;
            final_merit_pass(error);
        }
        collect_kalvor_cells(s.collected);
        append_cells(indexing_cell_list(), s.collected);
        return;
    }
    if (choose) show_message("ERROR", " No plausible cells have been found.  ends in error", MSG_ERROR);
    status = -1;
}

}  // namespace zarn
