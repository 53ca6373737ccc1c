// Reflection listings: hkl files, amplitude and intensity tables, the
// "List of Reflections" with RF and R by interval, and the overlap groups.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/number_text.h"
#include "crystal/reflection_type_util.h"

namespace zarn {

namespace {

constexpr float EPS = 1.1920929e-7f;

void layout_hkl_values(int unit, const reflection_list& list, std::span<const float> values) {
    write_hkl_values(unit, list, values);
}

void layout_amplitudes(int unit, const reflection_list& list, std::int32_t rows) {
    fio::write_line(unit, std::string(" ") + "  h   k  l      Fo      Fc     phase");
    if (rows == 0) {
        fio::write_line(unit, "");
        return;
    }
    for (std::int32_t i = 1; i <= rows; ++i) {
        const REFLECTION_TYPE& r = list(i);
        fio::write_line(unit, fio::format("(3I4,3F8.2)", {r.h, r.k, r.l, r.f_obs, r.f_calc,
                                                          static_cast<float>(r.phase_calc)}));
    }
}

void layout_intensity_table(int unit, const reflection_list& list, std::int32_t rows, float wavelength,
                            std::span<const float> intensities, int sort_key) {
    rows = std::min<std::int32_t>(rows, static_cast<std::int32_t>(intensities.size()));
    reflection_list copy;
    copy.allocate(rows);
    std::vector<float> inten(static_cast<std::size_t>(rows));
    for (std::int32_t i = 0; i < rows; ++i) {
        copy[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i)];
        inten[static_cast<std::size_t>(i)] = intensities[static_cast<std::size_t>(i)];
    }
    float imax = -std::numeric_limits<float>::max();
    for (float v : inten) imax = std::max(imax, v);
    if (std::fabs(imax) < EPS) {
        imax = 1.0f;
    } else {
        if (sort_key >= 1) sort_reflections_by(copy, sort_key, inten);
        if (sort_key == 2) {
            const float cut = imax * EPS / 10.0f;
            rows = static_cast<std::int32_t>(
                std::count_if(inten.begin(), inten.end(), [&](float v) { return v >= cut; }));
        }
    }
    fio::write_line(unit,
                    "  h   k  l      2theta    d      mult           LP               Fc^2             "
                    "Intensity                   Intensity(%)");
    if (rows == 0) {
        fio::write_line(unit, "");
        return;
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        const REFLECTION_TYPE& r = copy[static_cast<std::size_t>(i)];
        const float v = inten[static_cast<std::size_t>(i)];
        fio::write_line(
            unit, fio::format("(3I4,2F10.4,I4,4F20.4)",
                              {r.h, r.k, r.l, r.two_theta[0], d_from_two_theta(r.two_theta[0], wavelength),
                               r.multiplicity, r.lp[0], r.f_calc * r.f_calc, v, 1000.0f * v / imax}));
    }
}

void layout_reference_comparison(int unit, const reflection_list& list, std::int32_t rows) {
    fio::write_line(unit, "");
    fio::write_line(unit, std::string(31, ' ') + "List of Reflections");
    fio::write_line(
        unit, "   n.  h   k  l    2theta   Fc      Fo       Fv   |Fo-Fv|   ph      phv   overlap   group");
    fio::write_line(unit, " " + std::string(89, '-'));
    group_list groups;
    group_reflections(list, groups);
    const std::int32_t n = list.size();
    float sum_fo = 0.0f, sum_fv = 0.0f;
    for (const REFLECTION_TYPE& r : list) {
        sum_fo += r.f_obs;
        sum_fv += r.f_ref;
    }
    // A list without observed or reference amplitudes has no scale and no R:
    // both are shown as zero instead of dividing by zero.
    const float k = sum_fo != 0.0f ? sum_fv / sum_fo : 0.0f;
    std::vector<float> first(static_cast<std::size_t>(groups.size()));
    for (std::int32_t g = 1; g <= groups.size(); ++g)
        first[static_cast<std::size_t>(g - 1)] =
            groups(g).members.size() > 0 ? static_cast<float>(groups(g).members(1)) : 0.0f;
    for (std::int32_t i = 1; i <= rows; ++i) {
        const REFLECTION_TYPE& r = list(i);
        std::int32_t count = 0, head = 0;
        if (!first.empty()) {
            std::int32_t g = find_nearest_index(first, static_cast<float>(i));
            if (g > 1 && first[static_cast<std::size_t>(g - 1)] > static_cast<float>(i)) --g;
            count = groups(g).member_count;
            head = static_cast<std::int32_t>(first[static_cast<std::size_t>(g - 1)]);
        }
        fio::write_line(unit, fio::format("(I4,3I4,7F8.2,2I8)",
                                          {i, r.h, r.k, r.l, r.two_theta[0], r.f_calc, k * r.f_obs, r.f_ref,
                                           std::fabs(k * r.f_obs - r.f_ref), static_cast<float>(r.phase_calc),
                                           static_cast<float>(r.phase_ref), count, head}));
    }
    std::vector<float> contrib(static_cast<std::size_t>(n), 0.0f);
    float rf = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[static_cast<std::size_t>(i)];
        contrib[static_cast<std::size_t>(i)] =
            sum_fv != 0.0f ? std::fabs(r.f_ref - k * r.f_obs) / sum_fv : 0.0f;
        rf += contrib[static_cast<std::size_t>(i)];
    }
    fio::write_line(unit, "");
    fio::write_line(unit, " RF=" + fio::fmt_f(rf, 10, 5));
    fio::write_line(unit, "");
    fio::write_line(unit, "        n.       interval            value             R");
    std::int32_t start = 1;
    for (std::int32_t j = 1; j <= 5; ++j) {
        const std::int32_t len = n / 5 + (j <= n % 5 ? 1 : 0);
        const std::int32_t last = start + len - 1;
        std::string line = fio::fmt_i(j, 10) + ")  " + fio::fmt_i(start, 10) + "-" + std::to_string(last);
        if (line.size() < 29) line.append(29 - line.size(), ' ');
        float r_int = 0.0f;
        for (std::int32_t i = start; i <= last; ++i) r_int += contrib[static_cast<std::size_t>(i - 1)];
        // An empty interval (fewer than five reflections) shows no angles.
        const float t1 = len > 0 ? list(start).two_theta[0] : 0.0f;
        const float t2 = len > 0 ? list(last).two_theta[0] : 0.0f;
        line += fio::fmt_f(t1, 10, 3) + fio::fmt_f(t2, 10, 3) + fio::fmt_f(r_int, 10, 3);
        fio::write_line(unit, line);
        start = last + 1;
    }
}

}  // namespace

