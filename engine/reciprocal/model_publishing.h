// Publishing a structure to the 3-D viewer and the fragment directive. The
// viewer shows the engine's current structure: with a front end present a
// published structure becomes the current one (atoms and bonds) and is
// redrawn; in a batch run publishing does nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "crystal/model_util.h"

namespace zarn {

/// Shows atoms with the model's bonds; with bond pairs (count, then atom 1,
/// atom 2 and a flag per bond) the bonds are rebuilt from them with the
/// current cell's metric, a negative flag leaving that bond out.
void publish_current_structure(const atom_list& atoms, const MODEL_TYPE& model,
                               std::span<const std::int32_t> bond_pairs = {});

/// The working atoms as a structure: bonds from the pairs when given, else
/// searched by distance when connectivity is asked for, else none.
void publish_working_atoms(bool connectivity, std::span<const std::int32_t> bond_pairs = {});

/// The fragment directive (import: the front end's fragment import): the
/// fragment shapes of the structure from the text, then the structure as
/// the current phase. status -1 when the shapes cannot be built; the current
/// phase is then left as it was.
void run_fragment_directive(const std::string& text, atom_list& atoms, MODEL_TYPE& model, int& status, bool import);

}  // namespace zarn
