// The phase command: its steps, its directives, the sub-lattice reflections
// and the converge/diverge cut-off with the offer of a re-run; the module
// state of the phasing layer.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/sorting_3x3.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/phasing.h"
#include "reciprocal/trial_store.h"
#include "store/dm_data_modules.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

phasing_state& phasing_module() {
    static phasing_state s;
    return s;
}

void phasing_release() {
    phasing_module() = phasing_state{};
}

namespace {

dm_array& phase_array(int k) {
    auto& m = dm_data_modules().phasestuff;
    if (m.arrays.size() < static_cast<std::size_t>(k) || !m(k).present)
        engine_stop(" PhaseStuff array " + std::to_string(k) + " is not allocated");
    return m(k);
}

int& column(int i, int c) {
    dm_array& a = phase_array(1);
    return a.ints[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(a.extent[0]) + static_cast<std::size_t>(i - 1)];
}

}  // namespace

int& restriction_code(int i) {
    return column(i, 1);
}
int& phase_word(int i) {
    return column(i, 2);
}
int& phasing_record(int i) {
    return column(i, 3);
}
float& alpha(int i) {
    return phase_array(2).reals[static_cast<std::size_t>(i - 1)];
}
float& start_phase(int i) {
    return phase_array(3).reals[static_cast<std::size_t>(i - 1)];
}
float& phase_weight(int i) {
    return phase_array(4).reals[static_cast<std::size_t>(i - 1)];
}
float& e_modulus(int i) {
    return phase_array(5).reals[static_cast<std::size_t>(i - 1)];
}

void size_phasing_arrays(int n) {
    phasing_state& s = phasing_module();
    const std::size_t m = static_cast<std::size_t>(std::max(n, 0) + 1);
    for (auto* v : {&s.preset_phase, &s.first_alpha, &s.partial_alpha, &s.elimination_key, &s.sigma_kappa_squared,
                    &s.alpha_expected, &s.alpha_sigma, &s.alpha_squared, &s.alpha_from_phases, &s.alpha_per_relation,
                    &s.rf_weight, &s.amplitude_a, &s.amplitude_b})
        v->assign(m, 0.0f);
    for (auto* v : {&s.elimination_index, &s.seminvariant_vector, &s.reference_phase, &s.saved_restriction,
                    &s.current_phase, &s.fixed_flag, &s.random_phased_flag, &s.contributor_count})
        v->assign(m, 0);
    s.rf_hkl.assign(m, {0, 0, 0});
    if (static_cast<int>(s.elimination_mark.size()) < n) s.elimination_mark.resize(static_cast<std::size_t>(n), 0);
}

// ---------------------------------------------------------------------------
// Directives
// ---------------------------------------------------------------------------

namespace {

/// Reflections of the phasing table as the invariants command recorded them.
int phasing_table_size() {
    std::array<std::int32_t, 5> w{};
    std::vector<std::int32_t> none;
    if (list_address(8) > 0 && load_invariant_list(-1, 8, w, 1, none)) return w[2];
    return refl_param(RP_STRONG);
}

bool keyword_is(const std::string& word, const char* key, std::size_t letters) {
    return word.size() >= letters && word.compare(0, letters, key, letters) == 0;
}

}  // namespace

