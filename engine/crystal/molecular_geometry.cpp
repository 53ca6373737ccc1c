// Distances, angles and torsions of positions, and minimum images.
#include "crystal/molecular_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

float dot(const vec3& a, const vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
vec3 sub(const vec3& a, const vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float metric_dot(const vec3& u, const vec3& v, const mat3f& g) {
    float s = 0.0f;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            s += u[static_cast<std::size_t>(i - 1)] * m3(g, i, j) * v[static_cast<std::size_t>(j - 1)];
    return s;
}
}  // namespace

vec3 matrix_times_point(const mat3f& m, const vec3& p) {
    vec3 r{};
    for (int i = 1; i <= 3; ++i)
        r[static_cast<std::size_t>(i - 1)] = m3(m, i, 1) * p[0] + m3(m, i, 2) * p[1] + m3(m, i, 3) * p[2];
    return r;
}

float cartesian_distance(const vec3& p1, const vec3& p2) {
    const vec3 d = sub(p1, p2);
    return std::sqrt(dot(d, d));
}

float metric_distance(const vec3& p1, const vec3& p2, const mat3f& g) {
    const vec3 d = sub(p1, p2);
    return std::sqrt(std::max(0.0f, metric_dot(d, d, g)));
}

float cartesian_angle(const vec3& p1, const vec3& p2, const vec3& p3) {
    const vec3 u = sub(p1, p2), v = sub(p3, p2);
    const float c = dot(u, v) / std::sqrt(dot(u, u) * dot(v, v));
    return std::acos(std::max(-1.0f, std::min(1.0f, c)));
}

float metric_angle(const vec3& p1, const vec3& p2, const vec3& p3, const mat3f& g) {
    const vec3 u = sub(p1, p2), v = sub(p3, p2);
    const float c = metric_dot(u, v, g) / std::sqrt(metric_dot(u, u, g) * metric_dot(v, v, g));
    return std::acos(std::max(-1.0f, std::min(1.0f, c)));
}

vec3 cross_product(const vec3& u, const vec3& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

float cartesian_torsion(const vec3& p1, const vec3& p2, const vec3& p3, const vec3& p4) {
    const vec3 b1 = sub(p2, p1), b2 = sub(p3, p2), b3 = sub(p4, p3);
    const vec3 w1 = cross_product(b1, b2), w2 = cross_product(b2, b3);
    const float l1 = std::sqrt(dot(w1, w1)), l2 = std::sqrt(dot(w2, w2));
    if (l1 < 1e-5f || l2 < 1e-5f) return 0.0f;
    const float c = std::max(-1.0f, std::min(1.0f, dot(w1, w2) / (l1 * l2)));
    const float tau = std::acos(c) * RAD_TO_DEG;
    return dot(cross_product(w1, w2), b2) < 0.0f ? -tau : tau;
}

void min_image_distance_with_shift(const vec3& p1, const vec3& p2, const mat3f& g, float& distance,
                                   vec3& vector) {
    vec3 d = sub(p2, p1), alt{};
    for (std::size_t k = 0; k < 3; ++k) {
        d[k] -= std::trunc(d[k]);
        alt[k] = d[k] <= 0.0f ? d[k] + 1.0f : d[k] - 1.0f;
    }
    float best = std::numeric_limits<float>::infinity();
    for (int c = 0; c < 8; ++c) {
        const vec3 v{(c & 4) ? alt[0] : d[0], (c & 2) ? alt[1] : d[1], (c & 1) ? alt[2] : d[2]};
        const float s = metric_dot(v, v, g);
        if (s < best) {
            best = s;
            vector = v;
        }
    }
    distance = std::sqrt(std::max(0.0f, best));
}

float min_image_distance(const vec3& p1, const vec3& p2, const mat3f& g) {
    float d = 0.0f;
    vec3 v{};
    min_image_distance_with_shift(p1, p2, g, d, v);
    return d;
}

void min_image_distance_symmetry(const vec3& p1, const vec3& p2, const mat3f& g, const SPACEG_TYPE& group,
                                 float& distance, vec3& position, int first) {
    distance = std::numeric_limits<float>::max();
    vec3 best{0.0f, 0.0f, 0.0f};
    for (int k = std::max(first, 1); k <= group.n_operators; ++k) {
        const SYMOP_TYPE& op = group.operators[static_cast<std::size_t>(k - 1)];
        vec3 q{};
        for (std::size_t i = 0; i < 3; ++i)
            q[i] = static_cast<float>(op.rotation[i][0]) * p2[0] +
                   static_cast<float>(op.rotation[i][1]) * p2[1] +
                   static_cast<float>(op.rotation[i][2]) * p2[2] + op.translation[i];
        float d = 0.0f;
        vec3 v{};
        min_image_distance_with_shift(p1, q, g, d, v);
        if (d < distance) {
            distance = d;
            best = v;
        }
    }
    position = {p1[0] + best[0], p1[1] + best[1], p1[2] + best[2]};
}

std::array<float, 4> plane_normal(const vec3& p1, const vec3& p2, const vec3& p3, bool normalise) {
    const vec3 n = cross_product(sub(p2, p1), sub(p3, p1));
    std::array<float, 4> plane{n[0], n[1], n[2], -dot(n, p1)};
    const float len = std::sqrt(dot(n, n));
    if (normalise && len > 0.0f)
        for (float& x : plane) x /= len;
    return plane;
}

std::array<float, 4> least_squares_plane(std::span<const vec3> points) {
    if (points.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
    double c[3] = {0, 0, 0};
    for (const vec3& p : points)
        for (int k = 0; k < 3; ++k) c[k] += p[static_cast<std::size_t>(k)];
    for (double& x : c) x /= static_cast<double>(points.size());
    double a[3][3] = {};
    for (const vec3& p : points)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] += (p[static_cast<std::size_t>(i)] - c[i]) * (p[static_cast<std::size_t>(j)] - c[j]);
    // Jacobi rotations: the normal is the eigenvector of the smallest eigenvalue of the scatter matrix.
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-30) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double cs = 1.0 / std::sqrt(t * t + 1.0), sn = t * cs;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = cs * akp - sn * akq;
                    a[k][q] = sn * akp + cs * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = cs * apk - sn * aqk;
                    a[q][k] = sn * apk + cs * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = cs * vkp - sn * vkq;
                    v[k][q] = sn * vkp + cs * vkq;
                }
            }
    }
    int m = 0;
    for (int k = 1; k < 3; ++k)
        if (a[k][k] < a[m][m]) m = k;
    const vec3 n{static_cast<float>(v[0][m]), static_cast<float>(v[1][m]), static_cast<float>(v[2][m])};
    const float len = std::sqrt(dot(n, n));
    const vec3 u{n[0] / len, n[1] / len, n[2] / len};
    const vec3 cf{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    return {u[0], u[1], u[2], -dot(u, cf)};
}

mat3f random_rotation_matrix(const vec3& u) {
    const float theta = 6.2831855f * u[0], phi = 6.2831855f * u[1], z = 2.0f * u[2];
    const float r = std::sqrt(z);
    const vec3 v{r * std::cos(phi), r * std::sin(phi), std::sqrt(2.0f - z)};
    const float st = std::sin(theta), ct = std::cos(theta);
    const float sx = v[0] * ct - v[1] * st, sy = v[0] * st + v[1] * ct;
    mat3f m{};
    m3(m, 1, 1) = v[0] * sx - ct;
    m3(m, 1, 2) = v[0] * sy - st;
    m3(m, 1, 3) = v[0] * v[2];
    m3(m, 2, 1) = v[1] * sx + st;
    m3(m, 2, 2) = v[1] * sy - ct;
    m3(m, 2, 3) = v[1] * v[2];
    m3(m, 3, 1) = v[2] * sx;
    m3(m, 3, 2) = v[2] * sy;
    m3(m, 3, 3) = 1.0f - z;
    return m;
}

}  // namespace zarn
