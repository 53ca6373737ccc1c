// The MAD/SAD preparation run by the `normal` command of a two-wavelength
// job: the two-wavelength reflections are read, the scattering of the cell
// content tabulated, the structure factors of a known total structure
// computed, the reflections for locating the anomalous substructure chosen
// (E0a as |E|), handed to the job's reflections list and the MAD settings
// stored as list 38.
#pragma once

#include <string>

namespace zarn {

/// Runs the preparation on the current crystal; the files are named from
/// mad_module().file_stem. known_structure: the data's known-structure flag.
/// status 0 when everything was done, -1 after a reported error.
void normalize_mad_data(int known_structure, int& status);

/// The anomalous scatterers' positions in the job's species list, from
/// their keys. False with a message when one is not in the cell content.
bool resolve_anomalous_species(std::string& message);

/// List 38: the MAD settings and selection statistics (276 words).
bool store_mad_settings_list();

}  // namespace zarn
