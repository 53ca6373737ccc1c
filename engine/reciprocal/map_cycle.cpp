#include "reciprocal/map_cycle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

map_cycle_state& map_cycle_module() {
    static map_cycle_state s;
    return s;
}

void map_cycle_release() { map_cycle_module() = map_cycle_state{}; }

namespace {

long long grid_count() {
    const auto& g = map_density_module().grid_points;
    return static_cast<long long>(g[0]) * g[1] * g[2];
}

void statistics(const float* map, long long N) {
    map_cycle_state& st = map_cycle_module();
    float mn = 0.0f, mx = 0.0f, s1 = 0.0f, s2 = 0.0f;
    for (long long i = 0; i < N; ++i) {
        const float v = map[i];
        if (i == 0 || v < mn) mn = v;
        if (i == 0 || v > mx) mx = v;
        s1 += v;
        s2 += v * v;
    }
    st.map_min = mn;
    st.map_max = mx;
    st.map_mean = N > 0 ? s1 / static_cast<float>(N) : 0.0f;
    const float var = N > 0 ? s2 / static_cast<float>(N) - st.map_mean * st.map_mean : 0.0f;
    st.map_rms = var > 0.0f ? std::sqrt(var) : 0.0f;
}

void histogram_and_threshold(const float* map, long long N, long long keep) {
    map_cycle_state& st = map_cycle_module();
    const float w = (st.map_max - st.map_min) / 500.0f;
    for (int k = 0; k <= 500; ++k) st.histogram_levels[static_cast<std::size_t>(k)] = st.map_min + static_cast<float>(k) * w;
    st.histogram_counts.fill(0.0f);
    st.second_counts.fill(0.0f);
    st.histogram_bins = MAP_HISTOGRAM_BINS;
    for (long long i = 0; i < N; ++i) {
        // A constant map (zero width) puts every point into bin 1.
        int b = w > 0.0f ? static_cast<int>((map[i] - st.map_min) / w) + 1 : 1;
        b = std::clamp(b, 1, MAP_HISTOGRAM_BINS);
        st.histogram_counts[static_cast<std::size_t>(b - 1)] += 1.0f;
    }
    float s = 0.0f;
    for (int b = MAP_HISTOGRAM_BINS; b >= 1; --b) {
        s = std::trunc(s + st.histogram_counts[static_cast<std::size_t>(b - 1)]);
        if (s >= static_cast<float>(keep)) {
            st.density_threshold = (static_cast<float>(b) - 0.5f) * (st.map_max - st.map_min) / 501.0f + st.map_min;
            break;
        }
    }
}

void banner() {
    write_listing("");
    write_listing(fio::list_directed(fio::values("  ***************************************")));
    write_listing(fio::list_directed(fio::values("  *          Inverse FFT Routine        *")));
    write_listing(fio::list_directed(fio::values("  ***************************************")));
}

void summary(long long N) {
    const map_cycle_state& st = map_cycle_module();
    const edm_state& e = edm_module();
    write_listing("");
    write_listing("   Number of performed cycles ........ " + fio::fmt_i(e.edm_cycle, 8));
    const float level = e.edm_cell_volume != 0.0f ? st.density_threshold / e.edm_cell_volume : 0.0f;
    write_listing("   Minimum Density level ............. " + fio::fmt_f(level, 8, 3));
    const float pct = N > 0 ? 100.0f * static_cast<float>(st.points_kept) / static_cast<float>(N) : 0.0f;
    write_listing("   Percentage of map points .......... " + fio::fmt_f(pct, 8, 1));
}

}  // namespace

void invert_truncated_map(float* map, const std::int32_t* indices, const std::int32_t* codes,
                          std::int32_t* phases, float* amplitudes, int n, void* spare) {
    map_cycle_state& st = map_cycle_module();
    const long long N = grid_count();
    const float kf = edm_module().keep_fraction;
    st.fraction_in_use = kf > 1.0e-8f ? kf : 0.025f;
    const long long keep = static_cast<long long>(st.fraction_in_use * static_cast<float>(N));
    statistics(map, N);
    histogram_and_threshold(map, N, keep);
    truncate_and_invert(indices, codes, 1, 0.0f, phases, amplitudes, n, map, spare);
}

