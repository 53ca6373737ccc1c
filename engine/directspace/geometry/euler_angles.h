// Euler angles of fragment and Z-matrix frames: the z-x-z rotation of
// (phi, theta, psi), the angles of a rotation matrix and their canonical
// range. Angles in radians; matrices 3 x 3 by columns.
#pragma once

#include <array>

namespace zarn {

using mat3d = std::array<double, 9>;

/// The z-x-z rotation, rows (c_phi c_psi - c_theta s_phi s_psi, s_phi c_psi + c_theta c_phi s_psi,
/// s_theta s_psi), (-c_phi s_psi - c_theta s_phi c_psi, c_theta c_phi c_psi - s_phi s_psi,
/// s_theta c_psi), (s_phi s_theta, -c_phi s_theta, c_theta).
mat3d euler_rotation_matrix(double phi, double theta, double psi);

/// The angles of R in canonical form. R33 beyond 1 (up to 1.001) counts as
/// 1 and gives theta 0, beyond -1 (down to -1.001) as -1 and gives theta pi,
/// each with the two remaining angles from R11 and R22. False, with the angles
/// unchanged, when |R33| reaches 1.001: R is then no rotation, and the caller
/// fails the trial instead of going on with it.
bool euler_angles_from_rotation(const mat3d& r, double& phi, double& theta, double& psi);

/// Each angle into [0, 2 pi); then phi >= pi becomes phi + pi with -theta and
/// psi + pi, brought back into [0, 2 pi): the same rotation.
void canonical_euler_angles(double& phi, double& theta, double& psi);

}  // namespace zarn
