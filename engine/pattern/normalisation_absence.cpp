// Reliability weights of the reflections for the extinction analysis of the
// space-group determination, and the incomplete gamma function they use.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/normalisation.h"

namespace zarn {

float incomplete_gamma_ratio(float xf, float af, int& ier) {
    ier = 0;
    if (xf < 0.0f) {
        ier = 129;
        return 0.0f;
    }
    if (af <= 0.0f) {
        ier = 130;
        return 0.0f;
    }
    if (xf == 0.0f) return 0.0f;
    const double x = xf, a = af;
    const double t = a * std::log(x) - x - std::lgamma(a);
    const double f = t > -87.49823 ? std::exp(t) : 0.0;
    if (x > 1.0 && x >= a) {
        // Continued fraction for the upper tail.
        double b = 1.0 - a, c = x + 1.0 - a + 1.0;
        double p1 = 1.0, p2 = x, p3 = x + 1.0, p4 = c * x;
        double g = p3 / p4;
        for (int n = 1; n < 100000; ++n) {
            b += 1.0;
            c += 2.0;
            const double p5 = c * p3 - b * n * p1;
            const double p6 = c * p4 - b * n * p2;
            if (p6 != 0.0) {
                const double r = p5 / p6;
                if (std::fabs(g - r) <= 1e-8 && std::fabs(g - r) <= 1e-8 * r) return static_cast<float>(1.0 - f * g);
                g = r;
            }
            p1 = p3;
            p2 = p4;
            p3 = p5;
            p4 = p6;
            if (std::fabs(p5) >= 1e35) {
                p1 /= 1e35;
                p2 /= 1e35;
                p3 /= 1e35;
                p4 /= 1e35;
            }
        }
        return static_cast<float>(1.0 - f * g);
    }
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 100000 && term > 1e-8; ++k) {
        term *= x / (a + k);
        sum += term;
    }
    return static_cast<float>(f * sum / a);
}

