// Numerical library: special functions and the numerical derivative.
//
// ln Gamma (Lanczos), the regularised incomplete gamma functions P (series)
// and Q (continued fraction, modified Lentz), with scalar (_s) and
// element-wise (_v) forms, and Ridders' extrapolated numerical derivative.
#pragma once

#include <functional>
#include <span>
#include <vector>

namespace zarn {

float gammln_s(float xx);
std::vector<float> gammln_v(std::span<const float> xx);
/// P(a, x) by the series; gln (when given) receives ln Gamma(a).
float gser_s(float a, float x, float* gln = nullptr);
std::vector<float> gser_v(std::span<const float> a, std::span<const float> x,
                          std::span<float>* gln = nullptr);
/// Q(a, x) by the continued fraction; gln (when given) receives ln Gamma(a).
float gcf_s(float a, float x, float* gln = nullptr);
std::vector<float> gcf_v(std::span<const float> a, std::span<const float> x, std::span<float>* gln = nullptr);
/// Q(a, x) = 1 - P(a, x) for a > 0, x >= 0.
float gammq_s(float a, float x);
std::vector<float> gammq_v(std::span<const float> a, std::span<const float> x);

/// First derivative of func at x by Ridders' method, starting step h (not 0);
/// err receives the error estimate.
float dfridr(const std::function<float(float)>& func, float x, float h, float& err);

}  // namespace zarn