void truncate_and_invert(const std::int32_t* indices, const std::int32_t* codes, int mode, float cap,
                         std::int32_t* phases, float* amplitudes, int n, float* map, void* /*spare*/) {
    map_cycle_state& st = map_cycle_module();
    const long long N = grid_count();
    const float clamp_value = cap * st.map_rms + st.map_mean;
    long long kept = 0;
    for (long long i = 0; i < N; ++i) {
        const float v = map[i];
        if (cap > 0.0f && clamp_value > 0.0f && v > clamp_value) map[i] = clamp_value;
        if (mode == 1) {
            if (v < st.density_threshold || v <= 0.0f)
                map[i] = 0.0f;
            else
                ++kept;
        } else if (mode == 2) {
            if (v <= 0.0f)
                map[i] = 0.0f;
            else
                ++kept;
        } else {
            ++kept;
        }
    }
    st.points_kept = static_cast<int>(kept);
    const edm_state& e = edm_module();
    const bool last = e.edm_cycle == e.edm_cycles;
    if (last) banner();
    st.fraction_in_use = N > 0 ? std::min(1.0f, static_cast<float>(kept) / static_cast<float>(N)) : 0.0f;
    if (last) summary(N);
    const auto& g = map_density_module().grid_points;
    map_to_structure_factors(indices, codes, phases, amplitudes, n, g[0], g[1], g[2], map);
}

void invert_map_untruncated(int n, const std::int32_t* indices, std::int32_t* phases, float* amplitudes,
                            float* map) {
    map_cycle_state& st = map_cycle_module();
    const recycling_state& rs = recycling_module();
    std::vector<std::int32_t> codes(static_cast<std::size_t>(std::max(n, 0)), 1);
    for (int i = 0; i < n && i < static_cast<int>(rs.refl_codes.size()); ++i)
        codes[static_cast<std::size_t>(i)] = rs.refl_codes[static_cast<std::size_t>(i)][4] % 32;
    const long long N = grid_count();
    st.points_kept = static_cast<int>(N);
    const edm_state& e = edm_module();
    const bool last = e.edm_cycle == e.edm_cycles;
    if (last) banner();
    st.fraction_in_use = 1.0f;
    if (last) summary(N);
    const auto& g = map_density_module().grid_points;
    map_to_structure_factors(indices, codes.data(), phases, amplitudes, n, g[0], g[1], g[2], map);
}

void map_histogram_for_count(const float* map, int keep) {
    const long long N = grid_count();
    statistics(map, N);
    histogram_and_threshold(map, N, keep);
}

void truncate_map(float* map, float cap_value, int mode, int& capped) {
    map_cycle_state& st = map_cycle_module();
    const long long N = grid_count();
    long long kept = 0;
    for (long long i = 0; i < N; ++i) {
        const float v = map[i];
        if (cap_value > 0.0f && v > cap_value) {
            map[i] = cap_value;
            ++capped;
        }
        if (mode == 1 && (v < st.density_threshold || v <= 0.0f)) {
            map[i] = 0.0f;
        } else if (mode == 2 && v <= 0.0f) {
            map[i] = 0.0f;
        } else {
            ++kept;
        }
    }
    st.points_kept = static_cast<int>(kept);
}

void histogram_level_lookup(float& level, int& count, int mode) {
    map_cycle_state& st = map_cycle_module();
    const auto& counts = (mode == 2 || mode == -2) ? st.second_counts : st.histogram_counts;
    if (mode == 1 || mode == 2) {
        float s = 0.0f;
        for (int b = MAP_HISTOGRAM_BINS; b >= 1; --b) {
            s += counts[static_cast<std::size_t>(b - 1)];
            if (s >= static_cast<float>(count)) {
                level = (static_cast<float>(b) - 0.5f) * (st.map_max - st.map_min) / 501.0f + st.map_min;
                return;
            }
        }
    } else if (mode == -1 || mode == -2) {
        float s = 0.0f;
        for (int b = MAP_HISTOGRAM_BINS; b >= 1; --b) {
            s += counts[static_cast<std::size_t>(b - 1)];
            const float lower = b - 1 <= 500 ? st.histogram_levels[static_cast<std::size_t>(std::min(b - 1, 500))] : st.map_max;
            if (!(lower > level)) break;
        }
        count = static_cast<int>(s);
    }
}

void map_min_max_mean_rms(int nx, int ny, int nz, float& min, float& max, float& mean, float& rms,
                          const float* map) {
    const long long N = static_cast<long long>(nx) * ny * nz;
    float s1 = 0.0f, s2 = 0.0f;
    for (long long i = 0; i < N; ++i) {
        min = std::min(min, map[i]);
        max = std::max(max, map[i]);
        s1 += map[i];
        s2 += map[i] * map[i];
    }
    mean = N > 0 ? s1 / static_cast<float>(N) : 0.0f;
    const float var = N > 0 ? s2 / static_cast<float>(N) - mean * mean : 0.0f;
    rms = var > 0.0f ? std::sqrt(var) : 0.0f;
}

void last_significant_index(const float* array, int& n) {
    map_cycle_state& st = map_cycle_module();
    for (int i = n; i >= 1; --i)
        if (array[i - 1] > 1.0e-4f) {
            n = i;
            st.last_index_flag = 1;
            return;
        }
    st.last_index_flag = 0;
}

}  // namespace zarn
