#include "pattern/datasetmod.h"

#include <algorithm>
#include <cmath>

#include "base/arrayutil.h"
#include "base/bragg.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

std::string fit_name(std::string_view name) {
    std::string s(name.substr(0, std::min(name.size(), PATTERN_NAME_LENGTH)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

float at1(const std::vector<float>& v, int p) {
    return (p >= 1 && p <= static_cast<int>(v.size())) ? v[static_cast<std::size_t>(p - 1)] : 0.0f;
}

}  // namespace

int dataset_point_count(const DATASET_TYPE& ds) {
    return static_cast<int>(ds.two_theta.size());
}
int dataset_calc_point_count(const DATASET_TYPE& ds) {
    return static_cast<int>(ds.calculated.size());
}
int dataset_background_point_count(const DATASET_TYPE& ds) {
    return point_count(ds.background_points);
}
void dataset_copy_background_points(const DATASET_TYPE& ds, point_list& out) {
    out = ds.background_points;
}

void dataset_get_background_points(const DATASET_TYPE& ds, std::vector<float>& out) {
    out.clear();
    for (const auto& p : ds.background_points) {
        out.push_back(p.x);
        out.push_back(p.y);
    }
}

void dataset_get_background_coefficients(const DATASET_TYPE& ds, std::span<float> out) {
    const std::size_t k = std::min(out.size(), ds.background_coefficients.size());
    std::copy_n(ds.background_coefficients.begin(), k, out.begin());
}

float dataset_background_reference(const DATASET_TYPE& ds) {
    return ds.reference_2theta;
}
void dataset_get_background_settings(const DATASET_TYPE& ds, BKG_SETTINGS_TYPE& out) {
    out = ds.background_settings;
}

int count_refined_background_terms(const DATASET_TYPE& ds) {
    const int t = std::min<int>(ds.background_settings.n_coefficients,
                                static_cast<int>(ds.background_refine_flags.size()));
    int c = 0;
    for (int i = 0; i < t; ++i)
        if (ds.background_refine_flags[static_cast<std::size_t>(i)] > 0) ++c;
    return c;
}

float dataset_range_start_2theta(const DATASET_TYPE& ds) {
    return at1(ds.two_theta, ds.first);
}
float dataset_range_end_2theta(const DATASET_TYPE& ds) {
    return at1(ds.two_theta, ds.last);
}
float dataset_range_start_corrected_2theta(const DATASET_TYPE& ds) {
    return at1(ds.corrected_two_theta, ds.first);
}
float dataset_range_end_corrected_2theta(const DATASET_TYPE& ds) {
    return at1(ds.corrected_two_theta, ds.last);
}

float dataset_d_min(const DATASET_TYPE& ds) {
    if (ds.data_kind == 1) {
        const float lambda = ds.wavelengths.empty() ? DEFAULT_WAVELENGTH_1 : ds.wavelengths[0];
        return d_from_two_theta(ds.two_theta_max, lambda);
    }
    if (ds.data_kind == 2) return ds.stored_d_min;
    return 0.0f;
}

void set_dataset_wavelengths(DATASET_TYPE& ds, int w, std::span<const float> values,
                             std::optional<std::span<const float>> ratios) {
    if (w <= 0) return;
    const std::size_t n = static_cast<std::size_t>(w);
    ds.wavelength_count = w;
    ds.wavelengths.assign(n, 0.0f);
    std::copy_n(values.begin(), std::min(n, values.size()), ds.wavelengths.begin());
    ds.ratios.assign(n, 0.0f);
    if (ratios) {
        std::copy_n(ratios->begin(), std::min(n, ratios->size()), ds.ratios.begin());
    } else {
        ds.ratios[0] = 1.0f;
        if (n > 1) ds.ratios[1] = 0.5f;
    }
}

void set_dataset_pattern(DATASET_TYPE& ds, std::span<const float> x, std::span<const float> y, int n,
                         std::string_view name, int kind, std::optional<std::span<const float>> corrected) {
    ds.data_kind = kind;
    ds.pattern_name = fit_name(name);
    if (n < 1) return;
    const std::size_t m = std::min({static_cast<std::size_t>(n), x.size(), y.size()});
    ds.two_theta.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m));
    ds.counts.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m));
    ds.two_theta_min = ds.two_theta.front();
    ds.two_theta_max = ds.two_theta.back();
    ds.first = 1;
    ds.last = static_cast<int>(m);
    if (corrected && corrected->size() >= m)
        ds.corrected_two_theta.assign(corrected->begin(),
                                      corrected->begin() + static_cast<std::ptrdiff_t>(m));
    else
        ds.corrected_two_theta = ds.two_theta;
}

