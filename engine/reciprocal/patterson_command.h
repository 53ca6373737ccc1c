// The `patterson` command: its directives, the Patterson reflection arrays,
// the modification of a Patterson map on its scratch records (origin damping,
// thresholds, squaring, the density histogram), the repartition of the
// intensities of overlapping reflections, the Patterson + inverse-Patterson
// cycles, and the phase-error distribution by shells.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn {

struct patterson_command_state {
    // Settings of the command (reset by the directive reader).
    int kind = 1;  // 1 |E|^2, 2 |F|^2, 3 |F||E|; 0 after a normal end
    int inverse = 0;
    int cycles = 1;
    int cycle = 0;
    float map_fraction = 1.0f;
    int square_mode = 0;
    int peak_count_request = 0;
    float grid_fraction = 0.33333334f;
    int print_unit = 0;
    int print_scale = 100;
    std::array<float, 3> print_limits{1, 1, 1};
    int print_section_axis = 1;
    int print_level = 1;

    // Patterson reflection arrays (row r at [r - 1]).
    std::vector<std::array<std::int32_t, 4>> hkl;
    std::vector<std::int32_t> index;
    std::vector<float> coef, weight, estimate, repartitioned, prior;

    // Map modification.
    float map_lower_cut = 0.0f;
    float inverse_grid_count = 0.0f;
    float map_density_maximum = 0.0f;
    std::array<int, 200> histogram{};

    // Inverse-Patterson figures kept from cycle to cycle.
    float rf_scale = 0.0f, rf = 0.0f, k1 = 0.0f, k2 = 0.0f, rf_fo_fc = 0.0f, rf_fc_fpatt = 0.0f;
    std::vector<float> fcalc;  // known-structure amplitudes in Patterson order
};
patterson_command_state& patterson_command_module();

/// Services of the driver that the command needs: the hand-over of the
/// Patterson intensities to the extraction (generated commands in the
/// running job and the prior intensities in the reflections list).
struct patterson_hooks_type {
    void (*hand_over_to_extraction)(const std::vector<float>& prior, int& status) = nullptr;
};
patterson_hooks_type& patterson_hooks();
void patterson_command_release();

/// Reads the directive lines of a `patterson` command (only the first 80
/// characters of each). cycles: in/out. status -1 after a faulty line (the
/// message is shown and the remaining lines are not read).
void read_patterson_directives(const std::vector<std::string>& lines, int radiation, int& cycles, int& status);

/// All seven arrays to n rows (contents kept when the size is unchanged).
void resize_patterson_arrays(int n);

/// The scratch map records: one record of n1 integers per (section y, row z).
/// read_fft_map damps the origin, truncates at 0, histograms and writes the
/// "mapnew" stream; apply_map_threshold cuts below the threshold, squares on
/// request and writes the modified map back. status -1 when a stream fails.
void read_fft_map(float fraction, float& positive_sum, float& threshold, int& status);
void apply_map_threshold(float threshold, float& kept_sum, int& status);
/// Histogram of a block's positive values (mode 0 first, 1 further, 2 finish).
void map_density_histogram(const std::vector<float>& values, int mode, float fraction);
/// The map pass that the inverse transform calls: read_fft_map then apply_map_threshold.
void run_patterson_map_pass(int& status);

/// Shares of the members of overlap runs: codes as the overlap marking leaves
/// them, run totals on the first members, multiplicities and estimates.
std::vector<float> overlap_shares(const std::vector<int>& codes, const std::vector<float>& run_total,
                                  const std::vector<float>& multiplicity, const std::vector<float>& estimate, float& share_sum,
                                  float& estimate_sum);
/// The repartition on the job's working reflections; sum of the square roots
/// of the repartitioned values written.
void repartition_overlaps(float& sum);

/// Phase errors by shells of a binning quantity (known structure only).
void PherrDisNEW(const std::string& label, const std::vector<float>& value, const std::vector<std::int32_t>& hkl, int n, int skip,
                 const std::vector<std::int32_t>& phase_ref, const std::vector<std::int32_t>& phase_test, const std::vector<float>& weight,
                 int shells, float upper, const std::array<float, 4>& origin, float& result);

/// The `patterson` command. status 0 or -1.
void patterson_command(int& status);

}  // namespace zarn
