// The R-f table by alpha ranges: the overlap share of every reflection of
// the pattern, handed to the phasing reflections as their weights for the
// converge/diverge cut-off, and, for a test structure, the agreement of two
// amplitudes as a function of the estimated alpha. The report goes to the
// listing and to two report files beside the run's structure file.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/engine_channel.h"
#include "crystal/unit_cell.h"
#include "base/fortran_io.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/phasing.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// The report files: <stem>_rf.lst (both parts) and <stem>_rf_table.lst (the table).
std::filesystem::path report_file(const char* suffix) {
    std::filesystem::path p = list_store().file_name;
    if (p.empty()) p = "zarn.bin";
    return p.parent_path() / (p.stem().string() + suffix);
}

}  // namespace

void rf_table_by_alpha(int nref) {
    phasing_state& s = phasing_module();
    // The reflection arrays in list order.
    if (!reflection_list_to_arrays()) return;
    riflessi_state& rf = riflessi_module();
    const int n = rf.refl_count;
    std::vector<int> group(static_cast<std::size_t>(n + 1), 1);
    // Lorentz-polarisation factors.
    const bool plain = dm_radiation_type() != 0 || dm_synchrotron();
    for (int i = 1; i <= n; ++i) {
        const float theta = 0.5f * rf.refl_two_theta(i) * DEG_TO_RAD;
        const float c2 = std::cos(2.0f * theta);
        const float P = plain ? 1.0f : 1.0f + 0.8f * c2 * c2;
        const float d = std::sin(theta) * std::sin(2.0f * theta);
        rf.refl_lp(i) = std::fabs(d) > 1.0e-7f ? P / d : 1.0f;
    }
    // Overlap groups of at most 20 members.
    for (int i = 1; i <= n; ++i) {
        if (group[static_cast<std::size_t>(i)] == 0) continue;
        group[static_cast<std::size_t>(i)] = 1;
        for (int h = i + 1; h <= n && group[static_cast<std::size_t>(i)] < 20; ++h) {
            if (std::fabs(rf.refl_two_theta(h) - rf.refl_two_theta(h - 1)) > 0.7f * rf.refl_width(h - 1)) break;
            group[static_cast<std::size_t>(h)] = 0;
            ++group[static_cast<std::size_t>(i)];
        }
    }
    // Overlap sums and shares.
    auto b2 = [&](int i) { return rf.refl_intensities(i, 4); };
    std::vector<float> share(static_cast<std::size_t>(n + 1), 0.0f);
    for (int i = 1; i <= n; ++i) {
        if (group[static_cast<std::size_t>(i)] == 0) continue;
        const int last = i + group[static_cast<std::size_t>(i)] - 1;
        for (int j = i; j <= last; ++j) {
            double S = 0.0;
            for (int k = i; k <= last; ++k) {
                const float width = rf.refl_width(j);
                const float x = width > 0.0f ? std::min(1.0f, std::fabs(rf.refl_two_theta(k) - rf.refl_two_theta(j)) / width)
                                             : (k == j ? 0.0f : 1.0f);
                S += static_cast<double>(rf.refl_multiplicity(k)) * (1.0f - x * x) * rf.refl_lp(k) * b2(k);
            }
            const double J = static_cast<double>(rf.refl_multiplicity(j)) * rf.refl_lp(j) * b2(j);
            share[static_cast<std::size_t>(j)] = J > 0.0 && S > 0.0 ? static_cast<float>(std::sqrt(J / S)) : 0.0f;
        }
    }
    // Alpha range.
    float amin = 9999.0f, amax = -9999.0f;
    for (int k = 1; k <= nref; ++k) {
        amin = std::min(amin, s.first_alpha[static_cast<std::size_t>(k)]);
        amax = std::max(amax, s.first_alpha[static_cast<std::size_t>(k)]);
    }
    // Transfer to the phasing reflections.
    for (int k = 1; k <= nref; ++k) {
        const auto& hkl = s.rf_hkl[static_cast<std::size_t>(k)];
        for (int i = 1; i <= n; ++i) {
            if (rf.refl_hkl_codes(i, 1) != hkl[0] || rf.refl_hkl_codes(i, 2) != hkl[1] || rf.refl_hkl_codes(i, 3) != hkl[2])
                continue;
            s.rf_weight[static_cast<std::size_t>(k)] = share[static_cast<std::size_t>(i)];
            s.amplitude_a[static_cast<std::size_t>(k)] = rf.refl_f(i);
            s.amplitude_b[static_cast<std::size_t>(k)] = std::sqrt(std::max(b2(i), 0.0f));
            break;
        }
    }
    if (dm_known_structure() != 1) return;
    // A test structure: its first amplitude is the known structure's |F|, so
    // that the table measures the extracted amplitudes against the true
    // ones (the list's own |F| is the square root of field 4 itself, and
    // compared with it every range would read 0).
    {
        reflection_list known(std::vector<REFLECTION_TYPE>(static_cast<std::size_t>(n)));
        for (int i = 1; i <= n; ++i) {
            REFLECTION_TYPE& r = known[static_cast<std::size_t>(i - 1)];
            r.h = rf.refl_hkl_codes(i, 1);
            r.k = rf.refl_hkl_codes(i, 2);
            r.l = rf.refl_hkl_codes(i, 3);
            r.multiplicity = rf.refl_multiplicity(i);
            r.two_theta[0] = rf.refl_two_theta(i);
        }
        int status = 0;
        if (!call_stage(fourier_stage_hooks().attach_known_structure, "Matching the known structure", known, n, status) ||
            status < 0)
            return;
        for (int k = 1; k <= nref; ++k) {
            const auto& hkl = s.rf_hkl[static_cast<std::size_t>(k)];
            for (const REFLECTION_TYPE& r : known)
                if (r.h == hkl[0] && r.k == hkl[1] && r.l == hkl[2]) {
                    s.amplitude_a[static_cast<std::size_t>(k)] = r.f_ref;
                    break;
                }
        }
    }
    // Scale.
    double sa = 0.0, sb = 0.0;
    for (int k = 1; k <= nref; ++k) {
        sa += s.amplitude_a[static_cast<std::size_t>(k)];
        sb += s.amplitude_b[static_cast<std::size_t>(k)];
    }
    const double v = sa > 1.0e-5 && sb > 0.0 ? sa / sb : 1.0;
    const std::filesystem::path first = report_file("_rf.lst"), second = report_file("_rf_table.lst");
    std::ofstream f1(first), f2(second);
    if (!f1) show_message("ERROR", "The report file " + first.string() + " cannot be opened", MSG_ERROR);
    if (!f2) show_message("ERROR", "The report file " + second.string() + " cannot be opened", MSG_ERROR);
    auto both = [&](const std::string& line, bool to_second) {
        write_listing(line);
        if (f1) f1 << line << '\n';
        if (to_second && f2) f2 << line << '\n';
    };
    // The strong reflections.
    double num = 0.0, den = 0.0;
    int count = 0;
    for (int k = 1; k <= nref; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        if (s.rf_weight[kk] < 0.0f) continue;
        ++count;
        num += std::fabs(v * s.amplitude_b[kk] - s.amplitude_a[kk]);
        den += s.amplitude_a[kk];
    }
    const float delta = (amax - amin) / 20.0f;
    both(" R-f forti" + fio::list_directed({den > 0.0 ? static_cast<float>(100.0 * num / den) : 0.0f}) + " su " +
             fio::list_directed({count}) + " forti",
         false);
    both(" alphaint =" + fio::list_directed({delta}) + " alphamin=" + fio::list_directed({amin}), false);
    // The table.
    both(std::string(16, ' '), true);
    both(std::string(53, '*'), true);
    both("     " + std::string("  Alfamin    Alfamax     Rf     Rf cum.  NR   NR cum."), true);
    both(std::string(53, '*'), true);
    double cum_num = 0.0, cum_den = 0.0;
    int cum_n = 0;
    for (int r = 1; r <= 20; ++r) {
        const float lo = amin + static_cast<float>(r - 1) * delta;
        float hi = lo + delta;
        if (hi >= amax - 1.0e-4f) hi = std::max(hi, amax + 1.0e-4f);
        double rn = 0.0, rd = 0.0;
        int nr = 0;
        for (int k = 1; k <= nref; ++k) {
            const std::size_t kk = static_cast<std::size_t>(k);
            const float a = s.first_alpha[kk];
            if (!(a >= lo && a < hi)) continue;
            ++nr;
            rn += std::fabs(v * s.amplitude_b[kk] - s.amplitude_a[kk]);
            rd += s.amplitude_a[kk];
        }
        cum_num += rn;
        cum_den += rd;
        cum_n += nr;
        if (nr == 0) continue;
        both(fio::fmt_f(lo, 10, 4) + fio::fmt_f(hi, 10, 4) + fio::fmt_f(rd > 0.0 ? 100.0 * rn / rd : 0.0, 10, 4) +
                 fio::fmt_f(cum_den > 0.0 ? 100.0 * cum_num / cum_den : 0.0, 10, 4) + fio::fmt_i(nr, 4) + fio::fmt_i(cum_n, 4),
             true);
    }
    if ((f1 && !f1.good()) || (f2 && !f2.good()))
        show_message("ERROR", "The R-f report files could not be written completely", MSG_ERROR);
}

}  // namespace zarn
