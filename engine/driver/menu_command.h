// The menu command: closes a reciprocal-space solution cycle with the final
// R line of the Fourier recycling, and ends a pass of the overlap
// decomposition.
#pragma once

#include <string>

namespace zarn {

struct COMMAND_TYPE;

/// Handler of the menu command; status -1 after an error.
void menu_directive(const COMMAND_TYPE& command, int& status);

/// The difference information of the current model for the extraction: the
/// difference file (per reflection the content's scattering power, the
/// model's fraction of it and |Fc|^2) and the model fragment file, named
/// after the structure file (".fstar", ".frg"). Sets the extraction's
/// recycle count to 2 and rewrites the reflections list. status -1 after an
/// error (shown).
void write_difference_files(std::string& difference_name, std::string& fragment_name, int& status);

/// Asks whether the difference information is to be used; on Yes inserts
/// %extract (with the dif1 and fstart lines), %normal, %invar, %phase, %four
/// and %menu, each with the directive lines of the first such command run so
/// far, ahead of the commands still to come. rerun is 1 when they were
/// inserted.
void offer_difference_rerun(int& rerun, const std::string& difference_name, int& status);

/// The end of a pass of the overlap decomposition: the reflections are
/// reloaded, their groups and amplitudes rebuilt and written back.
void end_decomposition_pass(int pass, int& status);

}  // namespace zarn
