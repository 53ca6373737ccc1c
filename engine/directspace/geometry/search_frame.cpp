#include "directspace/geometry/search_frame.h"

#include <algorithm>
#include <cmath>

#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"

namespace zarn {

search_frame_state& search_frame_module() {
    static search_frame_state state;
    return state;
}

void search_frame_release() {
    search_frame_module() = search_frame_state{};
}

bool cell_conversion_matrix(float a, float b, float c, float alpha, float beta, float gamma, int flag) {
    constexpr float to_radians = 0.017453292f;
    const float al = alpha * to_radians, be = beta * to_radians, ga = gamma * to_radians;
    const float sa = std::sin(al), sg = std::sin(ga);
    // No frame without edges or without volume (V / abc below 1e-3).
    const float ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
    const float root = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
    if (!(a > 0.0f && b > 0.0f && c > 0.0f) || !(root >= 1e-6f) || std::fabs(sa) < 1e-6f || std::fabs(sg) < 1e-6f)
        return false;
    const float q = std::clamp((std::cos(be) - std::cos(al) * std::cos(ga)) / (sa * sg), -1.0f, 1.0f);
    const float theta = std::acos(q);
    const float st = std::sin(theta), ct = std::cos(theta);
    search_frame_state& s = search_frame_module();
    if (flag == 0) {
        s.search_orthogonalisation_matrix = {a * sg * st, a * std::cos(ga), a * sg * ct, 0.0f, b, 0.0f,
                                             0.0f,        c * std::cos(al), c * sa};
    } else {
        const float ta = std::tan(al), tg = std::tan(ga), tt = std::tan(theta);
        s.search_fractionalisation_matrix = {1.0f / (a * sg * st),
                                             1.0f / (b * ta * tt) - 1.0f / (b * tg * st),
                                             -1.0f / (c * sa * tt),
                                             0.0f,
                                             1.0f / b,
                                             0.0f,
                                             0.0f,
                                             -1.0f / (b * ta),
                                             1.0f / (c * sa)};
    }
    return true;
}

void reciprocal_metric_and_volume(mat3f& g, float& volume) {
    const cell6& p = current_crystal().current_cell;
    constexpr float to_radians = 3.1415927f / 180.0f;
    const float ca = std::cos(p[3] * to_radians), cb = std::cos(p[4] * to_radians), cg = std::cos(p[5] * to_radians);
    const float sa = std::sin(p[3] * to_radians), sb = std::sin(p[4] * to_radians), sg = std::sin(p[5] * to_radians);
    const float root = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
    g = {};
    volume = root > 0.0f ? p[0] * p[1] * p[2] * std::sqrt(root) : 0.0f;
    if (volume <= 0.0f || sa == 0.0f || sb == 0.0f || sg == 0.0f) {
        volume = 0.0f;
        return;
    }
    const float as = p[1] * p[2] * sa / volume, bs = p[0] * p[2] * sb / volume, cs = p[0] * p[1] * sg / volume;
    const float cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
    search_frame_module().reciprocal_parameters = {as, bs, cs, cas, cbs, cgs};
    g = {as * as, as * bs * cgs, as * cs * cbs, as * bs * cgs, bs * bs, bs * cs * cas,
         as * cs * cbs, bs * cs * cas, cs * cs};
}

void current_cell_metric() {
    const cell6& p = current_crystal().current_cell;
    constexpr float to_radians = 3.1415927f / 180.0f;
    const float ab = p[0] * p[1] * std::cos(p[5] * to_radians);
    const float ac = p[0] * p[2] * std::cos(p[4] * to_radians);
    const float bc = p[1] * p[2] * std::cos(p[3] * to_radians);
    search_frame_module().cell_metric_matrix = {p[0] * p[0], ab, ac, ab, p[1] * p[1], bc, ac, bc, p[2] * p[2]};
}

vec3 matrix_times_vector(const mat3f& m, const vec3& v) {
    return matrix_times_point(m, v);
}

mat3f matrix_times_matrix(const mat3f& a, const mat3f& b) {
    mat3f c{};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            float s = 0.0f;
            for (int k = 1; k <= 3; ++k) s += m3(a, i, k) * m3(b, k, j);
            m3(c, i, j) = s;
        }
    return c;
}

}  // namespace zarn
