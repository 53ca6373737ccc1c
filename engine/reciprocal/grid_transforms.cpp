#include "reciprocal/grid_transforms.h"

#include <cmath>
#include <cstddef>

#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

constexpr float two_pi_f = 6.2831855f;
constexpr double two_pi_d = 6.283185307179586;

struct axis_descriptors {
    transform_descriptor z, y, x;
};

axis_descriptors descriptors_for(int nx, int ny, int nz) {
    const std::int32_t P = nx * ny;
    const std::int32_t V = P * nz;
    axis_descriptors d;
    d.z = transform_descriptor{V, 2 * P, V, P, 1};
    d.y = transform_descriptor{V, nx, 2 * P, nx, 1};
    d.x = transform_descriptor{V, 1, 2 * P, P, nx};
    return d;
}

/// The sequences of a descriptor as (base, count) runs of contiguous
/// sequences (inner_step 1) or single sequences.
template <typename F>
void for_each_run(const transform_descriptor& d, int n, F&& f) {
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n - 1) * d.point_stride;
    std::ptrdiff_t outer = 1;
    if (d.outer_step > 0) {
        const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(d.span) - last;
        outer = room > 0 ? (room - 1) / d.outer_step + 1 : 0;
    }
    const std::ptrdiff_t step = d.inner_step > 0 ? d.inner_step : 1;
    const std::ptrdiff_t inner = d.inner_extent > 0 ? (d.inner_extent - 1) / step + 1 : 0;
    for (std::ptrdiff_t o = 0; o < outer; ++o) {
        const std::ptrdiff_t base = o * d.outer_step;
        if (step == 1) {
            f(base, inner);
        } else {
            for (std::ptrdiff_t q = 0; q < inner; ++q) f(base + q * step, std::ptrdiff_t{1});
        }
    }
}

