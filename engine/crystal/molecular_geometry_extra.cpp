// Internal coordinates of one atom against three reference atoms.
#include "crystal/molecular_geometry_extra.h"

#include <algorithm>
#include <cmath>

#include "crystal/unit_cell.h"

namespace zarn {

namespace {


vec3 difference(const vec3& p, const vec3& q) {
    return {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
}
float dot(const vec3& u, const vec3& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}
float norm(const vec3& u) {
    return std::sqrt(dot(u, u));
}

}  // namespace

vec3 unit_vector(const vec3& start, const vec3& end) {
    vec3 u = difference(end, start);
    const float n = norm(u);
    if (n > 0.0f)
        for (float& x : u) x /= n;
    return u;
}

vec3 place_atom_from_internal(float d, float theta, float tau, const vec3& a, const vec3& b, const vec3& c) {
    const vec3 u = unit_vector(a, b);
    vec3 n = cross_product(difference(b, a), difference(c, b));
    const float nn = norm(n);
    if (nn > 0.0f)
        for (float& x : n) x /= nn;
    const vec3 m = cross_product(n, u);
    const float ct = std::cos(theta * DEG_TO_RAD);
    const float st = std::sqrt(std::fabs(1.0f - ct * ct));
    const float cp = std::cos(tau * DEG_TO_RAD);
    const float sp = std::copysign(std::sqrt(std::fabs(1.0f - cp * cp)), tau);
    vec3 x{};
    for (std::size_t i = 0; i < 3; ++i) x[i] = a[i] + d * (ct * u[i] + st * cp * m[i] + st * sp * n[i]);
    return x;
}

std::array<float, 3> internal_coordinates(const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
    std::array<float, 3> r{};
    const vec3 ab = difference(a, b);
    const vec3 cb = difference(c, b);
    r[0] = norm(ab);
    r[1] = std::acos(dot(ab, cb) / (norm(ab) * norm(cb))) * RAD_TO_DEG;
    const vec3 bc = difference(c, b);
    const vec3 p = cross_product(difference(b, a), bc);
    const vec3 q = cross_product(bc, difference(d, c));
    const float np = norm(p), nq = norm(q);
    if (np < 1e-5f || nq < 1e-5f) {
        r[2] = 0.0f;
        return r;
    }
    const float cosine = std::clamp(dot(p, q) / (np * nq), -1.0f, 1.0f);
    float t = std::acos(cosine) * RAD_TO_DEG;
    if (dot(cross_product(p, q), bc) < 0.0f) t = -t;
    if (std::fabs(t + 180.0f) < 0.001f) t = 180.0f;
    r[2] = t;
    return r;
}

}  // namespace zarn
