// The Fourier/least-squares procedure: the handler of the fourier command
// and the per-trial step of the direct-methods trials. One call takes one
// phase set: its E-map and peaks as a first model, then (by the options and
// the run's state) the negative-scatterer pass, density modification, the
// anomalous-dispersion branch, completion, the trial figures of merit or the
// recycling steps A and B, and the model labelled and shown.
#pragma once

#include <string>
#include <vector>

namespace zarn {

struct fourier_procedure_state {
    std::string result_text;  // the command's 80-character result (" Final R = ...")
    int set_count = 0;        // S, stored phase sets
    int emap_from_phase_set = 0;
    int cycle_counter = 0;
    int final_cycle = 0;
    int step = 0;                 // 1 step A, 2 step B
    float recycling_r = 0.0f;     // current R (fraction)
    float minimum_r = 1.0f;       // its minimum
    int minimum_cycle = 0;
    int anomalous_phase_origin = 0;  // 1 in the anomalous branch, 2 in its phase extension
};
fourier_procedure_state& fourier_procedure_module();
void fourier_procedure_release();

/// Map limits of the E-map step (work limit 10,000, peak capacity 300,
/// section space 100,000, peak separation 0.85 A); returns the space of the
/// synthesis blocks (29,999 values).
int init_emap_limits();

/// Runs the procedure on the current set. lines: the command's directive
/// lines; mode 0 from the fourier command, 5 density modification, 6 the
/// same without recycling. status -1 on failure; output set to 0 on entry.
void fourier_ls_procedure(const std::vector<std::string>& lines, int& status, int mode, int& output);

}  // namespace zarn
