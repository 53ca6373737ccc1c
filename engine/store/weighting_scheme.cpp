#include "store/weighting_scheme.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/cell_list.h"
#include "store/dm_data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"

namespace zarn {
namespace {

constexpr int WEIGHTS = 4;

const char* const FORMULAS[18] = {
    "W=Sc*Fo/P(1) if Fo >= P(1); W=Sc*P(1)/Fo otherwise",
    "W=Sc/(P(1)+P(2)*Fo+P(3)*Fo^2)",
    "W=Sc*(Sin(Theta)/Lambda)^P(1)",
    "W=Sc*(Lambda/Sin(Theta))^P(1)",
    "W=Sc/(Sigma(Fo))^2",
    "W=Sc",
    "W=Sc/(1.+((Fo-P(2))/P(1))^2",
    "W=Sc if Fo<=P(1); W=Sc*P(1)/Fo if Fo>P(1)",
    "W=Sc*Sigma(Fo)",
    "W=Sc/Sigma(Fo)",
    "W=Sc*(Sin(theta)/Lambda)^P(4)/(P(1)+P(2)*Fo+P(3)*Fo^2)",
    "W=Sc/(P(1)*Sigma(Fo))^2+P(2)*Fo+P(3)*Fo^2)",
    "W=Sc/(P(1)+P(2)*Fo+P(3)*Fo^2+P(4)*(Sin(Th)/L))",
    "W=Sc/(P(1)+P(2)*Fo+P(3)*Fo^2)",
    "W=Sc/(P(1)+P(2)*(Sin(Th)/L)+P(3)*(Sin(Th)/L)^2)",
    "W=Sc/(SUM(aj*Tj(F))j=1,n",
    "W=Sc*(Sin(Th)/L)^P(3)/(P(1)*Sigma(Fo))^2+P(2)*Fo^2)",
    "W=Sc/((P(1)+P(2)*Fo+P(3)*Fo^2+P(4)*(Sin(Th)/L)^P(5))*(Sigma(Fo))^2)",
};

bool without_parameters(int scheme) {
    return scheme == 5 || scheme == 6 || scheme == 9 || scheme == 10;
}

}  // namespace

weighting_scheme_state& weighting_scheme_module() {
    static weighting_scheme_state state;
    return state;
}

void weighting_scheme_release() {
    weighting_scheme_module() = weighting_scheme_state{};
}

std::string weighting_formula_text(int scheme) {
    std::string t = scheme >= 1 && scheme <= 18 ? FORMULAS[scheme - 1] : "";
    t.resize(77, ' ');
    return t;
}

bool set_weighting_scheme(int& scheme, int& count, int store_flag) {
    weighting_scheme_state& w = weighting_scheme_module();
    list_store_state& s = list_store();
    const int p = s.ws_next_free;
    if (!workspace_room(p, 20, WEIGHTS)) return false;
    const int given = count;
    if (scheme < 1) scheme = 6;
    if (without_parameters(scheme)) {
        count = 0;
    } else if (count < 1) {
        scheme = 6;
        count = 0;
    }
    // Words 13-18 hold six parameters.
    if (count > 6 || given > 6) return list_store_fail(" A weighting scheme takes at most 6 parameters, not" + fio::fmt_i(count, 4));
    const float head[9] = {11111, 4, 1, 0, -1, 10, static_cast<float>(w.weights_on), 12, 19};
    for (int k = 0; k < 9; ++k) set_ws_real(p + k, head[k]);
    for (int k = 9; k < 20; ++k) set_ws_real(p + k, 0.0f);
    w.p1_position = p + 12;
    w.sc_position = p + 19;
    for (int k = 0; k < count; ++k) set_ws_real(p + 12 + k, w.parameters[static_cast<std::size_t>(k)]);
    const int sc_index = std::max(given, 0) + (scheme == 16 ? 1 : 0);
    float sc = w.parameters[static_cast<std::size_t>(std::min(sc_index, 7))];
    if (scheme == 16) set_ws_real(p + 18, w.parameters[static_cast<std::size_t>(std::min(std::max(given, 0), 7))]);
    if (sc <= 0.0f) sc = 1.0f;
    set_ws_real(p + 10, static_cast<float>(scheme));
    set_ws_real(p + 11, static_cast<float>(count));
    set_ws_real(p + 19, sc);
    w.scheme = scheme;
    w.parameter_count = count;
    w.list_start = p;
    w.list_length = 20;
    s.ws_next_free = p + 20;
    if (store_flag == 1) return true;
    return store_list(WEIGHTS, std::span<std::int32_t>(&ws_word(p), 20));
}

bool default_weighting_scheme(int scheme, int store_flag) {
    weighting_scheme_state& w = weighting_scheme_module();
    if (scheme < 1 || scheme > 18) return list_store_fail(fio::fmt_i(scheme, 5) + " Weighting scheme not allowed");
    float dmin = 1, dmax = 1, imin = 1, imax = 1, smin = 1, smax = 1;
    const bool statistics = !without_parameters(scheme) && scheme != 4 && scheme != 9 && scheme != 10;
    if (statistics) {
        if (!load_cell_list()) return false;
        float l = 1.0f;
        if (list_address(5) > 0) {
            const int p = list_store().ws_next_free;
            int serial = 0, count = 0;
            if (!fetch_list(5, serial, p, count)) return false;
            const int length = count < 0 ? -count : count;
            if (length >= 28) l = std::fabs(ws_real(p + 27));
            set_list_loaded(5, 1);
        }
        if (list_address(6) > 0) {
            if (!open_reflection_list()) return false;
            dmin = imin = smin = 10000.0f;
            dmax = imax = smax = -10000.0f;
            reflection_record rec{};
            std::int32_t status = 0;
            while (next_list_record(status, rec) == 0) {
                if (status != 0) continue;
                if (w.weights_on == 2) {
                    rec[11] = (l * rec[11]) * (l * rec[11]);
                    rec[4] = rec[20];
                } else {
                    rec[11] = l * rec[11];
                }
                const float d = rec[4], a = rec[11], sv = std::sqrt(std::max(rec[13], 0.0f)), i = (d + 2 * a) / 3;
                dmin = std::min(dmin, d);
                dmax = std::max(dmax, d);
                imin = std::min(imin, i);
                imax = std::max(imax, i);
                smin = std::min(smin, sv);
                smax = std::max(smax, sv);
            }
        }
    }
    // Statistics that would divide by zero fall back to 1.
    auto safe = [](float v) { return v > 0.0f ? v : 1.0f; };
    std::array<float, 8>& p = w.parameters;
    p.fill(0.0f);
    int n = 0;
    switch (scheme) {
        case 1: case 8: p[0] = 4 * dmin; n = 1; break;
        case 2: case 14: p = {2 * dmin, 1, 2 / safe(dmax)}; n = 3; break;
        case 3: case 4: p[0] = 1; n = 1; break;
        case 7: p = {dmax, dmin}; n = 2; break;
        case 11: case 13: p = {2 * dmin, 1, 2 / safe(dmax), 1}; n = 4; break;
        case 12: p = {1, 2 * imin, 2 / safe(imax)}; n = 3; break;
        case 15: p = {smin, 1, 1 / safe(smax)}; n = 3; break;
        case 16: p = {1, 1, 1, 1, 1, 1 / safe(dmax), 1}; n = 5; break;
        case 17: p = {1, 2 / safe(dmax), 1}; n = 3; break;
        case 18: p = {2 * dmin, 1, 2 / safe(dmax), 1, 1}; n = 5; break;
        default: n = 0; break;
    }
    if (scheme != 16) p[static_cast<std::size_t>(n)] = 1.0f;
    int sch = scheme;
    return set_weighting_scheme(sch, n, store_flag);
}

bool load_weighting_scheme() {
    weighting_scheme_state& w = weighting_scheme_module();
    list_store_state& s = list_store();
    const int p = s.ws_next_free;
    int serial = 0, count = 0;
    if (!fetch_list(WEIGHTS, serial, p, count)) return false;
    const int length = count < 0 ? -count : count;
    if (length < 20 || ws_trunc(p + 1) > WEIGHTS) {
        write_listing("");
        write_listing("");
        write_listing(" requested list" + fio::fmt_i(WEIGHTS, 4) + " has been corrupted");
        return list_store_fail(missing_list_message(WEIGHTS));
    }
    const int scheme_at = p + ws_trunc(p + 5), p1 = p + ws_trunc(p + 7), sc = p + ws_trunc(p + 8);
    if (scheme_at < p || scheme_at + 1 >= p + length || p1 < p || p1 >= p + length || sc < p || sc >= p + length)
        return list_store_fail(" requested list   4 has been corrupted");
    w.scheme = ws_trunc(scheme_at);
    w.parameter_count = ws_trunc(scheme_at + 1);
    w.p1_position = p1;
    w.sc_position = sc;
    w.weights_on = ws_trunc(p + 6);
    w.list_start = p;
    w.list_length = length;
    if (ws_real(sc) <= 0.0f) set_ws_real(sc, 1.0f);
    if (w.scheme == 16 && ws_real(p1 + 6) <= 0.0f) set_ws_real(p1 + 6, 1.0f);
    s.ws_next_free = p + length;
    if (w.scheme >= 1) set_list_loaded(WEIGHTS, 1);
    return true;
}

float reflection_weight(float fo, float f2, float sigma, float s, int& count) {
    const weighting_scheme_state& w = weighting_scheme_module();
    if (w.scheme < 1 || w.scheme > 18) {
        write_listing("");
        write_listing(fio::fmt_i(w.scheme, 5) + " Weighting scheme not allowed");
        stop_on_allocation_error(" Weighting scheme not allowed");
    }
    auto P = [&](int k) { return ws_real(w.p1_position + k - 1); };
    float c = 1.0f;
    switch (w.scheme) {
        case 1: c = fo <= P(1) ? P(1) / fo : fo / P(1); break;
        case 2: case 14: c = P(1) + P(2) * fo + P(3) * fo * fo; break;
        case 3: c = 1.0f / std::pow(s, P(1)); break;
        case 4: c = std::pow(s, P(1)); break;
        case 5: c = sigma * sigma; break;
        case 6: c = 1.0f; break;
        case 7: c = 1.0f + ((fo - P(2)) / P(1)) * ((fo - P(2)) / P(1)); break;
        case 8: c = fo > P(1) ? fo / P(1) : 1.0f; break;
        case 9: c = 1.0f / sigma; break;
        case 10: c = sigma; break;
        case 11: c = (P(1) + P(2) * fo + P(3) * fo * fo) / std::pow(s, P(4)); break;
        case 12: {
            const float q = (fo + 2 * f2) / 3;
            c = P(1) * sigma * sigma + P(2) * q + P(3) * q * q;
            break;
        }
        case 13: c = P(1) + P(2) * fo + P(3) * fo * fo + P(4) * s; break;
        case 15: c = P(1) + P(2) / s + P(3) / (s * s); break;
        case 16: {
            // Chebyshev polynomials T(0) = 1, T(1) = x, T(k + 1) = 2x T(k) - T(k - 1).
            const float x = 2 * fo * P(7) - 1;
            float t_prev = 1.0f, t = x;
            c = 0.0f;
            for (int j = 1; j <= w.parameter_count; ++j) {
                const float tj = j == 1 ? 1.0f : (j == 2 ? x : 2 * x * t - t_prev);
                if (j >= 3) {
                    t_prev = t;
                    t = tj;
                }
                c += P(j) * tj;
            }
            break;
        }
        case 17: c = (P(1) * sigma * sigma + P(2) * fo * fo) / std::pow(s, P(3)); break;
        case 18: c = (P(1) + P(2) * fo + P(3) * fo * fo + P(4) * std::pow(s, P(5))) * sigma * sigma; break;
        default: break;
    }
    c /= ws_real(w.sc_position);
    // A weight from a non-positive (or undefined) c is corrected and counted, never divided by.
    if (!(c > 0.0f)) {
        ++count;
        c = c < -0.01f ? -c : 0.01f;
    }
    return std::sqrt(1.0f / c);
}

void update_weight(int mode, float q, float r, float value, float& weight, int& count, int& changed) {
    float a = std::fabs(value);
    if (mode == 1) {
        a = std::max(a, 0.00001f);
        float b = weight != 0.0f ? 1.0f / weight : 0.0f;
        if (std::fabs((a - b) / a) > q) {
            changed = 1;
            ++count;
            b = a >= b ? b + a / 2 : b / 2;
        } else {
            changed = 0;
        }
        weight = b != 0.0f ? 1.0f / b : 0.0f;
        return;
    }
    a *= weight;
    if (a > q * r) {
        changed = 1;
        ++count;
        weight = 0.0f;
    } else {
        changed = 0;
        const float qr = q * r;
        if (qr != 0.0f) weight *= 1.0f - a * a / (qr * qr);
    }
}

bool print_weighting_scheme(int unit, int loaded) {
    weighting_scheme_state& w = weighting_scheme_module();
    if (loaded == 0 && !load_weighting_scheme()) return false;
    int on = w.weights_on;
    if (on != 1 && on != 2) on = w.default_weights_on == 2 ? 2 : 1;
    fio::write_line(unit, "");
    fio::write_line(unit, " Weighting scheme no. " + fio::fmt_i(w.scheme, 3) + " on" + (on == 2 ? " Fo**2" : " Fo   "));
    fio::write_line(unit, " " + weighting_formula_text(w.scheme));
    fio::write_line(unit, " Parameter(s) provided" + fio::fmt_i(w.parameter_count, 3) + " Sc factor:" +
                              fio::fmt_f(ws_real(w.sc_position), 10, 4));
    if (w.parameter_count > 0) {
        std::string heading = std::string(6, ' ');
        for (int k = 1; k <= 6; ++k) heading += "p(" + std::to_string(k) + ")" + std::string(8, ' ');
        fio::write_line(unit, heading);
        const int n = w.parameter_count + (w.scheme == 16 ? 1 : 0);
        std::string line;
        for (int k = 1; k <= n; ++k) {
            const float v = w.scheme == 16 && k == n ? ws_real(w.p1_position + 6) : ws_real(w.p1_position + k - 1);
            line += " " + fio::fmt_f(v, 12, 5);
            if (k % 10 == 0 || k == n) {
                fio::write_line(unit, line);
                line.clear();
            }
        }
        w.last_parameter = w.p1_position + n - 1;
    }
    fio::write_line(unit, " ");
    return true;
}

}  // namespace zarn
