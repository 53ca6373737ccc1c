// Start-up of the services that the stage folders reach through hooks: the
// job values and driver services of the pattern operations and the
// absorption laws of the crystal phases. Both engine entries call it.
#pragma once

namespace zarn {

/// Installs every stage hook (idempotent).
void install_stage_hooks();

/// The automatic peak search of the working pattern into the peak list,
/// shown in window runs when asked; the peak list's display; the peak count
/// in a row of the run-information table.
void search_and_show_peaks(bool show = true);
void show_peak_list();
void show_peak_count_row(int row);

}  // namespace zarn
