// Least-squares matrix report and the polynomial fit by singular value
// decomposition.
#include <cmath>
#include <vector>

#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/matrix_listing.h"
#include "base/numlib_fit.h"
#include "base/stat.h"
#include "base/text_edit.h"

namespace zarn {

void print_lsq_matrices(int unit) {
    const lsq_state& s = lsq_module();
    const int n = s.lsq_gradient.size();
    // Nothing to report before the work area exists.
    if (n == 0 || s.lsq_normal_matrix.size() < n * n) return;
    std::vector<std::string> labels(s.lsq_param_names.values());
    labels.resize(n);
    fio::write_line(unit, "");
    fio::write_line(unit, center_text("Least squares matrices", 80));
    print_matrix(s.lsq_normal_matrix.values(), n, labels, 7, unit, "Hessian matrix");
    print_vector(s.lsq_gradient.values(), labels, 7, unit, "Gradient vector");
}

void fit_linear_svd(std::span<const float> t, std::span<const float> y, std::span<float> a,
                    std::span<float, 2> stats) {
    const std::size_t npt = t.size();
    const int k = static_cast<int>(a.size());
    if (npt == 0) {
        // No samples: nothing to fit.
        for (float& c : a) c = 0.0f;
        stats[0] = 0.0f;
        stats[1] = 1.0f;
        return;
    }
    float mean = 0.0f, variance = 0.0f;
    mean_and_variance(t, mean, variance);
    float sd = std::sqrt(variance);
    // One sample or equal abscissae leave no spread to standardise by: the
    // abscissae are only centred (unit divisor), so that the fit gives the
    // mean ordinate and the returned statistics stay usable by the caller.
    if (!(sd > 0.0f) || !std::isfinite(sd)) sd = 1.0f;
    std::vector<float> ts(npt), sig(npt, 1.0f);
    for (std::size_t i = 0; i < npt; ++i) ts[i] = (t[i] - mean) / sd;
    std::vector<float> vbuf(static_cast<std::size_t>(k) * k), w(k);
    float chisq = 0.0f;
    svdfit(ts, y, sig, a, matrix_view<float>(vbuf.data(), k, k), w, chisq, power_basis);
    stats[0] = mean;
    stats[1] = sd;
}

}  // namespace zarn
