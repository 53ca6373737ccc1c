#include "reciprocal/phase_error.h"

#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "base/fft_kernel.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

phase_error_state& phase_error_module() {
    static phase_error_state s;
    return s;
}

void phase_error_release() { phase_error_module() = phase_error_state{}; }

float phase_difference(int h, int k, int l, const std::array<float, 3>& s, float f, int phi1, int phi2) {
    float d = std::abs(std::fmod(360.0f * (static_cast<float>(h) * s[0] + static_cast<float>(k) * s[1] +
                                           static_cast<float>(l) * s[2]) +
                                     static_cast<float>(phi1) - f * static_cast<float>(phi2),
                                 360.0f));
    if (d > 180.0f) d = 360.0f - d;
    return d;
}

namespace {

struct sums {
    int n = 0;
    double s = 0.0, sw = 0.0, w = 0.0;
    float mean() const { return n > 0 ? static_cast<float>(s / n) : 0.0f; }
    float weighted() const { return w > 0.0 ? static_cast<float>(sw / w) : 0.0f; }
};

struct comparison {
    const std::int32_t* indices;
    const std::int32_t* p1;
    const std::int32_t* p2;
    const float* weights;
    int first, last;  // 0-based range [first, last)
};

sums evaluate(const comparison& c, const std::array<float, 3>& shift, float f) {
    sums r;
    for (int i = c.first; i < c.last; ++i) {
        const float w = c.weights[i];
        if (!(w > 0.0f)) continue;
        const float d = phase_difference(c.indices[3 * i], c.indices[3 * i + 1], c.indices[3 * i + 2], shift, f,
                                         c.p1[i], c.p2[i]);
        ++r.n;
        r.s += d;
        r.sw += static_cast<double>(w) * d;
        r.w += w;
    }
    return r;
}

std::string error_fields(float mean, float weighted) {
    if (job_anomalous_data()) return fio::fmt_f(mean, 11, 5) + fio::fmt_f(weighted, 11, 5);
    return fio::fmt_f(mean, 8, 2) + fio::fmt_f(weighted, 8, 2);
}

std::string shift_fields(const std::array<float, 3>& s) {
    return fio::fmt_f(s[0], 5, 2) + fio::fmt_f(s[1], 5, 2) + fio::fmt_f(s[2], 5, 2);
}

void lower_lowest(phase_error_state& st, float mean, int label, float f, int n) {
    const int phased = recycling_module().nrefl_phased;
    if (mean < st.lowest_phase_error && n > phased / 2) {
        st.lowest_phase_error = mean;
        st.lowest_phase_error_label = f < 0.0f ? -static_cast<float>(label) : static_cast<float>(label);
        st.lowest_phase_error_count = n;
    }
}

void write_line_if(const phase_error_state& st, int print) {
    if (print != 0) write_listing(trimmed_text(st.phase_error_line));
}

void discrete_search(phase_error_state& st, const comparison& c, int label, int print) {
    const current_crystal_state& cc = current_crystal();
    std::array<std::array<float, 3>, 2> best_shift{};
    std::array<sums, 2> best{};
    std::array<bool, 2> empty_table{};
    std::string line;
    for (int sign = 0; sign < 2; ++sign) {
        const float f = sign == 0 ? 1.0f : -1.0f;
        auto& result = sign == 0 ? st.phase_error_plus : st.phase_error_minus;
        if (cc.origin_count <= 0) {
            result = {9999.0f, 9999.0f};
            best_shift[static_cast<std::size_t>(sign)] = {};
            empty_table[static_cast<std::size_t>(sign)] = true;
        } else {
            bool have = false;
            sums last;
            for (int k = 0; k < std::min(cc.origin_count, 8); ++k) {
                const std::array<float, 3> s{cc.origin_a[static_cast<std::size_t>(k)], cc.origin_b[static_cast<std::size_t>(k)],
                                             cc.origin_c[static_cast<std::size_t>(k)]};
                const sums r = evaluate(c, s, f);
                last = r;
                if (r.n == 0) {
                    st.phase_error_count = 0;
                    st.phase_error_weight_sum = 0.0f;
                    return;
                }
                if (!have || r.mean() < best[static_cast<std::size_t>(sign)].mean()) {
                    best[static_cast<std::size_t>(sign)] = r;
                    best_shift[static_cast<std::size_t>(sign)] = s;
                    have = true;
                }
            }
            result = {best[static_cast<std::size_t>(sign)].mean(), best[static_cast<std::size_t>(sign)].weighted()};
            st.phase_error_count = last.n;
            st.phase_error_weight_sum = static_cast<float>(last.w);
        }
        if (sign == 0)
            line = fio::fmt_i(label, 5) + ") " + shift_fields(best_shift[0]) + error_fields(result[0], result[1]) + "  ";
        else
            line += shift_fields(best_shift[1]) + error_fields(result[0], result[1]) + fio::fmt_i(st.phase_error_count, 6);
        if (!empty_table[static_cast<std::size_t>(sign)])
            lower_lowest(st, result[0], label, f, best[static_cast<std::size_t>(sign)].n);
    }
    const bool minus = st.phase_error_minus[0] < st.phase_error_plus[0];
    const auto& chosen = minus ? st.phase_error_minus : st.phase_error_plus;
    st.mean_phase_error = chosen[0];
    st.weighted_phase_error = chosen[1];
    st.best_origin_shift = best_shift[minus ? 1 : 0];
    st.best_origin_sign = minus ? -1.0f : 1.0f;
    st.other_sign_shift = best_shift[minus ? 0 : 1];
    st.phase_error_line = line;
    st.phase_error_line.resize(300, ' ');
    write_line_if(st, print);
}

float circular_distance(float a, float b) {
    float d = std::abs(a - b);
    d -= std::floor(d);
    return std::min(d, 1.0f - d);
}

void polar_search(phase_error_state& st, const comparison& c, int label, int print) {
    const current_crystal_state& cc = current_crystal();
    const symmetry_area_type& area = symmetry_area();
    const SPACEG_TYPE& group = cc.current_space_group;
    // Grid and sampling per axis.
    std::array<int, 3> n{}, step{};
    for (int j = 0; j < 3; ++j) {
        const float g = cc.origin_grid[static_cast<std::size_t>(j)];
        if (cc.hexagonal_origin_flag == 1 && g > 4.0f) {
            n[static_cast<std::size_t>(j)] = 128;
            step[static_cast<std::size_t>(j)] = 42;
        } else {
            n[static_cast<std::size_t>(j)] = std::max(1, static_cast<int>(std::lround(g)));
            step[static_cast<std::size_t>(j)] = 1;
        }
    }
    if (cc.hexagonal_origin_flag == 1 && area.sg_rhombohedral_axes == 0 && area.lattice_type == 7) step[2] = 1;
    const std::size_t total = static_cast<std::size_t>(n[0]) * n[1] * n[2];
    std::string line;
    std::array<float, 3> shift_plus{};
    for (int sign = 0; sign < 2; ++sign) {
        const float f = sign == 0 ? 1.0f : -1.0f;
        st.polar_re.assign(total, 0.0f);
        st.polar_im.assign(total, 0.0f);
        // Unit phasors; the conjugate, so that the transform's real part at
        // (a, b, c) is sum cos(theta + 2 pi h.(a/n1, b/n2, c/n3)).
        for (int i = c.first; i < c.last; ++i) {
            if (!(c.weights[i] > 0.0f)) continue;
            const int h = c.indices[3 * i], k = c.indices[3 * i + 1], l = c.indices[3 * i + 2];
            const float theta = (static_cast<float>(c.p1[i]) - f * static_cast<float>(c.p2[i])) * DEG_TO_RAD;
            const std::size_t at = static_cast<std::size_t>(((h % n[0]) + n[0]) % n[0]) +
                                   static_cast<std::size_t>(n[0]) * (static_cast<std::size_t>(((k % n[1]) + n[1]) % n[1]) +
                                                                     static_cast<std::size_t>(n[1]) * static_cast<std::size_t>(((l % n[2]) + n[2]) % n[2]));
            st.polar_re[at] += std::cos(theta);
            st.polar_im[at] -= std::sin(theta);
        }
        // The three axes by the mixed-radix kernel (any grid size).
        const int V = static_cast<int>(total);
        if (n[0] > 1) complex_transform_1d(st.polar_re.data(), st.polar_im.data(), n[0], transform_descriptor{V, 1, V, V, n[0]});
        if (n[1] > 1) complex_transform_1d(st.polar_re.data(), st.polar_im.data(), n[1], transform_descriptor{V, n[0], n[0] * n[1], n[0], 1});
        if (n[2] > 1) complex_transform_1d(st.polar_re.data(), st.polar_im.data(), n[2], transform_descriptor{V, n[0] * n[1], V, n[0] * n[1], 1});
        // The largest real part over the sampled points near a permissible origin.
        float best = -9999.0f;
        std::array<float, 3> shift{};
        auto allowed = [&](const std::array<float, 3>& s) {
            for (int o = 0; o < std::max(1, std::min(cc.origin_count, 8)); ++o) {
                const std::array<float, 3> origin{cc.origin_a[static_cast<std::size_t>(o)], cc.origin_b[static_cast<std::size_t>(o)],
                                                  cc.origin_c[static_cast<std::size_t>(o)]};
                bool ok = true;
                for (int j = 0; j < 3 && ok; ++j)
                    if (!spg_is_polar_along(group, j + 1) &&
                        circular_distance(s[static_cast<std::size_t>(j)], origin[static_cast<std::size_t>(j)]) > 0.04f)
                        ok = false;
                if (ok) return true;
            }
            return false;
        };
        if (area.sg_rhombohedral_axes == cc.origin_count) {
            for (int i = 0; i < n[0]; i += step[0]) {
                const int ib = i % n[1], ic = i % n[2];
                const float v = st.polar_re[static_cast<std::size_t>(i) + static_cast<std::size_t>(n[0]) * (static_cast<std::size_t>(ib) + static_cast<std::size_t>(n[1]) * ic)];
                if (v > best) {
                    best = v;
                    const float s = static_cast<float>(i) / static_cast<float>(n[0]);
                    shift = {s, s, s};
                }
            }
        } else {
            for (int a = 0; a < n[0]; a += step[0])
                for (int b = 0; b < n[1]; b += step[1])
                    for (int cc3 = 0; cc3 < n[2]; cc3 += step[2]) {
                        const std::array<float, 3> s{static_cast<float>(a) / n[0], static_cast<float>(b) / n[1],
                                                     static_cast<float>(cc3) / n[2]};
                        if (!allowed(s)) continue;
                        const float v = st.polar_re[static_cast<std::size_t>(a) + static_cast<std::size_t>(n[0]) * (static_cast<std::size_t>(b) + static_cast<std::size_t>(n[1]) * cc3)];
                        if (v > best) {
                            best = v;
                            shift = s;
                        }
                    }
        }
        // Coarse polar mode: non-polar coordinates onto multiples of 1/6.
        if (cc.hexagonal_origin_flag == 1)
            for (int j = 0; j < 3; ++j) {
                float& v = shift[static_cast<std::size_t>(j)];
                if (spg_is_polar_along(group, j + 1) || !(v > 0.1f)) continue;
                v = v < 0.2f ? 1.0f / 6.0f : v < 0.4f ? 1.0f / 3.0f : v < 0.6f ? 0.5f : v < 0.8f ? 2.0f / 3.0f : 5.0f / 6.0f;
            }
        // The sums at the shift found.
        sums r = evaluate(c, shift, f);
        if (r.n == 0) {
            r.n = 1;
            r.w = 1.0;
        }
        auto& result = sign == 0 ? st.phase_error_plus : st.phase_error_minus;
        result = {r.mean(), r.weighted()};
        st.phase_error_count = r.n;
        st.phase_error_weight_sum = static_cast<float>(r.w);
        if (sign == 0) {
            shift_plus = shift;
            line = fio::fmt_i(label, 5) + ") " + shift_fields(shift) + error_fields(result[0], result[1]) + "  ";
        } else {
            line += shift_fields(shift) + error_fields(result[0], result[1]) + fio::fmt_i(r.n, 6);
            if (st.phase_error_minus[0] < st.phase_error_plus[0]) shift_plus = shift;
        }
        lower_lowest(st, result[0], label, f, r.n);
    }
    const bool minus = st.phase_error_minus[0] < st.phase_error_plus[0];
    const auto& chosen = minus ? st.phase_error_minus : st.phase_error_plus;
    st.mean_phase_error = chosen[0];
    st.weighted_phase_error = chosen[1];
    st.best_origin_shift = shift_plus;
    st.best_origin_sign = minus ? -1.0f : 1.0f;
    st.phase_error_line = line;
    st.phase_error_line.resize(300, ' ');
    write_line_if(st, print);
}

}  // namespace

void phase_error_best_origin(int label, const std::int32_t* indices, const std::int32_t* phases1,
                             const std::int32_t* phases2, int last, int offset, const float* weights, int print) {
    phase_error_state& st = phase_error_module();
    st.mean_phase_error = 0.0f;
    st.weighted_phase_error = 0.0f;
    st.phase_error_line.assign(300, ' ');
    const comparison c{indices, phases1, phases2, weights, std::max(offset, 0), std::max(last, 0)};
    if (spg_is_polar(current_crystal().current_space_group)) {
        polar_search(st, c, label, print > 9 ? print - 10 : print);
    } else {
        st.polar_re = std::vector<float>();
        st.polar_im = std::vector<float>();
        discrete_search(st, c, label, print);
    }
}

}  // namespace zarn
