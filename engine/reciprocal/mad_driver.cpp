// The MAD/SAD driver of the normalisation command.
#include "reciprocal/mad_driver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "crystal/symmetry_area.h"
#include "pattern/normalisation.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/mad_e0a.h"
#include "reciprocal/mad_model.h"
#include "reciprocal/mad_numerics.h"
#include "reciprocal/mad_peaks.h"
#include "reciprocal/mad_reflection_file.h"
#include "reciprocal/mad_report.h"
#include "reciprocal/mad_selection.h"
#include "reciprocal/mad_state.h"
#include "store/cell_list.h"
#include "store/list_store.h"
#include "store/reflection_symmetry.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

std::int32_t mad_real_word(float v) { return std::bit_cast<std::int32_t>(v); }

/// The kept reflections into the job's working arrays and a new
/// reflections list: E0a as |E|, F_A as |F|.
bool mad_hand_over_to_reflections(int to_phase) {
    const mad_state& m = mad_module();
    riflessi_state& rf = riflessi_module();
    const int n = static_cast<int>(m.reflections.size());
    rf.refl_count = n;
    alloc_riflessi_arrays(1);
    for (int k = 1; k <= n; ++k) {
        const mad_reflection& r = m.reflections[static_cast<std::size_t>(k - 1)];
        rf.refl_hkl_codes(k, 1) = r.h;
        rf.refl_hkl_codes(k, 2) = r.k;
        rf.refl_hkl_codes(k, 3) = r.l;
        rf.refl_hkl_codes(k, 4) = r.code1;
        rf.refl_hkl_codes(k, 5) = 32 * (r.phase % 360) + r.restriction;
        for (int c = 1; c <= 4; ++c) rf.refl_intensities(k, c) = r.intensities[static_cast<std::size_t>(c - 1)];
        rf.refl_intensities(k, 5) = r.s2;
        rf.refl_multiplicity(k) = r.multiplicity;
        rf.refl_two_theta(k) = r.two_theta;
        rf.refl_e(k) = std::sqrt(std::max(r.e2, 0.0f));
        rf.refl_f(k) = r.f_a;
        rf.refl_sigma_f(k) = r.sigma_e;
        rf.refl_aux1(k) = r.aux1;
        rf.refl_aux2(k) = m.model_f[static_cast<std::size_t>(k - 1)];
        rf.refl_restriction(k) = r.restriction;
        rf.refl_phase(k) = r.phase;
    }
    // Correlation of R dip and R rem by resolution, in groups of 50, then
    // over all reflections (at most the capacity of the MAD arrays).
    {
        auto resolution = [&](int k) {
            const float s2 = m.reflections[static_cast<std::size_t>(k - 1)].s2;
            return s2 > 0.0f ? 0.5f / std::sqrt(s2) : 0.0f;
        };
        std::vector<float> dip(static_cast<std::size_t>(n)), rem(static_cast<std::size_t>(n));
        for (int k = 1; k <= n; ++k) {
            dip[static_cast<std::size_t>(k - 1)] = m.reflections[static_cast<std::size_t>(k - 1)].r_dip;
            rem[static_cast<std::size_t>(k - 1)] = m.reflections[static_cast<std::size_t>(k - 1)].r_rem;
        }
        float d_prev = n > 0 ? resolution(1) : 0.0f;
        for (int first = 1; first <= n; first += 50) {
            const int last = std::min(n, first + 49);
            float c = 0.0f;
            correlation_coefficient(dip.data() + first - 1, rem.data() + first - 1, last - first + 1, c);
            const float d_last = resolution(last);
            write_listing(fio::format("(F7.4,2I6,2F9.4)", {c, first, last, d_prev, d_last}));
            d_prev = d_last;
        }
        const int all = std::min(n, MAD_REFLECTION_CAPACITY);
        if (all > 0) {
            float c = 0.0f;
            correlation_coefficient(dip.data(), rem.data(), all, c);
            write_listing(fio::format("(F7.4,2I6,F9.4)", {c, 1, all, resolution(all)}));
        }
    }
    // The indices must have travelled with their records.
    for (int k = 1; k <= n; ++k) {
        const mad_reflection& r = m.reflections[static_cast<std::size_t>(k - 1)];
        if (rf.refl_hkl_codes(k, 1) != r.h || rf.refl_hkl_codes(k, 2) != r.k || rf.refl_hkl_codes(k, 3) != r.l) {
            write_listing("  ERRORE DI MEMORIZZAZIONE IN INDHKL  ");
            return false;
        }
    }
    set_refl_param(3, to_phase);
    delete_list(REFLECTIONS_LIST_TYPE);
    return create_reflection_list();
}

