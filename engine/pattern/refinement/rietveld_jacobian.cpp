// The Jacobian of the weighted residuals of a whole-pattern refinement: a
// per-phase pass in which each phase's family computes the derivatives of
// its profile, then a pass over the points that assembles the columns in the
// order of the parameter vector and weights them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/lsq.h"
#include "base/numlib_interp.h"
#include "crystal/structure_factors.h"
#include "crystal/unit_cell.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/profile/profile_family.h"
#include "pattern/refinement/profile_refinement.h"

namespace zarn {

profile_refinement_state& profile_refinement_module() {
    static profile_refinement_state state;
    return state;
}

void profile_refinement_release() {
    profile_refinement_module() = profile_refinement_state{};
    absorption_polynomial() = {};
}

namespace {

constexpr std::size_t MAX_CHEBYSHEV_TERMS = 40;

/// The per-phase pass: the derivatives of phase p's profile over the n points tt.
void phase_derivative_pass(const REFINEMENT_CONTROL_TYPE& options, DATASET_TYPE& ds, CRYSTAL_PHASE_T& phase,
                           std::int32_t p, std::span<const float> tt, DERIVATE_T& rec, std::vector<float>& position,
                           std::int32_t& status) {
    const std::size_t n = tt.size();
    const std::int32_t nref = phase.phase_reflection_count();
    const std::int32_t natoms = phase.phase_atom_count();
    const float lambda = ds.wavelengths.empty() ? DEFAULT_WAVELENGTH_1 : ds.wavelengths[0];
    std::vector<float> angle_derivatives(static_cast<std::size_t>(std::max(nref, 0)), 0.0f);
    std::vector<float> reflection_atoms;
    const bool structure = options.profile_mode == 0 && phase.refinement_flag;
    if (phase.refinement_flag || phase.phase_cell_refined()) {
        if (options.profile_mode == 0 && nref > 0) {
            reflection_atoms.assign(static_cast<std::size_t>(nref) * static_cast<std::size_t>(natoms) * 5, 0.0f);
            structure_factors_select(phase.reflections, phase.atoms, phase.space_group, phase.species, lambda,
                                     ds.radiation_kind, rietveld_model().dispersion, reflection_atoms,
                                     angle_derivatives);
        }
        phase_reflection_intensities(phase, options);
    }
    const std::vector<float> moduli = phase_pattern_moduli(phase, options.profile_mode);
    const std::int32_t kind = phase_profile_kind(ds, p);
    const PROFILE_FUNCTION_T* profile = phase_profile_record(ds, p);
    std::span<const REFLECTION_TYPE> refl(phase.reflections.values());
    auto& lsq = lsq_module();
    if (options.profile_mode == 2 && phase.extraction_on && profile) {
        // Each family gives the intensity derivatives of its own peak shape.
        const pawley_jacobian jac{lsq.lsq_jacobian.values().data(), static_cast<std::size_t>(lsq.lsq_jacobian.extent(1))};
        std::int32_t st = 0;
        if (kind == PROFILE_PEARSON_VII)
            pearson_vii::pawley_intensity_derivatives(*profile, refl, tt, phase.scale, jac, ds.wavelength_count,
                                                      ds.ratios, p, st);
        else if (kind == PROFILE_PSEUDO_VOIGT)
            pseudo_voigt::pawley_intensity_derivatives(*profile, refl, tt, phase.scale, jac, ds.wavelength_count,
                                                       ds.ratios, p, st);
        else
            tch_pseudo_voigt::pawley_intensity_derivatives(*profile, refl, tt, phase.scale, jac, ds.wavelength_count,
                                                           ds.ratios, p, st);
        status = st;
        // The parameters are the moduli |F| of intensities |F|².
        for (const REFLECTION_TYPE& r : refl) {
            if (r.mark < 1 || r.mark > lsq.lsq_jacobian.extent(2)) continue;
            const double f2 = 2.0 * static_cast<double>(r.f_obs);
            for (std::int32_t j = 1; j <= lsq.lsq_jacobian.extent(1); ++j) lsq.lsq_jacobian(j, r.mark) *= f2;
        }
    }
    std::vector<float> slopes;
    if (phase.po_code >= 1) {
        slopes.assign(static_cast<std::size_t>(std::max(nref, 0)), 0.0f);
        reflection_orientation_factors_with_derivative(phase.reflections, phase.po_parameter, phase.po_direction,
                                                       phase.cell, phase.space_group, slopes);
    }
    rec.cell_derivatives.resize(n, 6);
    rec.orientation_derivative.assign(n, 0.0f);
    rec.absorption_derivatives.resize(n, 2);
    if (!profile) return;
    const int width_columns = kind == PROFILE_TCH ? 6 : 3;
    const int shape_columns = kind == PROFILE_TCH ? 4 : 7;
    rec.width_derivatives.resize(n, width_columns);
    rec.shape_derivatives.resize(n, shape_columns);
    rec.profile_family = true;
    profile_derivative_request in;
    in.moduli = moduli;
    in.modulus_angle_derivatives = angle_derivatives;
    in.orientation_slopes = slopes;
    in.cell = phase.phase_cell_parameters();
    in.group = &phase.space_group;
    in.wavelengths = {lambda, ds.wavelengths.size() > 1 ? ds.wavelengths[1] : 0.0f};
    in.ratios = ds.ratios;
    in.n_wavelengths = ds.wavelength_count;
    in.scale = phase.scale;
    in.cell_wanted = phase.phase_cell_refined();
    in.profile_wanted = rietveld_model().figures.profile_refined;
    in.orientation_wanted = phase.po_code >= 1;
    in.absorption_kind = phase.absorption_kind;
    in.absorption_params = phase.absorption_params;
    in.absorption_wanted = {phase.absorption_kind > 0 && phase.absorption_codes[0] > 0,
                            phase.absorption_kind > 0 && phase.absorption_codes[1] > 0};
    in.polarisation_setting = ds.polarisation_setting;
    in.polarisation_off = ds.polarisation_off;
    profile_derivative_output out;
    out.position = position;
    out.width = rec.width_derivatives.block();
    out.shape = rec.shape_derivatives.block();
    out.cell = rec.cell_derivatives.block();
    out.orientation = rec.orientation_derivative;
    out.absorption = rec.absorption_derivatives.block();
    if (structure) {
        rec.atom_derivatives.assign(n * static_cast<std::size_t>(natoms) * 5, 0.0f);
        rec.atoms = true;
    }
    switch (kind) {
        case PROFILE_PEARSON_VII:
            pearson_vii::profile_derivatives(*profile, refl, 1, nref, tt, in, out, p);
            if (structure)
                pearson_vii::structure_derivatives(refl, *profile, 1, nref, tt, reflection_atoms, natoms,
                                                   rec.atom_derivatives, ds.wavelength_count, ds.ratios, phase.scale, p);
            break;
        case PROFILE_PSEUDO_VOIGT:
            pseudo_voigt::profile_derivatives(*profile, refl, 1, nref, tt, in, out, p);
            if (structure)
                pseudo_voigt::structure_derivatives(refl, *profile, 1, nref, tt, reflection_atoms, natoms,
                                                    rec.atom_derivatives, ds.wavelength_count, ds.ratios, phase.scale, p);
            break;
        default:
            tch_pseudo_voigt::profile_derivatives(*profile, refl, 1, nref, tt, in, out, p);
            if (structure)
                tch_pseudo_voigt::structure_derivatives(refl, *profile, 1, nref, tt, reflection_atoms, natoms,
                                                        rec.atom_derivatives, ds.wavelength_count, ds.ratios,
                                                        phase.scale, p);
            break;
    }
}

}  // namespace

void RIETJACOBIAN(const REFINEMENT_CONTROL_TYPE& options, std::int32_t& status) {
    status = 0;
    auto& lsq = lsq_module();
    std::fill(lsq.lsq_jacobian.values().begin(), lsq.lsq_jacobian.values().end(), 0.0);
    if (engine_datasets().empty()) return;
    DATASET_TYPE& ds = engine_datasets().front();
    phase_list& phases = crystal_phase_module().phases;
    const std::int32_t nphase = phase_count(phases);
    const std::int32_t first = std::max(ds.first, 1);
    const std::int32_t n = std::min(dataset_calc_point_count(ds), lsq.lsq_jacobian.extent(1));
    if (n < 1 || first - 1 + n > static_cast<std::int32_t>(ds.corrected_two_theta.size())) return;
    const std::span<const float> tt =
        std::span<const float>(ds.corrected_two_theta).subspan(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(n));
    std::vector<DERIVATE_T> records(static_cast<std::size_t>(nphase));
    std::vector<float> position(static_cast<std::size_t>(n), 0.0f);
    for (std::int32_t p = 1; p <= nphase; ++p)
        phase_derivative_pass(options, ds, phases(p), p, tt, records[static_cast<std::size_t>(p - 1)], position, status);

    // Second pass: one row per point, in the order of the parameter vector.
    const std::int32_t ncols = lsq.lsq_jacobian.extent(2);
    std::int32_t base = 0;
    if (options.profile_mode == 2)
        for (const CRYSTAL_PHASE_T& phase : phases)
            for (const REFLECTION_TYPE& r : phase.reflections)
                if (r.mark > 0) ++base;
    for (std::int32_t code : {ds.zero_shift_code, ds.displacement_code, ds.transparency_code})
        if (code > 0) base = std::max(base, code);
    const std::int32_t kind = ds.background_settings.kind;
    const std::int32_t nb = std::clamp<std::int32_t>(ds.background_settings.n_coefficients, 0,
                                                     static_cast<std::int32_t>(ds.background_coefficients.size()));
    const bool background = !ds.background_refine_flags.empty() && ds.background_refine_flags[0] > 0;
    const float s = tt.front(), e = tt.back();
    std::vector<float> chebyshev_slope;
    if (kind == 0 && nb > 0) chebyshev_slope = chebyshev_derivative(-1.0f, 1.0f, std::span<const float>(ds.background_coefficients).first(static_cast<std::size_t>(nb)));
    auto& terms = profile_refinement_module().chebyshev_terms;
    const bool profile_refined = rietveld_model().figures.profile_refined;
    auto column = [&](std::int32_t j, std::int32_t c) -> double& { return lsq.lsq_jacobian(j, c); };
    const std::span<const float> coef =
        std::span<const float>(ds.background_coefficients).first(static_cast<std::size_t>(nb));
    // d(background at a point of corrected 2θ tc)/dp when tc moves by dj and
    // the range ends by ds_ and de_ (per unit of p).
    auto background_slope = [&](float tc, float dj, float ds_, float de_) -> float {
        if (nb == 0) return 0.0f;
        if (kind == 0) {
            if (chebyshev_slope.empty() || e == s) return 0.0f;
            const float x = 2.0f * (tc - s) / (e - s) - 1.0f;
            const float dx = 2.0f * ((dj - ds_) * (e - s) - (tc - s) * (de_ - ds_)) / ((e - s) * (e - s));
            return chebyshev_eval(-1.0f, 1.0f, chebyshev_slope, x) * dx;
        }
        if (kind == 1) {
            if (ds.reference_2theta == 0.0f) return 0.0f;
            const float u = tc / ds.reference_2theta - 1.0f;
            float slope = 0.0f, pw = 1.0f;
            for (std::int32_t k = 2; k <= nb; ++k) {
                slope += static_cast<float>(k - 1) * coef[static_cast<std::size_t>(k - 1)] * pw;
                pw *= u;
            }
            return slope / ds.reference_2theta * dj;
        }
        if (kind == 2) {
            float slope = 0.0f;
            for (std::int32_t k = 1; k < nb; ++k)
                slope -= coef[static_cast<std::size_t>(k)] * static_cast<float>(k) * DEG_TO_RAD *
                         std::sin(static_cast<float>(k) * DEG_TO_RAD * tc);
            return slope * dj;
        }
        return 0.0f;
    };

    for (std::int32_t j = 1; j <= n; ++j) {
        const float tc = tt[static_cast<std::size_t>(j - 1)];
        const float tm = ds.two_theta[static_cast<std::size_t>(first - 2 + j)];
        const float sj = position[static_cast<std::size_t>(j - 1)];
        // The background curve is evaluated at the corrected 2θ over the active
        // range; its columns use the same abscissa and the same first term.
        const float xc = e != s ? 2.0f * (tc - s) / (e - s) - 1.0f : 0.0f;
        const float xp = ds.reference_2theta != 0.0f ? tc / ds.reference_2theta - 1.0f : 0.0f;
        // The corrections move the corrected 2θ of the points (δ per unit of
        // the parameter) and with it the calculated pattern and, through its
        // abscissa, the background curve as it is evaluated.
        const float cos_t = std::cos(tm * 0.0087266471f), sin_2t = std::sin(tm * DEG_TO_RAD);
        const std::array<std::int32_t, 3> codes = {ds.zero_shift_code, ds.displacement_code, ds.transparency_code};
        for (std::size_t q = 0; q < 3; ++q) {
            const std::int32_t code = codes[q];
            if (code <= 0 || code > ncols) continue;
            if (q > 0 && ds.correction_switch != 1) continue;
            auto delta = [&](float measured) {
                if (q == 0) return -2.0f;
                return q == 1 ? RAD_TO_DEG * std::cos(measured * 0.0087266471f)
                              : RAD_TO_DEG * std::sin(measured * DEG_TO_RAD);
            };
            const float dj = q == 0 ? -2.0f : q == 1 ? RAD_TO_DEG * cos_t : RAD_TO_DEG * sin_2t;
            column(j, code) = static_cast<double>(sj * dj + background_slope(tc, dj, delta(ds.two_theta[static_cast<std::size_t>(first - 1)]),
                                                                         delta(ds.two_theta[static_cast<std::size_t>(first - 2 + n)])));
        }
        std::int32_t c = base;
        auto next = [&](double v) {
            ++c;
            if (c <= ncols) column(j, c) = v;
        };
        if (background) {
            if (kind == 1) {
                float pw = 1.0f;
                for (std::int32_t k = 1; k <= nb; ++k) {
                    next(pw);
                    pw *= xp;
                }
            } else if (kind == 2) {
                for (std::int32_t k = 0; k < nb; ++k) next(std::cos(static_cast<float>(k) * DEG_TO_RAD * tc));
            } else if (kind == 0) {
                const std::size_t m = std::min<std::size_t>(static_cast<std::size_t>(nb), MAX_CHEBYSHEV_TERMS);
                if (m >= 1) terms[0] = 1.0f;
                if (m >= 2) terms[1] = xc;
                for (std::size_t k = 2; k < m; ++k) terms[k] = 2.0f * xc * terms[k - 1] - terms[k - 2];
                // The curve counts the first coefficient at half weight.
                for (std::size_t k = 0; k < static_cast<std::size_t>(nb); ++k)
                    next(k < m ? (k == 0 ? 0.5f * terms[0] : terms[k]) : 0.0f);
            } else {
                c += nb;
            }
        }
        if (profile_refined) {
            for (std::int32_t p = 1; p <= nphase; ++p) {
                const PROFILE_FUNCTION_T* rec = phase_profile_record(ds, p);
                const DERIVATE_T& d = records[static_cast<std::size_t>(p - 1)];
                if (!rec || !d.profile_family) continue;
                const int split = phase_profile_kind(ds, p) == PROFILE_TCH ? 6 : 3;
                for (int slot = 1; slot <= 10; ++slot) {
                    if (rec->slot(slot).refine_code <= 0) continue;
                    next(slot <= split ? d.width_derivatives(j, slot) : d.shape_derivatives(j, slot - split));
                }
            }
        }
        for (std::int32_t p = 1; p <= nphase; ++p) {
            const CRYSTAL_PHASE_T& phase = phases(p);
            const DERIVATE_T& d = records[static_cast<std::size_t>(p - 1)];
            if (phase.scale_code > 0) {
                const float v = j <= phase.aux_reals.size() ? phase.aux_reals(j) : 0.0f;
                next(v);
            }
            if (phase.phase_cell_refined()) {
                for (int q = 1; q <= 6; ++q) {
                    const std::int32_t code = phase.phase_cell_code(q);
                    const float v = d.cell_derivatives.rows ? d.cell_derivatives(j, q) : 0.0f;
                    if (code >= 1)
                        next(v);
                    else if (code == -1 && c >= 1 && c <= ncols)
                        column(j, c) += v;
                }
            }
            auto atom_derivative = [&](std::int32_t atom, std::int32_t param) -> float {
                if (!d.atoms || atom < 1 || atom > phase.phase_atom_count() || param < 1 || param > 5) return 0.0f;
                return d.atom_derivatives[((static_cast<std::size_t>(atom - 1) * static_cast<std::size_t>(n)) +
                                           static_cast<std::size_t>(j - 1)) * 5 + static_cast<std::size_t>(param - 1)];
            };
            if (phase.refinement_flag) {
                for (std::int32_t a = 1; a <= phase.phase_atom_count(); ++a)
                    for (int q = 1; q <= 5; ++q)
                        if (phase.atoms(a).param_codes[static_cast<std::size_t>(q - 1)] >= 1) next(atom_derivative(a, q));
                for (const CONSTRAINT_TYPE& con : phase.shift_constraints) {
                    if (con.active < 1) continue;
                    const std::int32_t m = std::min({con.term_count, con.atom_indices.size(), con.param_codes.size()});
                    if (con.kind == 1 || con.kind == 2) {
                        double sum = 0.0;
                        for (std::int32_t t = 1; t <= m; ++t) {
                            const float coef = t <= con.coefficients.size() ? con.coefficients(t) : 0.0f;
                            const std::int32_t q = con.kind == 1 ? 4 : con.param_codes(t);
                            sum += static_cast<double>(coef * atom_derivative(con.atom_indices(t), q));
                        }
                        next(sum);
                    } else if (con.kind == 3 && m >= 2) {
                        for (std::int32_t t = 1; t <= m - 1; ++t)
                            next(static_cast<double>(atom_derivative(con.atom_indices(t), 5)) -
                                 atom_derivative(con.atom_indices(m), 5));
                    }
                }
            }
            if (phase.po_code > 0)
                next(d.orientation_derivative.empty() ? 0.0f : d.orientation_derivative[static_cast<std::size_t>(j - 1)]);
            if (phase.absorption_kind > 0)
                for (int i = 1; i <= 2; ++i)
                    if (phase.absorption_codes[static_cast<std::size_t>(i - 1)] > 0)
                        next(d.absorption_derivatives.rows ? d.absorption_derivatives(j, i) : 0.0f);
        }
        const double w = -std::sqrt(j <= lsq.funcls_weights.size() ? lsq.funcls_weights(j) : 1.0);
        for (std::int32_t k = 1; k <= std::min(c, ncols); ++k) column(j, k) *= w;
    }
    if (nphase >= 1) {
        CRYSTAL_PHASE_T& p1 = phases(1);
        if (p1.phase_restraint_count() > 0 && p1.refinement_flag)
            restraint_terms(p1.atoms, p1.cell, p1.restraints, p1.restraint_weights, n, true);
    }
}

}  // namespace zarn
