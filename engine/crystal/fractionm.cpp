// Nearest fractions by a continued-fraction walk between two bounds, with a
// relative tolerance of 1e-5.
#include "crystal/fractionm.h"

#include <cmath>

namespace zarn {

void FRACT_TYPE::fract_from_real(float x) {
    if (x == 0.0f) {
        fract_set(0, 1);
        return;
    }
    const double a = std::fabs(static_cast<double>(x));
    double p = std::trunc(a), q = 1.0;
    double P = p + 1.0, Q = 1.0;
    // The walk converges in a few steps for the reals the reports print; the
    // cap only guards against a pathological input looping for ever.
    for (int iteration = 0; iteration < 100; ++iteration) {
        double t = 0.0;
        if (a * q != p) {
            t = (P - a * Q) / (a * q - p);
            if (t <= 1.0) {
                std::swap(p, P);
                std::swap(q, Q);
            }
        }
        double e = std::fabs(1.0 - p / (a * q));
        if (e > 0.00001) {
            for (double s = 10.0; s < 1e12; s *= 10.0) {
                if (e * s >= 1.0) {
                    e = std::trunc(0.5 + e * s) / s;
                    break;
                }
            }
        }
        if (e <= 0.00001 || t == 0.0) break;
        const double k = t > 1.0 ? std::trunc(t) : std::trunc(1.0 / t);
        P += k * p;
        Q += k * q;
        p += P;
        q += Q;
    }
    fract_set(static_cast<int>(p), static_cast<int>(q));
}

std::string FRACT_TYPE::fract_text() const {
    std::string s;
    if (numerator == 0)
        s = "0";
    else if (numerator == denominator)
        s = "1";
    else
        s = std::to_string(numerator) + "/" + std::to_string(denominator);
    if (s.size() > 10) s.resize(10);
    return s;
}

FRACT_TYPE fraction_of_real(float x) {
    FRACT_TYPE f;
    f.fract_from_real(x);
    return f;
}

std::vector<FRACT_TYPE> fractions_of_reals(const std::vector<float>& x) {
    std::vector<FRACT_TYPE> out;
    out.reserve(x.size());
    for (float v : x) out.push_back(fraction_of_real(v));
    return out;
}

int gcd_of_vector(const std::vector<int>& v) {
    if (v.empty()) return 0;
    int g = v[0];
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (g == 0) {
            g = v[i];
            continue;
        }
        int vi = v[i];
        int r = vi % g;
        while (r != 0) {
            vi = g;
            g = r;
            r = vi % g;
        }
    }
    return g;
}

}  // namespace zarn
