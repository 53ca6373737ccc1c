#include "reciprocal/triplet_estimates.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

namespace {

using fio::fmt_f;
using fio::fmt_i;

inline std::size_t tx(int i) { return static_cast<std::size_t>(i); }

std::int64_t triplet_key(int h, int k, int l) {
    return (static_cast<std::int64_t>(h) + 512) * 1048576 + (static_cast<std::int64_t>(k) + 512) * 1024 + (l + 512);
}

/// One image of a reflection: its number (0-based), the phase shift in
/// steps of 15 degrees and the Friedel sign (-1 when the image is -h R).
struct triplet_image {
    int reflection;
    int shift;
    int sign;
};

int fold_phase_difference(double d) {
    d = std::fmod(std::fabs(d), 360.0);
    return static_cast<int>(std::lround(d > 180.0 ? 360.0 - d : d));
}

}  // namespace

int triplet_phase_estimates(int n) {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    const symmetry_area_type& sym = symmetry_area();
    const int N = std::min({e.nrefl_total, static_cast<int>(e.hkl.size() / 3), static_cast<int>(e.phasing_e_amp.size()),
                            static_cast<int>(rs.fom_m.size()), static_cast<int>(rs.model_phase_deg.size())});
    if (N < 1) return 0;
    n = std::clamp(n, 0, N);
    // Every image h R of every reflection, with 24 h.t and the Friedel mate.
    std::unordered_map<std::int64_t, triplet_image> table;
    std::vector<std::vector<std::array<int, 4>>> images(tx(N));
    const int nops = std::max(sym.op_count, 1);
    for (int c = 0; c < N; ++c) {
        const int h[3] = {e.hkl[tx(3 * c)], e.hkl[tx(3 * c + 1)], e.hkl[tx(3 * c + 2)]};
        for (int j = 0; j < nops; ++j) {
            std::array<int, 3> hp{h[0], h[1], h[2]};
            double ht = 0.0;
            if (sym.op_count >= 1) {
                hp = {0, 0, 0};
                const auto& code = sym.op_codes[tx(j)];
                for (int r = 0; r < 3; ++r)
                    for (int slot = 0; slot < 2; ++slot) {
                        const int v = code[tx(2 * r + slot)];
                        if (v != 0) hp[tx(std::abs(v) - 1)] += v > 0 ? h[r] : -h[r];
                    }
                const auto& t = sym.op_shifts[tx(j)];
                ht = h[0] * static_cast<double>(t[0]) + h[1] * static_cast<double>(t[1]) + h[2] * static_cast<double>(t[2]);
            }
            const int shift = ((static_cast<int>(std::lround(24.0 * ht)) % 24) + 24) % 24;
            images[tx(c)].push_back({hp[0], hp[1], hp[2], shift});
            table.emplace(triplet_key(hp[0], hp[1], hp[2]), triplet_image{c, shift, 1});
            table.emplace(triplet_key(-hp[0], -hp[1], -hp[2]), triplet_image{c, shift, -1});
        }
    }
    // Two passes: the first n reflections, then the rest.
    const int print_level = job_print_level();
    int terms = 0;
    std::vector<int> err(tx(N), -1);
    const std::vector<int> phases_in(rs.model_phase_deg.begin(), rs.model_phase_deg.begin() + N);
    const std::vector<float> weights_in(rs.fom_m.begin(), rs.fom_m.begin() + N);
    for (int pass = 0; pass < 2; ++pass) {
        const int lo = pass == 0 ? 0 : n, hi = pass == 0 ? n : N;
        for (int c = lo; c < hi; ++c) {
            if (weights_in[tx(c)] < 0.001f) continue;
            const int h[3] = {e.hkl[tx(3 * c)], e.hkl[tx(3 * c + 1)], e.hkl[tx(3 * c + 2)]};
            double C = 0.0, S = 0.0;
            int contributors = 0;
            for (int k = 0; k < N; ++k) {
                if (k == c || weights_in[tx(k)] < 0.001f) continue;
                for (const auto& im : images[tx(k)]) {
                    const auto it = table.find(triplet_key(h[0] - im[0], h[1] - im[1], h[2] - im[2]));
                    if (it == table.end()) continue;
                    const triplet_image& r = it->second;
                    if (r.reflection == c || weights_in[tx(r.reflection)] < 0.001f) continue;
                    // phi(k R) = phi(k) - 360 k.t; phi(-h) = -phi(h).
                    const double phk = phases_in[tx(k)] - 15.0 * im[3];
                    const double phr = r.sign * (phases_in[tx(r.reflection)] - 15.0 * r.shift);
                    const double kappa = static_cast<double>(e.phasing_e_amp[tx(c)]) * weights_in[tx(c)] *
                                         weights_in[tx(k)] * e.phasing_e_amp[tx(k)];
                    C += kappa * std::cos((phk + phr) * DEG_TO_RAD);
                    S += kappa * std::sin((phk + phr) * DEG_TO_RAD);
                    ++contributors;
                    ++terms;
                    break;  // each k once
                }
            }
            if (contributors == 0) continue;
            const int restriction = c < static_cast<int>(e.phase_restriction.size()) ? e.phase_restriction[tx(c)] : 1;
            double phase = 0.0, alpha = 0.0;
            if (restriction != 1) {
                const double p0 = 15.0 * ((std::abs(restriction) - 1) % 12);
                const double proj = C * std::cos(p0 * DEG_TO_RAD) + S * std::sin(p0 * DEG_TO_RAD);
                phase = proj >= 0.0 ? p0 : p0 + 180.0;
                alpha = std::fabs(proj);
            } else {
                phase = std::atan2(S, C) / DEG_TO_RAD;
                alpha = std::sqrt(C * C + S * S);
            }
            const int ph = ((static_cast<int>(std::lround(phase)) % 360) + 360) % 360;
            rs.model_phase_deg[tx(c)] = ph;
            rs.fom_m[tx(c)] = bessel_i1_i0_ratio(static_cast<float>(alpha));
            if (c < static_cast<int>(e.reference_phase_deg.size())) err[tx(c)] = fold_phase_difference(ph - e.reference_phase_deg[tx(c)]);
            if (print_level > 1)
                fio::write_line(fio::console_unit,
                                " Code =" + fio::fmt_i(c + 1, 5) + fio::fmt_f(alpha, 8, 1) + fio::fmt_i(ph, 5) +
                                    fio::fmt_i(c < static_cast<int>(e.reference_phase_deg.size()) ? e.reference_phase_deg[tx(c)] : 0, 5) +
                                    fio::fmt_i(err[tx(c)], 5) + fio::fmt_f(rs.fom_m[tx(c)], 8, 3));
        }
    }
    // Summary.
    write_listing("");
    write_listing(" Triplette calcolate :" + fmt_i(terms, 5));
    write_listing("");
    write_listing(" Rifl.  err.  w-err. ");
    auto row = [&](int lo, int hi, bool weighted_only) {
        int count = 0;
        double sum = 0.0, wsum = 0.0, w = 0.0;
        for (int c = lo; c < hi; ++c) {
            if (err[tx(c)] < 0) continue;
            if (weighted_only && rs.fom_m[tx(c)] <= 0.01f) continue;
            ++count;
            sum += err[tx(c)];
            wsum += rs.fom_m[tx(c)] * err[tx(c)];
            w += rs.fom_m[tx(c)];
        }
        write_listing(fmt_i(count, 5) + fmt_f(count > 0 ? sum / count : 0.0, 7, 2) + fmt_f(w > 0.0 ? wsum / w : 0.0, 7, 2));
    };
    row(0, n, true);
    row(n, N, false);
    row(0, N, false);
    return terms;
}

