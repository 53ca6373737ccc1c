// The Patterson half of `pemvo`: Patterson map, Harker sections, symmetry
// minimum function, then one deconvolution trial per pivot peak; every
// trial's phases are judged by the phasing code's figures of merit, kept as
// a phase set, and the sets are ranked into the phase-set list.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/sorting_3x3.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fom_references.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/patterson.h"
#include "reciprocal/patterson_command.h"
#include "reciprocal/patterson_driver.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/phasing.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"

namespace zarn {

namespace {

std::string fmt(const char* f, auto... v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

/// The trial lines of the directive; false after a faulty line (reported).
bool read_pemvo_directives(const std::vector<std::string>& lines, std::vector<int>& pivots) {
    for (const std::string& full : lines) {
        const std::string line = full.substr(0, std::min<std::size_t>(full.size(), 80));
        std::string word, rest;
        if (!line.empty() && line[0] != ' ') {
            const std::size_t b = line.find(' ');
            word = line.substr(0, b);
            rest = b == std::string::npos ? std::string() : line.substr(b);
        } else {
            rest = line;
        }
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string shown = line;
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\0')) shown.pop_back();
        std::vector<int> numbers;
        bool readable = true;
        std::size_t p = 0;
        while ((p = rest.find_first_not_of(" \t,", p)) != std::string::npos) {
            const std::size_t e = rest.find_first_of(" \t,", p);
            const std::string tok = rest.substr(p, e == std::string::npos ? std::string::npos : e - p);
            char* end = nullptr;
            const float v = std::strtof(tok.c_str(), &end);
            if (tok.find_first_not_of("0123456789.-+") != std::string::npos || end == tok.c_str() || *end != '\0') {
                readable = false;
                break;
            }
            numbers.push_back(static_cast<int>(v));
            if (e == std::string::npos) break;
            p = e;
        }
        const bool trial = word.size() >= 4 && word.compare(0, 4, "tria") == 0;
        if (!readable || (trial && numbers.empty())) {
            show_message("ERROR", " Error in directive: " + shown, MSG_ERROR);
            return false;
        }
        if (!trial) {
            show_message("ERROR", " wrong directive on following line: " + shown, MSG_ERROR);
            return false;
        }
        numbers.resize(std::min<std::size_t>(numbers.size(), PATTERSON_MAX_TRIAL_PIVOTS));
        pivots = numbers;
    }
    return true;
}

/// The phasing table of the phasing half as the procedure's reflections.
void reflections_from_phasing_table() {
    auto& r = patterson_module().refl;
    phasing_state& ps = phasing_module();
    const int n = ps.nref;
    r.resize(n);
    r.phased = n;
    for (int i = 1; i <= n; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        const auto u = static_cast<std::size_t>(i - 1);
        r.hkl[3 * u] = h;
        r.hkl[3 * u + 1] = k;
        r.hkl[3 * u + 2] = l;
        r.e[u] = e_modulus(i);
        r.phase_code[u] = restriction_code(i);
        r.phase_ref[u] = static_cast<std::size_t>(i) < ps.reference_phase.size() ? ps.reference_phase[static_cast<std::size_t>(i)] : 0;
    }
}

}  // namespace

namespace {

/// The ten figure columns of a kept set, in the table's order.
std::array<float, 10> kept_set_columns(const kept_set& k) {
    return {k.mabs, k.a, k.p, k.n, k.cfom, k.nund, k.error, k.werr, k.enantiomorph, k.trial};
}

/// Places text at 1-based column `at` of a line, widening it with blanks.
void pemvo_place_text(std::string& line, std::size_t at, const std::string& text) {
    if (line.size() < at - 1 + text.size()) line.resize(at - 1 + text.size(), ' ');
    line.replace(at - 1, text.size(), text);
}

}  // namespace

int rank_patterson_trials(int n_sets, int n_phased, bool known_structure) {
    auto& s = patterson_module();
    phasing_state& ps = phasing_module();
    const int S = std::clamp(n_sets, 0, KEPT_SET_SLOTS);
    // The raw figure rows of the trials.
    for (int k = 0; k < 3; ++k) write_listing("");
    write_listing(" Risultati della Patterson");
    const int rows_shown = std::clamp(s.result_rows, 0, KEPT_SET_SLOTS);
    for (int j = 1; j <= rows_shown; ++j) {
        std::string line;
        for (float v : kept_set_columns(ps.kept[static_cast<std::size_t>(j - 1)])) line += fio::fmt_f(v, 10, 5);
        write_listing(line);
    }
    if (known_structure) {
        write_listing("");
        write_listing(" Errore minimo=" + fio::fmt_f(phase_error_module().lowest_phase_error, 6, 2) + "   nel trial " +
                      fio::fmt_f(phase_error_module().lowest_phase_error_label, 8, 0));
        write_listing("");
    }
    // Combined figure: columns 1, 2 and 4 scaled to their range over the
    // trials, a third each; a column without range adds nothing.
    const std::array<std::size_t, 3> extreme_of{0, 17, 19};  // mabs, A, N in the phasing code's extremes
    for (int j = 1; j <= S; ++j) {
        kept_set& k = ps.kept[static_cast<std::size_t>(j - 1)];
        const auto col = kept_set_columns(k);
        float sum = 0.0f;
        const std::array<int, 3> columns{0, 1, 3};
        for (std::size_t q = 0; q < 3; ++q) {
            const float lo = ps.fom_min[extreme_of[q]], hi = ps.fom_max[extreme_of[q]];
            const float range = hi - lo;
            if (range > 0.0f) sum += (col[static_cast<std::size_t>(columns[q])] - lo) / range;
        }
        k.cfom = 0.33333334f * sum;
    }
    // Ranking records: the ten columns and the set number, largest cFom first.
    std::vector<float> records(static_cast<std::size_t>(11 * std::max(S, 1)), 0.0f);
    for (int j = 1; j <= S; ++j) {
        const auto col = kept_set_columns(ps.kept[static_cast<std::size_t>(j - 1)]);
        for (int w = 0; w < 10; ++w) records[static_cast<std::size_t>(11 * (j - 1) + w)] = col[static_cast<std::size_t>(w)];
        records[static_cast<std::size_t>(11 * (j - 1) + 10)] = static_cast<float>(j);
    }
    auto trace_records = [&] {
        if (s.trace <= 0) return;
        patterson_trace_line("XXXXXXXXXXXXXX");
        for (int j = 0; j < S; ++j) {
            std::string line;
            for (int w = 0; w < 10; ++w) line += fio::fmt_f(records[static_cast<std::size_t>(11 * j + w)], 8, 3);
            line += fio::fmt_i(std::lround(records[static_cast<std::size_t>(11 * j + 10)]), 5);
            patterson_trace_line(line);
        }
    };
    trace_records();
    if (S > 1) shell_sort_rows(records, 1, S, 11, -5);
    trace_records();
    std::vector<float> ranked_cfom(static_cast<std::size_t>(S));
    std::vector<std::int32_t> ranked_sets(static_cast<std::size_t>(S));
    for (int j = 0; j < S; ++j) {
        ranked_cfom[static_cast<std::size_t>(j)] = records[static_cast<std::size_t>(11 * j + 4)];
        ranked_sets[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(std::lround(records[static_cast<std::size_t>(11 * j + 10)]));
    }
    // The figure table; a set with half its phases or more undetermined is
    // shown with zero figures and marked.
    const float undetermined_limit = static_cast<float>(n_phased / 2);
    int rejected = 0;
    auto judged = [&](int rank) {
        float* r = &records[static_cast<std::size_t>(11 * (rank - 1))];
        const bool bad = r[5] >= undetermined_limit;
        if (bad) {
            for (int w : {0, 1, 2, 3, 4, 6, 7}) r[w] = 0.0f;
            ++rejected;
        }
        return std::pair<const float*, bool>(r, bad);
    };
    if (known_structure) {
        for (int k = 0; k < 3; ++k) write_listing("");
        write_listing(" Set  (Trial)   mabs  R(x,y)  eFom   cFom  nund  error  w-err");
        write_listing("");
        for (int rank = 1; rank <= S; ++rank) {
            const auto [r, bad] = judged(rank);
            std::string line = " " + fio::fmt_i(rank, 3) + "  (" + fio::fmt_i(std::lround(r[9]), 5) + ")" + fio::fmt_f(r[0], 7, 3) +
                               fio::fmt_f(r[2], 7, 3) + fio::fmt_f(r[3], 7, 3) + fio::fmt_f(r[4], 7, 3) +
                               fio::fmt_i(static_cast<long long>(r[5]), 5) + " " + fio::fmt_f(r[6], 7, 2) + fio::fmt_f(r[7], 7, 2);
            if (bad) pemvo_place_text(line, 64, "(**)");
            write_listing(trimmed_text(line));
        }
    } else {
        write_listing("");
        write_listing(std::string(10, ' ') + "+++++++++++++  Figures  of  merit  ++++++++++++");
        for (int k = 0; k < 3; ++k) write_listing("");
        const std::string half = "Set  (Trial)   cFom  undetermined";
        write_listing(" " + half + std::string(11, ' ') + half);
        write_listing("");
        std::string line;
        for (int rank = 1; rank <= S; ++rank) {
            const auto [r, bad] = judged(rank);
            const bool first = rank % 2 == 1;
            const std::string entry = " " + fio::fmt_i(rank, 3) + "  (" + fio::fmt_i(std::lround(r[9]), 5) + ")" +
                                      fio::fmt_f(r[4], 7, 3) + fio::fmt_i(static_cast<long long>(r[5]), 8);
            if (first) line.clear();
            pemvo_place_text(line, first ? 1 : 45, entry);
            if (bad) pemvo_place_text(line, first ? 31 : 75, "(**)");
            if (!first || rank == S) write_listing(trimmed_text(line));
        }
    }
    if (S > 0 && rejected >= S) {
        write_listing("");
        write_listing("");
        write_listing("  (**)  ***  warning  ***   the number of undetermined phases is too hight");
        write_listing("");
        write_listing("");
        show_message("Warning", "The number of undetermined phases is too hight for this block. Program skips to the next one.",
                     MSG_WARNING);
    }
    // The ranking into the phase-set list.
    if (!store_phase_set_ranking(ranked_cfom, ranked_sets, S) || !flush_store_pages()) return -1;
    return rejected;
}

void run_patterson_deconvolution(int& first_pivot, int& last_pivot, int& status) {
    auto& s = patterson_module();
    const auto started = std::chrono::steady_clock::now();
    s.trace = 1;
    const auto& hooks = dm_link_hooks();
    if (hooks.print_routine_banner) hooks.print_routine_banner("Patterson Deconvolution");
    const auto& cc = current_crystal();
    s.sym = patterson_symmetry_from_group(cc.current_space_group, cc.current_cell);
    // The peak searches cover the asymmetric regions of the group's map limits.
    regions_from_map_limits();
    s.known_structure = job_known_structure();
    s.radiation = job_radiation_type();
    s.species.clear();
    for (const auto& e : cc.job_species.entries) s.species.push_back({e.atomic_number, e.cell_count});
    // The reference coordinates of a known structure: the model file named
    // after the job's structure file (pbso4.bin: pbso4.fra), beside it.
    const std::filesystem::path& structure_file = list_store().file_name;
    s.model_file = structure_file.empty() ? std::string() : std::filesystem::path(structure_file).replace_extension(".fra").string();
    s.model_status = 0;
    s.trial_pivot_list.clear();
    const std::vector<std::string> lines = hooks.command_lines ? hooks.command_lines() : std::vector<std::string>{};
    if (!read_pemvo_directives(lines, s.trial_pivot_list)) {
        status = -1;
        return;
    }
    reflections_from_phasing_table();
    if (s.refl.count < 1) {
        write_listing(" *** error ***  no reflections to phase");
        status = -1;
        return;
    }
    std::array<int, 3> hmax{};
    for (int i = 0; i < s.refl.count; ++i)
        for (int a = 0; a < 3; ++a) hmax[static_cast<std::size_t>(a)] = std::max(hmax[static_cast<std::size_t>(a)], std::abs(s.refl.hkl[static_cast<std::size_t>(3 * i + a)]));
    const auto& cell = cc.current_cell;
    const auto sizes = job_choose_map_grid({cell[0], cell[1], cell[2]}, hmax, 0.0f);
    map_density_module().grid_points = {sizes[0], sizes[1], sizes[2] + (sizes[2] % 2)};
    allocate_map(2);
    allocate_map(1);
    float atoms = 0.0f;
    for (const auto& sp : s.species)
        if (s.radiation != 0 || sp.z != 1) atoms += sp.count;
    const int N = std::max(1, static_cast<int>(std::lround(atoms)));
    s.peak_capacity = 16 * N;
    allocate_patterson_maps(2);
    allocate_patterson_maps(1);
    int section_axis = 0, mixed = 0;
    status = 0;
    harker_section_search(section_axis, mixed, status);
    if (s.model_status < 0) {
        status = -1;
        return;
    }
    if (status < 0) return;
    if (s.patterson_peak_count < 1) {
        status = -2;
        write_listing(" " + std::string(78, '-'));
        write_listing(" *** No more Patterson peaks available. Program stops ***");
        write_listing("");
        return;
    }
    write_listing(" " + std::string(78, '-'));
    write_listing(" List of the Patterson peaks used as pivot");
    write_listing("");
    write_listing(" Serial   Height      X         Y         Z");
    const int T = s.trial_pivot_list.empty() ? 30 : static_cast<int>(s.trial_pivot_list.size());
    phasing_state& ps = phasing_module();
    // The phase-set list of the trials.
    {
        std::vector<float> figures(KEPT_SET_SLOTS);
        std::vector<std::int32_t> numbers(KEPT_SET_SLOTS);
        int held = 0;
        if (!store_phase_set_list(s.refl.count, KEPT_SET_SLOTS) || !open_phase_set_list(figures, numbers, held)) {
            write_listing(" *** error ***  the phase-set list cannot be stored");
            status = -1;
            return;
        }
    }
    ps.run.minfom_count = std::min(T, 300);
    const int centric = s.sym.centric == 1 ? 1 : 0;
    prepare_fom_references(centric, ps.rho);
    const auto G = metric_tensor_from_parameters(cell);
    int done = 0;
    for (int t = 1; t <= T; ++t) {
        const int p = s.trial_pivot_list.empty() ? t : s.trial_pivot_list[static_cast<std::size_t>(t - 1)];
        s.current_pivot_peak = p;
        if (t == 1) first_pivot = p;
        if (t == T) last_pivot = p;
        if (p < 1 || p > s.patterson_peak_count) {
            // A pivot outside the peak list ends the trials; the results come from the trials done.
            write_listing(fmt("peak %d not found within %d peaks", p, s.patterson_peak_count));
            break;
        }
        if (hooks.set_progress) hooks.set_progress(t, T);
        const auto& pk = s.patterson_peaks[static_cast<std::size_t>(p - 1)];
        const patt_vec3 x{wrap_fraction(pk[0]), wrap_fraction(pk[1]), wrap_fraction(pk[2])};
        patterson_trace_line(fmt("PEAK%4d%10.4f%10.4f%10.4f%15.1f", p, x[0], x[1], x[2], pk[3]));
        const float d = min_image_distance({0, 0, 0}, {pk[0], pk[1], pk[2]}, G);
        write_listing(s.known_structure == 1 ? fmt("%5d%11.1f%10.4f%10.4f%10.4f%10.4f", p, pk[3], x[0], x[1], x[2], d)
                                             : fmt("%5d%11.1f%10.4f%10.4f%10.4f", p, pk[3], x[0], x[1], x[2]));
        superpose_on_peak(x[0], x[1], x[2], section_axis, mixed);
        run_deconvolution_cycles();
        auto& r = s.refl;
        if (s.known_structure == 1)
            phase_error_best_origin(p, r.hkl.data(), r.phase_ref.data(), r.phase.data(), r.count, 0, r.weight.data(), 1);
        // The trial's phases and weights into the phasing code, its figures of merit and its phase set.
        if (static_cast<int>(ps.current_phase.size()) <= r.count) ps.current_phase.resize(static_cast<std::size_t>(r.count + 1), 0);
        for (int i = 1; i <= r.count; ++i) {
            const int ph = r.phase[static_cast<std::size_t>(i - 1)];
            ps.current_phase[static_cast<std::size_t>(i)] = ph == 0 ? 360 : ph;
            phase_weight(i) = r.weight[static_cast<std::size_t>(i - 1)];
        }
        ps.phase_error = phase_error_module().mean_phase_error;
        ps.weighted_phase_error = phase_error_module().weighted_phase_error;
        alpha_statistics(ps.rho);
        phase_dependent_foms(t, ps.rho, ps.centric_flag, ps.run);
        ++done;
    }
    // Sets ranked: one per trial made, at most one per Patterson peak.
    const int n_sets = std::min({done, s.patterson_peak_count, ps.sets_held});
    if (rank_patterson_trials(n_sets, s.refl.phased, s.known_structure == 1) < 0) {
        status = -1;
        return;
    }
    allocate_patterson_maps(2);
    const long secs = std::lround(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    write_listing("");
    write_listing(fmt(" CPU Time for Patterson Deconv. %6ldh%3ldm%3lds", secs / 3600, (secs % 3600) / 60, secs % 60));
    status = 0;
}

void patterson_driver(int& status) {
    int first = 0, last = 0;
    run_patterson_deconvolution(first, last, status);
    if (status < 0) status = -1;
}

}  // namespace zarn
