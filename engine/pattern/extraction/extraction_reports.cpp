#include "pattern/extraction/extraction_reports.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/arrayutil.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/numlib_sort.h"
#include "crystal/reflection_type_util.h"

namespace zarn {

namespace {

constexpr float HALF_DEGREE = 0.0087266471f;  // π/360: θ in radians from 2θ in degrees

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string trim_both(std::string s) {
    s = trim_right(std::move(s));
    std::size_t k = 0;
    while (k < s.size() && s[k] == ' ') ++k;
    return s.substr(k);
}

std::string real_text(float v) { return trim_both(fio::fmt_f(v, 20, 3)); }

}  // namespace

float reflection_profile_value(const extraction_profile_shape& shape, const profile_coefficients& c, float t,
                               float delta) {
    const float d2 = delta * delta;
    const float sign = delta < 0.0f ? -1.0f : 1.0f;
    const float a = shape.asymmetry;
    const float side = (t != 0.0f) ? 1.0f - a * sign * d2 / t : 1.0f;
    switch (shape.kind) {
        case EXTRACTION_PEARSON_VII: {
            const float y = c[3] * c[0] * std::pow(1.0f + c[1] * d2, -c[2]);
            float g = 1.0f;
            if (c[1] > 0.0f) g = 1.0f + a * d2 * delta / std::pow(1.0f / c[1] + d2, 1.5f);
            return y * g;
        }
        case EXTRACTION_GAUSSIAN:
            return c[0] * std::exp(-c[1] * d2) * side;
        case EXTRACTION_LORENTZIAN:
            return c[0] / (1.0f + c[1] * d2) * side;
        case EXTRACTION_PSEUDO_VOIGT: {
            const float eta = shape.eta[0] + shape.eta[1] * t + shape.eta[2] * t * t;
            const float lorentz = c[0] / (1.0f + c[1] * d2);
            const float gauss = c[2] * std::exp(-c[3] * d2);
            return (eta * lorentz + (1.0f - eta) * gauss) * side;
        }
        default:
            return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Cycle agreement factors
// ---------------------------------------------------------------------------

cycle_agreement_rows evaluate_cycle_agreement(cycle_agreement_data& data, const cycle_agreement_flags& flags,
                                              int cycle, int interval, int& status, int mode, float& rp,
                                              float& scale, agreement_record& record, std::string& profile_name,
                                              bool gui_present) {
    switch (data.profile_kind) {
        case 1: profile_name = "  Pearson  "; break;
        case 2: profile_name = "  Gaussian "; break;
        case 3: profile_name = " Lorentzian"; break;
        case 4: profile_name = "  Pvoigt   "; break;
        default: break;
    }
    const int n_intervals = static_cast<int>(data.intervals.size());
    const int k = interval;
    const int c = cycle;
    const bool difference = data.intervals.empty() ? false : flags.difference_mode != 0;
    if (k < 1 || k > n_intervals) return {};
    const cycle_interval& iv = data.intervals[static_cast<std::size_t>(k - 1)];
    const int npoints = static_cast<int>(data.working_counts.size());
    const int p_first = std::max(iv.first_point, 1);
    const int p_last = std::min(iv.last_point, npoints);

    if (mode != 2) {
        // Scale refresh: a recycled extraction keeps the earlier scale in its first cycle.
        const bool keep = c == 1 && flags.completed_extractions > 0 && !difference && flags.prior_information == 0;
        if (!keep && (c % 2) == 1 && status != 3) {
            double num = 0.0, den = 0.0;
            for (int p = p_first; p <= p_last; ++p) {
                const float y = data.working_counts[p - 1];
                const float cp = data.calculated[p - 1];
                const float bp = data.background[p - 1];
                if (difference) {
                    if (std::fabs(cp) > 0.0f) {
                        num += std::fabs(y - bp);
                        den += std::fabs(cp);
                    }
                } else {
                    num += y - bp;
                    den += cp;
                }
            }
            scale = (den < -1e-8 || den > 1e-9) ? static_cast<float>(num / den) : 0.0f;
        }

        // Point pass.
        double sum_a = 0.0, sum_r = 0.0, sum_p = 0.0, sum_w = 0.0;
        if (p_last >= p_first) {
            float y_min = 999999.0f;
            for (int p = p_first; p <= p_last; ++p) y_min = std::min(y_min, data.working_counts[p - 1]);
            const float end_2theta =
                k < n_intervals ? data.intervals[static_cast<std::size_t>(k)].low_2theta : iv.high_2theta;
            const int h = data.cycles / 2;
            const float f = 1.2f - static_cast<float>(c - h + 1) / static_cast<float>(data.cycles - h + 1);
            const bool clipping = c > h && !difference && flags.standard_peak_mode == 0 && !flags.no_ghost_clipping &&
                                  !flags.space_group_pass && data.two_theta_max > 0.0f;
            for (int p = p_first; p <= p_last; ++p) {
                float& y = data.working_counts[p - 1];
                const float bp = data.background[p - 1];
                const float sc = scale * data.calculated[p - 1];
                float o = y - sc - bp;
                const float x = data.two_theta[p - 1];
                const bool marked = !data.point_marks.empty() && data.point_marks[p - 1] != 0.0f;
                if (clipping && x < end_2theta && std::fabs(sc) > 1e-6f && !marked) {
                    const float lambda = f * (1.2f - std::sqrt(std::max(0.0f, x / data.two_theta_max)));
                    if (o / std::fabs(sc) > lambda) {
                        const float candidate = bp + sc * (1.0f + lambda);
                        if (candidate >= y_min) {
                            y = candidate;
                            o = y - sc - bp;
                        }
                    }
                }
                sum_a += std::fabs(y);
                sum_r += std::fabs(o);
                sum_p += std::fabs(y - bp);
                if (std::fabs(y) > 0.0f) sum_w += static_cast<double>(o) * o / std::fabs(y);
            }
        }
        rp = sum_p > 0.0 ? static_cast<float>(100.0 * sum_r / sum_p) : 0.0f;
        if (sum_a > 0.0) {
            record.rp = static_cast<float>(100.0 * sum_r / sum_a);
            record.rwp = static_cast<float>(100.0 * std::sqrt(sum_w / sum_a));
        } else {
            record.rp = record.rwp = 0.0f;
        }

        // Convergence status.
        if (status != 3) {
            const float now = record.rp;
            if (c == 1 || difference) record.rp_previous = now;
            int limit = data.cycles;
            if (!flags.cycles_given && k != n_intervals && flags.prior_information == 0) limit = data.cycles / 3;
            if (c > 1) {
                const float prev = record.rp_previous;
                if (c <= limit) {
                    if (now - prev > 0.02f * prev) {
                        if (status == 0) status = 1;
                        else if (status == 1) status = 2;
                    } else {
                        status = 0;
                    }
                    if (now - prev > 100.0f * prev) status = 2;
                } else if (now > prev) {
                    status = 2;
                }
                record.rp_previous = now;
            }
        }
    }

    // Amplitude ratio and Rf.
    if (flags.calculated_amplitudes && k > 1) {
        double sum_fc = 0.0, sum_a = 0.0;
        const int nref = static_cast<int>(data.intensity.size());
        const int j_first = std::max(iv.first_reflection, 1), j_last = std::min(iv.last_reflection, nref);
        auto amplitude = [&](int j) {
            float i;
            if (difference) {
                i = data.difference_intensity[j - 1];
            } else {
                data.intensity[j - 1] = std::max(data.intensity[j - 1], 0.0f);
                i = data.intensity[j - 1];
            }
            const float den = static_cast<float>(data.multiplicity[j - 1]) * data.lp[j - 1];
            return den > 0.0f ? std::sqrt(std::max(0.0f, i) / den) : 0.0f;
        };
        std::vector<float> a(static_cast<std::size_t>(std::max(0, j_last - j_first + 1)));
        for (int j = j_first; j <= j_last; ++j) {
            a[static_cast<std::size_t>(j - j_first)] = amplitude(j);
            sum_fc += data.calculated_amplitude[j - 1];
            sum_a += a[static_cast<std::size_t>(j - j_first)];
        }
        const float ratio = std::fabs(sum_a) > 0.0 ? static_cast<float>(sum_fc / sum_a) : 1.0f;
        if (static_cast<std::size_t>(k) <= data.interval_ratio.size()) data.interval_ratio[k - 1] = ratio;
        double num = 0.0;
        for (int j = j_first; j <= j_last; ++j)
            num += std::fabs(ratio * a[static_cast<std::size_t>(j - j_first)] - data.calculated_amplitude[j - 1]);
        record.rf = sum_fc > 0.0 ? static_cast<float>(100.0 * num / sum_fc) : 0.0f;
    }

    // Information rows.
    cycle_agreement_rows out;
    if (flags.space_group_pass || !gui_present) return out;
    if (!(c % 10 == 0 || c == data.cycles)) return out;
    out.move_progress = true;
    out.row_count = flags.calculated_amplitudes ? 6 : 5;
    const std::string rp_row = "Rp':" + real_text(rp);
    const std::string rf_row = "Rf:" + real_text(record.rf);
    const std::string cycle_row = "Cycle:" + std::to_string(c);
    const std::string name_row = "Profile function:" + (k == 1 ? trim_right(profile_name) : trim_both(profile_name));
    if (k == 1) {
        out.rows = {flags.no_single_peak ? "First interval" : "Refine:Single peak", rp_row, cycle_row, name_row};
    } else if (k < n_intervals) {
        const std::string head = "Interval:" + std::to_string(k - 1);
        if (flags.calculated_amplitudes) out.rows = {head, rp_row, rf_row, cycle_row, name_row};
        else out.rows = {head, rp_row, cycle_row, name_row};
    } else if (k == n_intervals) {
        if (!flags.calculated_amplitudes) out.rows = {"Refine:Full pattern", rp_row, cycle_row, name_row};
        else if (!difference) out.rows = {"Refine:Full pattern", rp_row, rf_row, cycle_row, name_row};
        else out.rows = {"Difference pattern", rp_row, rf_row, cycle_row, name_row};
    }
    return out;
}

// ---------------------------------------------------------------------------
// Independent observations
// ---------------------------------------------------------------------------

independent_observation_result count_independent_observations(const independent_observation_data& d, bool report) {
    const int n = static_cast<int>(d.point_2theta.size());
    const int nr = static_cast<int>(d.refl_2theta.size());
    independent_observation_result r;
    r.fraction.assign(static_cast<std::size_t>(nr), 0.0f);
    r.integrated.assign(static_cast<std::size_t>(nr), 0.0f);
    r.per_equivalent.assign(static_cast<std::size_t>(nr), 0.0f);
    r.squared_amplitude.assign(static_cast<std::size_t>(nr), 0.0f);
    std::vector<float> lower(static_cast<std::size_t>(nr)), upper(static_cast<std::size_t>(nr));
    std::vector<int> lo(static_cast<std::size_t>(nr), 0), hi(static_cast<std::size_t>(nr), 0);
    for (int j = 0; j < nr; ++j) {
        const float m = static_cast<float>(d.multiplicity[j]);
        r.per_equivalent[j] = m != 0.0f ? d.intensity[j] / m : 0.0f;
        const float mlp = m * d.lp[j];
        r.squared_amplitude[j] = mlp != 0.0f ? d.intensity[j] / mlp : 0.0f;
        const float half = 0.5f * d.coefficients[j][5];
        lower[j] = std::max(d.refl_2theta[j] - half, d.two_theta_min);
        upper[j] = std::min(d.refl_2theta[j] + half, d.two_theta_max);
        if (n > 0) {
            lo[j] = find_nearest_index(d.point_2theta, lower[j]);
            hi[j] = find_nearest_index(d.point_2theta, upper[j]);
        }
    }
    // The grid: point column 1 with its first value replaced by the lowest 2θ.
    std::vector<float> grid(d.point_2theta.begin(), d.point_2theta.end());
    if (n > 0) grid[0] = d.two_theta_min;
    std::span<const float> spacing = d.point_spacing_2theta.empty() ? d.point_2theta : d.point_spacing_2theta;

    std::vector<float> t(static_cast<std::size_t>(nr));
    for (int j = 0; j < nr; ++j) t[j] = std::tan(HALF_DEGREE * d.refl_2theta[j]);
    auto contribution = [&](int j, int point) {
        float& x = grid[point - 1];
        x = std::clamp(x, d.two_theta_min, d.two_theta_max);
        return static_cast<double>(d.intensity[j]) *
               reflection_profile_value(d.shape, d.coefficients[j], t[j], x - d.refl_2theta[j]);
    };

    std::vector<int> overlaps(static_cast<std::size_t>(nr), 1);
    std::vector<double> own(static_cast<std::size_t>(std::max(n, 1))), masked(own.size());
    for (int j = 0; j < nr; ++j) {
        if (d.refl_2theta[j] > d.two_theta_max || lo[j] == 0 || hi[j] == 0) continue;
        double s = 0.0;
        for (int p = lo[j]; p <= hi[j]; ++p) {
            const double v = contribution(j, p);
            const int i = std::min(p - lo[j] + 1, n);
            own[i - 1] = masked[i - 1] = v;
            s += static_cast<double>(d.step) * v;
        }
        r.integrated[j] = static_cast<float>(s);
        auto compare = [&](int k, int from, int to, bool strict) {
            for (int p = from; p <= to; ++p) {
                const int i = p - lo[j] + 1;
                if (i < 1 || i > n) continue;
                const double v = contribution(k, p);
                if (strict ? v > own[i - 1] : v >= own[i - 1]) masked[i - 1] = 0.0;
            }
        };
        for (int k = j + 1; k < nr; ++k) {
            if (!(upper[j] - lower[k] >= 1e-10f)) continue;
            ++overlaps[j];
            if (lo[k] >= lo[j]) compare(k, lo[k], hi[j], false);
            else compare(k, lo[j], std::min(hi[j], hi[k]), false);
        }
        for (int k = j - 1; k >= 0; --k) {
            if (!(upper[k] - lower[j] >= 1e-10f)) continue;
            ++overlaps[j];
            compare(k, std::max(lo[j], lo[k]), std::min(hi[j], hi[k]), true);
        }
        if (overlaps[j] == 1) {
            r.fraction[j] = 1.0f;
            continue;
        }
        const int m = hi[j] - lo[j];
        if (m == -1) continue;
        float q = 0.0f;
        for (int p = lo[j]; p <= hi[j] - 1; ++p) {
            const int i = p - lo[j] + 1;
            q += static_cast<float>(static_cast<double>(spacing[p] - spacing[p - 1]) * masked[i - 1]);
        }
        r.fraction[j] = r.integrated[j] > 1e-10f ? q / r.integrated[j] : q;
    }
    // Reflections whose profile vanishes among neighbours that all vanish too.
    for (int j = 0; j < nr; ++j) {
        if (d.refl_2theta[j] > d.two_theta_max) continue;
        if (!(r.integrated[j] < 1e-10f && overlaps[j] > 1)) continue;
        bool found = false;
        for (int k = j + 1; k <= std::min(j + overlaps[j] - 1, nr - 1) && !found; ++k)
            found = r.integrated[k] > 1e-10f && upper[j] - lower[k] > 1e-10f;
        const int pos = j + 1;
        if (!found && pos >= 2 && pos >= overlaps[j])
            for (int k = j - 1; k >= j - overlaps[j] + 1 && k >= 0 && !found; --k)
                found = r.integrated[k] > 1e-10f && upper[k] - lower[j] > 1e-10f;
        if (!found) r.fraction[j] = 1.0f;
    }
    double total = 0.0;
    for (float w : r.fraction) total += w;
    r.independent = static_cast<float>(total);

    if (report) {
        const std::string stars = std::string(16, ' ') + std::string(48, '*');
        const double percent = nr > 0 ? 100.0 * total / nr : 0.0;
        write_listing("");
        write_listing(stars);
        write_listing("");
        write_listing(std::string(18, ' ') + "Independent observations calculation routine");
        write_listing("");
        write_listing(std::string(18, ' ') + "Number of independent observations = " +
                      fio::fmt_i(static_cast<long long>(total + 0.5), 7));
        write_listing("");
        write_listing(std::string(18, ' ') + "Independent reflections percentage = " + fio::fmt_f(percent, 7, 2) + "%");
        write_listing("");
        write_listing(stars);
        write_listing("");
    }
    return r;
}

// ---------------------------------------------------------------------------
// Overlap runs
// ---------------------------------------------------------------------------

int count_overlap_runs(int mode, float tolerance, std::span<const float> two_theta, std::span<const float> width,
                       std::span<std::int32_t> run_size) {
    const int n = static_cast<int>(std::min({two_theta.size(), width.size(), run_size.size()}));
    if (n == 0) return -99999;
    std::fill(run_size.begin(), run_size.begin() + n, 1);
    std::vector<char> taken(static_cast<std::size_t>(n), 0);
    for (int m = 1; m <= n - 1; ++m) {
        const bool starts = mode == 0 ? run_size[m - 1] != 0 : taken[m - 1] == 0;
        if (!starts) continue;
        run_size[m - 1] = 1;
        for (int i = m + 1; i <= n; ++i) {
            const float w = width[i - 2];
            const float gap = std::fabs(two_theta[i - 1] - two_theta[i - 2]);
            if (!(tolerance * w >= gap)) break;  // an undefined value ends the run too
            ++run_size[m - 1];
            if (mode == 0) {
                run_size[i - 1] = 0;
            } else {
                for (int q = m + 1; q <= i; ++q) run_size[q - 1] = run_size[m - 1];
                taken[i - 1] = 1;
            }
        }
    }
    int largest = 0;
    for (int i = 0; i < n; ++i) largest = std::max(largest, run_size[i]);
    return largest;
}

// ---------------------------------------------------------------------------
// Reflection file
// ---------------------------------------------------------------------------

std::string reflection_file_name(const std::string& structure_name) {
    const std::string base = std::filesystem::path(structure_name).filename().string();
    const std::size_t dot = base.find('.');
    return (dot == std::string::npos ? base : base.substr(0, dot)) + ".hkl";
}

namespace {

template <typename T>
void permute(std::vector<T>& v, const std::vector<int>& order) {
    if (v.size() < order.size()) return;
    std::vector<T> copy(v);
    for (std::size_t i = 0; i < order.size(); ++i) v[i] = copy[static_cast<std::size_t>(order[i] - 1)];
}

}  // namespace

reflection_file_result write_reflection_file(reflection_file_data& d, const reflection_file_options& o) {
    reflection_file_result r;
    r.largest_amplitude = -999999.0f;
    r.file_name = reflection_file_name(o.structure_name);
    const std::filesystem::path path =
        o.folder.empty() ? std::filesystem::path(r.file_name) : std::filesystem::path(o.folder) / r.file_name;
    // The file is written beside its place and renamed into it, so that a
    // failed write leaves an earlier file as it was.
    const std::filesystem::path temp = path.string() + ".tmp";
    std::ofstream out(temp, std::ios::trunc);
    if (!out) {
        show_message("ERROR", "Open error, code =" + fio::fmt_i(-1, 5) + " file is " + path.string(), MSG_ERROR);
        r.status = -1;
        return r;
    }
    std::string title = ">   " + trim_right(o.title);
    title.resize(80, ' ');
    out << title << '\n';
    if (o.long_layout) out << title << '\n';

    const int n = static_cast<int>(d.two_theta.size());
    auto sized = [n](auto& v) { v.resize(static_cast<std::size_t>(n)); };
    sized(d.observed_intensity);
    sized(d.squared_amplitude);
    sized(d.squared_amplitude_copy);
    sized(d.width);
    std::vector<float> stol(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        float i = o.difference_mode >= 1 && j < static_cast<int>(d.difference_intensity.size())
                      ? d.difference_intensity[j]
                      : d.intensity[j];
        i = std::max(i, 0.0f);
        d.intensity[j] = i;
        d.observed_intensity[j] = i;
        d.hkl[j][3] = 1;
        stol[j] = inverse_d_spacing(o.reciprocal_metric, d.hkl[j][0], d.hkl[j][1], d.hkl[j][2]);
        d.width[j] = d.fwhm[j];
        const float mlp = static_cast<float>(d.multiplicity[j]) * d.lp[j];
        d.squared_amplitude[j] = mlp > 0.0f ? i / mlp : 0.0f;
        if (!o.preferred_orientation) {
            d.intensity[j] = std::sqrt(d.squared_amplitude[j]);
            r.largest_amplitude = std::max(r.largest_amplitude, d.intensity[j]);
        }
    }
    // Ascending 2θ.
    std::vector<int> order(static_cast<std::size_t>(n));
    if (n > 0) indexx_sp(d.two_theta, order);
    r.order = order;
    for (auto* v : {&d.two_theta, &d.intensity, &d.observed_intensity, &d.lp, &d.squared_amplitude, &d.fwhm,
                    &d.shape_exponent, &d.width, &d.calculated_amplitude, &d.independence,
                    &d.difference_intensity, &stol})
        permute(*v, order);
    permute(d.hkl, order);
    permute(d.multiplicity, order);
    permute(d.calculated_phase, order);
    permute(d.critical, order);
    d.squared_amplitude_copy = d.squared_amplitude;
    if (o.preferred_orientation) {
        write_listing("");
        write_listing("    ***** Preferred orientation correction has been applied  *****   ");
        write_listing("");
        for (int j = 0; j < n; ++j) {
            d.intensity[j] = std::sqrt(std::max(0.0f, d.squared_amplitude[j]));
            r.largest_amplitude = std::max(r.largest_amplitude, d.intensity[j]);
        }
    }
    // Among equal 2θ the later position is written first.
    std::vector<int> write_order(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) write_order[j] = j;
    std::stable_sort(write_order.begin(), write_order.end(), [&](int a, int b) {
        if (d.two_theta[a] != d.two_theta[b]) return d.two_theta[a] < d.two_theta[b];
        return a > b;
    });
    auto at = [](const auto& v, int j, auto fallback) {
        return j < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(j)] : fallback;
    };
    for (int j : write_order) {
        std::string line = fio::fmt_i(d.hkl[j][0], 4) + fio::fmt_i(d.hkl[j][1], 4) + fio::fmt_i(d.hkl[j][2], 4);
        const float f2 = d.squared_amplitude[j];
        const float fc = at(d.calculated_amplitude, j, 0.0f);
        const int phase = at(d.calculated_phase, j, 0);
        if (!o.long_layout) {
            line += fio::fmt_f(d.width[j], 15, 4) + fio::fmt_f(f2, 15, 4);
            if (o.calculated_amplitudes) line += fio::fmt_f(fc * fc, 15, 4) + fio::fmt_i(phase, 10);
        } else {
            line += fio::fmt_i(d.multiplicity[j], 8) + fio::fmt_f(stol[j], 10, 5) + fio::fmt_f(d.two_theta[j], 10, 4) +
                    fio::fmt_f(d.width[j], 10, 4) + fio::fmt_f(100.0 * f2, 10, 0) +
                    fio::fmt_f(at(d.independence, j, 0.0f), 10, 5) + fio::fmt_f(at(d.shape_exponent, j, 0.0f), 10, 4) +
                    fio::fmt_f(o.asymmetry, 10, 4);
            if (o.calculated_amplitudes) line += "  " + fio::fmt_i(phase, 8);
        }
        out << line << '\n';
    }
    out.close();
    std::error_code ec;
    if (out) std::filesystem::rename(temp, path, ec);
    if (!out || ec) {
        show_message("ERROR", "Write error on file " + path.string(), MSG_ERROR);
        std::filesystem::remove(temp, ec);
        r.status = -1;
    }
    std::int32_t total = 0;
    for (std::int32_t m : d.multiplicity) total += m;
    r.total_multiplicity = total;
    return r;
}

}  // namespace zarn
