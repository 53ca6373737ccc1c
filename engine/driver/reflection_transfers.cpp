#include "store/riflessi.h"
#include "driver/reflection_transfers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "driver/data_command.h"
#include "store/dm_data_modules.h"
#include "driver/engine_driver.h"
#include "driver/reflection_generation.h"
#include "pattern/datasetmod.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

// Riflessi array k when it exists with at least n elements.
dm_array* riflessi_array(int k, std::size_t n) {
    dm_module& m = dm_data_modules().riflessi;
    if (static_cast<std::size_t>(k) > m.arrays.size()) return nullptr;
    dm_array& a = m(k);
    return (a.present && a.size() >= n) ? &a : nullptr;
}

}  // namespace

void fill_phase_reflection_list(reflection_list& list) {
    const reflection_generation_state& r = reflection_generation_module();
    std::int32_t n = std::max(riflessi_module().refl_count, 0);
    // Never read past the arrays actually held.
    n = std::min<std::int32_t>(n, static_cast<std::int32_t>(r.index_table.size()));
    reflection_list_allocate(list, n);
    if (n < 1) return;
    const std::size_t count = static_cast<std::size_t>(n);
    const float lambda = driver_module().working_wavelength;
    dm_array* calc_phase = riflessi_array(RIFLESSI_CALC_PHASE_ARRAY, count);
    dm_array* width = riflessi_array(RIFLESSI_WIDTH_ARRAY, count);
    dm_array* lp = riflessi_array(RIFLESSI_LP_ARRAY, count);
    for (std::size_t i = 0; i < count; ++i) {
        REFLECTION_TYPE& x = list[i];
        const std::array<std::int32_t, 5>& idx = r.index_table[i];
        x.h = idx[0];
        x.k = idx[1];
        x.l = idx[2];
        if (i < r.multiplicity.size()) x.multiplicity = r.multiplicity[i];
        if (i < r.two_theta.size()) {
            x.two_theta[0] = r.two_theta[i];
            const float s = std::sin(0.008726647f * r.two_theta[i]) / lambda;
            x.stol2 = s * s;
        }
        if (i < r.intensity_table.size()) x.f_obs = std::sqrt(std::max(r.intensity_table[i][3], 0.0f));
        if (calc_phase) x.phase_calc = calc_phase->ints[i];
        if (i < r.known_amplitudes.size()) x.f_ref = r.known_amplitudes[i];
        // Integer division truncates toward zero and the remainder keeps the
        // sign of the code: -45 gives phase -1 and code -13.
        x.phase_ref = idx[4] / 32;
        x.phase_code = idx[4] % 32;
        if (lp) x.lp[0] = lp->reals[i];
        if (width) {
            x.width[0] = width->reals[i];
            x.width[1] = width->reals[i];
        }
    }
}

void reflections_to_module_arrays(const reflection_list& list) {
    reflection_generation_state& r = reflection_generation_module();
    const std::int32_t n = reflection_list_size(list);
    alloc_riflessi_arrays(2);
    riflessi_module().refl_count = n;
    r.index_table.clear();
    r.two_theta.clear();
    r.multiplicity.clear();
    r.intensity_table.clear();
    r.work.clear();
    r.known_amplitudes.clear();
    if (n == 0) return;
    alloc_riflessi_arrays(1);
    const std::size_t count = static_cast<std::size_t>(n);
    r.index_table.resize(count);
    r.two_theta.resize(count);
    r.multiplicity.resize(count);
    r.intensity_table.assign(count, {0.0f, 0.0f, 0.0f, 0.0f});
    r.work.assign(count, 0.0f);
    r.known_amplitudes.resize(count);
    dm_module& m = dm_data_modules().riflessi;
    for (std::size_t i = 0; i < count; ++i) {
        const REFLECTION_TYPE& x = list[i];
        const std::int32_t packed = x.phase_ref * 32 + x.phase_code;
        const float intensity = x.f_obs * x.f_obs;
        r.index_table[i] = {x.h, x.k, x.l, 0, packed};
        r.two_theta[i] = x.two_theta[0];
        r.multiplicity[i] = x.multiplicity;
        r.intensity_table[i][3] = intensity;
        r.known_amplitudes[i] = x.f_ref;
        m(RIFLESSI_CALC_PHASE_ARRAY).ints[i] = x.phase_calc;
        m(RIFLESSI_REF_PHASE_ARRAY).ints[i] = x.phase_ref;
        m(RIFLESSI_WIDTH_ARRAY).reals[i] = x.width[0];
        m(RIFLESSI_LP_ARRAY).reals[i] = x.lp[0];
        // The numbered mirrors: columns are stored first index fastest.
        dm_array& ind = m(RIFLESSI_INDEX_ARRAY);
        ind.ints[i] = x.h;
        ind.ints[count + i] = x.k;
        ind.ints[2 * count + i] = x.l;
        ind.ints[4 * count + i] = packed;
        m(RIFLESSI_INTENSITY_ARRAY).ints[3 * count + i] = std::bit_cast<std::int32_t>(intensity);
        m(RIFLESSI_TWO_THETA_ARRAY).reals[i] = x.two_theta[0];
    }
}

void set_pattern_2theta_limits() {
    const dataset_list& sets = engine_datasets();
    if (sets.empty()) return;
    const std::vector<float>& tt = sets.front().corrected_two_theta;
    data_settings_state& d = data_settings();
    const int n = data_modules().pattern_point_count;
    if (n < 1 || static_cast<std::size_t>(n) > tt.size()) return;
    d.pattern_2theta_min = tt.front();
    d.pattern_2theta_max = tt[static_cast<std::size_t>(n - 1)];
}

}  // namespace zarn