void set_dataset_range(DATASET_TYPE& ds, std::optional<int> first, std::optional<int> last) {
    const int n = dataset_point_count(ds);
    ds.first = first.value_or(1);
    ds.last = last.value_or(n);
    // Keep the range inside the pattern: the curves are sized from it.
    ds.first = std::clamp(ds.first, 1, std::max(n, 1));
    ds.last = std::clamp(ds.last, 0, n);
    const int len = std::max(0, ds.last - ds.first + 1);
    if (ds.background_curve_present) ds.background_curve.resize(static_cast<std::size_t>(len));
    if (!ds.calculated.empty()) ds.calculated.resize(static_cast<std::size_t>(len));
}

void dataset_range_from_2theta(DATASET_TYPE& ds, float low, float high) {
    const int n = dataset_point_count(ds);
    if (n == 0) return;
    int i = find_nearest_index(ds.two_theta, low);
    if (low > ds.two_theta[static_cast<std::size_t>(i - 1)] && i != n) ++i;
    int j = find_nearest_index(ds.two_theta, high);
    if (ds.two_theta[static_cast<std::size_t>(j - 1)] > high && j != 1) --j;
    set_dataset_range(ds, i, j);
}

void dataset_cut_to_2theta_window(DATASET_TYPE& ds, std::optional<float> low, std::optional<float> high) {
    const int n = dataset_point_count(ds);
    if (n == 0) return;
    int i = 1, j = n;
    if (low) {
        i = find_nearest_index(ds.two_theta, *low);
        if (*low > ds.two_theta[static_cast<std::size_t>(i - 1)]) ++i;
    }
    if (high) {
        j = find_nearest_index(ds.two_theta, *high);
        if (ds.two_theta[static_cast<std::size_t>(j - 1)] > *high) --j;
    }
    if (j < i || j - i + 1 == n) return;
    auto cut = [&](std::vector<float>& v) {
        if (static_cast<int>(v.size()) < j) return;
        v = std::vector<float>(v.begin() + (i - 1), v.begin() + j);
    };
    cut(ds.two_theta);
    cut(ds.corrected_two_theta);
    cut(ds.counts);
    const int m = j - i + 1;
    set_dataset_range(ds, std::nullopt, m);
    ds.two_theta_min = ds.two_theta.front();
    ds.two_theta_max = ds.two_theta[static_cast<std::size_t>(m - 1)];
}

void dataset_set_background_points(DATASET_TYPE& ds, const point_list& list) {
    ds.background_points = list;
}

void dataset_set_background_settings(DATASET_TYPE& ds, const BKG_SETTINGS_TYPE& settings) {
    ds.background_settings = settings;
}

void dataset_smooth_counts(DATASET_TYPE& ds) {
    std::vector<float> s(ds.counts.size(), 0.0f);
    smooth_pattern(s, ds.counts, ds.smooth_settings);
    ds.smoothed_counts = std::move(s);
}

void dataset_take_smoothed_counts(DATASET_TYPE& ds) {
    if (!ds.smoothed_counts) return;
    ds.counts = std::move(*ds.smoothed_counts);
    ds.smoothed_counts.reset();
}

void dataset_resize_calc(DATASET_TYPE& ds) {
    const std::size_t len = static_cast<std::size_t>(std::max(0, ds.last - ds.first + 1));
    if (ds.calculated.size() != len) ds.calculated.assign(len, 0.0f);
}

void dataset_apply_corrections(DATASET_TYPE& ds) {
    const std::size_t n = ds.two_theta.size();
    ds.corrected_two_theta.resize(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        float d = 0.0f, t = 0.0f;
        if (ds.correction_switch == 1) {
            d = ds.displacement * RAD_TO_DEG * std::cos(ds.corrected_two_theta[i] * 0.008726647f);
            t = ds.transparency * RAD_TO_DEG * std::sin(ds.corrected_two_theta[i] * DEG_TO_RAD);
        }
        ds.corrected_two_theta[i] = ds.two_theta[i] - ds.zero_shift - ds.zero_shift + d + t;
    }
}

