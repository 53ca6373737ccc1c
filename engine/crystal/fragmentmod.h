// Rigid fragments of a structure model.
//
// A fragment is a group of bonded atoms that the direct-space search moves as
// one rigid body. The record holds the fragment's atoms (1-based positions in
// the structure's atom list and copies of those atoms), its centre, its six
// rigid-body degrees of freedom with their bounds and the atom it turns
// about. Positions are fractional.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/arrayutil.h"
#include "crystal/atom_basic.h"

namespace zarn {

struct FRAGMENT_TYPE {
    std::array<float, 3> centre{};      // fractional centroid (or the last placement target)
    std::array<float, 3> aux_vector{};  // cleared whenever the centre is set from the atoms
    int_array atom_indices;             // 1-based positions in the structure's atom list
    std::int32_t fragment_size = 0;     // number of atoms; the length of atom_indices and atoms
    // Translations along x, y, z, then the three rotations: 0 fixed, positive refined.
    std::array<std::int32_t, 6> dof_codes{};
    atom_list atoms;  // copies of the fragment's atoms, in atom_indices order
    std::array<float, 3> translation_lower{};
    std::array<float, 3> translation_upper{};
    float rotation_lower = 0.0f;
    float rotation_upper = 0.0f;
    std::int32_t centre_atom = 0;  // atom turned about; 0 the centre of mass

    /// True when any of the six degree-of-freedom codes is positive.
    bool fragment_has_free_dof() const;
};

using fragment_list = growable_array<FRAGMENT_TYPE>;

/// Number of fragments; 0 for an absent list.
inline std::int32_t fragment_count(const fragment_list& fragments) {
    return fragments.size();
}

/// n = 0 frees the list. With keep and an allocated list: an unchanged count
/// leaves it, another count keeps the first min(n, count) records and adds
/// default ones. Without keep (or for an absent list) max(n, 0) default records.
void resize_fragment_list(fragment_list& fragments, std::int32_t n, bool keep = true);
/// Appends a copy of the record.
void append_fragment_record(fragment_list& fragments, const FRAGMENT_TYPE& record);
/// n < 0 or the current count: nothing; otherwise n default records.
void set_fragment_list_size(fragment_list& fragments, std::int32_t n);
void free_fragment_list(fragment_list& fragments);
void copy_fragment(const FRAGMENT_TYPE& source, FRAGMENT_TYPE& target);
/// B's atoms become A's followed by B's own; nothing else changes.
void merge_fragment_atoms(const FRAGMENT_TYPE& a, FRAGMENT_TYPE& b);

/// 1-based number of the first fragment holding the atom; 0 when none.
std::int32_t find_fragment_of_atom(const fragment_list& fragments, std::int32_t atom);
/// The fragment of the first atom when every listed atom is in it, else 0.
std::int32_t common_fragment_of_atoms(const fragment_list& fragments, std::span<const std::int32_t> atoms);
/// Size of the first fragment holding the atom; 0 when none.
std::int32_t fragment_size_of_atom(const fragment_list& fragments, std::int32_t atom);
/// Every fragment's atom copies taken again from the structure, its centre
/// their centroid and its auxiliary vector cleared.
void refresh_fragment_atoms(fragment_list& fragments, const atom_list& structure);
/// Translates the fragment's structure atoms so that its reference point
/// (structure atom `reference`, or the centroid when it is 0) lands on the
/// fractional target; with update also its copies and centre.
void fragment_atoms(FRAGMENT_TYPE& fragment, const std::array<float, 3>& target, atom_list& structure,
                    std::int32_t reference, bool update = true);
/// The shift that the last fragment_atoms applied.
const std::array<float, 3>& last_fragment_shift();
void fragmentmod_release();
/// The "List of fragments" table (nothing for an empty list).
void print_fragment_table(const fragment_list& fragments, const atom_list& structure, int unit);

/// Labels joined by "," cut after the last "," of the first 100 characters
/// with "..." appended when longer: the atom column of the DOF tables.
std::string clipped_label_list(std::span<const std::int32_t> indices, const atom_list& structure);

}  // namespace zarn
