// Site symmetry of special positions: which operators of a space group leave
// an atom in place, the site multiplicity and factor, the atom moved onto the
// exact special position, the restrictions on x, y, z and the six
// displacement terms, and the oriented site-symmetry symbol.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/spginfom.h"

namespace zarn {

/// site_codes: x, y, z, U11, U22, U33, U23, U13, U12, then the multiplicity.
/// A code is 0 (fixed), k (equal to parameter k), -k (minus parameter k),
/// 10 + k (half of parameter k) or 20 + k (twice parameter k).
using site_codes_type = std::array<int, 10>;

/// Returns 1 for a general position, -1 for a special position (or when only
/// the search was asked for, level 1). `family` uses the values of sg_family
/// (1 triclinic .. 5 trigonal and hexagonal, 6 cubic); `metric` is the direct
/// metric tensor (by columns). Level 2 adds the parameter codes, level 3 and
/// more the site symbol and a listing line (when serial and label are given).
/// `tolerance` is the distance (A) within which an image counts as the same site.
/// The crystal family that find_site_symmetry expects, from a lattice-system
/// code as spg_lattice_system gives it (1..7): rhombohedral axes (7) belong
/// to the trigonal and hexagonal family 5; the other codes are already families.
inline int crystal_family_of_lattice_system(int lattice_system) {
    return lattice_system == 7 ? 5 : lattice_system;
}

/// `orders` (when given) receives the order of every operator that fixes
/// the site besides the identity (negative for an improper one: -1 the
/// centre, -2 a mirror).
int find_site_symmetry(const ATOM_TYPE& atom_in, ATOM_TYPE& atom_out, site_codes_type& site_codes,
                       const SPACEG_TYPE& group, int family, const mat3f& metric, int level,
                       const int* serial = nullptr, const std::string* label = nullptr,
                       int* header_flag = nullptr, const float* tolerance = nullptr,
                       std::string* symbol = nullptr, std::vector<int>* orders = nullptr);

/// The oriented site-symmetry symbol of a site from its parameter codes (the
/// tenth entry its order), the crystal family, the lattice letter and the
/// orders of its operators: its number 1..85 in site_symmetry_symbol_text
/// (1, "h.y.s.", when the classes give none). position_class and
/// displacement_class receive the two classes (0 when none matches).
int site_symmetry_symbol_number(const site_codes_type& codes, int family, char lattice_letter,
                                const std::vector<int>& orders, int& position_class, int& displacement_class);
/// Symbol number 1..85 as its six-character text.
std::string site_symmetry_symbol_text(int number);

}  // namespace zarn
