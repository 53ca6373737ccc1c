// Distances, angles and torsions of positions, and minimum images.
//
// The small geometry routines that the atom-list library and the bond code
// measure with. Positions are three single-precision reals, fractional (cell
// fractions) or Cartesian (A); a metric G is the cell's direct metric tensor
// stored by columns (mat3f), so the length of a fractional vector d is
// sqrt(d' G d). Angles from the *_angle routines are in radians.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "crystal/atom_basic.h"

namespace zarn {

struct SPACEG_TYPE;
using vec3 = std::array<float, 3>;  // the same alias as unit_cell.h

inline vec3 atom_position(const ATOM_TYPE& a) {
    return {a.x, a.y, a.z};
}

/// |p1 - p2| of two Cartesian positions.
float cartesian_distance(const vec3& p1, const vec3& p2);
/// sqrt(d' G d) with d = p1 - p2 (no lattice translation tried).
float metric_distance(const vec3& p1, const vec3& p2, const mat3f& g);
/// Angle at the vertex p2, radians; the cosine is clamped to [-1, 1].
float cartesian_angle(const vec3& p1, const vec3& p2, const vec3& p3);
float metric_angle(const vec3& p1, const vec3& p2, const vec3& p3, const mat3f& g);
/// Signed torsion p1-p2-p3-p4 in degrees, [-180, 180]; 0 when a plane normal is shorter than 1e-5.
float cartesian_torsion(const vec3& p1, const vec3& p2, const vec3& p3, const vec3& p4);
vec3 cross_product(const vec3& u, const vec3& v);
/// Shortest distance from p1 to a lattice image of p2 over the eight
/// candidates; `vector` receives the fractional vector from p1 to that image.
void min_image_distance_with_shift(const vec3& p1, const vec3& p2, const mat3f& g, float& distance,
                                   vec3& vector);
float min_image_distance(const vec3& p1, const vec3& p2, const mat3f& g);
/// Shortest distance from p1 to an image R_k p2 + t_k (k = first..last, each
/// with its nearest lattice translation); `position` = p1 + vector to that
/// image. The largest real when no operator is tried.
void min_image_distance_symmetry(const vec3& p1, const vec3& p2, const mat3f& g, const SPACEG_TYPE& group,
                                 float& distance, vec3& position, int first = 1);
/// Plane n.x + d = 0 through three Cartesian points (normalised unless normalise is false).
std::array<float, 4> plane_normal(const vec3& p1, const vec3& p2, const vec3& p3, bool normalise = true);
/// Least-squares plane through the points, unit normal and constant.
std::array<float, 4> least_squares_plane(std::span<const vec3> points);
/// Arvo's rotation from three numbers in [0, 1): uniform over all
/// orientations when the numbers are uniform.
mat3f random_rotation_matrix(const vec3& u);
/// M p for a matrix stored by columns.
vec3 matrix_times_point(const mat3f& m, const vec3& p);

}  // namespace zarn