/// The E statistics of the substructure data and the phasing order of the
/// reflections list: every reflection by descending E0a (by the MAD
/// selection value when the ordering switch is on), its group word from the
/// overlap codes; the phasing table read back in that order.
bool mad_e_statistics_and_phasing_order(int to_phase) {
    mad_state& m = mad_module();
    riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    const cell_list_state& cl = cell_list_module();
    std::vector<std::int32_t> codes(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) codes[static_cast<std::size_t>(k - 1)] = rf.refl_hkl_codes(k, 4);
    const std::vector<std::int32_t> words = pack_group_words(codes);
    std::vector<normalisation_column> table(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        const std::size_t u = static_cast<std::size_t>(k - 1);
        const mad_reflection& r = m.reflections[u];
        normalisation_column& c = table[u];
        c.h = r.h;
        c.k = r.k;
        c.l = r.l;
        c.multiplicity = rf.refl_multiplicity(k);
        c.f = r.f_a;
        const float s = inverse_d_spacing(cl.resolution_coefficients, r.h, r.k, r.l);
        c.s2 = s * s;
        c.e2 = r.e2;
        c.ratio = 0.0f;
        c.ratio_pseudo = 0.0f;
        c.sign = 1.0f;
        float eps = 1.0f;
        std::int32_t mult = 0;
        reflection_epsilon({r.h, r.k, r.l}, eps, mult);
        c.epsilon = eps;
        c.group_word = words[u];
        c.phase_word = rf.refl_hkl_codes(k, 5);
        rf.refl_group_word(k) = words[u];
    }
    e_statistics_settings es;
    es.unscaled_amplitudes = true;
    es.requested = to_phase;
    const e_statistics st = analyze_e_values(table, es, true);
    // Every reflection in the phasing order.
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::vector<float> e(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        order[static_cast<std::size_t>(k - 1)] = k;
        e[static_cast<std::size_t>(k - 1)] = rf.refl_e(k);
    }
    if (m.anomalous_data_flag != 0 && m.further_words[0] != 0 && static_cast<int>(m.selection_values_a.size()) >= n) {
        sort_by_mad_selection_value({std::span<std::int32_t>(order)}, {std::span<float>(e)}, n);
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return rf.refl_e(a) > rf.refl_e(b); });
    }
    for (int place = 1; place <= n; ++place) rf.refl_phasing_order(place) = static_cast<float>(order[static_cast<std::size_t>(place - 1)]);
    set_refl_param(4, st.smallest);
    list_store().ws_next_free = 1;
    return create_reflection_list() && reflection_list_to_phasing_table() && flush_store_pages();
}
}  // namespace

bool resolve_anomalous_species(std::string& message) {
    mad_state& m = mad_module();
    const element_list& species = current_crystal().job_species;
    for (int j = 0; j < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++j) {
        int found = 0;
        for (int s = species.lower; s <= species.upper(); ++s)
            if (species(s).table_index == m.anomalous_keys[static_cast<std::size_t>(j)]) found = s - species.lower + 1;
        if (found == 0) {
            message = " The anomalous scatterer " + std::to_string(j + 1) + " is not in the cell content";
            return false;
        }
        m.anomalous_species_index[static_cast<std::size_t>(j)] = found;
    }
    return true;
}

