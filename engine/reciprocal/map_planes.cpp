#include "reciprocal/map_planes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "base/engine_stop.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_scratch.h"

namespace zarn {

namespace {

constexpr int max_stored_points = 50;
constexpr int max_boxes = 50;

struct peak_sphere {
    std::vector<std::array<int, 6>> boxes;  // lower x, y, z; upper x, y, z (1-based grid indices)
    int positive = 0;
    double density_sum = 0.0;
    std::vector<float> distances, densities;
};

int round_half_away(double v) { return static_cast<int>(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

/// The boxes of grid indices that cover a sphere of radius r (angstrom)
/// around the fractional position p, split where they leave the cell.
std::vector<std::array<int, 6>> sphere_boxes(const std::array<float, 3>& p, float r, const std::array<float, 3>& edge,
                                             const std::array<int, 3>& n) {
    std::array<int, 6> box{};
    for (int q = 0; q < 3; ++q) {
        box[static_cast<std::size_t>(q)] = round_half_away((p[static_cast<std::size_t>(q)] - r / edge[static_cast<std::size_t>(q)]) * n[static_cast<std::size_t>(q)]) + 1;
        box[static_cast<std::size_t>(q + 3)] = round_half_away((p[static_cast<std::size_t>(q)] + r / edge[static_cast<std::size_t>(q)]) * n[static_cast<std::size_t>(q)]) + 1;
    }
    std::vector<std::array<int, 6>> boxes{box};
    for (int q = 0; q < 3; ++q) {
        const int nq = n[static_cast<std::size_t>(q)];
        const std::size_t made = boxes.size();
        for (std::size_t b = 0; b < made && boxes.size() < max_boxes; ++b) {
            auto& lo = boxes[b][static_cast<std::size_t>(q)];
            auto& hi = boxes[b][static_cast<std::size_t>(q + 3)];
            // A sphere wider than the cell is cut to one period.
            if (hi - lo + 1 > nq) {
                lo = 1;
                hi = nq;
                continue;
            }
            if (lo < 1) {
                auto extra = boxes[b];
                extra[static_cast<std::size_t>(q)] = lo + nq;
                extra[static_cast<std::size_t>(q + 3)] = nq;
                boxes[b][static_cast<std::size_t>(q)] = 1;
                boxes.push_back(extra);
            }
            auto& hi2 = boxes[b][static_cast<std::size_t>(q + 3)];
            if (hi2 > nq && boxes.size() < max_boxes) {
                auto extra = boxes[b];
                extra[static_cast<std::size_t>(q)] = 1;
                extra[static_cast<std::size_t>(q + 3)] = hi2 - nq;
                boxes[b][static_cast<std::size_t>(q + 3)] = nq;
                boxes.push_back(extra);
            }
        }
    }
    return boxes;
}

[[noreturn]] void planes_stop(const char* text) {
    engine_stop(std::string(text) + " 32");
}

}  // namespace

float fit_gaussian_width(float h, const std::vector<float>& distances, const std::vector<float>& densities) {
    float w = 2.0f;
    // The steps shrink geometrically near the solution; the cap only guards
    // against a fit that oscillates.
    for (int iteration = 0; iteration < 1000; ++iteration) {
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = 0; i < distances.size(); ++i) {
            const double d2 = static_cast<double>(distances[i]) * distances[i];
            const double G = std::exp(-w * d2);
            s1 += (d2 * G) * (d2 * G);
            s2 += (d2 * G) * (densities[i] - h * G);
        }
        const double step = (s1 > 0.0 && h != 0.0f) ? -s2 / (h * s1) : 0.0;
        w += static_cast<float>(0.2 * step);
        if (!(std::abs(0.2 * step) > 0.05 && std::abs(w) < 30.0f)) break;
    }
    return w;
}

void readplanes(int pass, int count) {
    atomi_state& at = atomi_module();
    fourier_options_state& o = fourier_options_module();
    const auto& g = map_density_module().grid_points;
    const std::array<int, 3> n{g[0], g[1], g[2]};
    const auto& cell = current_crystal().current_cell;
    const std::array<float, 3> edge{cell[0], cell[1], cell[2]};
    const double ca = std::cos(cell[3] * DEG_TO_RAD), cb = std::cos(cell[4] * DEG_TO_RAD), cg = std::cos(cell[5] * DEG_TO_RAD);
    const int N = std::clamp(std::min(count, at.work_atom_count), 0, 500);
    if (N == 0 || n[0] < 1 || n[1] < 1 || n[2] < 1) return;
    // Planes of constant y per chunk: at most MAP_PLANES_CHUNK_POINTS values,
    // but at least one plane.
    const long long plane = static_cast<long long>(n[0]) * n[2];
    const int chunk = static_cast<int>(std::clamp<long long>(MAP_PLANES_CHUNK_POINTS / plane, 1, n[1]));
    std::vector<float> buffer(static_cast<std::size_t>(plane) * static_cast<std::size_t>(chunk));
    std::vector<peak_sphere> spheres(static_cast<std::size_t>(N));
    record_stream& file = map_scratch_module().jrel;
    std::vector<std::int32_t> row;
    for (;;) {
        const float r = o.integration_radius;
        long long positive_total = 0, stored_total = 0;
        for (int i = 0; i < N; ++i) {
            auto& p = at.work_coords[static_cast<std::size_t>(i)];
            std::array<float, 3> x{};
            for (int q = 0; q < 3; ++q) {
                float v = p[static_cast<std::size_t>(q)];
                if (v < 0.0f) v = 1.0f + v - std::trunc(v);
                else if (v > 1.0f) v = v - std::trunc(v);
                x[static_cast<std::size_t>(q)] = v;
            }
            spheres[static_cast<std::size_t>(i)] = peak_sphere{};
            spheres[static_cast<std::size_t>(i)].boxes = sphere_boxes(x, r, edge, n);
        }
        file.rewind();
        for (int y0 = 1; y0 <= n[1]; y0 += chunk) {
            const int y1 = std::min(n[1], y0 + chunk - 1);
            for (int y = y0; y <= y1; ++y)
                for (int z = 1; z <= n[2]; ++z) {
                    const auto s = file.read_values(row);
                    if (s == record_stream::read_status::end) planes_stop("End of the file in READPLANES");
                    if (s != record_stream::read_status::ok || static_cast<int>(row.size()) < n[0])
                        planes_stop("Error reading the file in READPLANES");
                    float* dst = buffer.data() + (static_cast<std::size_t>(y - y0) * n[2] + static_cast<std::size_t>(z - 1)) * n[0];
                    for (int x = 0; x < n[0]; ++x) dst[x] = static_cast<float>(row[static_cast<std::size_t>(x)]);
                }
            for (int i = 0; i < N; ++i) {
                peak_sphere& sp = spheres[static_cast<std::size_t>(i)];
                const auto& p = at.work_coords[static_cast<std::size_t>(i)];
                for (const auto& b : sp.boxes) {
                    const int ya = std::max(b[1], y0), yb = std::min(b[4], y1);
                    for (int iy = ya; iy <= yb; ++iy)
                        for (int iz = b[2]; iz <= b[5]; ++iz)
                            for (int ix = b[0]; ix <= b[3]; ++ix) {
                                const std::array<int, 3> idx{ix, iy, iz};
                                std::array<double, 3> d{};
                                for (int q = 0; q < 3; ++q) {
                                    double dq = std::abs((idx[static_cast<std::size_t>(q)] - 1.0) / n[static_cast<std::size_t>(q)] -
                                                         static_cast<double>(p[static_cast<std::size_t>(q)]));
                                    dq -= std::floor(dq);  // the peak may lie outside the cell
                                    dq = std::min(dq, std::abs(dq - 1.0));
                                    d[static_cast<std::size_t>(q)] = dq * edge[static_cast<std::size_t>(q)];
                                }
                                const double dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + 2.0 * cg * d[0] * d[1] +
                                                     2.0 * cb * d[0] * d[2] + 2.0 * ca * d[1] * d[2];
                                const double dist = std::sqrt(std::max(0.0, dist2));
                                if (dist > r) continue;
                                const float rho = buffer[(static_cast<std::size_t>(iy - y0) * n[2] + static_cast<std::size_t>(iz - 1)) * n[0] +
                                                         static_cast<std::size_t>(ix - 1)];
                                if (rho >= 0.0f) {
                                    ++sp.positive;
                                    ++positive_total;
                                }
                                sp.density_sum += rho;
                                if (static_cast<int>(sp.distances.size()) < max_stored_points) {
                                    sp.distances.push_back(static_cast<float>(dist));
                                    sp.densities.push_back(std::max(rho, 0.0f));
                                    ++stored_total;
                                }
                            }
                }
            }
        }
        // The sphere shrinks while too many of its points are negative.
        if (pass > 1 && stored_total > 0 && static_cast<double>(positive_total) / stored_total < 0.5 &&
            o.integration_radius > 0.05f + 1.0e-6f) {
            o.integration_radius -= 0.05f;
            continue;
        }
        break;
    }
    file.rewind();
    for (int i = 0; i < N; ++i) {
        const peak_sphere& sp = spheres[static_cast<std::size_t>(i)];
        auto& p = at.work_coords[static_cast<std::size_t>(i)];
        const float h = p[3];
        if (h <= 0.0f) continue;
        const float mean = sp.distances.empty() ? 0.0f : static_cast<float>(sp.density_sum / sp.distances.size());
        if (o.integration_mode == 2) {
            p[3] = mean;
        } else {
            const float w = fit_gaussian_width(h, sp.distances, sp.densities);
            p[3] = (std::abs(w) > 50.0f || w == 0.0f) ? 0.0f : h * std::sqrt(std::numbers::pi_v<float>) / w;
        }
    }
}

}  // namespace zarn
