// Listings of the two-wavelength data.
#include "reciprocal/mad_report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/mad_state.h"

namespace zarn {

namespace {

float mad_ratio(double a, double b) { return b != 0.0 ? static_cast<float>(a / b) : 0.0f; }

float mad_resolution_of(const mad_reflection& r) { return r.s2 > 0.0f ? 0.5f / std::sqrt(r.s2) : 0.0f; }

/// One comparison table: x, y per reflection; R = Σ(x - y')/Σ|x| etc. with
/// y' = scale · y (item 6 passes the difference form).
void mad_block_table(const std::vector<float>& x, const std::vector<float>& y, float scale, bool signs) {
    const mad_state& m = mad_module();
    const int n = static_cast<int>(x.size());
    write_listing(signs ? " Corr.   R      |R|               resol1    resol2   %+   %-"
                        : " Corr.   R      |R|               resol1     resol2");
    float resol1 = n > 0 ? mad_resolution_of(m.reflections[0]) : 0.0f;
    for (int first = 0; first < n; first += 100) {
        const int last = std::min(n, first + 100);
        double d = 0.0, ad = 0.0, sx = 0.0;
        int plus = 0;
        for (int i = first; i < last; ++i) {
            const double xi = x[static_cast<std::size_t>(i)], yi = scale * y[static_cast<std::size_t>(i)];
            d += xi - yi;
            ad += std::fabs(xi - yi);
            sx += signs ? std::fabs(xi) : xi;
            if (x[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)] > 0.0f) ++plus;
        }
        float c = 0.0f;
        correlation_coefficient(x.data() + first, y.data() + first, last - first, c);
        const float resol2 = mad_resolution_of(m.reflections[static_cast<std::size_t>(last - 1)]);
        fio::values v{c, 100.0f * mad_ratio(d, sx), 100.0f * mad_ratio(ad, sx), first + 1, last, resol1, resol2};
        if (signs) {
            v.push(100 * plus / 100);
            v.push(100 * (last - first - plus) / 100);
        }
        write_listing(fio::format(signs ? "(F7.4,2F7.1,2I6,2F9.4,2I5)" : "(F7.4,2F7.1,2I6,2F9.4)", v));
        resol1 = resol2;
    }
}

}  // namespace

void write_mad_reading_statistics() {
    const mad_state& m = mad_module();
    const int n = static_cast<int>(m.reflections.size());
    double sfd = 0, sfr = 0, srd = 0, srr = 0, srd2 = 0, srr2 = 0;
    int n_rd = 0, n_fd = 0;
    double s_rd = 0, s_rr = 0, s_fd = 0, s_fr = 0;
    for (const mad_reflection& r : m.reflections) {
        sfd += r.f_dip;
        sfr += r.f_rem;
        srd += r.r_dip;
        srr += r.r_rem;
        srd2 += static_cast<double>(r.r_dip) * r.r_dip;
        srr2 += static_cast<double>(r.r_rem) * r.r_rem;
        if (r.r_dip > r.r_rem) {
            ++n_rd;
            s_rd += r.r_dip;
        } else {
            s_rr += r.r_rem;
        }
        if (r.f_dip > r.f_rem) {
            ++n_fd;
            s_fd += r.f_dip;
        } else {
            s_fr += r.f_rem;
        }
    }
    write_listing(fio::list_directed({" nrefex =", n, mad_ratio(srd2, n), " nrefecx =", n, mad_ratio(srr2, n)}));
    write_listing(fio::list_directed({" Somma F dip = ", static_cast<float>(sfd)}));
    write_listing(fio::list_directed({" Somma F rem = ", static_cast<float>(sfr)}));
    write_listing(fio::list_directed({" Media F dip = ", mad_ratio(sfd, n)}));
    write_listing(fio::list_directed({" Media F rem = ", mad_ratio(sfr, n)}));
    write_listing(fio::list_directed({" Media R dip = ", mad_ratio(srd, n)}));
    write_listing(fio::list_directed({" Media R rem = ", mad_ratio(srr, n)}));
    write_listing(fio::list_directed({" Media R**2 dip = ", mad_ratio(srd2, n), n}));
    write_listing(fio::list_directed({" Media R**2 rem = ", mad_ratio(srr2, n), n}));
    write_listing(fio::list_directed({" Rdip > Rremota = ", n_rd, mad_ratio(s_rd, n_rd)}));
    write_listing(fio::list_directed({" Rdip < Rremota = ", n - n_rd, mad_ratio(s_rr, n - n_rd)}));
    write_listing(fio::list_directed({" Fdip > Fremota = ", n_fd, mad_ratio(s_fd, n_fd)}));
    write_listing(fio::list_directed({" Fdip < Fremota = ", n - n_fd, mad_ratio(s_fr, n - n_fd)}));
    write_listing(fio::format("(/,8X,I7,'  input reflections')", {n}));
    if (m.rejected_reflections > 0)
        write_listing(fio::format("(10X,I5,'  rejected reflections with resolution .LT. ',F5.2,' Angstrom')",
                                  {m.rejected_reflections, m.resolution_limit}));
    write_listing(fio::format("(3X,3I4,'  maximum  h,k,l  values',/,8X,F7.4,'  maximum s**2 = (sin(theta)/lambda)**2',/,8X,F7.4,'  Angstrom resolution                  ')",
                              {m.largest_index[0], m.largest_index[1], m.largest_index[2], m.largest_s2, m.resolution_limit}));
}