bool store_mad_settings_list() {
    const mad_state& m = mad_module();
    std::vector<std::int32_t> w(276, 0);
    make_list_preamble(38, std::span<std::int32_t>(w.data(), 5));
    const float fixed[9] = {16.0f, 0.0f, 16.0f, 0.0f, 16.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 9; ++i) w[static_cast<std::size_t>(5 + i)] = mad_real_word(fixed[i]);
    w[14] = mad_real_word(static_cast<float>(m.wavelength_count));
    w[15] = mad_real_word(static_cast<float>(m.anomalous_species_count));
    w[16] = mad_real_word(static_cast<float>(m.wavelength_list_count));
    std::size_t at = 17;
    w[at++] = m.wavelength_count;
    for (int v : m.anomalous_keys) w[at++] = v;
    for (std::size_t k = 0; k < MAD_MAX_ANOMALOUS_SPECIES; ++k)
        for (std::size_t wl = 0; wl < 5; ++wl) {
            w[at++] = mad_real_word(m.dispersion_terms[k][wl]);
            w[at++] = mad_real_word(m.dispersion_terms[k][wl + 5]);
        }
    for (int v : m.wavelength_flags) w[at++] = v;
    for (int v : m.anomalous_atom_counts) w[at++] = v;
    for (int v : m.anomalous_species_index) w[at++] = v;
    w[at++] = m.anomalous_species_count;
    for (float v : m.wilson_b) w[at++] = mad_real_word(v);
    for (float v : m.scale_k) w[at++] = mad_real_word(v);
    for (int v : m.wavelength_list) w[at++] = v;
    w[at++] = m.wavelength_list_count;
    w[at++] = mad_real_word(m.r0a_threshold);
    w[at++] = m.active_criteria;
    for (int v : m.criterion_flags) w[at++] = v;
    for (float v : m.criterion_thresholds) w[at++] = mad_real_word(v);
    w[at++] = m.further_words[1];
    w[at++] = m.further_words[0];
    const auto& s = m.stats;
    w[at++] = s.words[0];
    for (std::size_t i = 0; i < 31; ++i) w[at++] = mad_real_word(static_cast<float>(s.block_counts[i]) * s.block_values[i]);
    for (float v : s.further_values) w[at++] = mad_real_word(v);
    for (const auto& pr : s.pairs) {
        w[at++] = mad_real_word(pr[0]);
        w[at++] = mad_real_word(pr[1]);
    }
    w[at++] = s.words[1];
    w[at++] = s.counters[3];
    w[at++] = s.counters[0];
    w[at++] = s.counters[1];
    w[at++] = s.counters[2];
    for (int v : s.criterion_counters) w[at++] = v;
    return store_list(38, w) && flush_store_pages();
}

