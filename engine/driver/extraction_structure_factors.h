// Calculated amplitudes of a structure file on the extraction's reflections
// (the extraction directive calc names the structure).
#pragma once

#include <string>
#include <vector>

namespace zarn {

/// |Fc| of the atoms of `file` (a ".cif" file's atom sites, else a model file
/// of lines "label x y z [B occ]") in the job's space group and species, on
/// the extraction's reflections in their order (2θ from the extraction, at
/// its wavelength), for the radiation of the run. False, with the reading
/// error shown, when the file cannot be read.
bool extraction_structure_amplitudes(const std::string& file, std::vector<float>& amplitudes);

}  // namespace zarn
