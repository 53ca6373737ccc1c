#include "store/riflessi.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "base/engine_channel.h"
#include "store/dm_data_modules.h"

namespace zarn {
namespace {

template <typename T>
std::size_t elements(const module_array<T>& a) {
    return a.data.size();
}

// Brings the array to rows × cols: same size keeps the contents, a new
// size gives zeros; 0 elements leaves it absent. False when memory is short.
template <typename T>
bool bring_to_size(module_array<T>& a, std::int32_t rows, std::int32_t cols = 1) {
    const std::size_t want = static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0));
    if (want == 0) {
        a.release();
        return true;
    }
    if (a.present && elements(a) == want && a.rows == rows) return true;
    try {
        std::vector<T>(want, T{}).swap(a.data);
    } catch (const std::bad_alloc&) {
        a.release();
        return false;
    }
    a.present = true;
    a.rows = rows;
    a.cols = cols;
    return true;
}

// Every per-reflection array with its column count (rows refl_count), and
// the 3 × N copy of the indices.
template <typename F>
void for_each_array(riflessi_state& r, F f) {
    f(r.refl_hkl_codes, 5);
    f(r.refl_intensities, 5);
    f(r.refl_multiplicity, 1);
    f(r.refl_two_theta, 1);
    f(r.refl_width, 1);
    f(r.refl_width_x10, 1);
    f(r.refl_f, 1);
    f(r.refl_sigma_f, 1);
    f(r.refl_e, 1);
    f(r.refl_key, 1);
    f(r.refl_symmetry_word, 1);
    f(r.refl_link, 1);
    f(r.refl_weight, 1);
    f(r.refl_weight_saved, 1);
    f(r.refl_group_word, 1);
    f(r.refl_phase, 1);
    f(r.refl_restriction, 1);
    f(r.refl_phase_copy, 1);
    f(r.refl_phasing_order, 1);
    f(r.refl_aux1, 1);
    f(r.refl_aux2, 1);
    f(r.refl_aux3, 1);
    f(r.refl_lp, 1);
    f(r.refl_calc_phase, 1);
    f(r.refl_ref_amplitude, 1);
    f(r.refl_phase_f_calc, 1);
    f(r.refl_phase_lp, 1);
    f(r.refl_prior, 1);
    f(r.saved_e, 1);
    f(r.saved_phase_word, 1);
    f(r.saved_f, 1);
    f(r.saved_flag, 1);
    f(r.saved_aux1, 1);
    f(r.sigma_pair, 1);
    f(r.list_sigma_pair, 1);
    f(r.phasing_f, 1);
    f(r.phasing_e, 1);
    f(r.phasing_sigma, 1);
    f(r.phasing_resolution, 1);
    f(r.anomalous_source_rows, 1);
}

}  // namespace

riflessi_state& riflessi_module() {
    static riflessi_state state;
    return state;
}

void riflessi_release() {
    riflessi_module() = riflessi_state{};
}

void alloc_riflessi_arrays(std::int32_t mode) {
    riflessi_state& r = riflessi_module();
    if (mode != 1) {
        for_each_array(r, [](auto& a, int) { a.release(); });
        r.refl_hkl_copy.release();
        r.phasing_table.release();
        return;
    }
    const std::int32_t n = std::max(r.refl_count, 0);
    bool ok = true;
    for_each_array(r, [&](auto& a, int cols) { ok = bring_to_size(a, n, cols) && ok; });
    ok = bring_to_size(r.refl_hkl_copy, 3, n) && ok;
    if (!ok) {
        write_listing(" Riflessi Allocation error ");
        stop_on_allocation_error(" ");
    }
    std::fill(r.refl_intensities.data.begin(), r.refl_intensities.data.end(), 0.0f);
    std::fill(r.refl_weight.data.begin(), r.refl_weight.data.end(), 1.0f);
}

bool reflection_parameter_is_real(int p) {
    return (p >= 12 && p <= 16) || p == 19 || p == 22 || p == 25 || p == 26 || p == 29;
}

std::int32_t refl_param(int p) {
    riflessi_state& r = riflessi_module();
    if (p == 2) return r.refl_count;
    if (p < 1 || p > REFLECTION_PARAMETER_COUNT) return 0;
    return r.parameters[static_cast<std::size_t>(p - 1)];
}

float refl_param_real(int p) {
    return std::bit_cast<float>(refl_param(p));
}

void set_refl_param(int p, std::int32_t v) {
    riflessi_state& r = riflessi_module();
    if (p == 2) {
        r.refl_count = v;
        return;
    }
    if (p < 1 || p > REFLECTION_PARAMETER_COUNT) return;
    r.parameters[static_cast<std::size_t>(p - 1)] = v;
}

void set_refl_param_real(int p, float v) {
    set_refl_param(p, std::bit_cast<std::int32_t>(v));
}

float refl_param_as_real(int p) {
    return reflection_parameter_is_real(p) ? refl_param_real(p) : static_cast<float>(refl_param(p));
}

void set_refl_param_from_real(int p, float v) {
    if (reflection_parameter_is_real(p))
        set_refl_param_real(p, v);
    else
        set_refl_param(p, static_cast<std::int32_t>(v));
}

std::int32_t reflection_key(std::int32_t h, std::int32_t k, std::int32_t l) {
    const riflessi_state& r = riflessi_module();
    return (h + r.hkl_key_offset) * r.hkl_key_multiplier_1 + (k + r.hkl_key_offset) * r.hkl_key_multiplier_2 +
           (l + r.hkl_key_offset);
}

void unpack_reflection_key(std::int32_t key, std::int32_t& h, std::int32_t& k, std::int32_t& l) {
    const riflessi_state& r = riflessi_module();
    const std::int32_t m1 = r.hkl_key_multiplier_1 != 0 ? r.hkl_key_multiplier_1 : HKL_KEY_MULTIPLIER_1;
    const std::int32_t m2 = r.hkl_key_multiplier_2 != 0 ? r.hkl_key_multiplier_2 : HKL_KEY_MULTIPLIER_2;
    h = key / m1 - HKL_KEY_OFFSET;
    const std::int32_t rest = key % m1;
    k = rest / m2 - HKL_KEY_OFFSET;
    l = rest % m2 - HKL_KEY_OFFSET;
}

void pack_reflection_key(std::int32_t& key, std::int32_t& h, std::int32_t& k, std::int32_t& l) {
    const riflessi_state& r = riflessi_module();
    h += HKL_KEY_OFFSET;
    k += HKL_KEY_OFFSET;
    l += HKL_KEY_OFFSET;
    key = h * r.hkl_key_multiplier_1 + k * r.hkl_key_multiplier_2 + l;
}

}  // namespace zarn
