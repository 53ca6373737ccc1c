#include "pattern/profile/profile_function.h"

#include <algorithm>

namespace zarn {

std::string profile_kind_label(std::int32_t kind) {
    switch (kind) {
        case PROFILE_PEARSON_VII:
            return "Pearson VII";
        case PROFILE_PSEUDO_VOIGT:
            return "Pseudo-Voigt";
        case PROFILE_TCH:
            return "TCH Pseudo-Voigt";
        default:
            return {};
    }
}

PROFILE_FUNCTION_T named_profile_record(const std::array<const char*, 10>& names,
                                        const std::array<float, 10>& values) {
    PROFILE_FUNCTION_T r;
    for (std::size_t s = 0; s < 10; ++s) {
        r.params[s].name = std::string(names[s]).substr(0, PROFILE_NAME_LENGTH);
        r.params[s].value = values[s];
    }
    return r;
}

std::int32_t profile_function_count(const profile_function_list& a) {
    return a.size();
}

void allocate_profile_functions(profile_function_list& a, std::int32_t n) {
    if (n < 0 || n == a.size()) return;
    if (n == 0) {
        a.release();
        return;
    }
    a.allocate(n);
}

void resize_profile_functions(profile_function_list& a, std::int32_t n, bool keep) {
    if (n == 0) {
        a.release();
        return;
    }
    if (!a.allocated() || !keep) {
        if (a.allocated() && n == a.size() && !keep) return;
        a.allocate(n);
        return;
    }
    if (n == a.size()) return;
    a.values().resize(static_cast<std::size_t>(std::max(n, 0)));
}

profile_function_state& profile_function_module() {
    static profile_function_state state;
    return state;
}

void profile_function_release() {
    profile_function_module() = profile_function_state{};
}

void allocate_phase_peak_tables(std::int32_t n) {
    auto& m = profile_function_module();
    if (m.tables_allocated && static_cast<std::int32_t>(m.phase_peak_tables.size()) == n) return;
    m.phase_peak_tables.assign(static_cast<std::size_t>(std::max(n, 0)), PD_PHASE_INFO{});
    m.tables_allocated = true;
}

void resize_phase_peak_table(std::int32_t i, std::int32_t nref, std::int32_t nlambda) {
    resize_real_array_3d(phase_peak_table(i).table, {1, 1, 1}, {nref, nlambda, 6});
}

PD_PHASE_INFO& phase_peak_table(std::int32_t i) {
    return profile_function_module().phase_peak_tables.at(static_cast<std::size_t>(i - 1));
}

peak_window window_of(std::span<const float> tt, float centre, float half_width) {
    peak_window w;
    if (tt.empty()) return w;
    w.first = find_nearest_index(tt, centre - half_width);
    w.last = find_nearest_index(tt, centre + half_width);
    return w;
}

float reflection_factor(const REFLECTION_TYPE& r, int l, float ratio) {
    const std::size_t c = static_cast<std::size_t>(l - 1);
    return static_cast<float>(r.multiplicity) * r.po_factor * r.lp[c] * r.absorption[c] * ratio;
}

float polarisation_constant(std::int32_t setting, bool off) {
    return setting == 1 || off ? 0.0f : 0.8f;
}

}  // namespace zarn