void read_phase_directives(phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    dm_job_words_type& jw = dm_job_words();
    phase_directives& d = s.dir;
    // Defaults.
    d = phase_directives{};
    if (jw.new_phase_procedure == 1) {
        d.elim = 1;
        d.alfp = 1;
        d.percentage = jw.proposed_percentage > 0 ? static_cast<float>(jw.proposed_percentage) : 40.0f;
    }
    p.seminvariant_quota = 3;
    p.two_phase_alpha_limit = 0.0f;
    p.run_limit = 100;
    p.use_sublattice = 1;
    p.trials_given = 0;
    s.known_phase_count = 0;
    if (jw.fourier_recycle_mode != 1) jw.known_phases.clear();
    // The best set of the comparison with the reference phases starts anew.
    phase_error_state& pe = phase_error_module();
    pe.lowest_phase_error = 9999.0f;
    pe.lowest_phase_error_label = 0.0f;
    pe.lowest_phase_error_count = 0;
    d.keep_seed = 1;
    d.delta_x = 0.0f;
    list_store().ws_next_free = 1;
    if (!open_reflection_list_parameters(p.reflection_list_info)) {
        p.status = -1;
        return;
    }
    const int n = phasing_table_size();
    d.random_phase_count = n / 2;
    // Default number of symbols.
    int heaviest = 0;
    for (const ELEMENT_TYPE& e : current_crystal().job_species.entries) heaviest = std::max(heaviest, e.atomic_number);
    const int default_symbols = heaviest > 17 ? 5 : 7;
    jw.trial_limits[0] = jw.trial_limits[1] = 20;
    d.nsymb = default_symbols;
    p.minfom_value = 1.0f;
    p.minfom_count = 20;
    // Patterson mode.
    if (jw.patterson_mode == 1) return;
    // Fourier recycling.
    if (jw.fourier_recycle_mode == 1) {
        d.nsymb = 5;
        p.minfom_value = 1.5f;
        p.minfom_count = 100;
        p.use_sublattice = 0;
        int count = 0;
        while (count < static_cast<int>(jw.known_phases.size()) && count < KNOWN_PHASE_CAPACITY &&
               jw.known_phases[static_cast<std::size_t>(count)].reflection != 0)
            ++count;
        s.known_phase_count = count;
        return;
    }
    // The directive lines.
    auto error = [&](const std::string& text) {
        p.status = -1;
        show_message("ERROR", text, MSG_ERROR);
    };
    for (const std::string& full : dm_command_lines()) {
        std::string line = full.substr(0, std::min<std::size_t>(full.size(), 80));
        const std::string copy = trimmed_text(line);
        int rest = 0, flen = 0;
        std::string field(80, ' ');
        cut_first_field(line, rest, field, flen);
        lowercase_in_place(field);
        const std::string word = trimmed_text(field);
        std::array<float, SCAN_REAL_CAPACITY> reals{};
        std::array<int, SCAN_REAL_CAPACITY> ints{};
        int count = 0, scan = 0;
        scan_real_value(line, reals, ints, count, scan);
        const std::string bad = " Error in directive: " + copy;
        if (scan == -1) return error(bad);
        auto exactly = [&](int k) { return count == k; };
        if (keyword_is(word, "yneg", 4)) {
            d.yneg = 1;
        } else if (keyword_is(word, "nore", 4)) {
            p.use_sublattice = 0;
        } else if (keyword_is(word, "set", 3)) {
            if (!exactly(1)) return error(bad);
            d.set_trial = ints[0];
        } else if (keyword_is(word, "maxt", 4)) {
            if (count < 1) return error(bad);
            d.max_random_trials = ints[0] == 0 ? 1 : std::abs(ints[0]);
        } else if (keyword_is(word, "rand", 4)) {
            if (count > 1) return error(bad);
            d.random_mode = 1;
            if (count == 1 && ints[0] > 0) d.random_phase_count = ints[0];
            d.random_phase_count = std::max(std::min(d.random_phase_count, n - 4), n / 4);
        } else if (keyword_is(word, "orig", 4)) {
            if (count == 0 || count % 2 != 0) return error(bad);
            d.origin_given = 1;
            d.origin_line = copy;
            for (int k = 0; k + 1 < std::min(count, 6); k += 2) {
                if (ints[static_cast<std::size_t>(k)] > n) continue;
                if (d.origin_pairs >= 3) break;
                d.origin_reflections[static_cast<std::size_t>(d.origin_pairs)] = ints[static_cast<std::size_t>(k)];
                d.origin_phases[static_cast<std::size_t>(d.origin_pairs)] = ints[static_cast<std::size_t>(k + 1)];
                ++d.origin_pairs;
            }
        } else if (keyword_is(word, "phas", 4)) {
            if (count == 0 || count % 3 != 0) return error(bad);
            d.phase_line = copy;
            for (int k = 0; k + 2 < count; k += 3) {
                if (static_cast<int>(jw.known_phases.size()) >= KNOWN_PHASE_CAPACITY)
                    return error(" The known-phase list holds " + std::to_string(KNOWN_PHASE_CAPACITY) +
                                 " phases; too many on the line: " + copy);
                jw.known_phases.push_back({ints[static_cast<std::size_t>(k)], ints[static_cast<std::size_t>(k + 1)],
                                           reals[static_cast<std::size_t>(k + 2)]});
            }
            s.known_phase_count = static_cast<int>(jw.known_phases.size());
        } else if (keyword_is(word, "perm", 4)) {
            if (count == 0 || count > 12) return error(bad);
            d.permutation_line = copy;
            d.permutations.assign(ints.begin(), ints.begin() + count);
        } else if (keyword_is(word, "list", 4)) {
            if (!exactly(1)) return error(bad);
            d.list_request = std::abs(ints[0]);
        } else if (keyword_is(word, "symb", 4)) {
            if (!exactly(1) || ints[0] < 0 || ints[0] > 12) return error(bad);
            d.nsymb = ints[0];
        } else if (keyword_is(word, "prin", 4)) {
            if (!exactly(1)) return error(bad);
            d.print_level = ints[0];
        } else if (keyword_is(word, "enan", 4)) {
            if (!exactly(1)) return error(bad);
            d.enantiomorph = ints[0];
        } else if (keyword_is(word, "spec", 4)) {
            if (!exactly(1) || ints[0] > 12) return error(bad);
            d.specials = ints[0];
        } else if (keyword_is(word, "tria", 4)) {
            if (count < 1) return error(bad);
            d.trials.assign(ints.begin(), ints.begin() + std::min(count, 20));
        } else if (keyword_is(word, "minf", 4)) {
            if (count < 1 || count > 2) return error(bad);
            p.minfom_value = reals[0];
            if (count == 2) {
                p.minfom_count = ints[1];
                if (jw.systematic_decomposition_request != 0) jw.trial_limits[0] = jw.trial_limits[1] = ints[1];
            }
        } else if (keyword_is(word, "perc", 4)) {
            if (!exactly(1)) return error(bad);
            d.percentage = reals[0];
            d.elim = 1;
        } else if (keyword_is(word, "tabl", 4)) {
            if (count != 0) return error(bad);
            d.table = 1;
        } else if (keyword_is(word, "all", 3)) {
            if (count != 0) return error(bad);
            d.all = 1;
        } else if (keyword_is(word, "las", 3)) {
            if (count != 0) return error(bad);
            d.las = 1;
        } else if (keyword_is(word, "elim", 4)) {
            if (count != 0) return error(bad);
            d.elim = 1;
        } else if (keyword_is(word, "alfp", 4)) {
            if (count != 0) return error(bad);
            d.alfp = 1;
        } else if (keyword_is(word, "alfa", 4)) {
            if (count != 0) return error(bad);
            d.alfa = 1;
        } else if (keyword_is(word, "pealp", 5)) {
            if (count != 0) return error(bad);
            d.pealp = 1;
        } else {
            return error(" wrong directive on following line: " + copy);
        }
    }
    if (!d.trials.empty()) p.trials_given = 1;
    if (d.random_mode == 1) {
        p.seminvariant_quota = 0;
        s.known_phase_count = 0;
    }
}

