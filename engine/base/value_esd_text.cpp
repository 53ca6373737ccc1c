#include "base/value_esd_text.h"

#include <cmath>

#include "base/number_text.h"
#include "base/significant_text.h"
#include "base/text_common.h"
#include "base/text_fields.h"

namespace zarn {

using text_detail::nint;

namespace {

float pow10f(float e) {
    return std::pow(10.0f, e);
}

}  // namespace

std::string value_esd_to_text(float v, float s, std::optional<int> decimals) {
    if (std::fabs(s) < 1.1920929e-07f) {
        if (decimals) return real_to_text(v, *decimals);
        return significant_text(v, 5);
    }
    // An uncertainty that is not a finite number has no digits to show: the value alone.
    if (!std::isfinite(s)) return real_to_text(v);
    const float f = std::floor(std::log10(std::fabs(s)));
    const float m = std::fabs(f);
    std::string w, x;
    if (s < 1.0f) {
        w = int_to_text(nint(s * pow10f(m + 1.0f)));
        int d;
        if (!w.empty() && w[0] == '1') {
            d = static_cast<int>(m) + 1;
        } else {
            w = int_to_text(nint(s * pow10f(m)));
            d = static_cast<int>(m);
        }
        if (d > 7) return real_to_text(v, 7);
        x = real_to_text(v, d);
    } else {
        const float scale2 = pow10f(1.0f - f);
        const float s2 = static_cast<float>(nint(s * scale2)) / scale2;
        const int lead = static_cast<int>(s2 / pow10f(std::floor(std::log10(s2))));
        if (lead == 1 && s2 < 2.0f) {
            w = int_to_text(nint(10.0f * s2));
            x = real_to_text(v, 1);
        } else if (lead == 1) {
            w = int_to_text(nint(s2));
            x = int_to_text(nint(v));
        } else {
            const float scale1 = pow10f(-f);
            const float s1 = static_cast<float>(nint(s * scale1)) / scale1;
            w = int_to_text(nint(s1));
            x = int_to_text(nint(v));
        }
    }
    return trimmed_text(x) + "(" + trimmed_text(w) + ")";
}

}  // namespace zarn
