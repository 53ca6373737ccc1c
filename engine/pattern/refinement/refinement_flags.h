// Refinement flags of atoms and the automatic constraints a model needs
// before a refinement. Parameter words (ATOM_TYPE::param_codes, x y z B occ):
// > 0 refined, 0 not refined, < 0 fixed by a rule (never switched on here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/connect_mod.h"
#include "crystal/constraints.h"

namespace zarn {

struct CELL_TYPE;
struct SPACEG_TYPE;
struct element_list;

/// For each letter x, y, z, b, o of the code (either case; others skipped)
/// and each atom (of the listed atomic numbers only, when a list is given):
/// the constraint that holds the parameter is switched to value, else a
/// word that is 0 or positive becomes value. The cell and group are not read.
void set_atom_refinement_flags(atom_list& atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                               constraint_list& constraints, const std::string& code, std::int32_t value,
                               const std::vector<std::int32_t>* elements = nullptr);
/// Coordinate words: negative ones to 0, then -1 for each coordinate the
/// site symmetry fixes; in a polar group the first atom's coordinates along
/// the polar axes become -1 (the origin).
void apply_site_symmetry_codes(atom_list& atoms, const SPACEG_TYPE& group, const CELL_TYPE& cell);
/// The constraints of the model before a refinement: the automatic ones
/// (origin 2) are removed and the site-symmetry and origin fixing of
/// apply_site_symmetry_codes is made again; the user's (origin 1) stay.
/// The X-ray switch, factor, mode, species and radiation select further
/// kinds that the structure completion does not use.
void build_automatic_constraints(atom_list& atoms, const bond_list& bonds, constraint_list& constraints,
                                 const SPACEG_TYPE& group, const CELL_TYPE& cell, bool xray, float factor,
                                 std::int32_t mode, const element_list& species, std::int32_t radiation);

}  // namespace zarn
