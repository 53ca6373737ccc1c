#include "driver/reflection_file_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "base/stat.h"
#include "base/text_case.h"
#include "base/text_fields.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/known_structure_factors.h"
#include "pattern/column_files_reflections.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

using hkl3 = std::array<std::int32_t, 3>;

hkl3 image_of(const hkl3& h, const std::array<std::array<std::int32_t, 3>, 3>& r) {
    return {h[0] * r[0][0] + h[1] * r[1][0] + h[2] * r[2][0], h[0] * r[0][1] + h[1] * r[1][1] + h[2] * r[2][1],
            h[0] * r[0][2] + h[1] * r[1][2] + h[2] * r[2][2]};
}

// Wide key of a representative: distinct for any indices a file can hold,
// so large cells never alias two reflections.
long long wide_key(const hkl3& h) {
    return ((static_cast<long long>(h[0]) + (1LL << 20)) << 42) |
           ((static_cast<long long>(h[1]) + (1LL << 20)) << 21) | (static_cast<long long>(h[2]) + (1LL << 20));
}

// Phase-restriction code of a representative: 13 in a centric group; else
// 1 unless an operator turns r into -r, which fixes the phase to
// 15°(c-1) or that plus 180°.
std::int32_t restriction_code(const hkl3& r, const extinction_data& data) {
    if (data.centric != 0) return 13;
    const int n = std::min<int>(data.n_used, static_cast<int>(data.rotations.size()));
    for (int j = 0; j < n; ++j) {
        const hkl3 v = image_of(r, data.rotations[static_cast<std::size_t>(j)]);
        if (v[0] != -r[0] || v[1] != -r[1] || v[2] != -r[2]) continue;
        const auto& t = data.translations[static_cast<std::size_t>(j)];
        long long q = 24000;
        for (int i = 0; i < 3; ++i) q += std::lround(12.0 * t[static_cast<std::size_t>(i)]) * r[static_cast<std::size_t>(i)];
        q %= 24;
        q = std::min(q, (q + 12) % 24);
        return q >= 1 ? static_cast<std::int32_t>(q + 1) : 13;
    }
    return 1;
}

std::string field_i(long long v, int w) { return fio::fmt_i(v, w); }

// The representative of h: the equivalent or Friedel mate with the largest
// h, then k, then l.
hkl3 representative_of(const hkl3& h, const extinction_data& data, int n_ops) {
    hkl3 best{std::numeric_limits<std::int32_t>::min(), 0, 0};
    for (int j = 0; j < n_ops; ++j) {
        const hkl3 v = image_of(h, data.rotations[static_cast<std::size_t>(j)]);
        best = std::max({best, v, hkl3{-v[0], -v[1], -v[2]}});
    }
    if (n_ops == 0) best = std::max(h, hkl3{-h[0], -h[1], -h[2]});
    return best;
}

double s2_of(const hkl3& h, const mat3& g) {
    const double hd = h[0], kd = h[1], ld = h[2];
    return std::max(0.0, (hd * hd * g[0] + kd * kd * g[4] + ld * ld * g[8] + 2.0 * hd * kd * g[1] +
                          2.0 * hd * ld * g[2] + 2.0 * kd * ld * g[5]) /
                             4.0);
}

// Walks every reflection within the data's s² range and counts the unique,
// not absent ones the data lack; each is entered in `measured` once (as 0)
// so that it counts once. A range beyond 2 million index triples is not
// walked (0).
int mark_unmeasured_reflections(const extinction_data& data, const std::vector<int>& translation_ops, int n_ops,
                                const mat3& g, float s2_min, float s2_max,
                                std::unordered_map<long long, std::size_t>& measured) {
    // |h| ≤ |d*|·a for the cell edge a: the bounds from the largest s².
    const cell6 cell = job_cell();
    const double dstar = 2.0 * std::sqrt(std::max(0.0f, s2_max));
    std::array<long long, 3> bound{};
    for (int c = 0; c < 3; ++c)
        bound[static_cast<std::size_t>(c)] =
            static_cast<long long>(std::floor(dstar * cell[static_cast<std::size_t>(c)] + 1e-6));
    const long long triples = (bound[0] + 1) * (2 * bound[1] + 1) * (2 * bound[2] + 1);
    if (triples > 2000000LL) return 0;
    int count = 0;
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    for (long long h = 0; h <= bound[0]; ++h)
        for (long long k = -bound[1]; k <= bound[1]; ++k)
            for (long long l = -bound[2]; l <= bound[2]; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                const hkl3 x{static_cast<std::int32_t>(h), static_cast<std::int32_t>(k), static_cast<std::int32_t>(l)};
                if (is_systematically_absent(x[0], x[1], x[2], data.centring_code, translation_ops, data) != 0)
                    continue;
                const hkl3 rep = representative_of(x, data, n_ops);
                const float s2 = static_cast<float>(s2_of(rep, g));
                if (s2 < s2_min || s2 > s2_max) continue;
                if (measured.emplace(wide_key(rep), none).second) ++count;
            }
    return count;
}

}  // namespace

