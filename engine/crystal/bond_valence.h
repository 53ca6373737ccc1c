// Bond-valence parameters as the neighbour searches read them.
//
// Only what the symmetry-image searches need is defined here: per pair of
// species of a phase (partner, central atom) the parameters R0 and B and the
// bond window rmin..rmax.
#pragma once

#include <cstdint>

#include "base/arrayutil.h"

namespace zarn {

struct bond_valence_entry {
    float r0 = 0.0f;    // A
    float b = 0.37f;    // softness, A
    float rmin = 0.0f;  // A
    float rmax = 0.0f;  // A
};

/// Table indexed (partner species, central species): the 1-based positions
/// of the two atoms' species in the phase's species list (|element code| / 100).
struct BOND_VALENCE_T {
    bounded_array<bond_valence_entry, 2> entries;
    const bond_valence_entry& operator()(std::int32_t partner, std::int32_t central) const {
        static const bond_valence_entry none{};
        if (!entries.allocated() || partner < entries.lbound(1) || partner > entries.ubound(1) ||
            central < entries.lbound(2) || central > entries.ubound(2))
            return none;
        return entries(partner, central);
    }
};

}  // namespace zarn
