#include "base/number_text.h"

#include <cmath>
#include <cstdlib>

#include "base/fortran_io.h"
#include "base/text_common.h"

namespace zarn {

namespace {

std::string strip_blanks(const std::string& s) {
    std::size_t f = s.find_first_not_of(' ');
    if (f == std::string::npos) return {};
    std::size_t l = s.find_last_not_of(' ');
    return s.substr(f, l - f + 1);
}

bool is_integral(float x, int& truncated) {
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return false;
    const double t = std::trunc(static_cast<double>(x));
    if (t != static_cast<double>(x)) return false;
    truncated = static_cast<int>(t);
    return true;
}

}  // namespace

std::string real_to_text(float x, std::optional<int> decimals) {
    int whole = 0;
    const bool integral = is_integral(x, whole);
    const bool below = std::fabs(x) < 999999.5f;
    std::string field;
    if (!decimals) {
        if (integral) return int_to_text(whole);
        field = below ? fio::fmt_f(x, 14, 6) : fio::fmt_g(x, 14, 6);
    } else {
        const int d = *decimals;
        if (d < 0 && integral) return int_to_text(whole);
        const int m = std::abs(d);
        field = below ? fio::fmt_f(x, 14, m) : fio::fmt_g(x, 14, m);
    }
    return strip_blanks(field);
}

std::string int_to_text(int n) {
    return std::to_string(n);
}

std::string int_to_text_width(int n, int width) {
    std::string s = int_to_text(n);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

int count_digits(int n) {
    long long m = std::llabs(static_cast<long long>(n));
    int c = 1;
    while (m >= 10) {
        m /= 10;
        ++c;
    }
    return c;
}

std::string real8_to_text14(double x) {
    std::string s = fio::fmt_g(x, 14, 6);
    std::size_t f = s.find_first_not_of(' ');
    if (f == std::string::npos) f = s.size();
    return text_detail::fit(s.substr(f), 14);
}

char digit_char(int n, char& c) {
    c = (n >= 0 && n <= 9) ? static_cast<char>('0' + n) : '*';
    return c;
}

int leading_digit(float x) {
    if (x == 0.0f || !std::isfinite(x)) return 0;
    const float e = std::floor(std::log10(std::fabs(x)));
    return static_cast<int>(x / std::pow(10.0f, e));
}

float round_significant(float x, int n) {
    if (n == 0 || x == 0.0f || !std::isfinite(x)) return 0.0f;
    const int p = n - 1 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
    float s = 1.0f;
    for (int i = 0; i < std::abs(p); ++i) s *= 10.0f;
    if (p < 0) s = 1.0f / s;
    return static_cast<float>(text_detail::nint(x * s)) / s;
}

void strip_trailing_zeros(std::string& text) {
    for (int i = text_detail::nonblank_length(text); i >= 1 && text[i - 1] == '0'; --i) text[i - 1] = ' ';
}

}  // namespace zarn