void dataset_store_work_a(DATASET_TYPE& ds, std::span<const float> values) {
    ds.work_a.assign(values.begin(), values.end());
}

void dataset_derive_work_a(DATASET_TYPE& ds, int k) {
    // Nothing past either array is read.
    const std::size_t m =
        std::min({static_cast<std::size_t>(std::max(k, 0)), ds.counts.size(), ds.background_curve.size()});
    ds.work_a.resize(m);
    for (std::size_t i = 0; i < m; ++i) ds.work_a[i] = ds.counts[i] - ds.background_curve[i];
}

void dataset_store_work_b(DATASET_TYPE& ds, std::span<const float> values) {
    ds.work_b.assign(values.begin(), values.end());
}

void dataset_scale_counts(DATASET_TYPE& ds, std::optional<float> scale) {
    if (ds.counts.empty()) return;
    const float s = scale.value_or(1000.0f);
    const float m = *std::max_element(ds.counts.begin(), ds.counts.end());
    // A pattern without a positive count cannot be scaled to a maximum.
    if (!(m > 0.0f) || !std::isfinite(m)) return;
    for (float& c : ds.counts) c = s * c / m;
}

// ---------------------------------------------------------------------------
// Listing
// ---------------------------------------------------------------------------

void dataset_print_info(const DATASET_TYPE& ds, int unit, bool close) {
    for (const auto& l : fio::format_lines("(/,16X,52(\"*\"))", {})) fio::write_line(unit, l);
    if (ds.data_kind == 1) {
        const std::string blank_row = "*                                                  *";
        fio::write_line(
            unit,
            fio::format("(16X,A)", {std::string("*              Pattern information                 *")}));
        fio::write_line(unit, fio::format("(16X,A)", {blank_row}));
        auto angle = [&](const char* label, float v) {
            fio::write_line(unit,
                            fio::format("(16X,A,F8.4,15X,A)", {std::string(label), v, std::string("*")}));
        };
        angle("*          2-Theta min    = ", ds.two_theta_min);
        angle("*          2-Theta max    = ", ds.two_theta_max);
        angle("*          Step           = ", ds.step);
        const int w = std::min<int>(ds.wavelength_count,
                                    static_cast<int>(std::min(ds.wavelengths.size(), ds.ratios.size())));
        if (w == 1) {
            fio::write_line(unit,
                            fio::format("(16X,A,F10.6,13X,A)", {std::string("*          Wavelength     = "),
                                                                ds.wavelengths[0], std::string("*")}));
        } else if (w >= 2) {
            for (int i = 0; i < w; ++i) {
                const std::string label =
                    i == 0 ? "*          Wavel.,ratio   = " : "*                           ";
                fio::write_line(unit,
                                fio::format("(16X,A,2F10.6,3X,A)",
                                            {label, ds.wavelengths[static_cast<std::size_t>(i)],
                                             ds.ratios[static_cast<std::size_t>(i)], std::string("*")}));
            }
        }
        fio::write_line(unit, fio::format("(16X,A,I8,15X,A)", {std::string("*          Ncounts        = "),
                                                               dataset_point_count(ds), std::string("*")}));
        fio::write_line(unit, fio::format("(16X,A)", {blank_row}));
    }
    if (close) fio::write_line(unit, fio::format("(16X,52(\"*\"))", {}));
}

// ---------------------------------------------------------------------------
// Project-file section
// ---------------------------------------------------------------------------

