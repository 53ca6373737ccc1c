// The known structure of a test run: its calculated amplitudes and phases on
// the generated reflections, and its atoms (the reference of the comparison
// with the known structure).
#pragma once

#include <string>
#include <string_view>

#include "crystal/atom_basic.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"

namespace zarn {

struct known_structure_state {
    atom_list atoms;  // the atoms of the last successful reading
};
known_structure_state& known_structure_module();
void known_structure_release();

/// Phase in whole degrees reduced to 1..360 (0 and 360 give 360, −90 gives 270).
int known_phase_in_range(int phase);

/// Attaches the known structure named by the run's known-structure file to
/// the first `count` reflections of `list` (f_ref, phase_ref). A name with
/// the extension "fc" (any case) is read as an "fc" reflection file: each
/// row reaches the first reflection equal to h·R over the group's operators
/// (taken in order) and gives it the row's amplitude and its phase shifted by
/// −360·h·t for the operator's translation t; the atoms come from the
/// companion ".fra" file. A ".fra" model file (label x y z [B occ]) or the
/// atom sites of a ".cif" file, in the job's cell, group and species, give
/// the calculated amplitudes and phases of their atoms (known_model_factors). Returns 0, 1 when the file cannot be
/// read (the error is printed), or 2 for any other structure file, which
/// this build cannot read.
int known_structure_factors(reflection_list& list, int count, const SPACEG_TYPE& group, std::string_view file_name,
                            float wavelength);

/// The job's known structure (run file 3) on the first `count` reflections
/// of the list: nothing without one. A structure that cannot be read is
/// given up for the job; one this build cannot read shows an error and sets
/// status -1.
void attach_job_known_structure(reflection_list& list, int count, const SPACEG_TYPE& group, float wavelength,
                                int& status);

/// Reads the atoms of a model file: a CIF by its extension, otherwise the
/// line format. A failed read is shown and gives false.
bool read_model_file_atoms(const std::string& name, atom_list& atoms);

/// The model-file route: |Fc| and phase (1..360) of the ".fra" or ".cif" atoms in the
/// group on every reflection, with (sinθ/λ)² from its 2θ and the wavelength
/// (Å); the atoms, without hydrogen unless the radiation is neutrons,
/// become the known structure's atoms.
int known_model_factors(reflection_list& list, int count, const SPACEG_TYPE& group, std::string_view file_name,
                        float wavelength);

/// The "fc" route alone, for a list and a group: rows (h, k, l, amplitude,
/// phase) attached as above. Rows that reach no reflection are passed over.
void attach_known_rows(reflection_list& list, int count, const SPACEG_TYPE& group, const reflection_list& rows,
                       int row_count);

}  // namespace zarn
