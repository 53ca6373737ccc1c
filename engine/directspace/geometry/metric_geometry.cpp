#include "directspace/geometry/metric_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "crystal/spginfom.h"
#include "directspace/geometry/search_frame.h"

namespace zarn {

namespace {

vec3 difference_of(const vec3& a, const vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

vec3 operator_image_of(const vec3& x, const SYMOP_TYPE& op) {
    vec3 y{};
    for (std::size_t i = 0; i < 3; ++i)
        y[i] = static_cast<float>(op.rotation[i][0]) * x[0] + static_cast<float>(op.rotation[i][1]) * x[1] +
               static_cast<float>(op.rotation[i][2]) * x[2] + op.translation[i];
    return y;
}

}  // namespace

float metric_dot_product(const mat3f& g, const vec3& u1, const vec3& u2) {
    const vec3 gu = matrix_times_point(g, u1);
    return u2[0] * gu[0] + u2[1] * gu[1] + u2[2] * gu[2];
}

float zmat_metric_distance(const mat3f& g, const vec3& p1, const vec3& p2) {
    const vec3 d = difference_of(p1, p2);
    return std::sqrt(std::max(0.0f, metric_dot_product(g, d, d)));
}

float orthogonal_distance(const vec3& p1, const vec3& p2, const mat3f& m) {
    const vec3 c = matrix_times_point(m, difference_of(p2, p1));
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

float metric_angle_guarded(const mat3f& g, const vec3& p1, const vec3& p2, const vec3& p3) {
    const vec3 u1 = difference_of(p1, p2), u3 = difference_of(p3, p2);
    const float s1 = metric_dot_product(g, u1, u1), s3 = metric_dot_product(g, u3, u3);
    float c = 1.0f;
    if (s1 >= 1e-5f && s3 >= 1e-5f) {
        c = metric_dot_product(g, u1, u3) / (std::sqrt(s1) * std::sqrt(s3));
        if (c > 0.999999f) c = 1.0f;
        if (c < -0.999999f) c = -1.0f;
        if (std::fabs(c) < 0.000001f) c = 0.0f;
    }
    return std::acos(c);
}

float metric_torsion(const mat3f& g, const vec3& u3, const vec3& u1, const vec3& u2) {
    const float l1 = std::sqrt(std::max(0.0f, metric_dot_product(g, u1, u1)));
    const float l2 = std::sqrt(std::max(0.0f, metric_dot_product(g, u2, u2)));
    const float l3 = std::sqrt(std::max(0.0f, metric_dot_product(g, u3, u3)));
    // Coincident positions leave no plane: the torsion is 0.
    if (l1 <= 0.0f || l2 <= 0.0f || l3 <= 0.0f) return 0.0f;
    auto sine_between = [&](const vec3& a, float la, const vec3& b, float lb) {
        const float c = std::min(std::fabs(metric_dot_product(g, a, b) / (la * lb)), 0.999999f);
        return std::sqrt(1.0f - c * c);
    };
    const float s12 = sine_between(u1, l1, u2, l2), s13 = sine_between(u1, l1, u3, l3);
    float c = (metric_dot_product(g, u1, u2) * metric_dot_product(g, u1, u3) -
               metric_dot_product(g, u2, u3) * l1 * l1) /
              (l1 * l1 * l2 * l3 * s12 * s13);
    c = std::clamp(c, -0.999999f, 0.999999f);
    const float tau = std::acos(c);
    // The handedness from the triple product in cell fractions times the volume.
    mat3f gs{};
    float volume = 0.0f;
    reciprocal_metric_and_volume(gs, volume);
    const vec3 cross = cross_product(u1, u3);
    const float triple = volume * (u2[0] * cross[0] + u2[1] * cross[1] + u2[2] * cross[2]);
    return std::fabs(triple) < 1e-5f || triple > 0.0f ? tau : -tau;
}

float wrap_angle_180(float angle) {
    const float r = std::fmod(1080.0f + angle, 360.0f);
    return r > 180.0f ? r - 360.0f : r;
}

void min_image_position(const vec3& p1, const vec3& p2, const mat3f& g, float& distance, vec3& vector) {
    vec3 d = difference_of(p2, p1), alt{};
    for (std::size_t k = 0; k < 3; ++k) {
        d[k] -= std::trunc(d[k]);
        alt[k] = d[k] <= 0.0f ? d[k] + 1.0f : d[k] - 1.0f;
    }
    float best = std::numeric_limits<float>::infinity();
    for (int c = 1; c < 8; ++c) {
        const vec3 v{(c & 4) ? alt[0] : d[0], (c & 2) ? alt[1] : d[1], (c & 1) ? alt[2] : d[2]};
        const float s = metric_dot_product(g, v, v);
        if (s < best) {
            best = s;
            vector = v;
        }
    }
    distance = std::sqrt(std::max(0.0f, best));
}

std::vector<vec3> symmetry_equivalents(const vec3& x, const SPACEG_TYPE& group) {
    std::vector<vec3> images;
    for (int k = 0; k < group.n_operators; ++k) images.push_back(operator_image_of(x, group.operators[static_cast<std::size_t>(k)]));
    return images;
}

std::vector<vec3> distinct_symmetry_positions(const vec3& x, const mat3f& g, const SPACEG_TYPE& group) {
    std::vector<vec3> kept;
    if (group.n_operators < 1) return {x};
    kept.push_back(operator_image_of(x, group.operators[0]));
    for (int k = 1; k < group.n_operators; ++k) {
        const vec3 y = operator_image_of(x, group.operators[static_cast<std::size_t>(k)]);
        const bool close = std::any_of(kept.begin(), kept.end(),
                                       [&](const vec3& p) { return min_image_distance(p, y, g) < 0.3f; });
        if (!close) kept.push_back(y);
    }
    return kept;
}

}  // namespace zarn
