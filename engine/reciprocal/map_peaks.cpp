#include "reciprocal/map_peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_planes.h"
#include "reciprocal/map_symmetry.h"

namespace zarn {

map_peaks_state& map_peaks_module() {
    static map_peaks_state s;
    return s;
}

void map_peaks_release() { map_peaks_module() = map_peaks_state{}; }

void sort_peak_list(std::vector<peak_record>& list, int n, int key) {
    n = std::min<int>(n, static_cast<int>(list.size()));
    if (n < 2) return;
    shell_sort_records(std::span<float>(list.data()->data(), static_cast<std::size_t>(5 * n)), n, key);
}

namespace {

/// Reads the map sections from the map file on demand, rewinding for the
/// wrap-around sections.
class section_reader {
public:
    section_reader(record_stream& s, int nx, int ny, int nz) : s_(s), nx_(nx), ny_(ny), nz_(nz) {}

    /// Section y (0-based) into out (nz rows of nx values); false when the file is short.
    bool read(int y, std::vector<std::int32_t>& out) {
        if (y < next_) {
            s_.rewind();
            next_ = 0;
        }
        while (next_ < y) {
            for (int z = 0; z < nz_; ++z)
                if (s_.skip() != record_stream::read_status::ok) return false;
            ++next_;
        }
        out.resize(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(nz_));
        for (int z = 0; z < nz_; ++z) {
            if (s_.read_values(row_) != record_stream::read_status::ok ||
                static_cast<int>(row_.size()) < nx_)
                return false;
            std::copy(row_.begin(), row_.begin() + nx_, out.begin() + static_cast<std::ptrdiff_t>(z) * nx_);
        }
        ++next_;
        return true;
    }

private:
    record_stream& s_;
    int nx_, ny_, nz_;
    int next_ = 0;
    std::vector<std::int32_t> row_;
};

struct scan_context {
    int nx, ny, nz;
    std::vector<int> xm, xp, zm, zp;
};

float reduce(float d) { return d - std::round(d); }

}  // namespace

void search_map_peaks(int mode, int y_section_symmetry, int print_option, int& status) {
    map_peaks_state& pk = map_peaks_module();
    const map_density_state& md = map_density_module();
    const fourier_cell_state& fc = fourier_cell_module();
    const int nx = md.grid_points[0], ny = md.grid_points[1], nz = md.grid_points[2];
    // Space for the three-section ring.
    const long long required = 3LL * (nx + 2) * (nz + 2);
    if (nx < 1 || ny < 1 || nz < 1 || required > pk.section_space) {
        write_listing("");
        write_listing("");
        write_listing(" not enough room in array nstore." + std::string(10, ' ') + "space available  =" +
                      fio::fmt_i(pk.section_space, 7) + std::string(10, ' ') + "space required  =" +
                      fio::fmt_i(required, 7));
        status = -1;
        return;
    }
    record_stream& map_file = map_scratch_module().jrel;
    section_reader reader(map_file, nx, ny, nz);

    const int C = pk.peak_capacity;
    int P = pk.peaks_considered;
    int K = pk.peaks_kept;
    const int I = mode == 0 ? 0 : std::min(P, pk.count);
    const float sign = mode == 0 ? -1.0f : 1.0f;
    if (static_cast<int>(pk.peaks.size()) < C + 1) pk.peaks.resize(static_cast<std::size_t>(C + 1));
    const int sections = y_section_symmetry != 0 ? ny - ny / 2 : ny;

    // Symmetry of the comparison: every general position.
    const symmetry_area_type& area = symmetry_area();
    const map_symmetry_state& ms = map_symmetry_module();
    const int n_listed = std::clamp(area.op_count, 1, SYMAREA_MAX_COMPACT);
    const int n_general = n_listed * std::max(ms.map_centring_count, 1) * (area.centrosymmetric == 1 ? 2 : 1);
    std::vector<map_vec3> equivalents(static_cast<std::size_t>(n_general));

    scan_context sc{nx, ny, nz, {}, {}, {}, {}};
    sc.xm.resize(static_cast<std::size_t>(nx));
    sc.xp.resize(sc.xm.size());
    sc.zm.resize(static_cast<std::size_t>(nz));
    sc.zp.resize(sc.zm.size());
    for (int x = 0; x < nx; ++x) {
        sc.xm[static_cast<std::size_t>(x)] = (x + nx - 1) % nx;
        sc.xp[static_cast<std::size_t>(x)] = (x + 1) % nx;
    }
    for (int z = 0; z < nz; ++z) {
        sc.zm[static_cast<std::size_t>(z)] = (z + nz - 1) % nz;
        sc.zp[static_cast<std::size_t>(z)] = (z + 1) % nz;
    }

    std::vector<std::int32_t> prev, cur, next;
    int count = I;
    float threshold = 0.0f;
    bool short_file = false;
    for (int scan = 0; scan < 3; ++scan) {
        count = I;
        for (int y = 0; y < sections && !short_file; ++y) {
            if (y == 0) {
                if (!reader.read((ny - 1) % ny, prev) || !reader.read(0, cur)) short_file = true;
            } else {
                prev.swap(cur);
                cur.swap(next);
            }
            if (!short_file && !reader.read((y + 1) % ny, next)) short_file = true;
            if (short_file) break;
            auto P0 = [&](int x, int z) { return prev[static_cast<std::size_t>(z) * nx + x]; };
            auto C0 = [&](int x, int z) { return cur[static_cast<std::size_t>(z) * nx + x]; };
            auto N0 = [&](int x, int z) { return next[static_cast<std::size_t>(z) * nx + x]; };
            for (int z = 0; z < nz; ++z) {
                const int zm = sc.zm[static_cast<std::size_t>(z)], zp = sc.zp[static_cast<std::size_t>(z)];
                for (int x = 0; x < nx; ++x) {
                    const int v = C0(x, z);
                    if (static_cast<float>(v) < threshold) continue;
                    const int xm = sc.xm[static_cast<std::size_t>(x)], xp = sc.xp[static_cast<std::size_t>(x)];
                    // Strictly above the earlier neighbours, at least the later ones.
                    if (!(v > P0(x, z) && v > P0(xm, z) && v > P0(xp, z) && v > P0(x, zm) && v > P0(x, zp) &&
                          v > C0(xm, z) && v > C0(xm, zm) && v > C0(xm, zp) && v > C0(x, zm)))
                        continue;
                    if (!(v >= N0(x, z) && v >= N0(xm, z) && v >= N0(xp, z) && v >= N0(x, zm) && v >= N0(x, zp) &&
                          v >= C0(xp, z) && v >= C0(xp, zp) && v >= C0(xp, zm) && v >= C0(x, zp)))
                        continue;
                    // Sub-grid position from the 19-point neighbourhood.
                    const double faces = static_cast<double>(C0(xm, z)) + C0(xp, z) + C0(x, zm) + C0(x, zp) +
                                         P0(x, z) + N0(x, z);
                    const double edges = static_cast<double>(C0(xm, zm)) + C0(xm, zp) + C0(xp, zm) + C0(xp, zp) +
                                         P0(xm, z) + P0(xp, z) + P0(x, zm) + P0(x, zp) + N0(xm, z) + N0(xp, z) +
                                         N0(x, zm) + N0(x, zp);
                    const double s = 30.0 * v + 11.0 * faces - 8.0 * edges;
                    double dx = 0.0, dy = 0.0, dz = 0.0;
                    if (std::llround(s) != 0) {
                        const double a = s / 63.0;
                        const double fx = static_cast<double>(C0(xp, z)) + C0(xp, zm) + C0(xp, zp) + P0(xp, z) + N0(xp, z);
                        const double bx = static_cast<double>(C0(xm, z)) + C0(xm, zm) + C0(xm, zp) + P0(xm, z) + N0(xm, z);
                        const double fy = static_cast<double>(N0(x, z)) + N0(xm, z) + N0(xp, z) + N0(x, zm) + N0(x, zp);
                        const double by = static_cast<double>(P0(x, z)) + P0(xm, z) + P0(xp, z) + P0(x, zm) + P0(x, zp);
                        const double fz = static_cast<double>(C0(x, zp)) + C0(xm, zp) + C0(xp, zp) + P0(x, zp) + N0(x, zp);
                        const double bz = static_cast<double>(C0(x, zm)) + C0(xm, zm) + C0(xp, zm) + P0(x, zm) + N0(x, zm);
                        dx = (fx - bx) / 10.0 / a;
                        dy = (fy - by) / 10.0 / a;
                        dz = (fz - bz) / 10.0 / a;
                        if (std::abs(dx) > 1.0 || std::abs(dy) > 1.0 || std::abs(dz) > 1.0) dx = dy = dz = 0.0;
                    }
                    const peak_record cand{static_cast<float>((x + dx) / nx), static_cast<float>((y + dy) / ny),
                                           static_cast<float>((z + dz) / nz), static_cast<float>(v), sign};
                    if (count == I) {
                        pk.peaks[static_cast<std::size_t>(count++)] = cand;
                    } else {
                        for (int n = 1; n <= n_general; ++n)
                            nth_equivalent_position(n, equivalents[static_cast<std::size_t>(n - 1)], cand[0], cand[1],
                                                    cand[2]);
                        int taker = -1;
                        bool dropped = false;
                        for (int p = 0; p < count && !dropped; ++p) {
                            peak_record& listed = pk.peaks[static_cast<std::size_t>(p)];
                            bool near = false;
                            for (const map_vec3& e : equivalents) {
                                const map_vec3 d{reduce(e[0] - listed[0]), reduce(e[1] - listed[1]), reduce(e[2] - listed[2])};
                                if (std::abs(d[0]) > fc.e_a || std::abs(d[1]) > fc.e_b || std::abs(d[2]) > fc.e_c) continue;
                                if (metric_scalar_product(d, d, fc.G) <= fc.d_sep) {
                                    near = true;
                                    break;
                                }
                            }
                            if (!near) continue;
                            if (taker >= 0) pk.peaks[static_cast<std::size_t>(taker)][3] = 0.0f;
                            if (listed[3] >= static_cast<float>(v)) {
                                dropped = true;
                            } else {
                                listed = cand;
                                taker = p;
                            }
                        }
                        if (!dropped && taker < 0 && count < C) pk.peaks[static_cast<std::size_t>(count++)] = cand;
                    }
                    if (count >= std::min(2 * P, C)) {
                        sort_peak_list(pk.peaks, count, 4);
                        if (count >= K && K > 0) {
                            count = K;
                            threshold = std::floor(0.5f + pk.peaks[static_cast<std::size_t>(K - 1)][3]);
                        }
                    }
                }
            }
        }
        if (short_file) break;
        // End of a scan.
        if (pk.radiation == 0 && pk.integration_radius > 0.0f &&
            (count >= K || (threshold <= -200.0f && count != 0))) {
            readplanes(print_option, count);
        }
        sort_peak_list(pk.peaks, count, 4);
        if (count >= K) break;
        threshold -= 100.0f;
        if (threshold < -200.0f) {
            K = count;
            break;
        }
    }
    if (short_file) {
        // A map file shorter than the grid: no search on a partial map.
        write_listing(" *** error ***  the map file ends before the last section");
        status = -1;
        return;
    }
    pk.count = count;
    // Nothing found.
    if (count == 0) {
        pk.accepted = 0;
        status = -1;
        return;
    }
    const float b = pk.b_expected;
    // Special positions.
    bool marked = false;
    std::array<int, 10> site{};
    for (int i = 0; i < count; ++i) {
        peak_record& r = pk.peaks[static_cast<std::size_t>(i)];
        map_vec3 s{};
        site_symmetry_in_current_group({r[0], r[1], r[2]}, s, site);
        r[0] = s[0];
        r[1] = s[1];
        r[2] = s[2];
        const int m = std::max(site[9], 1);
        if (1.0f / static_cast<float>(m) > 1.2f * b) {
            r[3] = -999999.0f;
            marked = true;
        }
    }
    if (marked) {
        sort_peak_list(pk.peaks, count, 4);
        while (count > 0 && pk.peaks[static_cast<std::size_t>(count - 1)][3] == -999999.0f) --count;
        if (count == 0) {
            pk.count = 0;
            status = -1;
            return;
        }
    }
    // Occupancy rule.
    pk.occupancy.assign(static_cast<std::size_t>(count), 1.0f);
    const float limit = std::max(b, static_cast<float>(fc.n_expected));
    float sum = 0.0f;
    int A = 0;
    for (int i = 0; i < count; ++i) {
        peak_record& r = pk.peaks[static_cast<std::size_t>(i)];
        map_vec3 s{};
        site_symmetry_in_current_group({r[0], r[1], r[2]}, s, site);
        r[0] = s[0];
        r[1] = s[1];
        r[2] = s[2];
        const float o = 1.0f / static_cast<float>(std::max(site[9], 1));
        pk.occupancy[static_cast<std::size_t>(i)] = o;
        if (mode == 0 || r[3] > 0.0f) r[3] *= o;
        sum += o;
        if (sum <= limit) A = i + 1;
    }
    A = std::min(A, count);
    pk.accepted = A;
    // Final counts.
    int E = std::min(A, count);
    if (pk.patterson_mode == 0) {
        if (pk.user_peaks < 1) {
            K = std::min((3 * E + 1) / 2, C - 20);
            E = std::min((11 * E + 13) / 9, C - 20);
        } else {
            E = P;
        }
    }
    int F = count > 4 ? std::min(count, std::max({5, E, K})) : count;
    if (pk.radiation == 0) {
        int positive = 0;
        while (positive < F && pk.peaks[static_cast<std::size_t>(positive)][3] > 0.0f) ++positive;
        F = positive;
    }
    P = F;
    pk.count = F;
    pk.occupancy.resize(static_cast<std::size_t>(F));
    if (F > 0) {
        K = std::min(2 * F, C);
    } else {
        status = -1;
    }
    pk.peaks_considered = P;
    pk.peaks_kept = K;
}

}  // namespace zarn
