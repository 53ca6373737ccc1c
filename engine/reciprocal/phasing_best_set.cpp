// The set of lowest phase error: with the phases of a known structure every
// kept set is compared with them over the origins the space group permits,
// and the best one is reported and kept for the later stages.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/phasing.h"
#include "reciprocal/recycling_state.h"
#include "store/phase_set_list.h"
#include "store/riflessi.h"

namespace zarn {

void lowest_phase_error_set() {
    phasing_state& s = phasing_module();
    dm_job_words_type& jw = dm_job_words();
    const int nref = s.nref;
    const int known = refl_param(RP_KNOWN_PHASES);
    // The ranking of the kept sets.
    std::vector<float> figures(KEPT_SET_SLOTS + 1, 0.0f);
    std::vector<std::int32_t> ranked(KEPT_SET_SLOTS + 1, 0);
    int n = 0;
    if (!open_phase_set_list(figures, ranked, n)) return;
    n = std::clamp(n, 0, KEPT_SET_SLOTS);
    // Indices and reference phases of the phasing table.
    std::vector<std::int32_t> indices(static_cast<std::size_t>(3 * std::max(nref, 1)), 0);
    std::vector<std::int32_t> reference(static_cast<std::size_t>(std::max(nref, 1)), 0);
    std::vector<float> weights(static_cast<std::size_t>(std::max(nref, 1)), 0.0f);
    std::vector<std::int32_t> phases(static_cast<std::size_t>(std::max(nref, 1)), 0);
    s.reflection_list_index.assign(static_cast<std::size_t>(std::max(nref, 0)), 0);
    for (int i = 1; i <= nref; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        const std::size_t r = static_cast<std::size_t>(i - 1);
        indices[3 * r] = h;
        indices[3 * r + 1] = k;
        indices[3 * r + 2] = l;
        reference[r] = s.reference_phase[static_cast<std::size_t>(i)];
        s.reflection_list_index[r] = h * 262144 + (k + 256) * 512 + (l + 256);
    }
    // A set counts as the best only when more than half of the phased
    // reflections were compared.
    recycling_module().nrefl_phased = nref;
    if (known > 0) {
        write_listing("");
        write_listing("  SET #     ORIGIN       <ERR>   <W-ERR>      ORIGIN       <ERR>  <W-ERR> Nref");
    }
    const bool decomposition = jw.systematic_switches[0] != 0 || jw.systematic_switches[1] != 0;
    if (decomposition) s.per_set_errors.assign(static_cast<std::size_t>(n), {});
    phase_error_state& pe = phase_error_module();
    std::array<std::int32_t, SET_HEADER_WORDS> header{};
    auto read_set = [&](int rank) {
        const int set = ranked[static_cast<std::size_t>(rank - 1)];
        if (!read_phase_set(set, header, weights, phases)) return false;
        // A set shorter than the table leaves its tail unphased.
        return true;
    };
    auto compare = [&](int rank) {
        phase_error_best_origin(rank, indices.data(), reference.data(), phases.data(), nref, 0, weights.data(), 1);
    };
    for (int i = 1; i <= n; ++i) {
        s.best_set_reflections.clear();
        s.best_set_weights.clear();
        s.best_set_phases.clear();
        if (!read_set(i)) return;
        if (known == 1) compare(i);
        if (decomposition) {
            const bool minus = pe.best_origin_sign < 0.0f;
            const auto& other = minus ? pe.phase_error_plus : pe.phase_error_minus;
            s.per_set_errors[static_cast<std::size_t>(i - 1)] = {pe.mean_phase_error, pe.weighted_phase_error, other[0],
                                                                  other[1], static_cast<float>(pe.phase_error_count)};
            jw.per_set_list.push_back(pe.phase_error_count);
        }
        if (i != n) continue;
        const int best = static_cast<int>(pe.lowest_phase_error_label);
        write_listing(" The Lowest Phase Error Set is" + fio::fmt_i(best, 4) + fio::fmt_f(pe.lowest_phase_error, 10, 3) +
                      fio::fmt_i(pe.lowest_phase_error_count, 4));
        if (known != 1 || best == 0) continue;
        const int rank = std::abs(best);
        if (rank > n || !read_set(rank)) return;
        for (int r = 1; r <= nref; ++r) {
            const std::size_t k = static_cast<std::size_t>(r - 1);
            if (!(weights[k] > 0.0f)) continue;
            s.best_set_reflections.push_back(r);
            s.best_set_weights.push_back(weights[k]);
            s.best_set_phases.push_back(phases[k]);
        }
        compare(best);
    }
}

}  // namespace zarn