// ---------------------------------------------------------------------------
// The command
// ---------------------------------------------------------------------------

namespace {

void converge_diverge_cutoff(phasing_state& s, int& status) {
    phase_directives& d = s.dir;
    const int n = s.nref;
    std::vector<float> alpha_prime(static_cast<std::size_t>(n + 1), 0.0f);
    for (int h = 1; h <= n; ++h)
        alpha_prime[static_cast<std::size_t>(h)] =
            e_modulus(h) > 0.0f ? s.first_alpha[static_cast<std::size_t>(h)] / e_modulus(h) : 0.0f;
    if (d.alfp) write_listing(" Taglio in base a Alfa-primo");
    if (d.alfa) write_listing(" Taglio in base a Alfa");
    if (d.pealp) write_listing(" Taglio in base a Peso ");
    if ((d.alfp || d.alfa || d.pealp) && n > 0) {
        std::vector<float> key(static_cast<std::size_t>(n));
        for (int h = 1; h <= n; ++h) {
            const std::size_t hh = static_cast<std::size_t>(h);
            key[hh - 1] = d.pealp ? s.rf_weight[hh] * alpha_prime[hh] : (d.alfa ? s.first_alpha[hh] : alpha_prime[hh]);
        }
        shell_sort(-1, key, n);
        write_listing(" Percentuale di riflessi da eliminare=" + fio::list_directed({d.percentage}));
        const int m = static_cast<int>(std::lround(d.percentage / 100.0f * static_cast<float>(n)));
        // A percentage that leaves no position in the sorted key (100 or more,
        // or negative) is taken at the nearest end of the key.
        const int position = std::clamp(n - m, 1, n);
        const float t = key[static_cast<std::size_t>(position - 1)];
        for (int h = 1; h <= n; ++h) {
            const std::size_t hh = static_cast<std::size_t>(h);
            if (d.alfp && alpha_prime[hh] <= t) s.elimination_mark[hh - 1] = 1;
            if (d.alfa && s.first_alpha[hh] <= t) {
                s.elimination_mark[hh - 1] = 1;
                write_listing("imm,icodeli(imm)= " + fio::list_directed({h, 1}));
            }
            if (d.pealp && s.rf_weight[hh] <= 0.8f) s.elimination_mark[hh - 1] = 1;
        }
        s.marks_kept = 1;
    }
    write_listing("  ");
    if (d.elim != 1 || s.rerun_offered != 0) return;
    const int proposed = dm_job_words().proposed_percentage;
    const std::string directive = proposed > 0 ? "perc " + fio::fmt_i(proposed, 3) : "perc 40";
    write_listing(directive);
    // The directive lines of the job's normal and invariants commands are
    // kept for a re-run from a step; a job whose own lines fill the store
    // keeps them and the re-run starts from the phase command only.
    const auto keep = dm_link_hooks().keep_rerun_directives;
    if (!keep) dm_link_missing("The directive store");
    if (!keep()) write_listing(" The directive lines of normal and invariants are not kept: the directive store is full");
    if (dm_gui_present()) {
        const int answer = show_message(" New Phase Procedure ", "Do you want to perform it?", MSG_OK_CANCEL);
        if (answer != ANSWER_OK_YES) {
            s.rerun_offered = -1;
            alloc_phasestuff_arrays(2);
            status = 1;  // the command ends here, with its work done
            return;
        }
    }
    const auto queue = dm_link_hooks().queue_phase_command;
    if (!queue) dm_link_missing("The generated-command queue");
    if (!queue(directive)) write_listing(" The re-run of the phase command could not be queued");
    s.rerun_offered = -1;
}

/// The one-phase seminvariant reflections of the phased set for the trial
/// steps: their count and, while a decomposition is in use, their indices.
void record_seminvariant_reflections(phasing_state& s) {
    const symmetry_area_type& area = symmetry_area();
    auto& sv = area.seminvariant_vectors;
    decomposition_storage_state& ds = decomposition_storage();
    ds.seminvariant_count = 0;
    ds.seminvariant_reflections.clear();
    for (int i = 1; i <= s.nref && ds.seminvariant_count < 501; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        bool all = true;
        for (int c = 0; c < 3 && all; ++c)
            if ((sv[static_cast<std::size_t>(c)] * h + sv[static_cast<std::size_t>(3 + c)] * k + sv[static_cast<std::size_t>(6 + c)] * l) % 192 != 0)
                all = false;
        if (!all) continue;
        ++ds.seminvariant_count;
        ds.seminvariant_reflections.push_back(i);
        if (ds.decomposition_index >= 0 && find_staff_array("del_seminvariant_hkl")) {
            staff_int("del_seminvariant_hkl", ds.seminvariant_count, 1) = h;
            staff_int("del_seminvariant_hkl", ds.seminvariant_count, 2) = k;
            staff_int("del_seminvariant_hkl", ds.seminvariant_count, 3) = l;
        }
    }
}

}  // namespace

