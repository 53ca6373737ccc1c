// Reflection selection for MAD/SAD.
#include "reciprocal/mad_selection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/stat.h"
#include "reciprocal/mad_e0a.h"
#include "reciprocal/mad_model.h"
#include "reciprocal/mad_state.h"

namespace zarn {

namespace {

/// Σ mult E² / Σ mult over the selected reflections; 0 when none.
double mad_weighted_mean_e2(const mad_state& m) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < m.reflections.size(); ++i) {
        if (m.selection_flags[i] <= 0) continue;
        const double w = std::max(m.reflections[i].multiplicity, 1);
        num += w * m.reflections[i].e2;
        den += w;
    }
    return den > 0.0 ? num / den : 0.0;
}

const ELEMENT_TYPE* mad_species_with_key(const element_list& species, int key) {
    for (int s = species.lower; s <= species.upper(); ++s)
        if (species(s).table_index == key) return &species(s);
    return nullptr;
}

}  // namespace

int anomalous_reflections_to_phase(int wavelengths, int n_atoms, float volume, int& patterson_mode) {
    if (wavelengths <= 1) return 2000;
    static const int table[] = {500, 800, 1000, 1500, 2500};
    int entry;
    if (n_atoms <= 10) entry = 0;
    else if (n_atoms <= 20) entry = 1;
    else if (n_atoms <= 30) entry = 2;
    else if (n_atoms <= 45) entry = 3;
    else entry = 4;
    if (entry == 4) {
        if (volume > 900000.0f) patterson_mode = 4;
        return table[4];
    }
    if (volume > 1.5e6f) ++entry;
    return table[entry];
}

float anomalous_sigma_ratio(const element_list& species) {
    const mad_state& m = mad_module();
    double s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++j) {
        const ELEMENT_TYPE* e = mad_species_with_key(species, m.anomalous_keys[static_cast<std::size_t>(j)]);
        if (e == nullptr) continue;
        const double z = e->atomic_number;
        s2 += e->cell_count * z * z;
        s3 += e->cell_count * z * z * z;
    }
    return s2 > 0.0 ? static_cast<float>(s3 / std::pow(s2, 1.5)) : 0.0f;
}