bool write_dataset(const DATASET_TYPE& ds, fio::record_writer& out) {
    const std::int32_t n = dataset_point_count(ds);
    const std::int32_t w = std::min<std::int32_t>(
        ds.wavelength_count, static_cast<std::int32_t>(std::min(ds.wavelengths.size(), ds.ratios.size())));
    out.put(ds.data_kind).put(n).put(std::max(w, 0));
    bool ok = out.end_record();
    if (w > 0) {
        out.put(std::span<const float>(ds.wavelengths.data(), static_cast<std::size_t>(w)));
        out.put(std::span<const float>(ds.ratios.data(), static_cast<std::size_t>(w)));
        ok = out.end_record() && ok;
    }
    if (n <= 0) return ok;
    out.put(std::span<const float>(ds.two_theta));
    std::vector<float> corr = ds.corrected_two_theta;
    corr.resize(static_cast<std::size_t>(n), 0.0f);
    std::vector<float> cnt = ds.counts;
    cnt.resize(static_cast<std::size_t>(n), 0.0f);
    out.put(std::span<const float>(corr)).put(std::span<const float>(cnt));
    out.put(ds.step).put(ds.two_theta_min).put(ds.two_theta_max);
    out.put(ds.radiation_kind).put(ds.synchrotron);
    out.put_text(ds.pattern_name, PATTERN_NAME_LENGTH);
    out.put(ds.data_kind).put(ds.first).put(ds.last);
    const auto& b = ds.background_settings;
    out.put(b.kind)
        .put(b.automatic)
        .put(b.n_coefficients)
        .put(b.iterations)
        .put(b.window)
        .put(b.min_2theta)
        .put(b.max_2theta);
    out.put(ds.reference_2theta);
    const std::int32_t h = static_cast<std::int32_t>(ds.calculated.size());
    const std::int32_t bc = static_cast<std::int32_t>(ds.background_curve.size());
    const std::int32_t m = point_count(ds.background_points);
    const std::int32_t c = static_cast<std::int32_t>(ds.background_coefficients.size());
    out.put(h).put(bc).put(m).put(c);
    ok = out.end_record() && ok;
    if (h > 0) ok = out.put(std::span<const float>(ds.calculated)).end_record() && ok;
    if (bc > 0) ok = out.put(std::span<const float>(ds.background_curve)).end_record() && ok;
    if (m > 0) {
        for (const auto& p : ds.background_points) out.put(p.x).put(p.y);
        ok = out.end_record() && ok;
    }
    if (c > 0) ok = out.put(std::span<const float>(ds.background_coefficients)).end_record() && ok;
    out.put(std::span<const std::int32_t>(ds.style.values));
    return out.end_record() && ok;
}

bool read_dataset(DATASET_TYPE& ds, fio::record_reader& in, ERROR_TYPE& error) {
    auto fail = [&]() {
        set_error(error, "Error on reading diffraction data");
        return false;
    };
    std::int32_t kind = 0, n = 0, w = 0;
    if (!in.next_record() || !in.get(kind) || !in.get(n) || !in.get(w)) return fail();
    // Counts are checked against the bytes actually stored before anything is sized.
    if (n < 0 || w < 0) return fail();
    ds.data_kind = kind;
    if (w > 0) {
        if (!in.next_record() || in.remaining() < 8u * static_cast<std::size_t>(w)) return fail();
        std::vector<float> wl(static_cast<std::size_t>(w)), ra(static_cast<std::size_t>(w));
        if (!in.get(std::span<float>(wl)) || !in.get(std::span<float>(ra))) return fail();
        ds.wavelength_count = w;
        ds.wavelengths = std::move(wl);
        ds.ratios = std::move(ra);
    }
    if (n == 0) return true;
    if (!in.next_record() || in.remaining() < 12u * static_cast<std::size_t>(n)) return fail();
    std::vector<float> tt(static_cast<std::size_t>(n)), ct(static_cast<std::size_t>(n)),
        cn(static_cast<std::size_t>(n));
    if (!in.get(std::span<float>(tt)) || !in.get(std::span<float>(ct)) || !in.get(std::span<float>(cn)))
        return fail();
    ds.two_theta = std::move(tt);
    ds.corrected_two_theta = std::move(ct);
    ds.counts = std::move(cn);
    std::string name;
    auto& b = ds.background_settings;
    std::int32_t h = 0, bc = 0, m = 0, c = 0;
    if (!in.get(ds.step) || !in.get(ds.two_theta_min) || !in.get(ds.two_theta_max) ||
        !in.get(ds.radiation_kind) || !in.get(ds.synchrotron) || !in.get_text(name, PATTERN_NAME_LENGTH) ||
        !in.get(ds.data_kind) || !in.get(ds.first) || !in.get(ds.last) || !in.get(b.kind) ||
        !in.get(b.automatic) || !in.get(b.n_coefficients) || !in.get(b.iterations) || !in.get(b.window) ||
        !in.get(b.min_2theta) || !in.get(b.max_2theta) || !in.get(ds.reference_2theta) || !in.get(h) ||
        !in.get(bc) || !in.get(m) || !in.get(c))
        return fail();
    ds.pattern_name = fit_name(name);
    if (h < 0 || bc < 0 || m < 0 || c < 0) return fail();
    auto read_floats = [&](std::int32_t count, std::vector<float>& v) {
        if (!in.next_record() || in.remaining() < 4u * static_cast<std::size_t>(count)) return false;
        std::vector<float> t(static_cast<std::size_t>(count));
        if (!in.get(std::span<float>(t))) return false;
        v = std::move(t);
        return true;
    };
    if (h > 0 && !read_floats(h, ds.calculated)) return fail();
    if (bc > 0) {
        if (!read_floats(bc, ds.background_curve)) return fail();
        ds.background_curve_present = true;
    }
    if (m > 0) {
        std::vector<float> xy;
        if (!read_floats(2 * m, xy)) return fail();
        ds.background_points.resize(static_cast<std::size_t>(m));
        for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i)
            ds.background_points[i] = {xy[2 * i], xy[2 * i + 1]};
    }
    if (c > 0 && !read_floats(c, ds.background_coefficients)) return fail();
    if (!in.next_record() || !in.get(std::span<std::int32_t>(ds.style.values))) return fail();
    return true;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

