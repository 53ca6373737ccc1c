// The neighbouring stages that the map code calls but that are built apart
// (density modification, map interpretation, structure completion, MAD
// phasing, the Patterson map pass, direct methods, the driver's model
// comparison). Each registers its routine here; a call to one that is not
// registered ends the step with "<stage> is not available in this build".
#pragma once

#include <string>

namespace zarn {

struct fourier_stage_hooks_type {
    // Density modification (E-map interpretation, recycling, EDM).
    void (*readplanes)(int print_option, int count) = nullptr;
    void (*edm_procedure)(int p, int q, int print_option, int& option1, int& option2, int mode, int& output,
                          int& status) = nullptr;
    void (*report_emap_peaks)(int flag) = nullptr;
    void (*final_interpretation)() = nullptr;
    void (*report_electrons_per_atom)() = nullptr;
    int (*edm_stop_switch)() = nullptr;
    void (*find_current_map_peaks)(int& status, int& nrefl) = nullptr;
    // Map interpretation.
    void (*label_peaks_with_maincl)(int mode, int print_level) = nullptr;
    // Completion.
    void (*run_rbm_procedure)(int mode, int& status) = nullptr;
    void (*recycle_fourier_on_current_model)(int& status) = nullptr;
    // Anomalous-dispersion phasing.
    void (*phase_from_substructure)(int& status) = nullptr;
    void (*store_remote_wavelength_data)(int& status) = nullptr;
    // Patterson map pass.
    void (*read_fft_map)(int& status) = nullptr;
    // Direct methods.
    void (*compute_invariants)(int& status) = nullptr;
    void (*assign_phases)(int& status) = nullptr;
    // The driver's comparison with a stored reference model.
    void (*write_model_files)(int option) = nullptr;
};
fourier_stage_hooks_type& fourier_stage_hooks();

/// Writes "<stage> is not available in this build" to the listing and in an
/// "ERROR" message box; returns false.
bool stage_not_available(const std::string& stage);

/// READPLANES of the density modification; false (after the message) when
/// it is not available.
bool call_readplanes(int print_option, int count);

}  // namespace zarn