void write_mad_comparison_tables() {
    const mad_state& m = mad_module();
    const std::size_t n = m.reflections.size();
    std::vector<float> rd(n), rr(n), e1(n), e2(n);
    double s_rd = 0, s_rr = 0, s_e1 = 0, s_e2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        rd[i] = m.reflections[i].r_dip;
        rr[i] = m.reflections[i].r_rem;
        e1[i] = i < m.model_e.size() ? m.model_e[i] : 0.0f;
        e2[i] = i < m.model_e_disp.size() ? m.model_e_disp[i] : 0.0f;
        s_rd += rd[i];
        s_rr += rr[i];
        s_e1 += e1[i];
        s_e2 += e2[i];
    }
    const float k4 = mad_ratio(s_e1, s_rr), k5 = mad_ratio(s_e2, s_rd), t = mad_ratio(s_e1, s_e2), k = mad_ratio(s_rr, s_rd);
    write_listing(fio::list_directed({" Correlazione tra E1vero e E1osservato (scalaEcEorem)", k4}));
    mad_block_table(e1, rr, k4, false);
    write_listing(fio::list_directed({" Correlazione tra E2vero e E2osservato (scalaEcEodip)", k5}));
    mad_block_table(e2, rd, k5, false);
    write_listing(fio::list_directed({" Correlazione tra (E1vero-E2vero) e  (E1oss-E2oss)"}));
    write_listing(fio::list_directed({" scalaremdiptrue=", t, " scalaremdipobs=", k}));
    std::vector<float> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = e1[i] - t * e2[i];
        y[i] = rr[i] - k * rd[i];
    }
    mad_block_table(x, y, 1.0f, true);
    write_listing(fio::list_directed({" Correlazione tra E1osservato e E2osservato"}));
    write_listing(fio::list_directed({" scalaremdipobs =", k}));
    mad_block_table(rr, rd, k, false);
    write_listing(fio::list_directed({" Correlazione tra E1vero e E2vero "}));
    write_listing(fio::list_directed({" scalaremdiptrue = ", t}));
    mad_block_table(e1, e2, t, false);
    write_listing(fio::format("(/,15X,'     Edipobs    Ediptrue     Eremobs    Eremtrue',/)", {}));
    for (std::size_t i = 0; i < n; ++i) {
        const mad_reflection& r = m.reflections[i];
        write_listing(fio::format("(3I5,6F12.5)", {r.h, r.k, r.l, rd[i], e2[i], rr[i], e1[i], rr[i] - rd[i], e1[i] - e2[i]}));
    }
}

}  // namespace zarn
