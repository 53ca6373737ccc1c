// The map side of a density-modification cycle: the map truncated to its
// highest points (the level from a 501-bin histogram) and turned back into
// amplitudes and phases by the analysis transform; and the untruncated
// inversion of the resolution-bias correction.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

inline constexpr int MAP_HISTOGRAM_BINS = 501;

struct map_cycle_state {
    float fraction_in_use = 0.0f;
    float density_threshold = 0.0f;
    int points_kept = 0;
    float map_min = 0.0f, map_max = 0.0f, map_mean = 0.0f, map_rms = 0.0f;
    std::array<float, MAP_HISTOGRAM_BINS> histogram_levels{};  // index 0 .. 500
    std::array<float, MAP_HISTOGRAM_BINS> histogram_counts{};  // bin b at [b - 1]
    std::array<float, MAP_HISTOGRAM_BINS> second_counts{};
    int histogram_bins = MAP_HISTOGRAM_BINS;
    int last_index_flag = 0;
};
map_cycle_state& map_cycle_module();
void map_cycle_release();

/// Truncates the map (grid of the map grid's shape) to the wanted fraction
/// of its highest points and fills phases (0 .. 359) and amplitudes of the n
/// reflections (indices (h, k, l) at [3 i ..], restriction codes as in the
/// analysis transform). The map is overwritten by its coefficients.
void invert_truncated_map(float* map, const std::int32_t* indices, const std::int32_t* codes,
                          std::int32_t* phases, float* amplitudes, int n, void* spare = nullptr);
/// The second half of the entry above (mode 1 zeroes points below the
/// threshold or at or below zero, mode 2 only those at or below zero; cap > 0
/// clamps at cap rms + mean).
void truncate_and_invert(const std::int32_t* indices, const std::int32_t* codes, int mode, float cap,
                         std::int32_t* phases, float* amplitudes, int n, float* map, void* spare = nullptr);
/// The resolution-bias entry: no truncation, the restriction codes from the
/// recycling's reflection codes (fifth word, modulo 32).
void invert_map_untruncated(int n, const std::int32_t* indices, std::int32_t* phases, float* amplitudes,
                            float* map);

/// Statistics, histogram and threshold for a given number of points to keep;
/// nothing is truncated.
void map_histogram_for_count(const float* map, int keep);
/// Truncation alone: the clamp value is the cap value itself; clamped points
/// are counted into capped.
void truncate_map(float* map, float cap_value, int mode, int& capped);
/// mode 1: the level for a count; -1: the count for a level (modes 2, -2 on
/// the second count array).
void histogram_level_lookup(float& level, int& count, int mode);
/// Minimum, maximum, mean and rms of a map of given dimensions (min and max
/// start from the values passed in).
void map_min_max_mean_rms(int nx, int ny, int nz, float& min, float& max, float& mean, float& rms,
                          const float* map);
/// n becomes the 1-based index of the last element above 1e-4 (flag 1), or
/// stays (flag 0).
void last_significant_index(const float* array, int& n);

}  // namespace zarn