void assign_phases(int& status) {
    phasing_state& s = phasing_module();
    dm_job_words_type& jw = dm_job_words();
    phase_run_parameters& p = s.run;
    p = phase_run_parameters{};
    status = 0;
    // Every phasing starts with an empty trial-model store.
    reset_trial_models();
    // The marks of the cut-off.
    const int n_all = riflessi_module().refl_count;
    if (s.marks_kept == 0) s.elimination_mark.assign(static_cast<std::size_t>(std::max(n_all, 0)), 0);
    s.evaluated_count = 0;
    // The origin table of the current group for the comparison with a known
    // structure.
    refresh_space_group_common();
    if (jw.patterson_mode != 1) {
        dm_banner("Phase");
        write_listing(std::string(20, ' ') + "***   converge / diverge  section   ***");
    }
    // No peaks of an earlier phase set survive.
    delete_list(15);
    alloc_phasestuff_arrays(1);
    jw.phase_since_initialize = 1;
    select_invariants(p);
    if (p.status < 0 || jw.patterson_mode == 1) {
        status = p.status;
        return;
    }
    // Sub-lattice reflections.
    s.sublattice.clear();
    jw.sublattice_hkl.clear();
    const auto& sv = symmetry_area().seminvariant_vectors;
    bool warned = false;
    for (int i = 1; i <= s.nref; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        bool in = true;
        for (int c = 0; c < 3 && in; ++c)
            if ((sv[static_cast<std::size_t>(c)] * h + sv[static_cast<std::size_t>(3 + c)] * k + sv[static_cast<std::size_t>(6 + c)] * l) % 192 != 0)
                in = false;
        if (!in) continue;
        if (static_cast<int>(s.sublattice.size()) >= SUBLATTICE_CAPACITY) {
            if (!warned)
                write_listing(" More than " + std::to_string(SUBLATTICE_CAPACITY) +
                              " sub-lattice reflections: the first ones are kept");
            warned = true;
            continue;
        }
        s.sublattice.push_back(i);
        if (jw.trial_tables >= 0) jw.sublattice_hkl.push_back({h, k, l});
    }
    const std::vector<int> sublattice = s.sublattice;
    if (p.use_sublattice == 0) s.sublattice.clear();
    if (dm_gui_present()) {
        dm_clear_info_rows();
        dm_set_info_row_count(3, 1);
        dm_info_row("Assign phases to reflections", 1);
    }
    multisolution_phasing(p);
    if (p.status < 0) {
        status = p.status;
        if (jw.systematic_decomposition_run == 1) {
            s.sublattice = sublattice;
            alloc_phasestuff_arrays(2);
        }
        return;
    }
    s.sublattice = sublattice;
    record_seminvariant_reflections(s);
    if (dm_known_structure() == 1) lowest_phase_error_set();
    if (jw.new_phase_procedure == 1) {
        int end = 0;
        converge_diverge_cutoff(s, end);
        if (end == 1) return;
    }
    if (store_failed()) status = -1;
    alloc_phasestuff_arrays(2);
}

}  // namespace zarn
