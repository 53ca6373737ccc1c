// Alpha estimates, weights and the origin check: the user's origin, the
// unit-weight estimates with the table of estimated alphas, two weighting
// cycles, the weak reflections taken out and an origin-fixing set found
// before the starting set is chosen.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/phasing.h"

namespace zarn {

namespace {

void list_vectors(const phasing_state& s) {
    std::string line = " ";
    for (int i = 1; i <= s.nref; ++i) {
        line += fio::fmt_i(i, 4) + "*" + fio::fmt_e(alpha(i), 12, 3) + fio::fmt_e(start_phase(i), 12, 3) +
                fio::fmt_i(restriction_code(i), 4) + fio::fmt_f(phase_weight(i), 5, 2);
        if (i % 3 == 0 || i == s.nref) {
            write_listing(line);
            line = " ";
        }
    }
}

}  // namespace

void alpha_estimates_and_origin(phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    phase_directives& d = s.dir;
    const int n = s.nref;
    for (int i = 1; i <= n; ++i) phase_word(i) = 0;
    analyse_seminvariants();
    d.list_request = std::abs(d.list_request);
    for (int k = 0; k < 4; ++k) s.enantiomorph_list[static_cast<std::size_t>(k)] = 0;
    s.igin = {0, 0, 0};
    s.origin_phase = {0, 0, 0};
    if (d.origin_given) {
        s.igin = d.origin_reflections;
        s.origin_phase = d.origin_phases;
    }
    for (int i = 1; i <= n; ++i)
        if (phase_weight(i) != 0.0f) restriction_code(i) = -restriction_code(i);
    if (d.enantiomorph != 0) s.enantiomorph_list[0] = d.enantiomorph;
    // The user's origin.
    if (d.origin_given) {
        if (d.origin_pairs < s.origin_count) {
            // Too few origin reflections: the command ends on the directive.
            write_listing("");
            write_listing(" *** error *** the number of reflections given in input");
            write_listing("               is not sufficient to fix the origin:");
            write_listing("               the program is interrupted");
            show_message("ERROR",
                         " Error in directive: " + std::to_string(s.origin_count) +
                             " origin reflections are needed: " + d.origin_line,
                         MSG_ERROR);
            p.status = -1;
            return;
        }
        if (d.print_level >= 2)
            write_listing("     igin" + fio::fmt_i(s.igin[0], 6) + fio::fmt_i(s.igin[1], 6) + fio::fmt_i(s.igin[2], 6) +
                          "   ipigin" + fio::fmt_i(s.origin_phase[0], 6) + fio::fmt_i(s.origin_phase[1], 6) +
                          fio::fmt_i(s.origin_phase[2], 6));
        auto is_origin = [&](int i) {
            for (int k = 0; k < s.origin_count; ++k)
                if (s.igin[static_cast<std::size_t>(k)] == i) return true;
            return false;
        };
        for (int i = 1; i <= n; ++i)
            if (s.preset_phase[static_cast<std::size_t>(i)] == 0.0f && !is_origin(i)) restriction_code(i) = -restriction_code(i);
        std::array<int, 3> copy = s.igin;
        int status = 0;
        find_origin_set(status, 1, 0, copy);
        if (status != 0) {
            write_listing("");
            write_listing("");
            write_listing("      ****  warning  :  input reflexions do not properly fix the origin  ****");
        }
        for (int i = 1; i <= n; ++i)
            if (s.preset_phase[static_cast<std::size_t>(i)] == 0.0f) restriction_code(i) = -restriction_code(i);
        if (d.print_level >= 2) {
            std::string line;
            for (int i = 1; i <= n; ++i) {
                line += fio::fmt_i(i, 4) + "*" + fio::fmt_i(restriction_code(i), 3) + fio::fmt_f(start_phase(i), 10, 5) +
                        fio::fmt_f(s.preset_phase[static_cast<std::size_t>(i)], 10, 5);
                if (i % 4 == 0 || i == n) {
                    write_listing(line);
                    line.clear();
                }
            }
        }
    }
    // Heading of the table of alphas.
    const bool known = dm_known_structure() == 1;
    if (d.table) {
        for (int k = 0; k < 4; ++k) write_listing("");
        write_listing(std::string(22, ' ') + "***  Table of estimated alpha's  ***");
        write_listing("");
        std::string head;
        if (!known)
            for (int k = 0; k < 4; ++k) head += "  code  h   k   l    E  alpha";
        else
            for (int k = 0; k < 2; ++k) head += "   code   h   k   l    E   phi   alpha   ";
        write_listing(head);
        write_listing("");
        write_listing("");
    }
    for (int i = 1; i <= n; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        s.amplitude_a[ii] = 0.0f;
        s.amplitude_b[ii] = 0.0f;
        s.first_alpha[ii] = 0.0f;
        s.rf_weight[ii] = 1.0f;
        s.rf_hkl[ii] = {-9000, -9000, -9000};
        s.sigma_kappa_squared[ii] = 0.0f;
    }
    // Unit-weight estimates.
    std::string row;
    int in_row = 0;
    for (int k = 1; k <= n; ++k) {
        float b = 0.0f;
        relation_pass(1, k, b);
        const float a = std::fabs(s.total_alpha);
        const float e = 0.01f * static_cast<float>(phasing_record(k) / 500000);
        int h = 0, kk = 0, l = 0;
        unpack_phasing_hkl(phasing_record(k) % 500000, h, kk, l);
        alpha(k) = a;
        s.first_alpha[static_cast<std::size_t>(k)] = a;
        s.partial_alpha[static_cast<std::size_t>(k)] = b;
        s.rf_hkl[static_cast<std::size_t>(k)] = {h, kk, l};
        if (d.table) {
            if (!known)
                row += fio::fmt_i(k, 4) + ")" + fio::fmt_i(h, 4) + fio::fmt_i(kk, 4) + fio::fmt_i(l, 4) + fio::fmt_f(e, 6, 2) +
                       fio::fmt_f(a, 6, 1);
            else
                row += fio::fmt_i(k, 6) + ")" + fio::fmt_i(h, 4) + fio::fmt_i(kk, 4) + fio::fmt_i(l, 4) + fio::fmt_f(e, 6, 2) +
                       fio::fmt_i(s.reference_phase[static_cast<std::size_t>(k)], 5) + " " + fio::fmt_f(a, 9, 3);
            if (++in_row == 2) {
                write_listing(row);
                row.clear();
                in_row = 0;
            }
        }
    }
    if (d.table && in_row > 0) write_listing(row);
    if (d.pealp) rf_table_by_alpha(n);
    // Two weighting cycles.
    double total = 0.0;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int i = 1; i <= n; ++i) {
            s.partial_alpha[static_cast<std::size_t>(i)] = 0.0f;
            alpha(i) *= 0.5f;
            phase_weight(i) = bessel_i1_i0_ratio(alpha(i));
        }
        total = 0.0;
        std::vector<float> next(static_cast<std::size_t>(n + 1), 0.0f), partial(static_cast<std::size_t>(n + 1), 0.0f);
        for (int k = 1; k <= n; ++k) {
            float b = 0.0f;
            relation_pass(5, k, b);
            next[static_cast<std::size_t>(k)] = std::fabs(s.total_alpha);
            partial[static_cast<std::size_t>(k)] = std::fabs(b);
            total += std::fabs(s.total_alpha);
        }
        double partial_sum = 0.0;
        for (int k = 1; k <= n; ++k) {
            alpha(k) = next[static_cast<std::size_t>(k)];
            s.partial_alpha[static_cast<std::size_t>(k)] = partial[static_cast<std::size_t>(k)];
            partial_sum += partial[static_cast<std::size_t>(k)];
        }
        s.partial_alpha_total = partial_sum;
    }
    if (d.print_level >= 2) {
        write_listing(" contenuto dei vettori  z  e  zp ");
        list_vectors(s);
    }
    // Presets.
    for (int i = 1; i <= n; ++i) {
        if (restriction_code(i) > 0) continue;
        if (phase_weight(i) != 0.0f) {
            start_phase(i) = s.preset_phase[static_cast<std::size_t>(i)];
            alpha(i) = 0.0f;
        } else {
            start_phase(i) = 0.0f;
        }
    }
    // Weak reflections out.
    const float theta = n > 0 ? static_cast<float>(total / (4.0 * n)) : 0.0f;
    int tail = n;
    for (int k = 1; k <= n; ++k) {
        alpha(k) = std::fabs(alpha(k));
        if (restriction_code(k) < 0) continue;
        const bool marked = k <= static_cast<int>(s.elimination_mark.size()) && s.elimination_mark[static_cast<std::size_t>(k - 1)] == 1;
        if (alpha(k) > theta && !marked) continue;
        restriction_code(k) = -20 - restriction_code(k);
        if (tail >= 1) s.iorde[static_cast<std::size_t>(tail - 1)] = k;
        --tail;
        float b = 0.0f;
        relation_pass(4, k, b);
    }
    int out = 0;
    for (int i = 1; i <= n; ++i)
        if (restriction_code(i) <= 0 && start_phase(i) <= 0.0f) {
            phase_weight(i) = 0.0f;
            ++out;
        }
    if (dm_job_words().new_phase_procedure == 1) write_listing(" Num. rifl. eliminati (wt = 0)=" + fio::list_directed({out}));
    if (d.print_level >= 2) {
        write_listing("  contenuto dei vettori z  e  zp dopo aver  eliminato i riflessi con alfa troppo basso ");
        list_vectors(s);
    }
    // Symbols and origin.
    s.nsymb = d.nsymb;
    s.preset_flag = 0;
    s.elimination_position = tail;
    if (tail < s.nsymb) {
        s.nsymb = std::max(tail, 0);
        s.preset_flag = 1;
    } else {
        s.elimination_key.assign(s.elimination_key.size(), 1.0e20f);
        if (!d.origin_given) {
            int& a = s.acentric_count();
            for (;;) {
                int status = 0;
                find_origin_set(status, 1, 0, s.igin);
                if (d.print_level >= 2)
                    write_listing(" jump=" + fio::fmt_i(status, 4) + fio::fmt_i(s.origin_count, 6) + fio::fmt_i(a, 6) +
                                  " igin=" + fio::fmt_i(s.igin[0], 8) + fio::fmt_i(s.igin[1], 8) + fio::fmt_i(s.igin[2], 8) +
                                  std::string(10, ' ') + "  k  " + fio::fmt_i(s.head, 8));
                if (a >= 0 && status == 0) break;
                if (a >= s.origin_count) {
                    s.origin_count = 0;
                    write_listing(" ****  warning : the origin can not be fixed correctly  ****");
                    s.nsymb = std::min(s.nsymb + 2, 12);
                    if (tail < s.nsymb) {
                        s.nsymb = std::max(tail, 0);
                        s.preset_flag = 1;
                    } else if (d.random_mode == 0) {
                        write_listing(" **** the number of selected symbols will be increased  ****");
                    }
                    break;
                }
                ++a;
            }
        }
    }
    select_starting_set(p);
}

}  // namespace zarn