absence_weights weigh_reflections_for_space_group(const std::vector<absence_reflection>& refl,
                                                  const std::vector<absence_peak>& peaks, float first_2theta,
                                                  float last_2theta, bool centro, bool listing,
                                                  const std::string& sure_file) {
    const int n = static_cast<int>(refl.size());
    absence_weights out;
    out.mark.assign(static_cast<std::size_t>(n), 0);
    out.weight.assign(static_cast<std::size_t>(n), 0.0f);
    out.e2.assign(static_cast<std::size_t>(n), 0.0f);
    out.group_size.assign(static_cast<std::size_t>(n), 1);
    out.chain_size.resize(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) out.chain_size[r] = refl[r].chain_size;
    std::vector<long long> v(static_cast<std::size_t>(n), 0);
    std::vector<long long> a(static_cast<std::size_t>(n), 0);
    auto& d = out.group_size;
    auto& u = out.chain_size;
    if (listing) {
        write_listing(" *******************************************");
        write_listing(" **   Space Group Determination Routine   **");
        write_listing(" *******************************************");
        write_listing(std::string(32, ' '));
    }
    // Peaks from the highest down.
    std::vector<absence_peak> sorted = peaks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const absence_peak& x, const absence_peak& y) { return x.height > y.height; });
    for (const absence_peak& p : sorted) {
        const float wide = (p.two_theta > 70.0f ? 0.6f : 0.5f) * p.width;
        const float lo = std::max(p.two_theta - wide, first_2theta), hi = std::min(p.two_theta + wide, last_2theta);
        int count = 0, only = -1;
        for (int r = 0; r < n; ++r)
            if (refl[r].two_theta >= lo && refl[r].two_theta <= hi) {
                ++a[r];
                ++count;
                only = r;
            }
        if (count == 1) {
            a[only] *= 100;
            v[only] = 100 * a[only];
        } else if (count >= 2) {
            const float narrow =
                (p.two_theta > 70.0f ? 0.5f : p.two_theta > 45.0f ? 0.4f : 0.3f) * p.width;
            const float nlo = std::max(p.two_theta - narrow, first_2theta);
            const float nhi = std::min(p.two_theta + narrow, last_2theta);
            int inside = 0, one = -1;
            for (int r = 0; r < n; ++r)
                if (refl[r].two_theta >= nlo && refl[r].two_theta <= nhi) {
                    ++v[r];
                    ++inside;
                    one = r;
                }
            if (inside == 1) v[one] *= 1000;
        } else {
            out.impurity_peaks.push_back(p.two_theta);
            if (listing) write_listing(" Be careful:it may be an impurity" + fio::fmt_f(p.two_theta, 8, 3));
        }
    }
    for (int r = 0; r < n; ++r) {
        const float e = refl[r].e;
        if (a[r] == 100) {
            if (e > 0.2f || (e > 0.1f && refl[r].two_theta <= 40.0f)) {
                a[r] = 2;
                if (listing)
                    write_listing(" Single reflection" + fio::fmt_i(refl[r].h, 4) + fio::fmt_i(refl[r].k, 4) +
                                  fio::fmt_i(refl[r].l, 4) + fio::fmt_f(refl[r].two_theta, 8, 2));
            }
        } else if (v[r] == 1000) {
            if (e > 0.8f) {
                a[r] = 2;
                if (listing)
                    write_listing("High Intensity reflection" + fio::fmt_i(refl[r].h, 4) + fio::fmt_i(refl[r].k, 4) +
                                  fio::fmt_i(refl[r].l, 4) + fio::fmt_f(refl[r].two_theta, 8, 2));
            }
        } else {
            a[r] = 0;
        }
        out.mark[r] = static_cast<std::int32_t>(std::min<long long>(a[r], 2147483647LL));
        if (a[r] == 2) out.sure.push_back(r + 1);
    }
    if (listing) {
        if (!peaks.empty()) write_listing(std::string(14, ' '));
        write_listing(" The number of sure reflections is" + fio::fmt_i(static_cast<long long>(out.sure.size()), 5) +
                      fio::fmt_i(n, 5));
    }
    if (!sure_file.empty()) {
        std::ofstream f(sure_file, std::ios::trunc);
        if (f) {
            f << fio::list_directed(fio::values(static_cast<long long>(out.sure.size()))) << '\n';
            for (int r : out.sure) f << fio::list_directed(fio::values(static_cast<long long>(r))) << '\n';
            f.close();
            out.file_written = static_cast<bool>(f);
        }
        if (!out.file_written) write_listing(fio::list_directed(fio::values(-1LL, sure_file)));
    }

    // Overlap groups and their summed intensities.
    auto joins = [&](int j) {
        return std::fabs(refl[j].two_theta - refl[j - 1].two_theta) <= 0.7f * refl[j - 1].width;
    };
    std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
    for (int r = 0; r < n; ++r) {
        if (d[r] == 0) continue;
        d[r] = u[r] = 1;
        sum[r] = refl[r].multiplicity * static_cast<double>(refl[r].e) * refl[r].e;
        for (int j = r + 1; j < n && joins(j); ++j) {
            d[j] = 0;
            ++d[r];
            ++u[r];
            sum[r] += refl[j].multiplicity * static_cast<double>(refl[j].e) * refl[j].e;
        }
    }
    std::vector<char> open(static_cast<std::size_t>(n), 1);
    for (int r = 0; r + 1 < n; ++r) {
        if (!open[r] || u[r] != 1) continue;
        for (int j = r + 1; j < n && joins(j); ++j) {
            ++d[r];
            ++u[r];
            for (int q = r + 1; q <= j; ++q) {
                u[q] = u[r];
                d[q] = 0;
            }
            open[j] = 0;
        }
    }
    // Probabilities and separations.
    std::vector<double> prob(static_cast<std::size_t>(n), 0.0), sep(static_cast<std::size_t>(n), 0.0);
    const double root_pi = std::sqrt(3.14159265358979);
    auto gap = [&](int lower) {
        const double w = 0.7 * refl[lower].width;
        const double g = static_cast<double>(refl[lower + 1].two_theta) - refl[lower].two_theta;
        return w > 0.0 ? g / w : 1.0;
    };
    for (int r = 0; r < n; ++r) {
        const int g = d[r];
        if (g <= 0) continue;
        for (int i = r; i < std::min(r + g, n); ++i) {
            const double x = refl[i].multiplicity != 0 ? sum[r] / refl[i].multiplicity : 0.0;
            if (!centro) {
                prob[i] = 1.0 - x * x * std::exp(-x) - (x + 1.0) * (x + 1.0) * std::exp(-2.0 * x);
            } else {
                const double y = x / 2.0;
                if (y > 0.0) {
                    int ier = 0;
                    const double g52 = std::tgamma(2.5) * incomplete_gamma_ratio(static_cast<float>(y), 2.5f, ier);
                    const double g32 = std::tgamma(1.5) * incomplete_gamma_ratio(static_cast<float>(y), 1.5f, ier);
                    prob[i] = 4.0 / root_pi * (g52 - g32 * g32 / root_pi);
                } else {
                    prob[i] = 0.0;
                }
            }
            const int last = std::min(r + g, n) - 1;
            if (g == 1 || last == r) sep[i] = 1.0;
            else if (i == r) sep[i] = gap(r);
            else if (i == last) sep[i] = gap(i - 1);
            else sep[i] = std::min(gap(i - 1), gap(i));
        }
    }
    for (int r = 0; r < n; ++r) {
        const double z = (1.0 - sep[r] * sep[r]) * prob[r];
        out.e2[r] = refl[r].e * refl[r].e;
        if (out.mark[r] == 2) {
            out.weight[r] = 1.0f;
            if (listing)
                write_listing(" sure reflection" + fio::fmt_i(r + 1, 4) + fio::fmt_i(refl[r].h, 4) +
                              fio::fmt_i(refl[r].k, 4) + fio::fmt_i(refl[r].l, 4) + fio::fmt_i(d[r], 4) +
                              fio::fmt_f(refl[r].two_theta, 10, 3) + fio::fmt_f(out.e2[r], 10, 3) +
                              fio::fmt_f(std::exp(-2.0 * z), 10, 3));
        } else {
            out.weight[r] = static_cast<float>(std::exp(-2.0 * z));
        }
    }
    for (int r = 0; r < n; ++r) {
        if (refl[r].critical <= 0) continue;
        const float e = refl[r].e;
        if (!(e > 0.5f)) continue;
        ++out.excluded;
        if (listing)
            write_listing(" ambiguous reflection" + fio::fmt_i(r + 1, 4) + fio::fmt_i(refl[r].h, 4) +
                          fio::fmt_i(refl[r].k, 4) + fio::fmt_i(refl[r].l, 4) + fio::fmt_i(d[r], 4) +
                          fio::fmt_f(refl[r].two_theta, 10, 3) + fio::fmt_f(out.weight[r], 10, 3) +
                          fio::fmt_f(e, 10, 3));
        if (e > 0.8f) out.weight[r] = 0.0f;
        else out.weight[r] = out.weight[r] < 1.0f ? 0.3f : 0.1f;
    }
    if (listing) write_listing(" The number of excluded reflections is" + fio::fmt_i(out.excluded, 4));
    return out;
}

}  // namespace zarn

#include <filesystem>

namespace zarn {

std::array<std::string, 2> fom_scratch_file_names(const std::string& structure_file) {
    const std::size_t bin = structure_file.find(".bin");
    const std::string stem = bin == std::string::npos ? std::string() : structure_file.substr(0, bin + 1);
    return {stem + "writefom", stem + "writefom1"};
}

int remove_fom_scratch_files(const std::string& structure_file) {
    int removed = 0;
    for (const std::string& name : fom_scratch_file_names(structure_file)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(name, ec) && std::filesystem::remove(name, ec)) ++removed;
    }
    return removed;
}

}  // namespace zarn