void load_reflection_list(std::string_view file_name, int& status) {
    auto& d = data_settings();
    auto& r = riflessi_module();
    const SPACEG_TYPE& group = current_crystal().current_space_group;
    const cell6 cell = job_cell();

    extinction_data data;
    space_group_extinction_data(group, cell, data);
    std::vector<int> translation_ops;
    for (int j = 2; j <= data.n_used && j <= static_cast<int>(data.translations.size()); ++j) {
        const auto& t = data.translations[static_cast<std::size_t>(j - 1)];
        if (std::fabs(t[0]) > 1e-5f || std::fabs(t[1]) > 1e-5f || std::fabs(t[2]) > 1e-5f)
            translation_ops.push_back(j);
    }

    // Reading: "fc" files hold amplitudes; others are tried free-format,
    // then in the fixed columns.
    const bool reflections_flag = command_has_directive("data", "reflections");
    bool amplitude_flag = false;
    reflection_list read;
    int n_read = 0;
    ERROR_TYPE err;
    if (equal_nocase(file_extension(file_name), "fc")) {
        amplitude_flag = true;
        read_reflection_file(file_name, read, n_read, "fc", err);
    } else {
        amplitude_flag = command_has_directive("data", "fobs");
        read_reflection_file(file_name, read, n_read, "free", err);
        if (err.error) {
            const ERROR_TYPE first = err;
            clear_error(err);
            reflection_list_allocate(read, 0);
            n_read = 0;
            read_reflection_file(file_name, read, n_read, "shelx", err);
            // The free-format message names the line a blank-separated file
            // failed on; keep it when the fixed layout fails too.
            if (err.error) err = first;
        }
    }
    if (err.error) {
        show_message("ERROR", err.message, MSG_ERROR);
        status = -1;
        return;
    }
    n_read = std::min<int>(n_read, reflection_list_size(read));

    // "standard": the file's indices are in the setting of the group the
    // "space" line names; they go to the standard setting with the job's
    // cell and group.
    if (command_has_directive("data", "standard")) {
        const std::string symbol = trimmed_text(find_directive_text("space"));
        if (!symbol.empty()) {
            const SPACEG_TYPE target = make_space_group_by_symbol(symbol);
            if (spg_is_undefined(target)) {
                show_message("ERROR", "Unknown space group name: " + symbol, MSG_ERROR);
                status = -1;
                return;
            }
            // The data step turns the cell and group of that setting into
            // the standard ones; the indices follow: h' = h·P.
            std::array<std::array<float, 3>, 3> p{};
            vec3f shift{};
            spg_setting_matrix(target, p, shift);
            transform_reflection_indices(read, {p[0][0], p[1][0], p[2][0], p[0][1], p[1][1], p[2][1], p[0][2],
                                                p[1][2], p[2][2]});
            write_listing(" Transformed reflections:");
            for (int i = 0; i < n_read; ++i) {
                const REFLECTION_TYPE& x = read[static_cast<std::size_t>(i)];
                write_listing(field_i(x.h, 4) + field_i(x.k, 4) + field_i(x.l, 4) + fio::fmt_f(x.f_obs, 12, 3) +
                              fio::fmt_f(0.01f, 12, 3));
            }
        }
    }

    // Screening and reduction.
    const float lambda = r.working_wavelength;
    const mat3 g = reciprocal_metric_from_parameters(cell);
    const int n_ops = std::min<int>(data.n_used, static_cast<int>(data.rotations.size()));
    const float rho_limit = d.rho_max;
    int n_absent = 0, n_rejected = 0;
    float s2_min = 99.9f, s2_max = -99.9f;
    hkl3 index_max{-100, -100, -100};
    const bool quiet = false;
    std::vector<REFLECTION_TYPE> stored;
    stored.reserve(static_cast<std::size_t>(n_read));
    for (int i = 0; i < n_read; ++i) {
        const REFLECTION_TYPE& x = read[static_cast<std::size_t>(i)];
        float intensity = reflections_flag ? x.f_obs : x.f_calc;
        const float width = reflections_flag ? 0.01f : x.f_obs;
        if (reflections_flag && amplitude_flag) intensity = x.f_obs * x.f_obs;
        const hkl3 h{x.h, x.k, x.l};
        if (is_systematically_absent(h[0], h[1], h[2], data.centring_code, translation_ops, data) != 0) {
            ++n_absent;
            if (!quiet) {
                if (n_absent == 1) {
                    write_listing(std::string(10, ' ') + "Systematically absent reflections:");
                    write_listing(std::string(10, ' ') + "  h   k   l       Fobs");
                }
                if (n_absent <= 10)
                    write_listing(std::string(10, ' ') + field_i(h[0], 4) + field_i(h[1], 4) + field_i(h[2], 4) + " " +
                                  fio::fmt_f(std::sqrt(intensity), 12, 3));
                else if (n_absent == 11)
                    write_listing(std::string(10, ' ') + ".... and so on");
            }
            continue;
        }
        // Representative: the equivalent or Friedel mate with the largest
        // h, then k, then l.
        hkl3 best{std::numeric_limits<std::int32_t>::min(), 0, 0};
        for (int j = 0; j < n_ops; ++j) {
            const hkl3 v = image_of(h, data.rotations[static_cast<std::size_t>(j)]);
            for (int c = 0; c < 3; ++c)
                index_max[static_cast<std::size_t>(c)] =
                    std::max(index_max[static_cast<std::size_t>(c)], std::abs(v[static_cast<std::size_t>(c)]));
            const hkl3 m{-v[0], -v[1], -v[2]};
            best = std::max({best, v, m});
        }
        if (n_ops == 0) best = std::max(h, hkl3{-h[0], -h[1], -h[2]});
        const double hd = best[0], kd = best[1], ld = best[2];
        const double s2 = std::max(0.0, (hd * hd * g[0] + kd * kd * g[4] + ld * ld * g[8] + 2.0 * hd * kd * g[1] +
                                         2.0 * hd * ld * g[2] + 2.0 * kd * ld * g[5]) /
                                            4.0);
        const float s2f = static_cast<float>(s2);
        if (s2f > rho_limit) {
            ++n_rejected;
            continue;
        }
        REFLECTION_TYPE y;
        y.h = best[0];
        y.k = best[1];
        y.l = best[2];
        y.phase_code = restriction_code(best, data);
        y.f_obs = std::max(0.0f, intensity);  // the intensity until the hand-over
        y.f_calc = 0.0f;
        y.stol2 = s2f;
        const float t = two_theta_from_q(s2f);
        y.two_theta = {t, t};
        float eps = 1.0f;
        reflection_multiplicity(y.h, y.k, y.l, data, eps, y.multiplicity);
        y.width = {width, width};
        s2_min = std::min(s2_min, s2f);
        s2_max = std::max(s2_max, s2f);
        stored.push_back(y);
    }
    std::stable_sort(stored.begin(), stored.end(),
                     [](const REFLECTION_TYPE& a, const REFLECTION_TYPE& b) { return a.two_theta[0] < b.two_theta[0]; });

    // Merging of equivalent observations, in order of first occurrence.
    std::unordered_map<long long, std::size_t> position;
    std::vector<REFLECTION_TYPE> unique;
    std::vector<STAT_TYPE> stats;
    int n_equivalent = 0;
    for (const REFLECTION_TYPE& y : stored) {
        const auto [it, fresh] = position.emplace(wide_key({y.h, y.k, y.l}), unique.size());
        if (fresh) {
            unique.push_back(y);
            stats.emplace_back();
            stat_reset(stats.back());
        } else {
            ++n_equivalent;
        }
        stat_add(stats[it->second], y.f_obs);
    }
    const int n_stored = static_cast<int>(stored.size());
    const int n_unique = static_cast<int>(unique.size());
    if (!quiet) {
        write_listing("");
        write_listing(std::string(10, ' ') + field_i(n_stored, 5) + "  input reflections");
        if (n_rejected > 0)
            write_listing(std::string(10, ' ') + field_i(n_rejected, 5) + "  rejected reflections with s**2 .gt. " +
                          fio::fmt_f(rho_limit, 6, 3));
        write_listing(std::string(10, ' ') + field_i(n_unique, 5) + "  independent input reflections");
        write_listing(std::string(10, ' ') + field_i(n_absent, 5) + "  systematically absent reflections rejected");
        write_listing(std::string(10, ' ') + field_i(n_equivalent, 5) + "  symmetry equivalent reflections rejected");
        write_listing(std::string(3, ' ') + field_i(index_max[0], 4) + field_i(index_max[1], 4) +
                      field_i(index_max[2], 4) + "  maximum  h,k,l  values");
        write_listing(std::string(8, ' ') + fio::fmt_f(s2_min, 7, 4) + "  minimum s**2 = (sin(theta)/lambda)**2");
        write_listing(std::string(8, ' ') + fio::fmt_f(s2_max, 7, 4) + "  maximum s**2 = (sin(theta)/lambda)**2");
        write_listing("");
    }
    if (n_unique > 0) {
        const int missing =
            mark_unmeasured_reflections(data, translation_ops, n_ops, g, s2_min, s2_max, position);
        if (missing > 0 && !quiet) {
            write_listing("");
            write_listing(std::string(10, ' ') + field_i(missing, 5) + "  not measured reflections in data");
        }
    }
    // A reflection beyond sin(theta) = 1 means the cell or the file is wrong.
    if (s2_max > 0.0f && std::sqrt(s2_max) * lambda > 1.0f) {
        if (!quiet)
            show_message("ERROR", "Inconsistence between cell constants and reflections. Program stops", MSG_ERROR);
        status = -1;
        return;
    }

    // Hand-over: the working arrays, a data set and the first phase.
    reflection_list list;
    reflection_list_allocate(list, n_unique);
    for (int j = 0; j < n_unique; ++j) {
        REFLECTION_TYPE y = unique[static_cast<std::size_t>(j)];
        const auto& st = stats[static_cast<std::size_t>(j)];
        const float mean = stat_count(st) > 1 ? static_cast<float>(stat_mean(st)) : y.f_obs;
        y.f_obs = std::sqrt(std::max(0.0f, mean));
        list[static_cast<std::size_t>(j)] = y;
    }
    // A known model of the job gives every reflection its amplitude and phase.
    attach_job_known_structure(list, n_unique, group, lambda, status);
    if (status < 0) return;
    reflections_to_module_arrays(list);
    for (int j = 1; j <= n_unique; ++j) {
        const float mean = list[static_cast<std::size_t>(j - 1)].f_obs;
        const auto& st = stats[static_cast<std::size_t>(j - 1)];
        r.refl_intensities(j, 4) = stat_count(st) > 1 ? static_cast<float>(stat_mean(st)) : mean * mean;
        r.refl_hkl_codes(j, 4) = -1;
    }
    r.refl_count = n_unique;
    r.list_rho_max = s2_max;
    r.list_rho_min = s2_min;
    current_crystal().hkl_max = index_max;

    DATASET_TYPE ds;
    ds.radiation_kind = d.radiation_type;
    ds.data_kind = 2;
    const std::array<float, 1> wl{lambda};
    const std::array<float, 1> ratio{1.0f};
    set_dataset_wavelengths(ds, 1, wl, ratio);
    auto& sets = engine_datasets();
    append_dataset(sets, ds);
    if (!sets.empty()) {
        auto& first = sets.front();
        if (n_unique == 0) {
            first.two_theta_min = std::numeric_limits<float>::max();
            first.two_theta_max = -std::numeric_limits<float>::max();
        } else {
            first.two_theta_min = list[0].two_theta[0];
            first.two_theta_max = list[static_cast<std::size_t>(n_unique - 1)].two_theta[0];
        }
    }
    job_phase().phase_set_reflections(list);
    if (d.known_structure_flag > 0)
        job_phase().phase_compute_model_factors(known_structure_module().atoms, d.radiation_type, d.anomalous_flag);
    reflection_list_assign(current_crystal().current_reflections, list);
}

}  // namespace zarn
