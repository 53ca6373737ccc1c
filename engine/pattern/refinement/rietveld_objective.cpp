// The Levenberg-Marquardt callback of the whole-pattern refinement.
#include <algorithm>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/refinement/profile_refinement.h"

namespace zarn {

void report_rietveld_cycle(std::int32_t calls, std::int32_t cycle, const REFINEMENT_CONTROL_TYPE& options, int unit) {
    (void)options;
    const auto& f = rietveld_model().figures;
    fio::write_line(unit, fio::format("(1X,'Cycle',I5,' (',I5,')',3X,'Rp =',F8.3,3X,'Rwp =',F8.3,3X,'Chi2 =',F12.3)",
                                      {cycle, calls, f.r[0], f.r[1], f.r[6]}));
}

double rietveld_lmder_callback(int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int& iflag) {
    auto& lsq = lsq_module();
    auto& state = profile_refinement_module();
    auto& model = rietveld_model();
    const REFINEMENT_CONTROL_TYPE& options = model.control;
    if (iflag == 0) {
        lsq.lsq_lmder_cycle += 1;
        const std::int32_t calls = lsq.lsq_lmder_cycle;
        if (calls != 0 && calls <= options.cycles) {
            state.cycle_counter += 1;
            lsq.lsq_shift.values().assign(lsq.lsq_params.begin(), lsq.lsq_params.end());
            for (std::int32_t i = 1; i <= std::min(lsq.lsq_shift.size(), lsq.lsq_saved_params.size()); ++i)
                lsq.lsq_shift(i) -= lsq.lsq_saved_params(i);
            report_rietveld_cycle(calls, state.cycle_counter, options, engine_listing().listing_unit);
            if (calls == options.cycles) iflag = -1;
        }
        state.saved_objective = lsq.lsq_cost;
        return lsq.lsq_cost;
    }
    if (iflag == 1) {
        apply_refinement_parameters(std::span<const double>(x, static_cast<std::size_t>(std::max(n, 0))), 1.0);
        if (!engine_datasets().empty() &&
            (count_refined_background_terms(engine_datasets().front()) != n || options.profile_mode != 0)) {
            std::int32_t status = 0;
            calc_dataset_profile(options, engine_datasets(), crystal_phase_module().phases, status);
        }
        rietveld_restraint_terms(n);
        for (int i = 1; i <= std::min(m, lsq.funcls_residuals.size()); ++i)
            if (fvec != lsq.funcls_residuals.values().data()) fvec[i - 1] = lsq.funcls_residuals(i);
        if (lsq.lsq_params.allocated())
            lsq.lsq_saved_params = lsq.lsq_params;
        else
            lsq.lsq_saved_params.release();
        return lsq.lsq_cost;
    }
    if (iflag == 2) {
        std::int32_t status = 0;
        RIETJACOBIAN(options, status);
        double* source = lsq.lsq_jacobian.values().data();
        if (fjac != source) {
            const std::int32_t rows = lsq.lsq_jacobian.extent(1);
            for (int j = 1; j <= n && j <= lsq.lsq_jacobian.extent(2); ++j)
                for (int i = 1; i <= std::min(ldfjac, rows); ++i)
                    fjac[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ldfjac) + static_cast<std::size_t>(i - 1)] =
                        lsq.lsq_jacobian(i, j);
        }
    }
    return lsq.lsq_cost;
}

}  // namespace zarn