int select_anomalous_reflections(const element_list& species, int known_structure, int& status) {
    status = 0;
    mad_state& m = mad_module();
    const int count = static_cast<int>(m.reflections.size());
    alloc_mad_arrays(1, MAD_REFLECTION_CAPACITY);
    if (count > m.capacity) {
        show_message("ERROR", fio::format("(' More than',I6,' reflections for the MAD arrays')", {m.capacity}), MSG_ERROR);
        status = -1;
        return 0;
    }
    if (m.wavelength_count > 1) {
        std::string text;
        for (int k = 0; k < std::clamp(m.wavelength_list_count, 0, MAD_MAX_WAVELENGTHS); ++k)
            text += fio::format("(I2)", {m.wavelength_list[static_cast<std::size_t>(k)]});
        write_listing(fio::format("(/,' The wavelengths:',A,' will be used to estimate E0a values',/)", {text}));
    }
    write_listing(fio::format("(/,' ifNoSpeciali = ',I5,/)", {0}));

    // Search of the sigma factor.
    float p = 1.0f, step = 2.0f, p_low = 0.0f;
    double m1 = 0.0;
    float bbar = 0.0f, kbar = 0.0f;
    for (int pass = 1;; ++pass) {
        e0a_counts counts;
        if (!estimate_e0a(species, p, 0, counts)) {
            status = -1;
            return 0;
        }
        m1 = mad_weighted_mean_e2(m);
        if (known_structure == 1)
            write_listing(fio::format("('   scala (e=e/scala) =',E15.7,' Lambda11<0 =',I5,' Lambda11>0 =',I7)",
                                      {static_cast<float>(std::sqrt(m1)), counts.negative, counts.positive}));
        const int n = std::max(m.wavelength_list_count, 1);
        bbar = 0.0f;
        kbar = 0.0f;
        for (int k = 0; k < n; ++k) {
            const std::size_t w = static_cast<std::size_t>(std::clamp(m.wavelength_list[static_cast<std::size_t>(k)], 1, MAD_MAX_WAVELENGTHS) - 1);
            bbar += m.wilson_b[w] / static_cast<float>(n);
            kbar += m.scale_k[w] / static_cast<float>(n);
        }
        if (!(m1 > 0.0)) {
            show_message("ERROR", " No reflection keeps a positive E0a: the MAD data cannot be used.", MSG_ERROR);
            status = -1;
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            mad_reflection& r = m.reflections[static_cast<std::size_t>(i)];
            r.sigma_e = 0.1f;
            r.e2 = static_cast<float>(r.e2 / m1);
            double power = 0.0;
            for (int j = 0; j < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++j) {
                const ELEMENT_TYPE* e = mad_species_with_key(species, m.anomalous_keys[static_cast<std::size_t>(j)]);
                if (e == nullptr) continue;
                const double f = mad_form_factor(*e, r.s2);
                power += e->cell_count * f * f * std::exp(-2.0 * bbar * r.s2);
            }
            r.f_a = static_cast<float>(std::sqrt(std::max(r.e2, 0.0f)) * std::sqrt(power));
        }
        m.stats.criterion_counters.fill(0);
        for (int i = 0; i < count; ++i)
            if (m.selection_flags[static_cast<std::size_t>(i)] > 0 && std::sqrt(m.reflections[static_cast<std::size_t>(i)].e2) > 5.0f) {
                m.selection_flags[static_cast<std::size_t>(i)] = -1;
                ++m.stats.criterion_counters[0];
            }
        const double m2 = mad_weighted_mean_e2(m);
        if (m2 > 0.0)
            for (mad_reflection& r : m.reflections) r.e2 = static_cast<float>(r.e2 / m2);
        int n_act = 0, n1 = 0, n2 = 0;
        for (int i = 0; i < count; ++i) {
            if (m.selection_flags[static_cast<std::size_t>(i)] <= 0) continue;
            ++n_act;
            const float e = std::sqrt(m.reflections[static_cast<std::size_t>(i)].e2);
            if (e >= 1.0f) ++n1;
            if (e >= 2.0f) ++n2;
        }
        if (n_act == 0) {
            write_listing(" No reflection is left selected: the MAD data cannot be used.");
            status = -1;
            return 0;
        }
        const float r2 = static_cast<float>(n2) / static_cast<float>(n_act);
        if (known_structure == 1)
            write_listing(fio::format("(' Fattore moltiplicativo dei sigma=',F8.4,' R(1)=',F7.4,' R(2)=',F7.4)",
                                      {p, static_cast<float>(n1) / static_cast<float>(n_act), r2}));
        if (pass >= 21) break;
        if (r2 > 0.02f) {
            if (p_low == 0.0f) {
                p += step;
            } else {
                step /= 2.0f;
                p += step;
            }
        } else if (r2 < 0.016f) {
            if (p <= 0.05f) break;
            p_low = p;
            if (p == 1.0f) {
                p = 0.05f;
                step = 0.95f;
            } else {
                step /= 2.0f;
                p -= step;
            }
        } else {
            break;
        }
    }
    m.stats.further_values[1] = p;
    const auto& c = m.stats.counters;
    if (c[0] > 0) write_listing(fio::format("(/,I6,' reflections rejected: only F1 or F2 was measured')", {c[0]}));
    if (c[1] > 0) write_listing(fio::format("(/,I6,' reflections with restricted phase rejected')", {c[1]}));

    // R0a cut.
    if (m.criterion_flags[0] == 1 || m.r0a_threshold < 9999.0f)
        for (int i = 0; i < count; ++i)
            if (std::sqrt(m.reflections[static_cast<std::size_t>(i)].e2) > m.r0a_threshold) {
                m.selection_flags[static_cast<std::size_t>(i)] = -1;
                ++m.stats.criterion_counters[0];
            }
    float r_total = 0.0f;
    const bool known = known_structure > 0 && compare_with_known_substructure(1, species, bbar, r_total);
    const auto& cc = m.stats.criterion_counters;
    if (cc[0] > 0)
        write_listing(fio::format("(/,I6,' reflections rejected with R0a > ',F9.2)", {cc[0], m.r0a_threshold}));
    if (known_structure == 1) {
        write_listing(fio::format("(/,'rigettati ',I6,5(' + ',I6),' su un totale di ',I7)",
                                  {cc[0], cc[1], cc[2], cc[3], cc[4], cc[5], count}));
        for (const char* line : {" 1 - E > 5.0", " 2 - soglia su d", " 3 - soglia su d(lowres)", " 4 - soglia su E",
                                 " 5 - soglia su E/sigma", " 6 - soglia su Dano(E)"})
            write_listing(line);
    }

    // Compaction.
    const std::size_t C = static_cast<std::size_t>(m.capacity);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        if (m.selection_flags[ii] <= 0) continue;
        const std::size_t k = static_cast<std::size_t>(kept);
        if (k != ii) {
            m.reflections[k] = m.reflections[ii];
            m.selection_flags[k] = m.selection_flags[ii];
            m.model_e[k] = m.model_e[ii];
            m.model_f[k] = m.model_f[ii];
            m.restriction_codes[k] = m.restriction_codes[ii];
            for (std::size_t col = 0; col < MAD_MAX_WAVELENGTHS; ++col) {
                m.wavelength_values[col * C + k] = m.wavelength_values[col * C + ii];
                m.wavelength_weights[k * MAD_MAX_WAVELENGTHS + col] = m.wavelength_weights[ii * MAD_MAX_WAVELENGTHS + col];
            }
        }
        ++kept;
    }
    m.reflections.resize(static_cast<std::size_t>(kept));
    for (std::size_t i = static_cast<std::size_t>(kept); i < static_cast<std::size_t>(count); ++i) m.selection_flags[i] = 0;
    write_listing(fio::format("(/,I6,' reflections used to locate the anomalous ','substructure')", {kept}));
    write_listing(fio::format("(/,/,' ',78('+'))", {}));
    if (known) {
        compare_with_known_substructure(2, species, bbar, r_total);
        m.stats.further_values[2] = r_total;
    }
    const float root_m1 = static_cast<float>(std::sqrt(m1));
    double mean_e = 0.0, mean_sigma = 0.0;
    for (int k = 0; k < kept; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        mad_reflection& r = m.reflections[kk];
        const int col = m.sigma_column;
        r.sigma_e = col >= 1 ? m.wavelength_values[static_cast<std::size_t>(col - 1) * C + kk] / root_m1 : 0.0f;
        m.model_f[kk] = r.f_rem;
        mean_e += std::sqrt(std::max(r.e2, 0.0f));
        mean_sigma += r.sigma_e;
    }
    if (known_structure > 0 && kept > 0)
        write_listing(fio::format("(/,A,2F15.8,/)", {" Medie in MADSAD:R0a,sigma(R0a)=", static_cast<float>(mean_e / kept),
                                                      static_cast<float>(mean_sigma / kept)}));
    // Diagnostics of the figures (known structure): the mean true E of the
    // reflections whose E·σ, then E/σ, figure is below 0.01.
    if (known_structure == 1 && kept > 0) {
        for (const auto& [column, text] : {std::pair<int, const char*>{m.etimes_sigma_column, "(4X,' <Evero> (E*sigma)=',F12.3,' (',I4,')')"},
                                           std::pair<int, const char*>{m.esigma_column, "(4X,' <Evero> (E/sigma)=',F12.3,' (',I4,')')"}}) {
            if (column < 1) continue;
            std::vector<float> key(static_cast<std::size_t>(kept));
            std::vector<std::int32_t> index(static_cast<std::size_t>(kept));
            for (int k = 0; k < kept; ++k) {
                key[static_cast<std::size_t>(k)] = m.wavelength_values[static_cast<std::size_t>(column - 1) * C + static_cast<std::size_t>(k)];
                index[static_cast<std::size_t>(k)] = k + 1;
            }
            shell_sort_with_companion(1, key, 1, kept, index);
            int c = 0;
            double sum = 0.0;
            while (c < kept && key[static_cast<std::size_t>(c)] < 0.01f) {
                const std::size_t u = static_cast<std::size_t>(index[static_cast<std::size_t>(c)] - 1);
                sum += u < m.model_e.size() ? m.model_e[u] : 0.0f;
                ++c;
            }
            if (c > 0) write_listing(fio::format(text, {static_cast<float>(sum / c), c}));
        }
    }
    // The E/σ figure is the ordering key of the E statistics.
    for (int k = 0; k < kept; ++k)
        m.selection_values_a[static_cast<std::size_t>(k)] =
            m.esigma_column >= 1 ? m.wavelength_values[static_cast<std::size_t>(m.esigma_column - 1) * C + static_cast<std::size_t>(k)] : 0.0f;
    m.stats.further_values[3] = bbar;
    m.stats.further_values[4] = std::sqrt(std::max(kbar, 0.0f));
    return kept;
}

}  // namespace zarn
