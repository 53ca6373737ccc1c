// Measurements of the Z-matrix and model-search code in the cell metric:
// distances, guarded bond angles and torsions of fractional positions, the
// minimum image over lattice translations, symmetry images and the angle
// wrap. Positions are fractional, metrics 3 x 3 by columns; angles from the
// metric routines are in radians, wrap_angle_180 works in degrees.
#pragma once

#include <cstdint>
#include <vector>

#include "crystal/atom_basic.h"
#include "crystal/molecular_geometry.h"

namespace zarn {

struct SPACEG_TYPE;

/// sqrt(d' G d), d = p1 - p2.
float zmat_metric_distance(const mat3f& g, const vec3& p1, const vec3& p2);
/// u2' G u1.
float metric_dot_product(const mat3f& g, const vec3& u1, const vec3& u2);
/// |M (p2 - p1)| with the orthogonalisation matrix M.
float orthogonal_distance(const vec3& p1, const vec3& p2, const mat3f& m);
/// The angle at p2, radians; a vector shorter than sqrt(1e-5) gives cosine 1, and
/// cosines within 1e-6 of 1, -1 or 0 are taken as those values.
float metric_angle_guarded(const mat3f& g, const vec3& p1, const vec3& p2, const vec3& p3);
/// The signed dihedral between the planes (u1, u2) and (u1, u3), radians,
/// the sign that of u2 . (u1 x u3) (counted positive below 1e-5).
float metric_torsion(const mat3f& g, const vec3& u3, const vec3& u1, const vec3& u2);
/// The angle brought into (-180, 180], degrees (for angles from -1080 on).
float wrap_angle_180(float angle);
/// The shortest of the seven images of p2 that move at least one component
/// (0 < |shift|); `vector` from p1 to it.
void min_image_position(const vec3& p1, const vec3& p2, const mat3f& g, float& distance, vec3& vector);
/// R_k x + t_k for every operator, not moved into the cell.
std::vector<vec3> symmetry_equivalents(const vec3& x, const SPACEG_TYPE& group);
/// The images of x under the operators, an image within 0.3 A of one kept before dropped.
std::vector<vec3> distinct_symmetry_positions(const vec3& x, const mat3f& g, const SPACEG_TYPE& group);

}  // namespace zarn