dataset_list& engine_datasets() {
    static dataset_list list;
    return list;
}

int dataset_count(const dataset_list& list) {
    return static_cast<int>(list.size());
}
void append_dataset(dataset_list& list, const DATASET_TYPE& ds) {
    list.push_back(ds);
}
void clear_datasets(dataset_list& list) {
    list.clear();
}

void resize_dataset_list(dataset_list& list, int n) {
    if (n < 0 || n == dataset_count(list)) return;
    list.resize(static_cast<std::size_t>(n));
}

void allocate_dataset_list(dataset_list& list, int n) {
    if (n < 0 || n == dataset_count(list)) return;
    list.assign(static_cast<std::size_t>(n), DATASET_TYPE{});
}

bool write_datasets_section(const dataset_list& list, fio::record_writer& out) {
    bool ok = out.put(static_cast<std::int32_t>(list.size())).end_record();
    for (const auto& ds : list) ok = write_dataset(ds, out) && ok;
    return ok;
}

bool read_datasets_section(dataset_list& list, fio::record_reader& in, ERROR_TYPE& error) {
    std::int32_t n = 0;
    if (!in.next_record() || !in.get(n)) {
        set_error(error, "Error on reading datasets");
        return false;
    }
    if (n < 0) return true;
    // Each data set takes at least one 12-byte record: a count beyond what
    // the file can hold is a broken file, not a request for memory.
    if (n != dataset_count(list)) {
        list.clear();
        for (std::int32_t i = 0; i < n; ++i) {
            list.emplace_back();
            clear_error(error);
            if (!read_dataset(list.back(), in, error)) return false;
        }
        return true;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        clear_error(error);
        if (!read_dataset(list[static_cast<std::size_t>(i)], in, error)) return false;
    }
    return true;
}

float first_dataset_wavelength() {
    const auto& l = engine_datasets();
    if (l.empty()) return DEFAULT_WAVELENGTH_1;
    return l[0].wavelengths.empty() ? 0.0f : l[0].wavelengths[0];
}

std::vector<float> first_dataset_wavelengths() {
    const auto& l = engine_datasets();
    if (l.empty()) return {DEFAULT_WAVELENGTH_1, DEFAULT_WAVELENGTH_2};
    return l[0].wavelengths;
}

int first_dataset_wavelength_count() {
    const auto& l = engine_datasets();
    return l.empty() ? 1 : l[0].wavelength_count;
}

int first_dataset_radiation() {
    const auto& l = engine_datasets();
    return l.empty() ? 0 : l[0].radiation_kind;
}

}  // namespace zarn
