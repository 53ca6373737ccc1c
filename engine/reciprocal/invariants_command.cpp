// The invariants command: directives, the order of the invariant steps, the
// run summary; the strength sort of the relation table; the module state and
// the accessors of the working arrays.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants.h"
#include "reciprocal/invariants_shared.h"
#include "store/dm_data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {

invariants_state& invariants_module() {
    static invariants_state s;
    return s;
}

void invariants_release() {
    invariants_module() = invariants_state{};
}

namespace {

dm_array& invar_array(int k) {
    auto& m = dm_data_modules().invarstuff;
    if (m.arrays.size() < static_cast<std::size_t>(k) || !m(k).present)
        engine_stop(" InvarStuff array " + std::to_string(k) + " is not allocated");
    return m(k);
}

std::string count_field(int n) {
    return n == 0 ? std::string(7, ' ') + "-" : fio::fmt_i(n, 8);
}

}  // namespace

std::int32_t& relation_word(int j, int w) {
    return invar_array(4).ints[static_cast<std::size_t>(3 * (j - 1) + (w - 1))];
}
float& relation_strength(int j) {
    return invar_array(5).reals[static_cast<std::size_t>(j - 1)];
}
float& relation_strength_initial(int j) {
    return invar_array(6).reals[static_cast<std::size_t>(j - 1)];
}
std::int32_t& invariant_row(int r, int w) {
    return invar_array(12).ints[static_cast<std::size_t>(7 * (r - 1) + (w - 1))];
}
std::int32_t& equivalent_super_index(int position) {
    return invar_array(2).ints[static_cast<std::size_t>(position - 1)];
}
std::int32_t& equivalent_code(int position) {
    return invar_array(3).ints[static_cast<std::size_t>(position - 1)];
}
void clear_equivalents(int entries) {
    for (int k : {2, 3}) {
        auto& v = invar_array(k).ints;
        const std::size_t want = static_cast<std::size_t>(std::max(entries, EQUIVALENT_CAPACITY));
        if (v.size() < want) v.resize(want);
        std::fill(v.begin(), v.end(), 0);
        invar_array(k).extent[0] = static_cast<std::int32_t>(v.size());
    }
}
std::int32_t& isr_entry(int s) {
    auto& m = dm_data_modules().isr;
    if (m.arrays.empty() || !m(1).present) engine_stop(" Isr is not allocated");
    return m(1).ints[static_cast<std::size_t>(s - 1)];
}
std::int32_t& quartet_word(int q, int w) {
    return invar_array(13).ints[static_cast<std::size_t>(7 * (q - 1) + (w - 1))];
}

// ---------------------------------------------------------------------------
// Directives
// ---------------------------------------------------------------------------

