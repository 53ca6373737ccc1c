#include "reciprocal/map_code.h"

#include "reciprocal/compare_struct.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/emap_synthesis.h"
#include "base/fft_kernel.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/fourier_reports.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_cycle.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_inverse.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/recycling_state.h"
#include "reciprocal/trial_figures.h"
#include "reciprocal/trial_store.h"

namespace zarn {

void release_map_code() {
    fft_kernel_release();
    map_density_release();
    map_symmetry_release();
    fourier_cell_release();
    map_peaks_release();
    map_peak_list_release();
    emap_release();
    map_scratch_release();
    map_inverse_release();
    map_cycle_release();
    phase_error_release();
    fourier_options_release();
    fourier_trial_drive_module() = fourier_trial_drive{};
    fourier_reports_release();
    trial_figures_release();
    fourier_procedure_release();
    trial_store_release();
    recycling_release();
    edm_release();
    mad_release();
    maincl_release();
    compare_struct_release();
}

}  // namespace zarn