void phase_error_table(const std::string& title, std::span<const float> key, std::span<const std::int32_t> hkl, int count,
                       int first, std::span<const std::int32_t> phase1, std::span<const std::int32_t> phase2,
                       const std::array<float, 3>& shift, std::span<const float> weight, float step) {
    const int n = std::min({count, static_cast<int>(key.size()), static_cast<int>(weight.size()),
                            static_cast<int>(phase1.size()), static_cast<int>(phase2.size()), static_cast<int>(hkl.size() / 3)});
    float kmin = 999999.0f, kmax = -999999.0f;
    for (int i = std::max(first, 0); i < n; ++i)
        if (weight[tx(i)] > 0.0f) {
            kmin = std::min(kmin, key[tx(i)]);
            kmax = std::max(kmax, key[tx(i)]);
        }
    const float lower = std::floor(kmin * 10.0f) / 10.0f;
    const float spread = kmax - lower;
    float width = static_cast<float>(std::lround(spread / 10.0f));
    if (width == 0.0f) width = static_cast<float>(std::lround(10.0f * spread)) / 100.0f;
    width *= step;
    const bool known = edm_module().reference_phases_known == 1;
    struct bin {
        int n = 0;
        double e1 = 0, we1 = 0, e2 = 0, we2 = 0, w = 0;
    };
    std::array<bin, 10> bins{};
    bin total;
    for (int i = std::max(first, 0); i < n; ++i) {
        const float w = weight[tx(i)];
        if (!(w > 0.0f)) continue;
        const int b = width > 0.0f ? std::clamp(static_cast<int>((key[tx(i)] - lower) / width), 0, 9) : 0;
        const double hs = 360.0 * (hkl[tx(3 * i)] * static_cast<double>(shift[0]) + hkl[tx(3 * i + 1)] * static_cast<double>(shift[1]) +
                                   hkl[tx(3 * i + 2)] * static_cast<double>(shift[2]));
        const double e1 = fold_phase_difference(phase1[tx(i)] - phase2[tx(i)] + hs);
        const double e2 = fold_phase_difference(phase1[tx(i)] + phase2[tx(i)] + hs);
        for (bin* t : {&bins[tx(b)], &total}) {
            ++t->n;
            t->e1 += e1;
            t->we1 += w * e1;
            t->e2 += e2;
            t->we2 += w * e2;
            t->w += w;
        }
    }
    std::string head = std::string(11, ' ') + (title + std::string(11, ' ')).substr(0, 11) + std::string(10, ' ') + "Nr";
    if (known) head += std::string(5, ' ') + "< err1 >  < w-err1 > < err2 > " + " < w-err2 >";
    write_listing(head);
    auto means = [](const bin& t) {
        const double c = t.n > 0 ? t.n : 1.0, w = t.w > 0.0 ? t.w : 1.0;
        return std::string(3, ' ') + fmt_f(t.e1 / c, 10, 2) + fmt_f(t.we1 / w, 10, 2) + fmt_f(t.e2 / c, 10, 2) +
               fmt_f(t.we2 / w, 10, 2);
    };
    for (int b = 0; b < 10; ++b) {
        if (bins[tx(b)].n == 0) continue;
        std::string line = fmt_f(lower + b * width, 10, 4) + "  - " + fmt_f(lower + (b + 1) * width, 10, 4) +
                           fmt_i(bins[tx(b)].n, 10);
        if (known) line += means(bins[tx(b)]);
        write_listing(line);
    }
    std::string last = std::string(15, ' ') + "TOTAL ==>" + fmt_i(total.n, 10);
    if (known) last += means(total);
    write_listing(last);
    write_listing("");
}

}  // namespace zarn