void write_hkl_values(int unit, const reflection_list& list, std::span<const float> values) {
    const std::size_t n = std::min(static_cast<std::size_t>(list.size()), values.size());
    if (n == 0) {
        fio::write_line(unit, "");
        return;
    }
    float m = -std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, values[i]);
    const double nearest = std::round(static_cast<double>(m));  // halves away from zero
    const int big = nearest > 2.0e9 ? 2000000000 : nearest < -2.0e9 ? -2000000000 : static_cast<int>(nearest);
    const int digits = count_digits(big);
    const std::string fmt =
        digits <= 5 ? "(3I4,2F8.2)" : "(3I4,1X,F" + std::to_string(digits + 3) + ".2,F8.2)";
    for (std::size_t i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[i];
        fio::write_line(unit, fio::format(fmt, {r.h, r.k, r.l, values[i], 0.01f}));
    }
}

void write_intensity_table(const group_list& groups, int unit) {
    fio::write_line(unit, "   n.        Io         Ic         code           ref");
    for (std::int32_t g = 1; g <= groups.size(); ++g) {
        const GREF_TYPE& gr = groups(g);
        std::string line = fio::fmt_i(g, 5) + fio::fmt_f(gr.obs_intensity, 15, 2) +
                           fio::fmt_f(gr.calc_intensity, 15, 2) + fio::fmt_i(gr.member_count, 4);
        const std::int32_t n = std::min(gr.member_count, gr.members.size());
        for (std::int32_t q = 1; q <= n; ++q) line += fio::fmt_i(gr.members(q), 5);
        fio::write_line(unit, line);
    }
}

void reflection_list_report(int unit, const std::optional<std::string>& file_name,
                            const reflection_list& list, int layout, std::optional<std::int32_t> max_rows,
                            std::optional<float> wavelength, std::span<const float> intensities,
                            const std::optional<std::string>& title, int sort_key) {
    int out = unit;
    bool own = false;
    if (file_name) {
        out = fio::free_unit();
        std::string message;
        if (!fio::open_unit(out, *file_name, fio::open_mode::replace, &message)) {
            show_message("ERROR", message.empty() ? "Cannot open file " + *file_name : message, MSG_ERROR);
            return;
        }
        own = true;
    }
    if (title) fio::write_line(out, *title);
    const std::int32_t n = list.size();
    const std::int32_t rows = max_rows ? std::clamp(*max_rows, 0, n) : n;
    switch (layout) {
        case 2: {
            float fmax = -std::numeric_limits<float>::max();
            for (const REFLECTION_TYPE& r : list) fmax = std::max(fmax, r.f_obs);
            const float scale = (n == 0 || std::fabs(fmax) < EPS) ? 0.0f : 1000.0f / (fmax * fmax);
            std::vector<float> v;
            v.reserve(static_cast<std::size_t>(n));
            for (const REFLECTION_TYPE& r : list) v.push_back(r.f_obs * r.f_obs * scale);
            layout_hkl_values(out, list, v);
            break;
        }
        case 3: {
            std::vector<float> v;
            v.reserve(static_cast<std::size_t>(n));
            for (const REFLECTION_TYPE& r : list) v.push_back(r.f_calc * r.f_calc);
            layout_hkl_values(out, list, v);
            break;
        }
        case 4:
            layout_amplitudes(out, list, rows);
            break;
        case 5:
            layout_intensity_table(out, list, rows, wavelength.value_or(0.0f), intensities, sort_key);
            break;
        case 7:
            layout_reference_comparison(out, list, rows);
            break;
        default:
            break;
    }
    if (own) fio::close_unit(out);
}

}  // namespace zarn
