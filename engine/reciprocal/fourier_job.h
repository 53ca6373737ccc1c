// What the map code reads of the job that the layers above own: the data
// command's settings (radiation, anomalous data, known structure, print
// level) and the normalisation's overall temperature factor and scale.
//
// The driver registers these functions at start-up (register_fourier_job
// in the driver's start-up routine). Reading a value whose function is not
// registered is an engine fault and stops the step, never a silent default.
#pragma once

#include <array>

namespace zarn {

struct fourier_job_hooks_type {
    int (*radiation_type)() = nullptr;        // 0 X-rays, 1 neutrons, 2 electrons
    bool (*anomalous_data)() = nullptr;       // two-wavelength data
    /// Clears the two-wavelength flag of the data: once the remote
    /// wavelength is taken over, the job goes on as single-wavelength data.
    void (*clear_anomalous_data)() = nullptr;
    int (*known_structure)() = nullptr;       // 1: the %data directives gave "know..."
    int& (*print_level)() = nullptr;          // the engine's print level (read and set)
    /// The map grid for cell edges (angstrom) and the largest index along
    /// each axis: at the given spacing (angstrom), or at the job's own
    /// spacing when it is not positive; 1/6 A on the driver's fine grid.
    void (*choose_map_grid)(const std::array<float, 3>& edges, const std::array<int, 3>& max_index, float spacing,
                            std::array<int, 3>& sizes) = nullptr;
};
fourier_job_hooks_type& fourier_job_hooks();

/// The values, each through its registered function.
int job_radiation_type();
bool job_anomalous_data();
void job_clear_anomalous_data();
int job_known_structure();
int& job_print_level();
float job_overall_b();
float job_overall_scale();
bool job_observed_moduli_available();
std::array<int, 3> job_choose_map_grid(const std::array<float, 3>& edges, const std::array<int, 3>& max_index,
                                       float spacing = 0.0f);

}  // namespace zarn
