#include "crystal/unit_cell_reciprocal.h"

#include <array>
#include <cmath>

#include "crystal/unit_cell.h"

namespace zarn {

bool cell_set_reciprocal_parameter(CELL_TYPE& cell, int i, float value) {
    if (i < 1 || i > 6 || !std::isfinite(value)) return false;
    const cell6 rf = reciprocal_parameters_from_parameters(cell.cell_parameters());
    std::array<double, 6> r{};
    for (int k = 0; k < 6; ++k) r[k] = rf[k];
    r[i - 1] = value;
    if (r[0] <= 0.0 || r[1] <= 0.0 || r[2] <= 0.0) return false;
    for (int k = 3; k < 6; ++k)
        if (!(std::fabs(r[k]) < 1.0)) return false;

    // G* (symmetric) from the reciprocal block, worked in double precision.
    const double s11 = r[0] * r[0], s22 = r[1] * r[1], s33 = r[2] * r[2];
    const double s23 = r[1] * r[2] * r[3], s13 = r[0] * r[2] * r[4], s12 = r[0] * r[1] * r[5];
    // G = (G*)^-1 through the cofactors; a positive-definite G* has a
    // positive determinant and positive leading minors.
    const double c11 = s22 * s33 - s23 * s23, c22 = s11 * s33 - s13 * s13, c33 = s11 * s22 - s12 * s12;
    const double c12 = s13 * s23 - s12 * s33, c13 = s12 * s23 - s13 * s22, c23 = s12 * s13 - s11 * s23;
    const double det = s11 * c11 + s12 * c12 + s13 * c13;
    if (!(det > 0.0) || !(c33 > 0.0)) return false;
    const double g11 = c11 / det, g22 = c22 / det, g33 = c33 / det;
    const double g12 = c12 / det, g13 = c13 / det, g23 = c23 / det;

    constexpr double to_deg = 180.0 / 3.14159265358979323846;
    const double a = std::sqrt(g11), b = std::sqrt(g22), c = std::sqrt(g33);
    const cell6 p = {static_cast<float>(a),
                     static_cast<float>(b),
                     static_cast<float>(c),
                     static_cast<float>(to_deg * std::acos(g23 / (b * c))),
                     static_cast<float>(to_deg * std::acos(g13 / (a * c))),
                     static_cast<float>(to_deg * std::acos(g12 / (a * b)))};
    for (float v : p)
        if (!std::isfinite(v) || !(v > 0.0f)) return false;
    cell.cell_set_parameters(p);
    return true;
}

bool reciprocal_cell(working_cell_record& record) {
    const cell6 direct = {record[0], record[1], record[2], record[3], record[4], record[5]};
    if (!(direct[0] > 0.0f) || !(direct[1] > 0.0f) || !(direct[2] > 0.0f)) return false;
    const float volume = cell_volume_from_parameters(direct);
    if (!(volume > 0.0f) || !std::isfinite(volume)) return false;
    const cell6 r = reciprocal_parameters_from_parameters(direct);
    for (float v : r)
        if (!std::isfinite(v)) return false;
    for (int k = 3; k < 6; ++k) record[k] = DEG_TO_RAD * record[k];
    for (int k = 0; k < 6; ++k) record[6 + k] = r[k];
    return true;
}

}  // namespace zarn
