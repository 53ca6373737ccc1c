// The unit-cell record, its construction, metric functions, uncertainties,
// displacement conversions and codes by crystal system.
#include "crystal/unit_cell.h"

#include <cmath>
#include <cstring>

#include "base/fortran_io.h"
#include "base/numeric_routines.h"
#include "crystal/spginfom.h"

namespace zarn {

namespace {

inline float& at(mat3& m, int i, int j) {
    return m[3 * (j - 1) + (i - 1)];
}
inline float at(const mat3& m, int i, int j) {
    return m[3 * (j - 1) + (i - 1)];
}

/// Trigonometric terms and reciprocal parameters of six parameters, formed
/// exactly as the cell construction does, in single precision.
struct cell_terms {
    float ca, cb, cg, sa, sb, sg;
    float v;
    float ar, br, cr;     // a*, b*, c*
    float car, cbr, cgr;  // cos alpha*, cos beta*, cos gamma*
};

cell_terms terms_of(const cell6& p) {
    cell_terms t{};
    float al = p[3] * DEG_TO_RAD, be = p[4] * DEG_TO_RAD, ga = p[5] * DEG_TO_RAD;
    t.ca = std::cos(al);
    t.cb = std::cos(be);
    t.cg = std::cos(ga);
    t.sa = std::sin(al);
    t.sb = std::sin(be);
    t.sg = std::sin(ga);
    t.v = cell_volume_from_parameters(p);
    t.ar = p[1] * p[2] * t.sa / t.v;
    t.br = p[0] * p[2] * t.sb / t.v;
    t.cr = p[0] * p[1] * t.sg / t.v;
    t.car = (t.cb * t.cg - t.ca) / (t.sb * t.sg);
    t.cbr = (t.cg * t.ca - t.cb) / (t.sg * t.sa);
    t.cgr = (t.ca * t.cb - t.cg) / (t.sa * t.sb);
    return t;
}

mat3 orthogonalisation_of(const cell6& p, const cell_terms& t) {
    mat3 m{};
    at(m, 1, 1) = p[0];
    at(m, 1, 2) = p[1] * t.cg;
    at(m, 1, 3) = p[2] * t.cb;
    at(m, 2, 2) = p[1] * t.sg;
    at(m, 2, 3) = -p[2] * t.sb * t.car;
    at(m, 3, 3) = 1.0f / t.cr;
    return m;
}

mat3 fractionalisation_of(const cell6& p, const cell_terms& t) {
    mat3 m{};
    at(m, 1, 1) = 1.0f / p[0];
    at(m, 1, 2) = -t.cg / (p[0] * t.sg);
    at(m, 1, 3) = t.ar * t.cbr;
    at(m, 2, 2) = 1.0f / (p[1] * t.sg);
    at(m, 2, 3) = t.br * t.car;
    at(m, 3, 3) = t.cr;
    return m;
}

mat3 reciprocal_metric_of(const cell_terms& t) {
    mat3 g{};
    at(g, 1, 1) = t.ar * t.ar;
    at(g, 2, 2) = t.br * t.br;
    at(g, 3, 3) = t.cr * t.cr;
    at(g, 1, 2) = at(g, 2, 1) = t.ar * t.br * t.cgr;
    at(g, 1, 3) = at(g, 3, 1) = t.ar * t.cr * t.cbr;
    at(g, 2, 3) = at(g, 3, 2) = t.br * t.cr * t.car;
    return g;
}

/// Crystal-system class used by the codes and ties.
enum class system_kind { none, mono_a, mono_b, mono_c, ortho, tetra, rhombo, hexa, cubic };

system_kind kind_of(const SPACEG_TYPE& group) {
    switch (group.crystal_system_code) {
        case 2:
            switch (spg_unique_axis(group)) {
                case 'a':
                    return system_kind::mono_a;
                case 'b':
                    return system_kind::mono_b;
                case 'c':
                    return system_kind::mono_c;
                default:
                    return system_kind::none;
            }
        case 3:
            return system_kind::ortho;
        case 4:
            return system_kind::tetra;
        case 5:
            // Rhombohedral axes are marked ":R" (upper case only) in the symbol.
            return group.hm_symbol.find(":R") != std::string::npos ? system_kind::rhombo : system_kind::hexa;
        case 6:
            return system_kind::hexa;
        case 7:
            return system_kind::cubic;
        default:
            return system_kind::none;
    }
}

/// Applies the equalities of a crystal system to six values (parameters or s.u.).
void apply_ties(system_kind k, cell6& v) {
    switch (k) {
        case system_kind::tetra:
        case system_kind::hexa:
            v[1] = v[0];
            break;
        case system_kind::rhombo:
            v[1] = v[0];
            v[2] = v[0];
            v[4] = v[3];
            v[5] = v[3];
            break;
        case system_kind::cubic:
            v[1] = v[0];
            v[2] = v[0];
            break;
        default:
            break;
    }
}

std::array<int, 6> codes_of(system_kind k) {
    switch (k) {
        case system_kind::mono_a:
            return {0, 0, 0, 0, -90, -90};
        case system_kind::mono_b:
            return {0, 0, 0, -90, 0, -90};
        case system_kind::mono_c:
            return {0, 0, 0, -90, -90, 0};
        case system_kind::ortho:
            return {0, 0, 0, -90, -90, -90};
        case system_kind::tetra:
            return {0, -1, 0, -90, -90, -90};
        case system_kind::rhombo:
            return {0, -1, -1, 0, -1, -1};
        case system_kind::hexa:
            return {0, -1, 0, -90, -90, -120};
        case system_kind::cubic:
            return {0, -1, -1, -90, -90, -90};
        default:
            return {0, 0, 0, 0, 0, 0};
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

float cell_volume_from_parameters(const cell6& p) {
    mat3 g = metric_tensor_from_parameters(p);
    return std::sqrt(determinant_3x3(g));
}

bool cell_parameters_make_a_cell(const cell6& p) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(p[k]) || !(p[k] > 0.0f)) return false;
    for (int k = 3; k < 6; ++k)
        if (!(p[k] > 0.0f && p[k] < 180.0f)) return false;
    // The angles close a cell when the Gram determinant of the unit edges is
    // positive; the volume itself must be representable.
    const double rad = DEG_TO_RAD;
    const double ca = std::cos(p[3] * rad), cb = std::cos(p[4] * rad), cg = std::cos(p[5] * rad);
    const double shape = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    if (!(shape > 0.0)) return false;
    const float v = cell_volume_from_parameters(p);
    return std::isfinite(v) && v > 0.0f;
}

void CELL_TYPE::cell_set_parameters(const cell6& p) {
    a = p[0];
    b = p[1];
    c = p[2];
    alpha = p[3];
    beta = p[4];
    gamma = p[5];
    cell_terms t = terms_of(p);
    metric = metric_tensor_from_parameters(p);
    reciprocal_metric = reciprocal_metric_of(t);
    orthogonalisation = orthogonalisation_of(p, t);
    fractionalisation = fractionalisation_of(p, t);
    volume = t.v;
}

void CELL_TYPE::cell_update_matrices() {
    cell6 p = cell_parameters();
    cell_terms t = terms_of(p);
    orthogonalisation = orthogonalisation_of(p, t);
    fractionalisation = fractionalisation_of(p, t);
}

CELL_TYPE default_cell() {
    return CELL_TYPE{};
}

CELL_TYPE cell_from_parameters(const cell6& p) {
    CELL_TYPE cell;
    cell.cell_set_parameters(p);
    return cell;
}

void write_cell_binary(fio::record_writer& unit, const CELL_TYPE& cell) {
    unit.put_bytes(&cell, sizeof(CELL_TYPE));
    unit.end_record();
}

void read_cell_binary(fio::record_reader& unit, CELL_TYPE& cell, ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    cell = default_cell();
    // The record is read whole into a buffer first, so a short record leaves
    // the default cell rather than a half-filled one.
    unsigned char image[sizeof(CELL_TYPE)];
    if (!unit.next_record() || !unit.get_bytes(image, sizeof image)) {
        set_error(status, "Error on reading cell parameters");
        return;
    }
    std::memcpy(static_cast<void*>(&cell), image, sizeof image);
}

// ---------------------------------------------------------------------------
// Codes and ties
// ---------------------------------------------------------------------------

std::array<int, 6> cell_codes_for_group(const SPACEG_TYPE& group) {
    return codes_of(kind_of(group));
}

void CELL_TYPE::cell_codes_from_system(const SPACEG_TYPE& group, bool refine_free) {
    std::array<int, 6> k = codes_of(kind_of(group));
    for (int i = 0; i < 6; ++i) codes[i] = (refine_free && k[i] == 0) ? 1 : k[i];
}

void CELL_TYPE::cell_symmetry_equalities(const SPACEG_TYPE& group) {
    cell6 p = cell_parameters();
    apply_ties(kind_of(group), p);
    cell_set_parameters(p);
}

void CELL_TYPE::cell_uncertainties_from_refinement(const cell6& values, const SPACEG_TYPE& group) {
    for (int i = 0; i < 6; ++i)
        if (codes[i] > 0) su[i] = values[i];
    cell6 s = cell_uncertainties();
    apply_ties(kind_of(group), s);
    for (int i = 0; i < 6; ++i) su[i] = s[i];
}

// ---------------------------------------------------------------------------
// Metric functions
// ---------------------------------------------------------------------------

mat3 metric_tensor_from_parameters(const cell6& p) {
    float ca = std::cos(p[3] * DEG_TO_RAD), cb = std::cos(p[4] * DEG_TO_RAD),
          cg = std::cos(p[5] * DEG_TO_RAD);
    mat3 g{};
    at(g, 1, 1) = p[0] * p[0];
    at(g, 2, 2) = p[1] * p[1];
    at(g, 3, 3) = p[2] * p[2];
    at(g, 1, 2) = at(g, 2, 1) = p[0] * p[1] * cg;
    at(g, 1, 3) = at(g, 3, 1) = p[0] * p[2] * cb;
    at(g, 2, 3) = at(g, 3, 2) = p[1] * p[2] * ca;
    return g;
}

cell6 reciprocal_parameters_from_parameters(const cell6& p) {
    cell_terms t = terms_of(p);
    return {t.ar, t.br, t.cr, t.car, t.cbr, t.cgr};
}

mat3 reciprocal_metric_from_parameters(const cell6& p) {
    return reciprocal_metric_of(terms_of(p));
}
mat3 orthogonalisation_from_parameters(const cell6& p) {
    return orthogonalisation_of(p, terms_of(p));
}
mat3 fractionalisation_from_parameters(const cell6& p) {
    return fractionalisation_of(p, terms_of(p));
}

cell6 parameters_from_metric(const mat3& g) {
    cell6 p;
    p[0] = std::sqrt(at(g, 1, 1));
    p[1] = std::sqrt(at(g, 2, 2));
    p[2] = std::sqrt(at(g, 3, 3));
    p[3] = RAD_TO_DEG * std::acos(at(g, 2, 3) / std::sqrt(at(g, 2, 2) * at(g, 3, 3)));
    p[4] = RAD_TO_DEG * std::acos(at(g, 1, 3) / std::sqrt(at(g, 1, 1) * at(g, 3, 3)));
    p[5] = RAD_TO_DEG * std::acos(at(g, 1, 2) / std::sqrt(at(g, 1, 1) * at(g, 2, 2)));
    return p;
}

std::array<int, 3> CELL_TYPE::cell_kpoint_mesh(float spacing) const {
    cell6 r = reciprocal_parameters_from_parameters(cell_parameters());
    std::array<int, 3> k;
    for (int i = 0; i < 3; ++i) k[i] = static_cast<int>(std::ceil(6.2831855f * r[i] / spacing));
    return k;
}

namespace {
vec3 mat_vec(const mat3& m, const vec3& v) {
    vec3 r{};
    for (int i = 1; i <= 3; ++i) r[i - 1] = at(m, i, 1) * v[0] + at(m, i, 2) * v[1] + at(m, i, 3) * v[2];
    return r;
}
float dot(const vec3& a, const vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
}  // namespace

void reciprocal_direction_frame(const vec3& h, const CELL_TYPE& cell, mat3& frame) {
    const mat3& g = cell.metric;
    vec3 z = mat_vec(cell.reciprocal_metric, h);
    float len = std::sqrt(dot(z, mat_vec(g, z)));
    fio::write_line(0, fio::list_directed({"ZCC=", len}));
    if (len == 0.0f) return;
    for (float& x : z) x /= len;
    vec3 x{};
    if (h[0] == 0.0f || h[1] == 0.0f || h[2] == 0.0f) {
        int first = h[0] == 0.0f ? 0 : (h[1] == 0.0f ? 1 : 2);
        x[first] = 1.0f;
    } else if (h[0] == h[1]) {
        x = {h[0], -h[1], 0.0f};
    } else if (h[0] == h[2]) {
        x = {h[0], 0.0f, -h[2]};
    } else if (h[1] == h[2]) {
        x = {0.0f, h[1], -h[2]};
    } else {
        x = {h[1], -h[0], 0.0f};
    }
    float xl = std::sqrt(dot(x, mat_vec(g, x)));
    for (float& v : x) v /= xl;
    vec3 cross = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    vec3 y = mat_vec(cell.reciprocal_metric, cross);
    for (float& v : y) v *= cell.volume;
    for (int i = 0; i < 3; ++i) {
        frame[i] = x[i];
        frame[3 + i] = y[i];
        frame[6 + i] = z[i];
    }
    fio::write_line(0, fio::list_directed({"ZC=", z[0], z[1], z[2]}));
    fio::write_line(0, fio::list_directed({"XC=", x[0], x[1], x[2]}));
    fio::write_line(0, fio::list_directed({"YC=", y[0], y[1], y[2]}));
}

// ---------------------------------------------------------------------------
// Uncertainties of derived geometry
// ---------------------------------------------------------------------------

std::array<float, 54> orthogonalisation_derivatives(const cell6& p) {
    float ca = std::cos(p[3] * DEG_TO_RAD), cb = std::cos(p[4] * DEG_TO_RAD),
          cg = std::cos(p[5] * DEG_TO_RAD);
    float sa = std::sin(p[3] * DEG_TO_RAD), sb = std::sin(p[4] * DEG_TO_RAD),
          sg = std::sin(p[5] * DEG_TO_RAD);
    float u = (ca - cb * cg) / sg;
    float s = std::sqrt(sb * sb - u * u);
    float b = p[1], c = p[2];
    std::array<float, 54> d{};
    auto put = [&](int block, int i, int j, float v) { d[9 * block + 3 * (j - 1) + (i - 1)] = v; };
    put(0, 1, 1, 1.0f);
    put(1, 1, 2, cg);
    put(1, 2, 2, sg);
    put(2, 1, 3, cb);
    put(2, 2, 3, u);
    put(2, 3, 3, s);
    put(3, 2, 3, -c * sa / sg);
    put(3, 3, 3, c * u * sa / (sg * s));
    put(4, 1, 3, -c * sb);
    put(4, 2, 3, c * cg * sb / sg);
    put(4, 3, 3, c * (sb * cb - u * cg * sb / sg) / s);
    put(5, 1, 2, -b * sg);
    put(5, 2, 2, b * cg);
    put(5, 2, 3, c * (cb - cg * ca) / (sg * sg));
    put(5, 3, 3, -c * u * (cb - cg * ca) / (sg * sg * s));
    return d;
}

void distance_with_uncertainty(const cell6& sigma, const mat3& m, const std::array<float, 54>& dm,
                               const vec3& x1, const vec3& x2, const vec3& sx1, const vec3& sx2, float& d,
                               float& sd) {
    vec3 delta = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
    vec3 v = mat_vec(m, delta);
    d = std::sqrt(dot(v, v));
    vec3 g{};
    for (int j = 1; j <= 3; ++j) g[j - 1] = at(m, 1, j) * v[0] + at(m, 2, j) * v[1] + at(m, 3, j) * v[2];
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) sum += (g[i] * sx2[i]) * (g[i] * sx2[i]);
    for (int i = 0; i < 3; ++i) sum += (g[i] * sx1[i]) * (g[i] * sx1[i]);
    for (int k = 0; k < 6; ++k) {
        mat3 block;
        std::copy(dm.begin() + 9 * k, dm.begin() + 9 * k + 9, block.begin());
        float t = dot(v, mat_vec(block, delta));
        if (k >= 3) t *= DEG_TO_RAD;
        sum += (t * sigma[k]) * (t * sigma[k]);
    }
    sd = std::sqrt(sum) / d;
}

float volume_uncertainty(float v, const cell6& p, const cell6& sigma) {
    float lengths = 0.0f;
    for (int i = 0; i < 3; ++i) lengths += (sigma[i] / p[i]) * (sigma[i] / p[i]);
    float angles = 0.0f;
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        float ti = p[3 + i] * DEG_TO_RAD, tj = p[3 + j] * DEG_TO_RAD, tk = p[3 + k] * DEG_TO_RAD;
        float term = DEG_TO_RAD * sigma[3 + i] * std::sin(ti) * (std::cos(ti) - std::cos(tj) * std::cos(tk));
        angles += term * term;
    }
    float abc = p[0] * p[1] * p[2];
    float abc4 = abc * abc * abc * abc;
    return std::sqrt(v * v * lengths + abc4 * angles / (v * v));
}

// ---------------------------------------------------------------------------
// Displacement parameters
// ---------------------------------------------------------------------------

namespace {
constexpr float TWO_PI_SQ = 19.73921f;
/// The six factors that turn U into beta/2π² in the order 11, 22, 33, 12, 13, 23.
cell6 u_factors(const mat3& gstar, const vec3& r) {
    return {at(gstar, 1, 1), at(gstar, 2, 2), at(gstar, 3, 3), r[0] * r[1], r[0] * r[2], r[1] * r[2]};
}
}  // namespace

cell6 u_to_beta(const cell6& u, const mat3& gstar, const vec3& rstar) {
    cell6 f = u_factors(gstar, rstar), b;
    for (int i = 0; i < 6; ++i) b[i] = TWO_PI_SQ * u[i] * f[i];
    return b;
}

cell6 beta_to_u(const cell6& beta, const mat3& gstar, const vec3& rstar) {
    cell6 f = u_factors(gstar, rstar), u;
    for (int i = 0; i < 6; ++i) u[i] = beta[i] / (TWO_PI_SQ * f[i]);
    return u;
}

float b_equivalent_from_beta(const cell6& beta, const mat3& g) {
    return 4.0f / 3.0f *
           (beta[0] * at(g, 1, 1) + beta[1] * at(g, 2, 2) + beta[2] * at(g, 3, 3) +
            2.0f * beta[3] * at(g, 1, 2) + 2.0f * beta[4] * at(g, 1, 3) + 2.0f * beta[5] * at(g, 2, 3));
}

bool beta_to_b_tensor(const cell6& beta, const mat3& gstar, const vec3& rstar) {
    cell6 f = u_factors(gstar, rstar);
    mat3 bt{};
    at(bt, 1, 1) = 4.0f * beta[0] / f[0];
    at(bt, 2, 2) = 4.0f * beta[1] / f[1];
    at(bt, 3, 3) = 4.0f * beta[2] / f[2];
    at(bt, 1, 2) = at(bt, 2, 1) = 4.0f * beta[3] / f[3];
    at(bt, 1, 3) = at(bt, 3, 1) = 4.0f * beta[4] / f[4];
    at(bt, 2, 3) = at(bt, 3, 2) = 4.0f * beta[5] / f[5];
    return determinant_3x3(bt) > 0.0f;
}

float u_to_b(float u) {
    return 78.95684f * u;
}
float b_to_u(float b) {
    return 0.012665147f * b;
}

}  // namespace zarn
