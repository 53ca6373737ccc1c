#include "base/significant_text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/text_common.h"

namespace zarn {

using text_detail::fit;
using text_detail::sub;

namespace {

constexpr double positive_powers[17] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                        1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
constexpr double negative_powers[17] = {1e0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7, 1e-8,
                                        1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16};

// The two-digit texts "00" to "40" of the decimal exponents, in ascending order.
std::string exponent_digits(int k) {
    std::string s(2, '0');
    s[0] = static_cast<char>('0' + k / 10);
    s[1] = static_cast<char>('0' + k % 10);
    return s;
}

// "0." followed by 40 zeros.
const std::string& zero_template() {
    static const std::string t = "0." + std::string(40, '0');
    return t;
}

int clamp_digits(int n) {
    return std::clamp(n, 1, 14);
}

// The 32-character exponent form.
std::string exponent_form(double x, int n) {
    const int nd = clamp_digits(n);
    std::string w(32, ' ');
    if (x < 0) {
        w[0] = '-';
        x = -x;
    } else if (x > 0) {
        w[0] = ' ';
    } else {
        std::string z = " 0." + std::string(static_cast<std::size_t>(nd - 1), '0') + "E+00";
        return fit(z, 32);
    }
    if (std::isinf(x)) {
        // An infinite value has no decimal exponent; its form names it.
        w.replace(1, 3, "INF");
        return w;
    }
    w[2] = '.';
    const double lg = std::log10(x);
    int e = static_cast<int>(std::trunc(lg));
    if (lg < 0) e -= 1;
    const int m = std::abs(e);
    double scale;
    const double* table = e < 0 ? positive_powers : negative_powers;
    if (m <= 16) {
        scale = table[m];
    } else {
        const int blocks = (m - 1) / 16;
        scale = 1.0;
        for (int i = 0; i < blocks; ++i) scale *= table[16];
        scale *= table[m - 16 * blocks];
    }
    const double v = (x * positive_powers[nd - 1]) * scale;
    const double r = std::round(v);
    double t = (r + 0.125) * negative_powers[nd - 1];
    if (t >= 10.0) {
        t *= 0.1;
        e += 1;
    }
    for (int k = 0; k < nd; ++k) {
        int d = static_cast<int>(t);
        d = std::clamp(d, 0, 9);
        w[k == 0 ? 1 : static_cast<std::size_t>(k + 2)] = static_cast<char>('0' + d);
        t = 10.0 * (t - d);
    }
    const std::size_t p = static_cast<std::size_t>(nd + 2);
    if (e >= 0 && e <= 40)
        w.replace(p, 4, "E+" + exponent_digits(e));
    else if (e < 0 && e >= -40)
        w.replace(p, 4, "E-" + exponent_digits(-e));
    else if (e > 40)
        w.replace(p, 3, "INF");
    else
        w.replace(p, 4, "-INF");
    return w;
}

// Blanks a trailing decimal point of the used part.
void blank_trailing_point(std::string& s) {
    const int t = text_detail::nonblank_length(s);
    if (t > 0 && s[t - 1] == '.') s[t - 1] = ' ';
}

std::string left_adjusted(std::string s) {
    text_detail::left_adjust(s);
    return s;
}

bool exponent_chosen(double value, int n, bool from_n) {
    if (!(value > 1.0)) return false;
    const int l = text_detail::nint(std::log10(value));
    return from_n ? l >= n : l > n;
}

std::string significant_result(double value, int n, bool double_rule) {
    if (n + 8 <= 0) return {};
    const int nd = clamp_digits(n);
    std::string t = fit(exponent_form(value, n), 64);
    if (exponent_chosen(value, n, double_rule)) return left_adjusted(fit(t, n + 8));
    return left_adjusted(fixed_form_text(t, nd, n + 8));
}

}  // namespace

void exponent_text(std::string& text, double value, int n) {
    text = fit(exponent_form(value, n), static_cast<int>(text.size()));
}

std::string fixed_form_text(const std::string& exponent_form_text, int nd, int length) {
    std::string t = fit(exponent_form_text, 64);
    const std::string key = sub(t, nd + 5, nd + 6);
    t[static_cast<std::size_t>(nd + 2)] = ' ';
    // Bisection in the table of exponent texts; k is the exponent plus one, 0 when absent.
    int lo = 1, hi = 41, k = 0;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const std::string entry = exponent_digits(mid - 1);
        if (entry == key) {
            k = mid;
            break;
        }
        if (key < entry)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    std::string r;
    if (t[static_cast<std::size_t>(nd + 3)] == '-') {
        r = sub(t, 1, 1) + zero_template().substr(0, static_cast<std::size_t>(std::max(k, 0))) +
            sub(t, 2, 2) + sub(t, 4, nd + 3);
    } else if (k == 1) {
        r = sub(t, 1, nd + 3);
    } else if (k > nd) {
        r = sub(t, 1, 2) + sub(t, 4, nd + 2) + std::string(static_cast<std::size_t>(k - nd), '0');
    } else {
        r = sub(t, 1, 2) + sub(t, 4, k + 2) + "." + sub(t, k + 3, nd + 3);
    }
    std::string out = fit(r, length);
    blank_trailing_point(out);
    return out;
}

void significant_text_into(std::string& text, double value, int n, char form) {
    const int nd = clamp_digits(n);
    std::string t = fit(exponent_form(value, n), 64);
    if (form == 'E') {
        text = fit(t, static_cast<int>(text.size()));
        blank_trailing_point(text);
    } else {
        text = fixed_form_text(t, nd, static_cast<int>(text.size()));
    }
}

std::string significant_text(float value, int n) {
    return significant_result(static_cast<double>(value), n, false);
}

std::string significant_text_double(double value, int n) {
    return significant_result(value, n, true);
}

}  // namespace zarn
