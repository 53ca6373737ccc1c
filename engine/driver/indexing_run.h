// The indexing run: the request of the indexing dialog (or of a job) becomes
// the settings records of the chosen programs, the peaks are fitted, and the
// instruction list after the data command is rebuilt as the chosen indexing
// commands followed by the default solution chain, which the dispatcher then
// runs. Also the dialog's entries and the indexing-command tests.
#pragma once

#include <array>

#include "pattern/indexing/indexing_frontend.h"

namespace zarn {

/// Runs an indexing request: settings of KALVOR, DICVOL14 and McMaille, and
/// which of them are chosen (lowest bit).
void run_indexing(const std::array<INDEXING_SETTINGS_TYPE, 3>& settings, const std::array<int, 3>& chosen);

/// The dialog's confirm action: 276 bytes of three settings records and three
/// bytes, 1 for a chosen program.
extern "C" void run_indexing_from_gui(const unsigned char* settings, const unsigned char* chosen);

/// Fills `defaults` and `current` (276 bytes each) with the default and the
/// stored records of the three programs, then makes sure the pattern has peaks.
extern "C" int open_indexing_settings(unsigned char* defaults, unsigned char* current);

/// Makes sure the pattern has peaks: the number of peaks of a filled list,
/// else runs the automatic peak search and returns the number it found.
int ensure_peak_list();

/// True when the command at 1-based `position` is kalvor, dicvol or mcmaille.
bool is_indexing_command(int position);

}  // namespace zarn