/// Twiddles cos, sin of 2 pi m / (2N), m = 0 .. N/2, in single precision.
void half_twiddles(int N, std::vector<float>& c, std::vector<float>& s) {
    c.resize(static_cast<std::size_t>(N / 2 + 1));
    s.resize(c.size());
    for (int m = 0; m <= N / 2; ++m) {
        const double t = two_pi_d * m / (2.0 * N);
        c[static_cast<std::size_t>(m)] = static_cast<float>(std::cos(t));
        s[static_cast<std::size_t>(m)] = static_cast<float>(std::sin(t));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// One-dimensional real and Hermitian transforms
// ---------------------------------------------------------------------------

void real_to_hermitian_transform(float* re, float* im, int N, const transform_descriptor& d) {
    if (N < 1) return;
    if (N >= 2) complex_transform_1d(re, im, N, d);
    std::vector<float> cs, sn;
    half_twiddles(N, cs, sn);
    const std::ptrdiff_t ps = d.point_stride;
    for_each_run(d, N, [&](std::ptrdiff_t base, std::ptrdiff_t count) {
        // Positions 1 .. N/2 and their partners N - m.
        for (int m = 1; m <= N / 2; ++m) {
            const int b = N - m;
            const float c = cs[static_cast<std::size_t>(m)], s = sn[static_cast<std::size_t>(m)];
            float* rm = re + base + m * ps;
            float* imm = im + base + m * ps;
            float* rb = re + base + b * ps;
            float* ib = im + base + b * ps;
#pragma GCC ivdep
            for (std::ptrdiff_t q = 0; q < count; ++q) {
                const float L = 0.5f * (rm[q] + rb[q]);
                const float J = 0.5f * (rb[q] - rm[q]);
                const float M = 0.5f * (imm[q] + ib[q]);
                const float K = 0.5f * (ib[q] - imm[q]);
                const float T = s * J + c * M;
                const float U = c * J - s * M;
                rm[q] = L + T;
                imm[q] = U - K;
                rb[q] = L - T;
                ib[q] = K + U;
            }
        }
        float* r0 = re + base;
        float* i0 = im + base;
        float* rN = re + base + N * ps;
        float* iN = im + base + N * ps;
#pragma GCC ivdep
        for (std::ptrdiff_t q = 0; q < count; ++q) {
            const float a = r0[q], bb = i0[q];
            rN[q] = a - bb;
            iN[q] = 0.0f;
            r0[q] = a + bb;
            i0[q] = 0.0f;
        }
    });
}

void hermitian_to_real_transform(float* re, float* im, int N, const transform_descriptor& d) {
    if (N < 1) return;
    std::vector<float> cs, sn;
    half_twiddles(N, cs, sn);
    const std::ptrdiff_t ps = d.point_stride;
    for_each_run(d, N, [&](std::ptrdiff_t base, std::ptrdiff_t count) {
        float* r0 = re + base;
        float* i0 = im + base;
#pragma GCC ivdep
        for (std::ptrdiff_t q = 0; q < count; ++q) {
            const float X = r0[q], Y = i0[q];
            r0[q] = X + Y;
            i0[q] = X - Y;
        }
        for (int m = 1; m <= N / 2; ++m) {
            const int b = N - m;
            const float c = cs[static_cast<std::size_t>(m)], s = sn[static_cast<std::size_t>(m)];
            float* rm = re + base + m * ps;
            float* imm = im + base + m * ps;
            float* rb = re + base + b * ps;
            float* ib = im + base + b * ps;
#pragma GCC ivdep
            for (std::ptrdiff_t q = 0; q < count; ++q) {
                const float sX = rm[q] + rb[q], dX = rm[q] - rb[q];
                const float sY = imm[q] + ib[q], dY = imm[q] - ib[q];
                const float T = s * dX - c * sY;
                const float U = c * dX + s * sY;
                rm[q] = sX + T;
                imm[q] = dY + U;
                rb[q] = sX - T;
                ib[q] = U - dY;
            }
        }
    });
    if (N >= 2) complex_transform_1d(re, im, N, d);
}

void real_to_hermitian_fft(float* x, int n, const dimension_record& d) {
    real_to_hermitian_transform(x, x + 1, n / 2, transform_descriptor{d[0], d[1], d[2], d[3], d[4]});
}

void hermitian_to_real_fft(float* x, int n, const dimension_record& d) {
    hermitian_to_real_transform(x, x + 1, n / 2, transform_descriptor{d[0], d[1], d[2], d[3], d[4]});
}

// ---------------------------------------------------------------------------
// Three-dimensional transforms
// ---------------------------------------------------------------------------

void hermitian_synthesis_3d(float* grid, int nx, int ny, int nz) {
    if (nx < 1 || ny < 1 || nz < 2) return;
    const axis_descriptors d = descriptors_for(nx, ny, nz);
    const std::ptrdiff_t P = static_cast<std::ptrdiff_t>(nx) * ny;
    if (nx > 1) complex_transform_1d(grid, grid + P, nx, d.x);
    if (ny > 1) complex_transform_1d(grid, grid + P, ny, d.y);
    hermitian_to_real_transform(grid, grid + P, nz / 2, d.z);
}

void map_to_half_complex_3d(float* grid, int nx, int ny, int nz) {
    if (nx < 1 || ny < 1 || nz < 2) return;
    const axis_descriptors d = descriptors_for(nx, ny, nz);
    const std::ptrdiff_t P = static_cast<std::ptrdiff_t>(nx) * ny;
    real_to_hermitian_transform(grid, grid + P, nz / 2, d.z);
    if (ny > 1) complex_transform_1d(grid, grid + P, ny, d.y);
    if (nx > 1) complex_transform_1d(grid, grid + P, nx, d.x);
}

void map_to_structure_factors(const std::int32_t* indices, const std::int32_t* codes, std::int32_t* phases,
                              float* amplitudes, int n, int nx, int ny, int nz, float* grid) {
    if (nx < 1 || ny < 1 || nz < 2) return;
    map_to_half_complex_3d(grid, nx, ny, nz);
    const int N = nz / 2;
    const std::ptrdiff_t P = static_cast<std::ptrdiff_t>(nx) * ny;
    // Plane pair N holds the l = N terms transformed along z only; completing
    // them along y and x lets a reflection that reaches l = N be read exactly.
    {
        float* re = grid + 2 * static_cast<std::ptrdiff_t>(N) * P;
        if (ny > 1) complex_transform_1d(re, re + P, ny, transform_descriptor{static_cast<std::int32_t>(P), nx, 2 * static_cast<std::int32_t>(P), nx, 1});
        if (nx > 1) complex_transform_1d(re, re + P, nx, transform_descriptor{static_cast<std::int32_t>(P), 1, 2 * static_cast<std::int32_t>(P), static_cast<std::int32_t>(P), nx});
    }
    const symmetry_area_type& area = symmetry_area();
    const int ns = area.op_count >= 1 ? area.op_count : 1;
    const double scale = 1.0 / (static_cast<double>(nx) * ny * nz * ns);
    for (int i = 0; i < n; ++i) {
        const int h = indices[3 * i], k = indices[3 * i + 1], l = indices[3 * i + 2];
        double sr = 0.0, si = 0.0;
        for (int j = 0; j < ns; ++j) {
            int hp = h, kp = k, lp = l;
            float t0 = 0.0f, t1 = 0.0f, t2 = 0.0f;
            if (area.op_count >= 1) {
                const auto& R = area.sg_rotations[static_cast<std::size_t>(j)];
                hp = h * R[0][0] + k * R[1][0] + l * R[2][0];
                kp = h * R[0][1] + k * R[1][1] + l * R[2][1];
                lp = h * R[0][2] + k * R[1][2] + l * R[2][2];
                const auto& t = area.sg_translations[static_cast<std::size_t>(j)];
                t0 = t[0];
                t1 = t[1];
                t2 = t[2];
            }
            const float phi = two_pi_f * (static_cast<float>(h) * t0 + static_cast<float>(k) * t1 +
                                          static_cast<float>(l) * t2);
            // Equivalent index taken into -N < l <= N (the grid's transform is periodic).
            int lr = ((lp % nz) + nz) % nz;
            if (lr > N) lr -= nz;
            float cr, ci;
            if (in_stored_half(hp, kp, lr)) {
                const std::ptrdiff_t at = wrap_grid_index(hp, nx) + nx * (wrap_grid_index(kp, ny) + ny * static_cast<std::ptrdiff_t>(2 * lr));
                cr = grid[at];
                ci = -grid[at + P];
            } else {
                const int ln = -lr;
                const std::ptrdiff_t at = wrap_grid_index(-hp, nx) + nx * (wrap_grid_index(-kp, ny) + ny * static_cast<std::ptrdiff_t>(2 * ln));
                cr = grid[at];
                ci = grid[at + P];
            }
            const double c = std::cos(static_cast<double>(phi)), s = std::sin(static_cast<double>(phi));
            sr += cr * c - ci * s;
            si += cr * s + ci * c;
        }
        sr *= scale;
        si *= scale;
        const double amp = std::sqrt(sr * sr + si * si);
        amplitudes[i] = static_cast<float>(amp);
        float deg = amp > 0.01 ? static_cast<float>(std::atan2(si, sr)) * RAD_TO_DEG : 0.0f;
        if (codes[i] != 1) restrict_phase(codes[i], deg);
        phases[i] = static_cast<std::int32_t>(std::fmod(3600.0f + deg, 360.0f));
    }
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

std::array<float, 2> unit_phasor(float a) { return {std::cos(a), std::sin(a)}; }

int wrap_grid_index(int i, int n) {
    if (i >= 0 && i < n) return i;
    if (i >= n) return i % n;
    return n + ((i + 1) % n) - 1;
}

void restrict_phase(int code, float& phase) {
    const int phi0 = 15 * ((std::abs(code) - 1) % 12);
    const int p = static_cast<int>(std::lround(phase));  // halves away from zero
    int d = ((p - phi0) % 360 + 360) % 360;
    const int d0 = std::min(d, 360 - d);          // distance to phi0
    int d180 = ((p - phi0 - 180) % 360 + 360) % 360;
    const int d1 = std::min(d180, 360 - d180);    // distance to phi0 + 180
    int result = d1 < d0 ? phi0 + 180 : phi0;
    result %= 360;
    phase = result == 0 ? 360.0f : static_cast<float>(result);
}

bool in_stored_half(int h, int k, int l) {
    return l > 0 || (l == 0 && h > 0) || (l == 0 && h == 0 && k > 0);
}

float phase_of_complex(std::complex<float> z) {
    const double m = std::sqrt(static_cast<double>(z.real()) * z.real() + static_cast<double>(z.imag()) * z.imag());
    return m > 0.01 ? std::atan2(z.imag(), z.real()) : 0.0f;
}

}  // namespace zarn