void read_invariant_directives(int& status) {
    invariants_state& s = invariants_module();
    invariant_options& o = s.opt;
    dm_job_words_type& jw = dm_job_words();
    // Defaults and the fixed working parameters of the other steps.
    o = invariant_options{};
    s.sensitive_limit = 0.2f;
    s.negative_limit = -0.2f;
    s.p10_counters = {0, 0};
    s.quartet_parameters = {1.0f, 3.0f, 100.0f, 300.0f};
    s.www_coefficient = 99999.0f;
    s.table_limit = 1000;
    // Symmetry and the reflections-list parameters.
    status = 0;
    list_store().ws_next_free = 1;
    std::int32_t tag = 0;
    if (!load_symmetry_list() || !open_reflection_list_parameters(tag)) {
        status = -1;
        return;
    }
    const int n = refl_param(RP_STRONG);
    if (n == 0) {
        status = -1;
        show_message("ERROR", "Reflections have not been normalized", MSG_ERROR);
        return;
    }
    // Reset.
    o.numk = 0;
    o.pten = 0;
    o.nlar = 0;
    o.emax = 0.3f;
    s.p10_counters = {0, 0};
    int nrtr_for_rules = 0, nrps_for_rules = 0;
    if (jw.fourier_stage_word == 1) {
        // A stage of the Fourier procedure reads no directive.
        o.psi_zero_option = 0;
        o.quartet_option = 0;
        o.emin = 0.5f;
    } else {
        // The directive lines.
        o.quartet_option = 1;
        o.psi_zero_option = 1;
        o.nrps = 0;
        o.emin = 0.0f;
        o.nrtr = 0;
        for (const std::string& full : dm_command_lines()) {
            std::string line = full.substr(0, std::min<std::size_t>(full.size(), 80));
            const std::string copy = trimmed_text(line);
            int rest = 0, flen = 0;
            std::string field(80, ' ');
            cut_first_field(line, rest, field, flen);
            lowercase_in_place(field);
            const std::string key = trimmed_text(field).substr(0, 4);
            std::array<float, SCAN_REAL_CAPACITY> reals{};
            std::array<int, SCAN_REAL_CAPACITY> ints{};
            int count = 0, scan = 0;
            scan_real_value(line, reals, ints, count, scan);
            auto directive_error = [&] {
                status = -1;
                show_message("ERROR", "Error in directive: " + copy, MSG_ERROR);
            };
            if (scan == -1) return directive_error();
            auto want = [&](int k) {
                if (count != k) directive_error();
                return count == k;
            };
            if (key == "nohi") {
                if (!want(0)) return;
            } else if (key == "nsig") {
                if (!want(0)) return;
                o.sigma2_option = 0;
            } else if (key == "coch") {
                if (!want(0)) return;
                o.cochran_flag = 1;
                o.estimate_mode = 0;
            } else if (key == "nqua") {
                if (!want(0)) return;
                o.quartet_option = 0;
            } else if (key == "npsi") {
                if (!want(0)) return;
                o.psi_zero_option = 0;
            } else if (key == "emin") {
                if (!want(1)) return;
                o.emin = reals[0];
            } else if (key == "nrtr") {
                if (!want(1)) return;
                o.nrtr = ints[0];
                const int accepted = static_cast<int>(std::lround(0.5 * n));
                if (o.nrtr < accepted)
                    show_message("Warning",
                                 "Supplied number for strongest reflections is lower than the accepted value (" +
                                     fio::fmt_i(accepted, 5) + ").  It will be set to" + fio::fmt_i(n, 5),
                                 MSG_WARNING);
            } else if (key == "gmin") {
                if (!want(1)) return;
                o.gmin = std::min(reals[0], 1.0f);
                if (!(o.gmin > o.gmin_lower)) o.gmin = 0.2001f;
            } else if (key == "pten") {
                if (count > 1) return directive_error();
                o.estimate_mode = 1;
                o.cochran_flag = 0;
                if (count == 1) o.pten = ints[0];
            } else if (key == "fwhm") {
                if (!want(1)) return;
                if (reals[0] < 0.0f || reals[0] > 1.0f) return directive_error();
            } else if (key == "prin") {
                if (!want(1)) return;
                o.print_level = ints[0];
            } else if (key == "numk") {
                if (!want(1)) return;
                o.numk = ints[0];
            } else if (key == "emax") {
                if (!want(1)) return;
                o.emax = reals[0];
            } else if (key == "nlar") {
                if (!want(1)) return;
                o.nlar = ints[0];
            } else if (key == "nrps") {
                if (!want(1)) return;
                o.nrps = ints[0];
            } else {
                status = -1;
                show_message("ERROR", " Wrong directive follows: " + copy, MSG_ERROR);
                return;
            }
        }
        nrtr_for_rules = o.nrtr;
        nrps_for_rules = o.nrps;
    }
    // Final rules.
    if (o.emin == 0.0f) o.emin = 1.0f;
    if (jw.new_phase_procedure == 1 && jw.phase_since_initialize == 0) o.emin = jw.newp_e_limit;
    o.nrtr = std::min(nrtr_for_rules, 499);
    if (!(o.nrtr > n / 2)) o.nrtr = n;
    o.nrps = std::min(nrps_for_rules, 300);
    if (o.psi_zero_option == 0) o.quartet_option = 0;
    if (jw.patterson_route_flag != 0) {
        o.psi_zero_option = 0;
        o.quartet_option = 0;
    }
}

// ---------------------------------------------------------------------------
// The strength sort
// ---------------------------------------------------------------------------

void sort_relations_by_strength(int n) {
    if (n <= 1) return;
    auto& t = invar_array(4).ints;
    auto& e = invar_array(5).reals;
    auto& e0 = invar_array(6).reals;
    for (int k = 1;; ++k) {
        const int q = n >> std::min(k, 30);
        const int gap = std::max(q, 1);
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (int i = 0; i < n - gap; ++i) {
                const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(i + gap);
                if (e[a] < e[b]) {
                    std::swap(e[a], e[b]);
                    std::swap(e0[a], e0[b]);
                    for (std::size_t w = 0; w < 3; ++w) std::swap(t[3 * a + w], t[3 * b + w]);
                    exchanged = true;
                }
            }
        }
        if (q <= 1) break;
    }
}

// ---------------------------------------------------------------------------
// The command
// ---------------------------------------------------------------------------

namespace {

const char* const RELATION_LABELS[7] = {
    "     positive estimated triplets", "     negative estimated triplets", " enantiomorph sensitive triplets",
    "               psi-zero triplets", "                  psi-e triplets", "     negative estimated quartets",
    " enantiomorph sensitive quartets"};

void list_rows(int first, int last, int serial0) {
    std::string line;
    int in_line = 0;
    for (int r = first; r <= last; ++r) {
        line += fio::fmt_i(r - first + 1 + serial0, 3) + "*" + fio::fmt_i(invariant_row(r, 1), 3) +
                fio::fmt_i(invariant_row(r, 2), 3) + fio::fmt_i(invariant_row(r, 3), 3) +
                fio::fmt_f(static_cast<float>(invariant_row(r, 4)) / 100.0f, 5, 2) +
                fio::fmt_i(invariant_row(r, 5), 4) + "  ";
        if (++in_line == 5) {
            write_listing(" " + line);
            line.clear();
            in_line = 0;
        }
    }
    if (in_line > 0) write_listing(" " + line);
}

}  // namespace

