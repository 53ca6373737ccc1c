#include "base/digamma.h"

#include <algorithm>
#include <cmath>

#include "base/fortran_io.h"

namespace zarn {

numeric_error_state& numeric_error_module() {
    static numeric_error_state state;
    return state;
}

namespace {

std::string six_characters(std::string_view name) {
    std::string s(name.substr(0, std::min<std::size_t>(name.size(), 6)));
    s.resize(6, ' ');
    return s;
}

// Writes the one-line message of a report: the class header padded to 29
// characters, the code, and the routine name (with the pending prefix).
void write_report(std::string_view header, std::int32_t code, int digits) {
    auto& st = numeric_error_module();
    std::string line(header);
    line.resize(29, ' ');
    line += "(IER = ";
    line += fio::fmt_i(code, digits);
    line += ") FROM IMSL ROUTINE ";
    if (st.prefix_pending) {
        line += st.prefix_name;
        line += '=';
    }
    line += st.current_name;
    fio::write_line(st.output_unit, line);
}

}  // namespace

void report_numeric_error(std::int32_t& code, std::string_view name) {
    auto& st = numeric_error_module();
    st.current_name = six_characters(name);
    if (code > 999) {
        if (st.print_level >= 4) write_report(" *** UNDEFINED ERROR", code, 5);
    } else if (code < -32) {
        st.prefix_name = st.current_name;
        st.prefix_pending = true;
        return;
    } else if (code > 128) {
        if (st.print_level >= 1) write_report(" *** TERMINAL ERROR", code, 3);
    } else if (code > 64) {
        if (st.print_level >= 2) write_report(" *** WARNING WITH FIX ERROR", code, 3);
    } else if (code > 32) {
        if (st.print_level >= 3) write_report(" *** WARNING ERROR", code, 3);
    } else if (st.current_name == "UERSET") {
        const std::int32_t old_level = st.print_level;
        st.print_level = (code < 0 || code > 4) ? 4 : code;
        code = old_level;
    } else if (st.print_level >= 4) {
        write_report(" *** UNDEFINED ERROR", code, 5);
    }
    st.prefix_pending = false;
}

double MMPSI(double x, std::int32_t& code) {
    code = 0;
    // A value that is not a number passes through unreported.
    if (std::isnan(x)) return x;

    constexpr double pi_over_4 = 0.7853981633974483;
    constexpr double big = 1.797693e307;
    double aug = 0.0;
    double X = x;
    bool pole = false;

    if (x < 0.5) {
        if (std::fabs(x) <= 2.328306436538696e-10) {
            if (std::fabs(x) * 2305843009213693952.0 < 7.65e-283) {
                pole = true;
            } else {
                aug = -1.0 / x;
            }
        } else {
            double s = x < 0.0 ? pi_over_4 : -pi_over_4;
            double w = std::fabs(x);
            if (w >= 4503599627370496.0) {
                code = 129;
                report_numeric_error(code, "MMPSI ");
                return 0.0;
            }
            w = w - std::trunc(w);
            const int nq = static_cast<int>(std::trunc(4.0 * w));
            w = 4.0 * (w - nq * 0.25);
            if (nq % 2 == 1) w = 1.0 - w;
            const double z = w * pi_over_4;
            if ((nq / 2) % 2 == 1) s = -s;
            if (((nq + 1) / 2) % 2 == 1) {
                aug = (4.0 * s) * std::tan(z);
            } else if (z == 0.0) {
                pole = true;
            } else {
                aug = (4.0 * s) * (std::cos(z) / std::sin(z));
            }
        }
        if (pole) {
            code = x <= 0.0 ? 130 : 131;
            report_numeric_error(code, "MMPSI ");
            return x <= 0.0 ? big : -big;
        }
        X = 1.0 - x;
    }

    if (X > 3.0) {
        if (X >= 5764607523034235.0) return std::log(X) + aug;
        constexpr double p1 = -2.4313931584346555, p2 = -10.77240563464793, p3 = -10.422683363883529,
                         p4 = -3.0502476808038677, p5 = -0.24615139673456288;
        constexpr double q1 = 38.68046608354867, q2 = 140.5216313263703, q3 = 128.62137781526425,
                         q4 = 36.89835384569604, q5 = 2.953816760814839;
        const double w = 1.0 / (X * X);
        const double num = w * (p5 + w * (p4 + w * (p3 + w * (p2 + w * p1))));
        const double den = ((((w + q1) * w + q2) * w + q3) * w + q4) * w + q5;
        return std::log(X) + ((num / den - 0.5 / X) + aug);
    }
    constexpr double a[9] = {0.004510468124576294, 5.493285583300039, 376.4669317592928,
                             7952.5490849152,      71451.59581895193, 306559.76301987364,
                             636069.9778896446,    580413.1278353757, 165856.95029761022};
    constexpr double b[8] = {96.14165477422236, 2628.771579058119, 29862.497022250278, 162065.66091533672,
                             434878.8071276833, 542563.8453726999, 242421.85002017985, 6.415522378357623e-08};
    double num = a[0];
    for (int i = 1; i < 9; ++i) num = num * X + a[i];
    double den = X + b[0];
    for (int i = 1; i < 8; ++i) den = den * X + b[i];
    return aug + ((X - 1.461632132530212) - 1.243814993891891e-08) * num / den;
}

void numeric_error_units(std::int32_t option, std::int32_t& input_unit, std::int32_t& output_unit) {
    auto& st = numeric_error_module();
    switch (option) {
        case 1:
            input_unit = st.input_unit;
            output_unit = st.output_unit;
            break;
        case 2:
            st.input_unit = input_unit;
            break;
        case 3:
            st.output_unit = output_unit;
            break;
        default:
            break;
    }
}

void name_used_length(std::string_view text, std::int32_t n, std::string& copy, std::int32_t& length) {
    const std::size_t take =
        n <= 0 ? 0 : std::min<std::size_t>({static_cast<std::size_t>(n), 129, text.size()});
    copy.assign(text.substr(0, take));
    const auto last = copy.find_last_not_of(' ');
    length = last == std::string::npos ? 0 : static_cast<std::int32_t>(last + 1);
}

}  // namespace zarn
