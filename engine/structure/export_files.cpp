#include "structure/export_files.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "structure/structure_output.h"

namespace zarn {

namespace {

bool write_reflection_lines(std::string_view file_name, const reflection_list& list, bool observed,
                            ERROR_TYPE& status) {
    std::vector<float> values(static_cast<std::size_t>(list.size()), 0.0f);
    float largest_f = 0.0f;
    for (std::int32_t k = 1; k <= list.size(); ++k) largest_f = std::max(largest_f, list(k).f_obs);
    float largest = 0.0f;
    for (std::int32_t k = 1; k <= list.size(); ++k) {
        const REFLECTION_TYPE& r = list(k);
        float v = 0.0f;
        if (observed) {
            if (largest_f >= 1.1920929e-7f) v = 1000.0f * (r.f_obs / largest_f) * (r.f_obs / largest_f);
        } else {
            v = r.f_calc * r.f_calc;
        }
        values[static_cast<std::size_t>(k - 1)] = v;
        largest = std::max(largest, v);
    }
    // A value of more than five digits widens its field.
    const long long rounded = std::llround(largest);
    const int digits = static_cast<int>(std::to_string(rounded).size());
    structure_output out;
    if (!out.open(trimmed_text(file_name), status)) return false;
    out.line("#hkl,F(obs)^2,sigma in SHELX format");
    for (std::int32_t k = 1; k <= list.size(); ++k) {
        const REFLECTION_TYPE& r = list(k);
        const float v = values[static_cast<std::size_t>(k - 1)];
        const std::string field = digits > 5 ? " " + fio::fmt_f(v, digits + 3, 2) : fio::fmt_f(v, 8, 2);
        out.line(fio::fmt_i(r.h, 4) + fio::fmt_i(r.k, 4) + fio::fmt_i(r.l, 4) + field + fio::fmt_f(0.01, 8, 2));
    }
    if (list.size() == 0) out.line("");
    return out.finish(status);
}

}  // namespace

bool write_observed_reflections(std::string_view file_name, const reflection_list& list, ERROR_TYPE& status) {
    return write_reflection_lines(file_name, list, true, status);
}

bool write_reflection_export(std::string_view file_name, CRYSTAL_PHASE_T& phase, int choice, float d_value,
                             const DATASET_TYPE* dataset, int radiation, bool dispersion, ERROR_TYPE& status) {
    if (choice == 1) {
        if (phase.phase_reflection_count() < 1) {
            set_error(status, "No reflections to write to " + trimmed_text(file_name));
            return false;
        }
        return write_reflection_lines(file_name, phase.reflections, true, status);
    }
    if (phase.phase_reflection_count() < 1 && phase.phase_has_space_group()) {
        if (d_value >= 0.0f) {
            // A d value of 0 sets no bound of its own: 0.5 Å keeps the list finite.
            phase.phase_generate_reflections_to_d(d_value > 0.0f ? d_value : 0.5f);
        } else if (dataset && dataset_point_count(*dataset) > 0) {
            phase.phase_generate_reflections(dataset_range_start_2theta(*dataset), dataset_range_end_2theta(*dataset),
                                             dataset->wavelengths);
        } else {
            phase.phase_generate_reflections_to_d(1.7f);
        }
    }
    if (phase.phase_reflection_count() > 0 && phase.atoms.size() > 0)
        phase.phase_structure_factors_for(radiation, dispersion);
    return write_reflection_lines(file_name, phase.reflections, false, status);
}

bool write_profile_export(std::string_view file_name, const DATASET_TYPE& ds, ERROR_TYPE& status) {
    const int n = dataset_point_count(ds);
    if (n < 1) {
        set_error(status, "No powder pattern to write to " + trimmed_text(file_name));
        return false;
    }
    structure_output out;
    if (!out.open(trimmed_text(file_name), status)) return false;
    if (!ds.calculated.empty()) {
        out.line("#      2theta    yoss     ycalc    yback    ydiff");
        const int first = std::max(ds.first, 1);
        const int last = std::min(ds.last >= first ? ds.last : n, n);
        for (int p = first; p <= last; ++p) {
            const std::size_t i = static_cast<std::size_t>(p - 1);
            const std::size_t c = static_cast<std::size_t>(p - first);
            if (c >= ds.calculated.size()) break;
            const float back = c < ds.background_curve.size() ? ds.background_curve[c] : 0.0f;
            const float ycalc = ds.calculated[c] + back;
            const float two_theta = i < ds.corrected_two_theta.size() ? ds.corrected_two_theta[i] : ds.two_theta[i];
            out.line(fio::fmt_f(two_theta, 15, 3) + " " + fio::fmt_f(ds.counts[i], 15, 3) + fio::fmt_f(ycalc, 15, 6) +
                     " " + fio::fmt_f(back, 15, 6) + " " + fio::fmt_f(ds.counts[i] - ycalc, 15, 6));
        }
    } else {
        out.line("#      2theta    yoss");
        for (int p = 1; p <= n; ++p) {
            const std::size_t i = static_cast<std::size_t>(p - 1);
            out.line(fio::fmt_f(ds.two_theta[i], 15, 3) + " " +
                     fio::fmt_f(i < ds.counts.size() ? ds.counts[i] : 0.0f, 15, 3));
        }
    }
    return out.finish(status);
}

}  // namespace zarn
