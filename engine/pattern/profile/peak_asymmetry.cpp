#include "pattern/profile/peak_asymmetry.h"

#include <cmath>

#include "crystal/unit_cell.h"

namespace zarn {

void bb_asymmetry(std::span<float> A, std::span<const float> x, float two_theta_k, float H, float a1, float a2,
                  float a3, float a4) {
    const float cot1 = 1.0f / std::tan(two_theta_k * (0.5f * DEG_TO_RAD));
    const float cot2 = 1.0f / std::tan(two_theta_k * DEG_TO_RAD);
    const float M = a1 * cot1 + a2 * cot2;
    const float G = a3 * cot1 + a4 * cot2;
    const float inv_h = 1.0f / H;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float z = x[i] * inv_h;
        const float z2 = z * z;
        const float e = std::exp(-z2);
        A[i] = 1.0f + z * e * (2.0f * M + (8.0f * z2 - 12.0f) * G);
    }
}

void bb_asymmetry_derivatives(std::span<float> A, std::span<const float> x, float two_theta_k, float H,
                              float a1, float a2, float a3, float a4, const column_block& D) {
    const float t1 = std::tan(two_theta_k * (0.5f * DEG_TO_RAD));
    const float t2 = std::tan(two_theta_k * DEG_TO_RAD);
    const float cot1 = 1.0f / t1, cot2 = 1.0f / t2;
    const float M = a1 * cot1 + a2 * cot2;
    const float G = a3 * cot1 + a4 * cot2;
    // d cot u / du = -(1 + cot² u): the cosecant squared, per degree of 2θ_k.
    const float csc1 = 1.0f + cot1 * cot1, csc2 = 1.0f + cot2 * cot2;
    const float dM = -(a1 * csc1 * (0.5f * DEG_TO_RAD) + a2 * csc2 * DEG_TO_RAD);
    const float dG = -(a3 * csc1 * (0.5f * DEG_TO_RAD) + a4 * csc2 * DEG_TO_RAD);
    const float inv_h = 1.0f / H;
    float* c1 = D.column(1);
    float* c2 = D.column(2);
    float* c3 = D.column(3);
    float* c4 = D.column(4);
    float* c5 = D.column(5);
    float* c6 = D.column(6);
    float* c7 = D.column(7);
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float z = x[i] * inv_h;
        const float z2 = z * z;
        const float e = std::exp(-z2);
        const float fa = 2.0f * z * e;
        const float fb = (8.0f * z2 - 12.0f) * z * e;
        A[i] = 1.0f + fa * M + fb * G;
        const float dx = 2.0f * e * inv_h * (M * (1.0f - 2.0f * z2) - 2.0f * G * (4.0f * z2 * z2 - 12.0f * z2 + 3.0f));
        // The peak moves, so the offset falls: d/d(2θ_k) = ∂/∂M M' + ∂/∂G G' - ∂/∂x.
        c1[i] = (fa * dM + fb * dG - dx) * (2.0f * RAD_TO_DEG);
        c2[i] = dx;
        c3[i] = -x[i] * inv_h * dx;
        c4[i] = fa * cot1;
        c5[i] = fa * cot2;
        c6[i] = fb * cot1;
        c7[i] = fb * cot2;
    }
}

void rietveld_asymmetry(std::span<float> A, std::span<const float> x, float two_theta_k, float a1,
                        const column_block* D) {
    const float theta = two_theta_k * (0.5f * DEG_TO_RAD);
    const float cot = 1.0f / std::tan(theta);
    const float s = std::sin(theta);
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float xi = x[i];
        const float sign = xi < 0.0f ? -1.0f : 1.0f;
        A[i] = 1.0f - a1 * sign * xi * xi * cot;
        if (D) {
            (*D)(static_cast<std::int32_t>(i + 1), 1) = a1 * sign * xi * (229.1831f * cot + xi / (s * s));
            (*D)(static_cast<std::int32_t>(i + 1), 2) = -2.0f * a1 * sign * xi * cot;
            (*D)(static_cast<std::int32_t>(i + 1), 3) = 0.0f;
            (*D)(static_cast<std::int32_t>(i + 1), 4) = -sign * xi * xi * cot;
        }
    }
}

void skew_asymmetry(std::span<float> A, std::span<const float> x, float H, float m, float a1,
                    const column_block* D) {
    const float kappa = 4.0f * (std::pow(2.0f, 1.0f / m) - 1.0f) / (H * H);
    const float inv_kappa = 1.0f / kappa;
    if (D) D->clear();
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float xi = x[i];
        const float f = xi * xi + inv_kappa;
        // 1/√f: a reciprocal square-root estimate refined by one Newton step.
        float g = 1.0f / std::sqrt(f);
        g = g * (3.0f - f * g * g) * 0.5f;
        const float g3 = g * g * g;
        A[i] = 1.0f + a1 * xi * xi * xi * g3;
        if (D) {
            (*D)(static_cast<std::int32_t>(i + 1), 2) = 3.0f * a1 * xi * xi * inv_kappa * g3 * g * g;
            (*D)(static_cast<std::int32_t>(i + 1), 4) = xi * xi * xi * g3;
        }
    }
}

void peak_asymmetry(int mode, std::span<float> A, std::span<const float> x, float two_theta_k, float H,
                    const std::array<float, 4>& a, float m, const column_block* D) {
    switch (mode) {
        case 1:
            rietveld_asymmetry(A, x, two_theta_k, a[0], D);
            break;
        case 2:
            if (D)
                bb_asymmetry_derivatives(A, x, two_theta_k, H, a[0], a[1], a[2], a[3], *D);
            else
                bb_asymmetry(A, x, two_theta_k, H, a[0], a[1], a[2], a[3]);
            break;
        case 3:
            skew_asymmetry(A, x, H, m, a[0], D);
            break;
        default:
            break;
    }
}

}  // namespace zarn