void normalize_mad_data(int known_structure, int& status) {
    status = 0;
    mad_state& m = mad_module();
    const element_list& species = current_crystal().job_species;
    write_listing("");
    write_listing(" MAD/SAD normalisation");
    if (!load_cell_list()) {
        show_message("ERROR", " No cell parameters supplied for the MAD data", MSG_ERROR);
        status = -1;
        return;
    }
    std::string message;
    if (m.anomalous_species_count < 1 || species.empty() || !resolve_anomalous_species(message)) {
        show_message("ERROR", message.empty() ? " No anomalous scatterers or no cell content for the MAD data" : message,
                     MSG_ERROR);
        status = -1;
        return;
    }
    if (m.wavelength_count < 1) m.wavelength_count = 2;
    m.resolution_limit = 0.0f;
    read_two_wavelength_file(m.file_stem + ".li6", status);
    if (status != 0) return;
    write_mad_reading_statistics();

    // Wavelength bookkeeping.
    m.wavelength_list.fill(0);
    m.wavelength_flags.fill(0);
    m.wavelength_list_count = std::min(m.wavelength_count, MAD_MAX_WAVELENGTHS);
    for (int k = 1; k <= m.wavelength_list_count; ++k) {
        m.wavelength_flags[static_cast<std::size_t>(k - 1)] = 1;
        m.wavelength_list[static_cast<std::size_t>(k - 1)] = k;
    }

    // Scattering of the cell content: Σ n f0² of the normal species and f′
    // of the anomalous ones at wavelength 1.
    ensure_mad_tables();
    for (int p = 1; p <= MAD_CURVE_POINTS; ++p) {
        const double s = static_cast<float>(0.01 * (p - 1));
        const double s2 = s * s;
        double& normal = m.sum_f0_squared[mad_curve_index(p, 1)];
        normal = 0.0;
        for (int j = 1; j <= MAD_MAX_ANOMALOUS_SPECIES; ++j) {
            m.anomalous_f2_table[mad_species_curve_index(p, j, 1)] = 0.0;
            m.anomalous_f_table[mad_species_curve_index(p, j, 1)] = 0.0;
        }
        for (int x = species.lower; x <= species.upper(); ++x) {
            const ELEMENT_TYPE& e = species(x);
            const float f0 = static_cast<float>(mad_form_factor(e, s2));
            bool anomalous = false;
            for (int j = 1; j <= m.anomalous_species_count; ++j) {
                if (m.anomalous_keys[static_cast<std::size_t>(j - 1)] != e.table_index) continue;
                anomalous = true;
                m.anomalous_f_table[mad_species_curve_index(p, j, 1)] = m.dispersion_terms[static_cast<std::size_t>(j - 1)][0];
                m.anomalous_atom_counts[static_cast<std::size_t>(j - 1)] = static_cast<int>(e.cell_count);
            }
            if (!anomalous) normal += static_cast<double>(e.cell_count * f0 * f0);
        }
        write_listing(fio::format("(F15.10)", {normal}));
    }
    const float fa = sthl_species_curve_value(m.largest_s2, m.anomalous_f_table, 1, 1);
    const float den = sthl_curve_value(m.largest_s2, m.sum_f0_squared, 1);
    const float num = static_cast<float>(m.anomalous_atom_counts[0]) * fa * fa;
    write_listing(fio::format("(' Num, Den, Deltafprimo/f0a = ',3F11.4)", {num, den, den > 0.0f ? num / den : 0.0f}));

    m.wavelength_list[0] = 2;
    m.wavelength_list[1] = 1;
    m.active_criteria = static_cast<int>(std::count_if(m.criterion_flags.begin(), m.criterion_flags.end(), [](int f) { return f > 0; }));
    const float overall_b = 0.5f * (m.wilson_b[0] + m.wilson_b[1]);
    int sf_status = 0;
    total_structure_factors(false, species, overall_b, sf_status);
    if (sf_status == 0) total_structure_factors(true, species, overall_b, sf_status);
    if (sf_status != 0) {
        status = -1;
        return;
    }
    write_mad_comparison_tables();
    for (int k = 1; k <= m.wavelength_list_count; ++k) m.wavelength_list[static_cast<std::size_t>(k - 1)] = k;

    const int kept = select_anomalous_reflections(species, known_structure, status);
    if (status != 0) return;
    if (kept < 1) {
        show_message("ERROR", " No reflection is left to locate the anomalous substructure", MSG_ERROR);
        status = -1;
        return;
    }
    // Number of reflections to phase from the size of the substructure.
    const symmetry_area_type& area = symmetry_area();
    const float equivalents = std::max(1.0f, static_cast<float>(std::max(area.op_count, 1)) *
                                                 (area.centrosymmetric == 1 ? 2.0f : 1.0f) *
                                                 std::max(area.lattice_points, 1.0f));
    int n_atoms = 0;
    for (int j = 0; j < m.anomalous_species_count; ++j)
        n_atoms = static_cast<int>(static_cast<float>(n_atoms) + static_cast<float>(m.anomalous_atom_counts[static_cast<std::size_t>(j)]) / equivalents);
    int patterson_mode = 0;
    const int to_phase = std::min(kept, anomalous_reflections_to_phase(m.wavelength_count, n_atoms,
                                                                        cell_volume_from_parameters(current_crystal().current_cell), patterson_mode));
    m.anomalous_data_flag = 1;
    if (!mad_hand_over_to_reflections(to_phase)) {
        show_message("ERROR", " The MAD reflections could not be stored", MSG_ERROR);
        status = -1;
        return;
    }
    if (!mad_e_statistics_and_phasing_order(to_phase)) {
        show_message("ERROR", " The MAD reflections could not be ordered for phasing", MSG_ERROR);
        status = -1;
        return;
    }
    m.stats.further_values[5] = anomalous_sigma_ratio(species);
    if (!store_mad_settings_list()) {
        status = -1;
        return;
    }
    write_listing(fio::format("(/,I6,' reflections to phase for the anomalous substructure')", {to_phase}));
}

}  // namespace zarn
