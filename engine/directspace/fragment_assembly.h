// Fragments of a structure: the fragment search over a bond list, the
// closest symmetry image of one fragment to another, the assembly of the
// fragments around the largest one and the matching of a second model's
// fragments onto a reference model's.
#pragma once

#include <cstdint>
#include <span>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/fragmentmod.h"
#include "crystal/unit_cell.h"
#include "directspace/fragments/fragment_search.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;

/// Appends a fragment made of the listed atoms (1-based positions), with
/// every degree of freedom free (rotations fixed for a single atom).
void add_fragment(fragment_list& fragments, const atom_list& atoms, std::span<const std::int32_t> indices);

/// The operator (1-based) and lattice translation that bring fragment B (its
/// atoms b) closest to fragment A (its atoms a); the score is the closest
/// contact (or, for two fragments of ten atoms or more, the best cluster of
/// equal images). Moves nothing.
void closest_fragment_image(const FRAGMENT_TYPE& A, const FRAGMENT_TYPE& B, const atom_list& a, const atom_list& b,
                            float& score, std::int32_t& op, vec3& translation, bool bond_test, const CELL_TYPE& cell,
                            const SPACEG_TYPE& group);

/// Moves whole fragments by symmetry operators and lattice translations so
/// that they come together around the largest (or the first fixed) fragment.
void assemble_fragments(const fragment_list& fragments, atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group);

/// Moves each fragment of the second model onto its image closest to a
/// fragment of the reference model.
void match_fragments_to_reference(const fragment_list& reference, const fragment_list& second,
                                  const atom_list& reference_atoms, atom_list& second_atoms, const CELL_TYPE& cell,
                                  const SPACEG_TYPE& group);

}  // namespace zarn