void compute_invariants(int& status) {
    invariants_state& s = invariants_module();
    dm_job_words_type& jw = dm_job_words();
    // Information rows and banner.
    jw.prior_pass_limit = 2;
    dm_clear_info_rows();
    if (jw.prior_pass_counter == 0 || jw.prior_pass_counter == jw.prior_pass_limit) {
        dm_set_info_row_count(2, 0);
        dm_banner("Invariants");
        dm_info_row("Invariants command", 1);
    }
    // Directives.
    read_invariant_directives(status);
    if (status != 0) {
        alloc_invarstuff_arrays(2);
        status = -1;
        return;
    }
    // Working arrays.
    alloc_invarstuff_arrays(1);
    // Set-up.
    float suggested = 0.0f;
    set_up_invariants(status, suggested);
    invariant_options& o = s.opt;
    // The Cochran estimate alone: the P10 step only orders and splits.
    if (o.estimate_mode == 0 && o.cochran_flag == 1) {
        o.numk = -1;
        o.estimate_mode = 2;
    }
    if (status < 0) {
        alloc_invarstuff_arrays(2);
        return;
    }
    s.relation_counts.fill(0);
    // Pseudo-translations.
    if (s.pseudo_count != 0) {
        dm_listing_lines("(/45X,I1,' pseudo-translation(s) provided'/)", {s.pseudo_count});
        for (int p = 0; p < std::max(s.pseudo_count, 0) && p < 3; ++p) {
            const auto& c = s.pseudo_conditions[static_cast<std::size_t>(p)];
            dm_listing_lines("(54X,I1,'h+',I1,'k+',I1,'l=',I2,'n')", {c[0], c[1], c[2], c[3]});
        }
        dm_listing_lines(
            "(//23X,' < e**2 > computed through least squares straight line'//50X,' slope =',F8.3/"
            "47X,'intercept =',F8.3/20X,'   applied coeff. for w-w-w triplets =',F8.3/"
            "20X,' suggested coeff. for w-w-w triplets =',F8.3//)",
            {s.pseudo_slope, s.pseudo_intercept, s.www_coefficient, suggested});
    }
    // The invariant reflection table.
    if (o.print_level > 0) {
        dm_listing_lines("('   list of the',I4,'  strongest reflections'/)", {s.strong_count});
        list_rows(1, o.nrtr, 0);
        if (o.sigma2_option != 0 || o.quartet_option != 0) {
            dm_listing_lines("('0  list of the',I4,'  weakest reflections for psizero'/"
                          "'and/or negative quartets cross-vectors'/)",
                          {o.nrps});
            list_rows(o.nrtr + 1, o.nrtr + o.nrps, o.nrtr);
        }
    }
    // Psi-zero triplets.
    if (o.psi_zero_option > 0) set_up_triplet_relations(1, 0, 0, s.relation_counts, s.heading_done);
    // Legend.
    write_listing("");
    write_listing("");
    write_listing("      ***    Structure Invariants distribution    *** ");
    write_listing("");
    write_listing("  g  = concentration parameter of the Von Mises distribution");
    write_listing("  no = number of relationships (number of g's .gt. limit)");
    if (s.known == 1)
        dm_listing_lines("(2X,'nc = number of correct relationships'/2X,'%  = percentage of correct relationships'/)",
                      {});
    // Quartets.
    if (o.quartet_option > 0) set_up_negative_quartets(s.relation_counts);
    // Positive triplets.
    if (o.sigma2_option > 0) {
        set_up_triplet_relations(0, 0, 0, s.relation_counts, s.heading_done);
        const int stored = s.relation_counts[7];
        if (o.estimate_mode > 0) apply_p10_formula(s.relation_counts);
        if (o.cochran_flag == 0 && o.numk > 0) {
            dm_listing_lines("(//I5,' triplets have been strengthned by ',I3,'  free vectors using P10 formula')",
                          {stored, o.numk});
        } else {
            delete_list(10);
            delete_list(11);
            dm_listing_lines("(//' triplets have been estimated using P3 formula')", {});
            s.relation_counts[0] = stored;
        }
    }
    // No psi-e triplets are kept.
    delete_list(24);
    // Summary.
    dm_listing_lines("(//26X,'number of relationships'/41X,'  calculated   stored   ')", {});
    for (int row = 0; row < 7; ++row) {
        write_listing("");
        write_listing(std::string(9, ' ') + RELATION_LABELS[row] + count_field(s.relation_counts[static_cast<std::size_t>(row)]) +
                      "   " + count_field(s.relation_counts[static_cast<std::size_t>(row + 7)]));
    }
    // Nothing to phase with.
    if (s.relation_counts[7] == 0) {
        status = -1;
        show_message("ERROR", "No suitable positive triplets stored. The program cannot go on.", MSG_ERROR);
        alloc_invarstuff_arrays(2);
        return;
    }
    // A list that could not be written fails the step.
    if (store_failed()) status = -1;
    alloc_invarstuff_arrays(2);
}

}  // namespace zarn
