#include "pattern/profile/absorption_correction.h"

#include <cmath>

#include "base/fortran_io.h"
#include "crystal/crystal_phase.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {


}  // namespace

void absorption_correction_factors(std::span<float> factors, std::span<const float> two_theta, std::int32_t kind,
                                   const std::array<float, 2>& params) {
    const float p = params[0], q = params[1];
    const std::size_t n = std::min(factors.size(), two_theta.size());
    if (kind == ABSORPTION_SUORTTI) {
        const float denominator = p + (1.0f - p) * std::exp(-q);
        for (std::size_t i = 0; i < n; ++i) {
            const float s = std::sin(two_theta[i] * (0.5f * DEG_TO_RAD));
            factors[i] = (p + (1.0f - p) * std::exp(-q / s)) / denominator;
        }
    } else if (kind == ABSORPTION_PITSCHKE) {
        const float denominator = 1.0f - p + p * q;
        for (std::size_t i = 0; i < n; ++i) {
            const float s = std::sin(two_theta[i] * (0.5f * DEG_TO_RAD));
            factors[i] = (1.0f - p / s + p * q / (s * s)) / denominator;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) factors[i] = 1.0f;
    }
}

void absorption_correction_derivatives(std::span<const float> two_theta, std::int32_t kind,
                                       const std::array<float, 2>& params, std::span<float> dp_dp,
                                       std::span<float> dp_dq, std::span<float> d2theta) {
    const float p = params[0], q = params[1];
    const std::size_t n = two_theta.size();
    if (kind == ABSORPTION_SUORTTI) {
        const float d = p + (1.0f - p) * std::exp(-q);
        const float e = std::exp(q);
        const float g = 1.0f + p * (e - 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const float th = two_theta[i] * (0.5f * DEG_TO_RAD);
            const float s = std::sin(th);
            const float u = 1.0f / s;
            if (i < d2theta.size())
                d2theta[i] = (0.5f * DEG_TO_RAD) * q * (1.0f - p) * std::cos(th) * std::exp(-q * u) / (d * s * s);
            if (i < dp_dp.size()) dp_dp[i] = (e - std::exp(q * (2.0f - u))) / (g * g);
            if (i < dp_dq.size())
                dp_dq[i] = (1.0f - p) * std::exp(q - q * u) *
                           ((s - 1.0f) - p * (s - 1.0f + e - s * std::exp(q * u))) / (s * g * g);
        }
    } else if (kind == ABSORPTION_PITSCHKE) {
        const float d4 = 1.0f - p + p * q;
        for (std::size_t i = 0; i < n; ++i) {
            const float th = two_theta[i] * (0.5f * DEG_TO_RAD);
            const float s = std::sin(th);
            const float u = 1.0f / s;
            if (i < d2theta.size()) d2theta[i] = -p * (2.0f * q * u - 1.0f) * (0.5f * DEG_TO_RAD) / (std::tan(th) * s * d4);
            if (i < dp_dp.size()) dp_dp[i] = ((1.0f - u) + q * (u * u - 1.0f)) / (d4 * d4);
            if (i < dp_dq.size()) dp_dq[i] = p * (u * u - 1.0f + p * (u - u * u)) / (d4 * d4);
        }
    }
    (void)DEG_TO_RAD;
}

void print_absorption_correction(int unit, std::int32_t kind, const std::array<float, 2>& params) {
    if (kind < 1) return;
    if (kind == ABSORPTION_SUORTTI) fio::write_line(unit, "Absorption correction, Suortti formula");
    if (kind == ABSORPTION_PITSCHKE) fio::write_line(unit, "Absorption correction, Pitschke formula");
    for (int k = 0; k < 2; ++k)
        fio::write_line(unit, fio::format("('a',I1,10X,F8.3)", {k + 1, params[static_cast<std::size_t>(k)]}));
}

void register_absorption_correction_hook() {
    crystal_phase_hooks().absorption_correction_factors = [](std::span<float> factors,
                                                             std::span<const float> two_theta, int kind, float p1,
                                                             float p2) {
        absorption_correction_factors(factors, two_theta, kind, {p1, p2});
    };
}

}  // namespace zarn
