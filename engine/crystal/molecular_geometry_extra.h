// Internal coordinates: the placement of an atom from a bond length, a bond
// angle and a torsion against three reference atoms, the measurement of those
// values, and the unit vector between two points. Cartesian positions in Å,
// angles in degrees, single precision.
#pragma once

#include <array>

#include "crystal/molecular_geometry.h"

namespace zarn {

/// Unit vector from start to end (the zero vector for coincident points).
vec3 unit_vector(const vec3& start, const vec3& end);

/// X = A + d (cos θ u + sin θ cos τ (n × u) + sin θ sin τ n), with u the unit
/// vector from A to B and n the unit vector along (B − A) × (C − B).
vec3 place_atom_from_internal(float d, float theta, float tau, const vec3& a, const vec3& b, const vec3& c);

/// |A − B|, the angle A–B–C and the torsion A–B–C–D (0 when a normal is
/// shorter than 1e-5; a value within 0.001 of −180 is given as 180).
std::array<float, 3> internal_coordinates(const vec3& a, const vec3& b, const vec3& c, const vec3& d);

}  // namespace zarn
