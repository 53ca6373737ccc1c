#include "directspace/geometry/euler_angles.h"

#include <cmath>
#include <numbers>

namespace zarn {

namespace {

constexpr double EULER_TWO_PI = 2.0 * std::numbers::pi;

/// Element (i, j), 1-based, of a matrix stored by columns.
double& euler_element(mat3d& m, int i, int j) {
    return m[static_cast<std::size_t>(3 * (j - 1) + i - 1)];
}
double euler_element(const mat3d& m, int i, int j) {
    return m[static_cast<std::size_t>(3 * (j - 1) + i - 1)];
}

void euler_into_turn(double& a) {
    if (a < 0.0) a += EULER_TWO_PI;
    if (a >= EULER_TWO_PI) a -= EULER_TWO_PI;
}

}  // namespace

mat3d euler_rotation_matrix(double phi, double theta, double psi) {
    const double cf = std::cos(phi), sf = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
    const double cp = std::cos(psi), sp = std::sin(psi);
    mat3d r{};
    euler_element(r, 1, 1) = cf * cp - ct * sf * sp;
    euler_element(r, 1, 2) = sf * cp + ct * cf * sp;
    euler_element(r, 1, 3) = st * sp;
    euler_element(r, 2, 1) = -cf * sp - ct * sf * cp;
    euler_element(r, 2, 2) = ct * cf * cp - sf * sp;
    euler_element(r, 2, 3) = st * cp;
    euler_element(r, 3, 1) = sf * st;
    euler_element(r, 3, 2) = -cf * st;
    euler_element(r, 3, 3) = ct;
    return r;
}

bool euler_angles_from_rotation(const mat3d& r, double& phi, double& theta, double& psi) {
    const double r33 = euler_element(r, 3, 3);
    if (std::fabs(r33) >= 1.001) return false;
    auto clamped_acos = [](double c) { return std::acos(std::fmax(-1.0, std::fmin(1.0, c))); };
    double f = 0.0, t = 0.0, p = 0.0;
    if (r33 >= 1.0) {
        const double a = clamped_acos(euler_element(r, 1, 1)), b = clamped_acos(-euler_element(r, 2, 2));
        f = (a + b) / 2.0;
        p = (a - b) / 2.0;
    } else if (r33 <= -1.0) {
        t = std::numbers::pi;
        const double a = clamped_acos(euler_element(r, 1, 1)), b = clamped_acos(euler_element(r, 2, 2));
        f = (a + b) / 2.0;
        p = (b - a) / 2.0;
    } else {
        const double s = std::sqrt(1.0 - r33 * r33);
        t = std::atan2(s, r33);
        f = std::atan2(euler_element(r, 3, 1) / s, -euler_element(r, 3, 2) / s);
        p = std::atan2(euler_element(r, 1, 3) / s, euler_element(r, 2, 3) / s);
    }
    canonical_euler_angles(f, t, p);
    phi = f;
    theta = t;
    psi = p;
    return true;
}

void canonical_euler_angles(double& phi, double& theta, double& psi) {
    euler_into_turn(phi);
    euler_into_turn(theta);
    euler_into_turn(psi);
    if (phi >= std::numbers::pi) {
        phi += std::numbers::pi;
        theta = -theta;
        psi += std::numbers::pi;
        euler_into_turn(phi);
        euler_into_turn(theta);
        euler_into_turn(psi);
    }
}

}  // namespace zarn
