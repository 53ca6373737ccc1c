#include "crystal/rrestr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/lsq.h"
#include "crystal/atom_basic.h"
#include "crystal/unit_cell.h"

namespace zarn {

void insert_restraint(restraint_list& list, const RESTRAINT_TYPE& r) {
    std::int32_t before = 0;
    for (const RESTRAINT_TYPE& q : list)
        if (q.kind >= 1 && q.kind <= r.kind) ++before;
    if (!list.allocated()) list.allocate(0);
    auto& v = list.values();
    v.insert(v.begin() + before, r);
}

namespace {

bool same_atoms(const RESTRAINT_TYPE& a, const RESTRAINT_TYPE& b) {
    const auto& s = a.atoms;
    const auto& q = b.atoms;
    switch (a.kind) {
        case 1:
            return s.size() >= 2 && q.size() >= 2 &&
                   ((s(1) == q(1) && s(2) == q(2)) || (s(1) == q(2) && s(2) == q(1)));
        case 2:
            return s.size() >= 3 && q.size() >= 3 && s(2) == q(2) &&
                   ((s(1) == q(1) && s(3) == q(3)) || (s(1) == q(3) && s(3) == q(1)));
        case 3: {
            if (s.size() != q.size()) return false;
            std::vector<std::int32_t> x = s.values(), y = q.values();
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
            return x == y;
        }
        case 4: {
            if (s.size() < 2 || q.size() < 2) return false;
            const std::int32_t s1 = std::abs(s(1)), q1 = std::abs(q(1));
            return (s1 == q1 && s(2) == q(2)) || (s1 == q(2) && s(2) == q1);
        }
        default:
            return false;
    }
}

}  // namespace

std::int32_t find_restraint(const restraint_list& list, const RESTRAINT_TYPE& probe) {
    for (std::int32_t i = 1; i <= list.size(); ++i)
        if (list(i).kind == probe.kind && same_atoms(list(i), probe)) return i;
    return 0;
}

void remove_restraint(restraint_list& list, std::int32_t index) {
    if (index < 1 || index > list.size()) return;
    auto& v = list.values();
    v.erase(v.begin() + (index - 1));
}

void remove_marked_restraints(restraint_list& list) {
    if (!list.allocated()) return;
    std::erase_if(list.values(), [](const RESTRAINT_TYPE& r) { return r.kind <= 0; });
}

void restraint_terms(const atom_list& atoms, const CELL_TYPE& cell, restraint_list& list,
                     const std::array<float, 3>& group_weights, std::int32_t row_offset, bool derivatives) {
    const std::int32_t n = list.size();
    if (n == 0) return;
    auto& lsq = lsq_module();
    const mat3& g = cell.cell_metric_tensor();
    const std::int32_t natoms = atoms.size();
    const std::int32_t ncols = lsq.lsq_jacobian.extent(2);
    auto gv = [&](const std::array<float, 3>& u) {
        return std::array<float, 3>{g[0] * u[0] + g[1] * u[1] + g[2] * u[2], g[3] * u[0] + g[4] * u[1] + g[5] * u[2],
                                    g[6] * u[0] + g[7] * u[1] + g[8] * u[2]};
    };
    auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto pos = [&](std::int32_t a) {
        const ATOM_TYPE& t = atoms(a);
        return std::array<float, 3>{t.x, t.y, t.z};
    };
    auto clear_row = [&](std::int32_t row) {
        for (std::int32_t p = 1; p <= ncols; ++p) lsq.lsq_jacobian(row, p) = 0.0;
    };
    // d(weighted residual) for the three coordinates of atom a.
    auto put = [&](std::int32_t row, std::int32_t a, const std::array<float, 3>& d, float factor) {
        for (int c = 0; c < 3; ++c) {
            const std::int32_t p = atoms(a).param_codes[static_cast<std::size_t>(c)];
            if (p >= 1 && p <= ncols) lsq.lsq_jacobian(row, p) += static_cast<double>(factor * d[static_cast<std::size_t>(c)]);
        }
    };
    for (std::int32_t i = 1; i <= n; ++i) {
        RESTRAINT_TYPE& r = list(i);
        const std::int32_t row = row_offset + i;
        if (r.kind < 1 || r.kind > 3) continue;
        bool valid = r.sigma != 0.0f;
        for (std::int32_t a : r.atoms) valid = valid && a >= 1 && a <= natoms;
        // Atoms that no longer exist, or a zero sigma, give no observation.
        if (!valid) {
            lsq.funcls_weights(row) = 0.0;
            lsq.funcls_residuals(row) = 0.0;
            if (derivatives) clear_row(row);
            continue;
        }
        const float w = 1.0f / std::fabs(r.sigma);
        lsq.funcls_weights(row) = w;
        if (derivatives) clear_row(row);
        if (r.kind == 1 && r.atoms.size() >= 2) {
            const std::int32_t a = r.atoms(1), b = r.atoms(2);
            const auto xa = pos(a), xb = pos(b);
            const std::array<float, 3> u{xa[0] - xb[0], xa[1] - xb[1], xa[2] - xb[2]};
            const auto gu = gv(u);
            const float d = std::sqrt(dot(u, gu));
            r.value = d;
            lsq.funcls_residuals(row) = static_cast<double>((r.target - d) * w);
            if (derivatives && d > 0.0f) {
                const std::array<float, 3> da{gu[0] / d, gu[1] / d, gu[2] / d};
                put(row, a, da, -w);
                put(row, b, da, w);
            }
        } else if (r.kind == 2 && r.atoms.size() >= 3) {
            const std::int32_t a = r.atoms(1), b = r.atoms(2), c = r.atoms(3);
            const auto xa = pos(a), xb = pos(b), xc = pos(c);
            const std::array<float, 3> u1{xa[0] - xb[0], xa[1] - xb[1], xa[2] - xb[2]};
            const std::array<float, 3> u3{xc[0] - xb[0], xc[1] - xb[1], xc[2] - xb[2]};
            const auto g1 = gv(u1), g3 = gv(u3);
            const float d1 = std::sqrt(dot(u1, g1)), d3 = std::sqrt(dot(u3, g3));
            const float p = dot(u1, g3);
            const float cosv = std::clamp(p / (d1 * d3), -1.0f, 1.0f);
            r.value = std::acos(cosv) * RAD_TO_DEG;
            lsq.funcls_residuals(row) = static_cast<double>((std::cos(r.target * DEG_TO_RAD) - cosv) * w);
            if (derivatives && d1 > 0.0f && d3 > 0.0f) {
                const float q = d1 * d3;
                std::array<float, 3> da{}, dc{}, db{};
                for (int k = 0; k < 3; ++k) {
                    const std::size_t s = static_cast<std::size_t>(k);
                    da[s] = (g3[s] - p / (d1 * d1) * g1[s]) / q;
                    dc[s] = (g1[s] - p / (d3 * d3) * g3[s]) / q;
                    db[s] = (-g1[s] - g3[s] + p * (g1[s] / (d1 * d1) + g3[s] / (d3 * d3))) / q;
                }
                put(row, a, da, -w);
                put(row, b, db, -w);
                put(row, c, dc, -w);
            }
        } else if (r.kind == 3 && r.atoms.size() >= 1) {
            const std::int32_t m = r.atoms.size();
            double mx = 0, my = 0, mz = 0;
            for (std::int32_t a : r.atoms) {
                mx += atoms(a).x;
                my += atoms(a).y;
                mz += atoms(a).z;
            }
            mx /= m;
            my /= m;
            mz /= m;
            double sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
            for (std::int32_t a : r.atoms) {
                const double dx = atoms(a).x - mx, dy = atoms(a).y - my, dz = atoms(a).z - mz;
                sxx += dx * dx;
                syy += dy * dy;
                szz += dz * dz;
                sxy += dx * dy;
                sxz += dx * dz;
                syz += dy * dz;
            }
            const float det = static_cast<float>((sxx * syy - sxy * sxy) * szz + 2 * sxy * sxz * syz -
                                                 syy * sxz * sxz - sxx * syz * syz);
            lsq.funcls_residuals(row) = static_cast<double>(det * w);
            if (derivatives) {
                const double cxx = syy * szz - syz * syz, cyy = sxx * szz - sxz * sxz, czz = sxx * syy - sxy * sxy;
                const double cxy = sxz * syz - sxy * szz, cxz = sxy * syz - sxz * syy, cyz = sxy * sxz - sxx * syz;
                // The moment sums change with an atom's deviation from the
                // mean (the deviations sum to zero), not with its coordinate.
                for (std::int32_t a : r.atoms) {
                    const double x = atoms(a).x - mx, y = atoms(a).y - my, z = atoms(a).z - mz;
                    const std::array<float, 3> d{static_cast<float>(2 * (cxx * x + cxy * y + cxz * z)),
                                                 static_cast<float>(2 * (cxy * x + cyy * y + cyz * z)),
                                                 static_cast<float>(2 * (cxz * x + cyz * y + czz * z))};
                    put(row, a, d, w);
                }
            }
        }
    }
    // Group weights: the kinds are consecutive blocks of rows (the list is ordered by kind).
    std::int32_t start = row_offset;
    for (std::int32_t kind = 1; kind <= 3; ++kind) {
        const std::int32_t count = count_restraints_of_kind(list, kind);
        if (count == 0) continue;
        const double s = std::sqrt(static_cast<double>(group_weights[static_cast<std::size_t>(kind - 1)]));
        for (std::int32_t row = start + 1; row <= start + count; ++row) {
            lsq.funcls_residuals(row) *= s;
            if (derivatives)
                for (std::int32_t p = 1; p <= ncols; ++p) lsq.lsq_jacobian(row, p) *= s;
        }
        start += count;
    }
}

}  // namespace zarn
