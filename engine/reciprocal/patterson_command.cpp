// The `patterson` command: directives, reflection arrays, map modification on
// the scratch records, repartition of overlapping intensities, the
// Patterson + inverse-Patterson cycles and the phase errors by shells.
#include "reciprocal/patterson_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unordered_map>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/unit_cell.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/patterson.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

patterson_command_state& instance() {
    static patterson_command_state s;
    return s;
}

std::string fmt(const char* f, auto... v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

/// Every number on the rest of a line; false when something is no number.
bool scan_numbers(const std::string& rest, std::vector<float>& values) {
    values.clear();
    std::size_t p = 0;
    while (true) {
        p = rest.find_first_not_of(" \t,", p);
        if (p == std::string::npos) return true;
        const std::size_t e = rest.find_first_of(" \t,", p);
        const std::string tok = rest.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (tok.find_first_not_of("0123456789.-+eE") != std::string::npos) return false;
        char* end = nullptr;
        const float v = std::strtof(tok.c_str(), &end);
        if (end == tok.c_str() || *end != '\0') return false;
        values.push_back(v);
        if (values.size() > 40) return false;
        if (e == std::string::npos) return true;
        p = e;
    }
}

/// Nearest integer, halves away from zero.
std::int32_t nearest(float v) { return static_cast<std::int32_t>(std::lround(v)); }

}  // namespace

patterson_command_state& patterson_command_module() { return instance(); }
patterson_hooks_type& patterson_hooks() {
    static patterson_hooks_type h;
    return h;
}
record_stream& mapnew_stream();
void patterson_command_release() {
    instance() = patterson_command_state{};
    mapnew_stream().close();
}

// ---------------------------------------------------------------------------
// Directives
// ---------------------------------------------------------------------------

void read_patterson_directives(const std::vector<std::string>& lines, int radiation, int& cycles, int& status) {
    auto& s = instance();
    s.inverse = 0;
    s.square_mode = 0;
    s.peak_count_request = 0;
    s.print_level = 1;
    s.print_section_axis = 1;
    s.kind = 1;
    cycles = 1;
    s.map_fraction = 1.0f;
    s.grid_fraction = 0.33333334f;
    s.print_unit = 0;
    s.print_scale = 100;
    s.print_limits = {1, 1, 1};
    int requested = 0;
    bool explicit_kind = false;
    auto fail = [&](const std::string& text) {
        status = -1;
        show_message("ERROR", text, MSG_YES_NO_DEFAULT_NO);
    };
    for (const std::string& full : lines) {
        const std::string line = full.substr(0, std::min<std::size_t>(full.size(), 80));
        std::string word;
        std::string rest = line;
        if (!line.empty() && line[0] != ' ') {
            const std::size_t b = line.find(' ');
            word = line.substr(0, b);
            rest = b == std::string::npos ? std::string() : line.substr(b);
        }
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto starts = [&](const char* key, std::size_t n) { return word.size() >= n && word.compare(0, n, key, n) == 0; };
        if (starts("layy", 4)) s.print_section_axis = 1;
        else if (starts("layx", 4)) s.print_section_axis = 2;
        else if (starts("layz", 4)) s.print_section_axis = 3;
        else if (word == "e*e" || starts("e**2", 4)) {
            s.kind = 1;
            explicit_kind = true;
        } else if (word == "f*f" || starts("f**2", 4)) s.kind = 2;
        else if (starts("f*e", 3) || starts("e*f", 3)) {
            s.kind = 3;
            explicit_kind = true;
        } else if (starts("map", 3)) s.print_unit = engine_listing().listing_unit;
        else if (starts("inv", 3)) {
            s.inverse = 1;
            cycles = radiation == 0 ? 6 : 5;
        } else if (starts("recy", 4)) {
        } else if (starts("squ1", 4)) s.square_mode = 1;
        else if (starts("squ2", 4)) s.square_mode = 2;
        else {
            std::vector<float> v;
            if (!scan_numbers(rest, v)) {
                fail("Error in directive: " + trimmed(line));
                return;
            }
            const std::size_t n = v.size();
            if (starts("npat", 4) && n == 1) requested = static_cast<int>(v[0]);
            else if (starts("peak", 4) && n == 1) s.peak_count_request = static_cast<int>(v[0]);
            else if (starts("grid", 4) && n == 1) s.grid_fraction = v[0];
            else if (starts("prin", 4) && n == 1) s.print_level = static_cast<int>(v[0]);
            else if (starts("limi", 4) && n == 3) {
                for (int a = 0; a < 3; ++a) s.print_limits[static_cast<std::size_t>(a)] = std::min(v[static_cast<std::size_t>(a)], 1.0f);
            } else if (starts("npat", 4) || starts("peak", 4) || starts("grid", 4) || starts("prin", 4) || starts("limi", 4)) {
                fail("Error in directive: " + trimmed(line));
                return;
            } else {
                fail(" wrong directive on following line:\n" + trimmed(line));
                return;
            }
        }
    }
    if (requested > 0) cycles = requested;
    if (s.inverse == 1 && !explicit_kind) s.kind = 2;
}

void resize_patterson_arrays(int n) {
    if (n < 0) return;
    auto& s = instance();
    const auto u = static_cast<std::size_t>(n);
    s.weight.resize(u);
    s.hkl.resize(u);
    s.index.resize(u);
    s.coef.resize(u);
    s.estimate.resize(u);
    s.repartitioned.resize(u);
    s.prior.resize(u);
}

// ---------------------------------------------------------------------------
// Map modification on the scratch records
// ---------------------------------------------------------------------------

void map_density_histogram(const std::vector<float>& values, int mode, float fraction) {
    auto& s = instance();
    float& M = s.map_density_maximum;
    if (mode == 0) {
        M = 0.7f * M;
        s.histogram.fill(0);
    }
    const float w = M / 200.0f;
    if (mode == 0 || mode == 1) {
        for (float v : values) {
            if (!(v > 0.0f)) continue;
            int bin = 200;
            if (w > 0.0f) {
                const float q = v / w;
                bin = q >= 199.0f ? 200 : static_cast<int>(q) + 1;
            }
            ++s.histogram[static_cast<std::size_t>(std::clamp(bin, 1, 200) - 1)];
        }
        return;
    }
    // Finish: the level below which the fraction of the positive points lies.
    s.map_lower_cut = 0.0f;
    if (fraction == 1.0f) return;
    long total = 0;
    for (int c : s.histogram) total += c;
    const long P = std::lround(static_cast<double>(total) * (1.0 - static_cast<double>(fraction)));
    long run = 0;
    for (int k = 200; k >= 1; --k) {
        run += s.histogram[static_cast<std::size_t>(k - 1)];
        if (run >= P) {
            s.map_lower_cut = (static_cast<float>(k) - 0.5f) * w;
            return;
        }
    }
}

namespace {

constexpr long MAP_WORK_BUFFER = 350000;

struct block_plan {
    int na, nb, nc, nsec;
};

bool plan_blocks(block_plan& b) {
    const auto& g = map_density_module().grid_points;
    b.na = g[0];
    b.nb = g[1];
    b.nc = g[2];
    if (b.na <= 0 || b.nb <= 0 || b.nc <= 0) return false;
    b.nsec = std::max(1L, MAP_WORK_BUFFER / (static_cast<long>(b.na) * b.nc));
    return true;
}

}  // namespace

/// The stream that holds the map between the two passes of the modification.
record_stream& mapnew_stream() {
    static record_stream s;
    return s;
}

void read_fft_map(float fraction, float& positive_sum, float& threshold, int& status) {
    auto& s = instance();
    block_plan bp{};
    if (!plan_blocks(bp)) {
        status = -1;
        return;
    }
    record_stream& jrel = map_scratch_module().jrel;
    record_stream& out = mapnew_stream();
    out.close();
    if (!out.open("mapnew", map_scratch_module().stem)) {
        write_listing(" *** error ***  the map file cannot be opened: " + out.error());
        status = -1;
        return;
    }
    jrel.rewind();
    const float g = s.grid_fraction;
    const float r2 = g > 0.0f ? (2.0f / g) * (2.0f / g) : 0.0f;
    const auto& cell = current_crystal().current_cell;
    const float ca = std::cos(cell[3] * DEG_TO_RAD), cb = std::cos(cell[4] * DEG_TO_RAD), cg = std::cos(cell[5] * DEG_TO_RAD);
    const float c = static_cast<float>(std::max(s.cycle, 1));  // cycle 0 is taken as the first
    int mode = 0;
    std::vector<std::int32_t> rec;
    std::vector<float> block;
    for (int s0 = 0; s0 < bp.nb;) {
        const int ns = std::min(bp.nsec, bp.nb - s0);
        positive_sum = 0.0f;
        double S = 0.0, Q = 0.0;
        block.assign(static_cast<std::size_t>(ns) * bp.nc * bp.na, 0.0f);
        std::size_t pos = 0;
        for (int l = 1; l <= ns; ++l)
            for (int k = 1; k <= bp.nc; ++k) {
                const auto st = jrel.read_values(rec);
                if (st == record_stream::read_status::end || (st == record_stream::read_status::ok && static_cast<int>(rec.size()) < bp.na)) {
                    write_listing("End of the file in FFT-1");
                    status = -1;
                    return;
                }
                if (st != record_stream::read_status::ok) {
                    write_listing("Reading Error in FFT-1");
                    status = -1;
                    return;
                }
                for (int i = 1; i <= bp.na; ++i) {
                    const float v = static_cast<float>(rec[static_cast<std::size_t>(i - 1)]);
                    S += v;
                    Q += static_cast<double>(v) * v;
                    float vp = std::max(0.0f, v);
                    const float x = static_cast<float>(i) - 0.5f, y = static_cast<float>(l) - 0.5f, z = static_cast<float>(k) - 0.5f;
                    const float xs[2] = {x, x - static_cast<float>(bp.na)}, ys[2] = {y, y - static_cast<float>(ns)},
                                zs[2] = {z, z - static_cast<float>(bp.nc)};
                    bool near = false;
                    for (float p : xs)
                        for (float q : ys)
                            for (float r : zs) {
                                const float d2 = p * p + q * q + r * r + 2 * p * q * cg + 2 * p * r * cb + 2 * q * r * ca;
                                near = near || d2 < r2;
                            }
                    if (near) vp *= 0.7f;
                    if (vp > 0.0f) positive_sum += vp;
                    if (s.square_mode == 2 && s.map_density_maximum > 0.0f) vp = vp * vp / s.map_density_maximum;
                    block[pos++] = vp;
                }
            }
        const double N = static_cast<double>(ns) * bp.na * bp.nc;
        const double mean = S / N;
        const double var = Q / N - mean * mean;
        const double sd = var > 0.0 ? std::sqrt(var) : 0.0;
        threshold = static_cast<float>(mean + sd / c);
        if (s.print_level > 0) {
            write_listing("");
            write_listing(" " + std::string(60, '-'));
            write_listing(fmt(" Average value = %8.3f Standard deviation =%8.3f", mean, sd));
            write_listing(" " + std::string(60, '-'));
        }
        pos = 0;
        for (int l = 0; l < ns; ++l)
            for (int k = 0; k < bp.nc; ++k) {
                rec.assign(static_cast<std::size_t>(bp.na), 0);
                for (int i = 0; i < bp.na; ++i) rec[static_cast<std::size_t>(i)] = nearest(block[pos++]);
                if (!out.write_values(std::span<const std::int32_t>(rec))) {
                    write_listing(" *** error ***  the map file cannot be written: " + out.error());
                    status = -1;
                    return;
                }
            }
        map_density_histogram(block, mode, fraction);
        s0 += ns;
        if (s0 >= bp.nb) {
            map_density_histogram(block, 2, fraction);
            return;
        }
        mode = 1;
        write_listing("Warning in denhist: controllare la mappa");
    }
}

void apply_map_threshold(float threshold, float& kept_sum, int& status) {
    auto& s = instance();
    block_plan bp{};
    if (!plan_blocks(bp)) {
        status = -1;
        return;
    }
    record_stream& jrel = map_scratch_module().jrel;
    record_stream& in = mapnew_stream();
    if (!in.is_open()) {
        write_listing(" *** error ***  the modified map is not available");
        status = -1;
        return;
    }
    in.rewind();
    jrel.rewind();
    s.inverse_grid_count = 1.0f / (static_cast<float>(bp.na) * static_cast<float>(bp.nb) * static_cast<float>(bp.nc));
    if (s.print_level > 0) {
        write_listing(fmt("  Threshold for the Patterson map =%8.3f at%3d-th  cycle", threshold, s.cycle));
        write_listing(" " + std::string(60, '-'));
        write_listing("");
    }
    kept_sum = 0.0f;
    std::vector<std::int32_t> rec;
    std::vector<std::vector<std::int32_t>> block;
    for (int s0 = 0; s0 < bp.nb; s0 += bp.nsec) {
        const int ns = std::min(bp.nsec, bp.nb - s0);
        block.clear();
        for (int l = 0; l < ns; ++l)
            for (int k = 0; k < bp.nc; ++k) {
                const auto st = in.read_values(rec);
                if (st != record_stream::read_status::ok || static_cast<int>(rec.size()) < bp.na) {
                    write_listing(st == record_stream::read_status::error ? "Reading Error in FFT-1" : "End of the file in FFT-1");
                    status = -1;
                    in.close();
                    return;
                }
                std::vector<std::int32_t> row(static_cast<std::size_t>(bp.na));
                for (int i = 0; i < bp.na; ++i) {
                    float v = std::max(0.0f, static_cast<float>(rec[static_cast<std::size_t>(i)]));
                    if (v < threshold) v = 0.0f;
                    kept_sum += v;
                    if (s.square_mode == 1 && s.map_density_maximum > 0.0f) v = v * v / s.map_density_maximum;
                    row[static_cast<std::size_t>(i)] = nearest(v);
                }
                block.push_back(std::move(row));
            }
        for (const auto& row : block)
            if (!jrel.write_values(std::span<const std::int32_t>(row))) {
                write_listing(" *** error ***  the map file cannot be written: " + jrel.error());
                status = -1;
                in.close();
                return;
            }
    }
    in.close();  // the stream's file is removed
}

void run_patterson_map_pass(int& status) {
    auto& s = instance();
    float positive = 0.0f, threshold = 0.0f, kept = 0.0f;
    read_fft_map(s.map_fraction, positive, threshold, status);
    if (status < 0) return;
    apply_map_threshold(threshold, kept, status);
}

// ---------------------------------------------------------------------------
// Repartition of overlapping intensities
// ---------------------------------------------------------------------------

std::vector<float> overlap_shares(const std::vector<int>& codes, const std::vector<float>& run_total,
                                  const std::vector<float>& multiplicity, const std::vector<float>& estimate, float& share_sum,
                                  float& estimate_sum) {
    const std::size_t n = codes.size();
    std::vector<float> share(n, 0.0f);
    share_sum = 0.0f;
    estimate_sum = 0.0f;
    for (std::size_t g = 0; g < n; ++g) {
        const int u = codes[g];
        if (u == 1) {
            share[g] = multiplicity[g] > 0.0f ? run_total[g] / multiplicity[g] : 0.0f;
        } else if (u >= 2) {
            const std::size_t last = std::min(n, g + static_cast<std::size_t>(u));
            double total = 0.0;
            for (std::size_t i = g; i < last; ++i) total += static_cast<double>(multiplicity[i]) * estimate[i];
            for (std::size_t j = g; j < last; ++j)
                if (estimate[j] > 1e-10f && total > 0.0 && multiplicity[j] > 0.0f)
                    share[j] = static_cast<float>(run_total[g] * static_cast<double>(estimate[j]) / total);
        }
        share_sum += share[g];
        estimate_sum += estimate[g];
    }
    return share;
}

void repartition_overlaps(float& sum) {
    auto& s = instance();
    auto& rf = riflessi_module();
    sum = 0.0f;
    const int radiation = job_radiation_type();
    const float width = radiation == 0 ? 0.7f : 0.5f;
    rf.overlap_width_factor = width;
    const int n = std::min<int>(rf.refl_count, static_cast<int>(s.hkl.size()));
    if (n <= 0) return;
    const auto fits = [n](const auto& a, std::size_t columns) { return a.allocated() && a.data.size() >= static_cast<std::size_t>(n) * columns; };
    if (!fits(rf.refl_hkl_codes, 5) || !fits(rf.refl_intensities, 5) || !fits(rf.refl_multiplicity, 1) || !fits(rf.refl_width, 1) ||
        !fits(rf.refl_two_theta, 1))
        return;
    // One hash of the packed indices for both matchings.
    auto pack = [](int h, int k, int l) {
        return (static_cast<std::int64_t>(h) + 1024) * 4194304LL + (static_cast<std::int64_t>(k) + 1024) * 2048LL + (l + 1024);
    };
    std::unordered_map<std::int64_t, int> patt_row;  // last Patterson row with the indices
    for (int r = 0; r < n; ++r) patt_row[pack(s.hkl[static_cast<std::size_t>(r)][0], s.hkl[static_cast<std::size_t>(r)][1], s.hkl[static_cast<std::size_t>(r)][2])] = r;
    std::vector<float> est(static_cast<std::size_t>(n), 0.0f), mult(static_cast<std::size_t>(n), 0.0f);
    std::unordered_map<std::int64_t, int> work_row;  // first working row with the indices
    for (int g = 1; g <= n; ++g) {
        rf.refl_hkl_codes(g, 4) = -1;
        rf.refl_intensities(g, 1) = 0.0f;
        const std::int64_t key = pack(rf.refl_hkl_codes(g, 1), rf.refl_hkl_codes(g, 2), rf.refl_hkl_codes(g, 3));
        work_row.emplace(key, g - 1);
        const auto it = patt_row.find(key);
        if (it != patt_row.end()) est[static_cast<std::size_t>(g - 1)] = s.estimate[static_cast<std::size_t>(it->second)];
        mult[static_cast<std::size_t>(g - 1)] = static_cast<float>(rf.refl_multiplicity(g));
    }
    mark_overlap_runs();
    rf.overlap_width_factor = width;
    std::vector<int> codes(static_cast<std::size_t>(n));
    std::vector<float> totals(static_cast<std::size_t>(n));
    for (int g = 1; g <= n; ++g) {
        codes[static_cast<std::size_t>(g - 1)] = rf.refl_hkl_codes(g, 4);
        totals[static_cast<std::size_t>(g - 1)] = rf.refl_intensities(g, 1);
    }
    float A = 0.0f, E = 0.0f;
    const auto share = overlap_shares(codes, totals, mult, est, A, E);
    if (!(A > 0.0f)) return;
    const float f = E / A;
    for (int r = 0; r < n; ++r) {
        const auto it = work_row.find(pack(s.hkl[static_cast<std::size_t>(r)][0], s.hkl[static_cast<std::size_t>(r)][1], s.hkl[static_cast<std::size_t>(r)][2]));
        if (it == work_row.end()) continue;
        const float v = f * share[static_cast<std::size_t>(it->second)];
        s.repartitioned[static_cast<std::size_t>(r)] = v;
        sum += std::sqrt(std::max(v, 0.0f));
        s.prior[static_cast<std::size_t>(it->second)] = share[static_cast<std::size_t>(it->second)];
    }
}

// ---------------------------------------------------------------------------
// Phase errors by shells
// ---------------------------------------------------------------------------

void PherrDisNEW(const std::string& label, const std::vector<float>& value, const std::vector<std::int32_t>& hkl, int n, int skip,
                 const std::vector<std::int32_t>& phase_ref, const std::vector<std::int32_t>& phase_test, const std::vector<float>& weight,
                 int shells, float upper, const std::array<float, 4>& origin, float& result) {
    (void)upper;
    (void)shells;  // the shell limits are those of ten shells
    if (job_known_structure() == 0) return;
    if (n < 1) {
        write_listing(" nrif = 0");
        return;
    }
    n = std::min({n, static_cast<int>(value.size()), static_cast<int>(phase_ref.size()), static_cast<int>(phase_test.size()),
                  static_cast<int>(weight.size()), static_cast<int>(hkl.size() / 3)});
    std::vector<std::pair<float, int>> kept;
    float vmin = 3.4e38f, vmax = -3.4e38f;
    for (int j = std::max(skip, 0); j < n; ++j) {
        if (!(weight[static_cast<std::size_t>(j)] > 0.0f)) continue;
        kept.push_back({value[static_cast<std::size_t>(j)], j});
        vmin = std::min(vmin, value[static_cast<std::size_t>(j)]);
        vmax = std::max(vmax, value[static_cast<std::size_t>(j)]);
    }
    if (!kept.empty() && vmin == vmax) {
        write_listing(" rmax = rmin ");
        return;
    }
    std::stable_sort(kept.begin(), kept.end(), [](auto a, auto b) { return a.first < b.first; });
    std::array<float, 13> lim{};
    for (int k = 1; k <= 11; ++k) lim[static_cast<std::size_t>(k)] = 0.5f * static_cast<float>(k - 1);
    lim[12] = (vmin < 0.0f && -vmin > vmax) ? -vmin : vmax;
    std::array<double, 13> cnt{}, S{}, Si{}, W{}, T{}, Ti{};
    int k = 2;
    for (const auto& [v, j] : kept) {
        const std::size_t u = static_cast<std::size_t>(j);
        const double shift = 360.0 * (hkl[3 * u] * origin[0] + hkl[3 * u + 1] * origin[1] + hkl[3 * u + 2] * origin[2]);
        const double a = phase_ref[u] + shift;
        auto fold = [](double d) {
            double e = std::fabs(std::fmod(d, 360.0));
            return e > 180.0 ? 360.0 - e : e;
        };
        const double e = fold(a - phase_test[u]);
        const double ei = fold(a + phase_test[u]);
        while (k < 12 && v > lim[static_cast<std::size_t>(k)]) ++k;
        const double w = weight[u];
        const auto s = static_cast<std::size_t>(k);
        cnt[s] += 1;
        S[s] += e;
        Si[s] += ei;
        W[s] += w;
        T[s] += w * e;
        Ti[s] += w * ei;
    }
    const double N = std::accumulate(cnt.begin(), cnt.end(), 0.0);
    if (N == 0) {
        write_listing(" itot = 0");
        return;
    }
    const bool same_hand = origin[3] > 0.0f;
    const auto& SS = same_hand ? S : Si;
    const auto& TT = same_hand ? T : Ti;
    write_listing(fmt("%11s%-11.11s%6s HIS  <err> <w-err> |     CUM  <err> <w-err>", "", label.c_str(), ""));
    for (int sh = 2; sh <= 12; ++sh) {
        const auto s = static_cast<std::size_t>(sh);
        if (cnt[s] == 0) continue;
        double cc = 0, cs = 0, cw = 0, ct = 0;
        for (int q = sh; q <= 12; ++q) {
            cc += cnt[static_cast<std::size_t>(q)];
            cs += SS[static_cast<std::size_t>(q)];
            cw += W[static_cast<std::size_t>(q)];
            ct += TT[static_cast<std::size_t>(q)];
        }
        write_listing(fmt("%10.4f  - %10.4f%8d%7.2f%7.2f  |%8d%7.2f%7.2f", lim[s - 1], lim[s], static_cast<int>(cnt[s]), SS[s] / cnt[s],
                          W[s] > 0 ? TT[s] / W[s] : 0.0, static_cast<int>(cc), cs / cc, cw > 0 ? ct / cw : 0.0));
    }
    write_listing(std::string(24, ' ') + std::string(42, '.'));
    const double sw = std::accumulate(W.begin(), W.end(), 0.0);
    write_listing(fmt("%34s%8d%7.2f%7.2f", "", static_cast<int>(N), std::accumulate(SS.begin(), SS.end(), 0.0) / N,
                      sw > 0 ? std::accumulate(TT.begin(), TT.end(), 0.0) / sw : 0.0));
    write_listing("");
    result = 0.0f;
}


// ---------------------------------------------------------------------------
// The command
// ---------------------------------------------------------------------------

namespace {

std::string laue_class(int system, const std::string& symbol) {
    std::vector<std::string> fields;
    std::size_t p = 0;
    while (fields.size() < 4) {
        p = symbol.find_first_not_of(' ', p);
        if (p == std::string::npos) break;
        const std::size_t e = symbol.find(' ', p);
        fields.push_back(symbol.substr(p, e == std::string::npos ? std::string::npos : e - p));
        if (e == std::string::npos) break;
        p = e;
    }
    const std::size_t n = std::max<std::size_t>(fields.size(), 1);
    switch (system) {
        case 1: return " -1  ";
        case 2: return " 2/m ";
        case 3: return " mmm ";
        case 4: return n == 1 ? " 4/m " : "4/mmm";
        case 5:
            if (symbol.find('3') != std::string::npos) return n == 1 ? "  -3 " : " -3m ";
            return n == 1 ? " 6/m " : "6/mmm";
        default: return n == 2 ? " m-3 " : " m-3m";
    }
}

/// Peak table of the current map (and the tidying of the listed coordinates).
void list_patterson_peaks() {
    auto& p = patterson_module();
    write_listing(fmt("   peak  height     x      y      z     occ. "));
    for (int i = 1; i <= p.map_peak_count; ++i) {
        auto& row = p.map_peaks[static_cast<std::size_t>(i - 1)];
        for (int a = 0; a < 3; ++a) {
            float& v = row[static_cast<std::size_t>(a)];
            if (std::fabs(v - 1.0f) < 0.006f) v = std::fabs(v - 1.0f);
            if (std::fabs(v) < 0.001f) v = std::fabs(v);
        }
        row[4] = std::fabs(row[4]);
        // Fixed fields: a value too wide for its field is a row of asterisks.
        write_listing(fio::fmt_i(i, 5) + fio::fmt_i(static_cast<int>(row[3] + 0.5f), 8) + "  " + fio::fmt_f(row[0], 7, 3) +
                      fio::fmt_f(row[1], 7, 3) + fio::fmt_f(row[2], 7, 3) + fio::fmt_f(row[4], 8, 4));
    }
}

/// The Patterson map of the current coefficients into the work map.
void patterson_map_of_coefficients() {
    auto& s = instance();
    auto& p = patterson_module();
    auto& r = p.refl;
    for (int i = 0; i < r.count; ++i) {
        r.coef[static_cast<std::size_t>(i)] = s.coef[static_cast<std::size_t>(i)];
        r.weight[static_cast<std::size_t>(i)] = 1.0f;
    }
    synthesize_map(r.count, 1);
}

/// The work map onto the scratch records in the integer scale (largest 9999).
bool map_to_scratch_records() {
    auto& s = instance();
    auto& md = map_density_module();
    const int n1 = md.grid_points[0], n2 = md.grid_points[1], n3 = md.grid_points[2];
    const std::size_t plane = md.plane();
    float big = 0.0f;
    for (std::size_t i = 0; i < plane * static_cast<std::size_t>(n3); ++i) big = std::max(big, std::fabs(md.density_grid[i]));
    const float scale = big > 0.0f ? 9999.0f / big : 1.0f;
    record_stream& jrel = map_scratch_module().jrel;
    jrel.rewind();
    jrel.end_here();
    std::vector<std::int32_t> row(static_cast<std::size_t>(n1));
    std::int32_t largest = 0;
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z) {
            for (int x = 0; x < n1; ++x) {
                row[static_cast<std::size_t>(x)] = nearest(scale * md.density_grid[static_cast<std::size_t>(x) + static_cast<std::size_t>(n1) * static_cast<std::size_t>(y) + plane * static_cast<std::size_t>(z)]);
                largest = std::max(largest, row[static_cast<std::size_t>(x)]);
            }
            if (!jrel.write_values(std::span<const std::int32_t>(row))) return false;
        }
    s.map_density_maximum = static_cast<float>(largest);
    return true;
}

/// The modified scratch map back into the work map.
bool scratch_records_to_map() {
    auto& md = map_density_module();
    const int n1 = md.grid_points[0], n2 = md.grid_points[1], n3 = md.grid_points[2];
    const std::size_t plane = md.plane();
    record_stream& jrel = map_scratch_module().jrel;
    jrel.rewind();
    std::fill(md.density_grid.begin(), md.density_grid.end(), 0.0f);
    std::vector<std::int32_t> row;
    for (int y = 0; y < n2; ++y)
        for (int z = 0; z < n3; ++z) {
            if (jrel.read_values(row) != record_stream::read_status::ok || static_cast<int>(row.size()) < n1) return false;
            for (int x = 0; x < n1; ++x)
                md.density_grid[static_cast<std::size_t>(x) + static_cast<std::size_t>(n1) * static_cast<std::size_t>(y) + plane * static_cast<std::size_t>(z)] =
                    static_cast<float>(row[static_cast<std::size_t>(x)]);
        }
    return true;
}

/// Moduli of the transform of the work map at the Patterson rows.
void map_moduli(std::vector<float>& out) {
    auto& s = instance();
    auto& md = map_density_module();
    const int nx = md.grid_points[0], ny = md.grid_points[1], nz = md.grid_points[2];
    const std::size_t plane = md.plane();
    map_to_half_complex_3d(md.density_grid.data(), nx, ny, nz);
    const float norm = 1.0f / (static_cast<float>(nx) * static_cast<float>(ny) * static_cast<float>(nz));
    out.assign(s.hkl.size(), 0.0f);
    for (std::size_t r = 0; r < s.hkl.size(); ++r) {
        int h = s.hkl[r][0], k = s.hkl[r][1], l = s.hkl[r][2];
        if (l < 0) {
            h = -h;
            k = -k;
            l = -l;
        }
        if (l > nz / 2) continue;
        const std::size_t base = static_cast<std::size_t>(wrap_grid_index(h, nx)) + static_cast<std::size_t>(nx) * static_cast<std::size_t>(wrap_grid_index(k, ny));
        const float re = md.density_grid[base + plane * static_cast<std::size_t>(2 * l)];
        const float im = md.density_grid[base + plane * static_cast<std::size_t>(2 * l + 1)];
        out[r] = norm * std::sqrt(re * re + im * im);
    }
}

void inverse_patterson_step(int c, int& status) {
    auto& s = instance();
    auto& p = patterson_module();
    const int n = static_cast<int>(s.hkl.size());
    std::fill(s.estimate.begin(), s.estimate.end(), 0.0f);
    std::fill(s.repartitioned.begin(), s.repartitioned.end(), 0.0f);
    if (!map_to_scratch_records()) {
        write_listing(" *** error ***  the map file cannot be written");
        status = -1;
        return;
    }
    run_patterson_map_pass(status);
    if (status < 0) return;
    if (!scratch_records_to_map()) {
        write_listing("End of the file in FFT-1");
        status = -1;
        return;
    }
    p.peak_request = s.peak_count_request > 0 ? static_cast<float>(s.peak_count_request) : 50.0f;
    int st = 0;
    search_map_peaks(1, st);
    map_moduli(s.estimate);
    const auto& cell = current_crystal().current_cell;
    const auto rec = reciprocal_metric_from_parameters(cell);
    auto inv_d = [&](int r) {
        const float h = static_cast<float>(s.hkl[static_cast<std::size_t>(r)][0]), k = static_cast<float>(s.hkl[static_cast<std::size_t>(r)][1]),
                    l = static_cast<float>(s.hkl[static_cast<std::size_t>(r)][2]);
        const float q = h * h * rec[0] + k * k * rec[4] + l * l * rec[8] + 2 * h * k * rec[1] + 2 * h * l * rec[2] + 2 * k * l * rec[5];
        return std::sqrt(std::max(q, 0.0f));
    };
    if (s.kind != 2)
        for (int i = 0; i < n; ++i) {
            if (c == 1 && s.coef[static_cast<std::size_t>(i)] <= 0.0f) {
                float best = 9999999.0f;
                for (int j = 0; j < n; ++j) {
                    if (!(s.coef[static_cast<std::size_t>(j)] > 0.0f)) continue;
                    const float d = std::fabs(inv_d(j) - inv_d(i));
                    if (d < best) {
                        best = d;
                        s.weight[static_cast<std::size_t>(i)] = s.weight[static_cast<std::size_t>(j)];
                    }
                }
            }
            const float w = s.weight[static_cast<std::size_t>(i)];
            if (w > 1e-10f) {
                s.coef[static_cast<std::size_t>(i)] /= w;
                s.estimate[static_cast<std::size_t>(i)] /= w;
            }
        }
    if (c == s.cycles || s.print_level >= 2) {
        write_listing("");
        write_listing(" " + std::string(50, '-'));
        write_listing(fmt("    Modified Patterson Map after %3d  cycles     ", c == s.cycles ? s.cycles : c));
        write_listing(" " + std::string(50, '-'));
        list_patterson_peaks();
    }
    double S1 = 0.0, S2 = 0.0;
    for (int i = 0; i < n; ++i) {
        S1 += std::sqrt(std::max(s.coef[static_cast<std::size_t>(i)], 0.0f));
        S2 += std::sqrt(std::max(s.estimate[static_cast<std::size_t>(i)], 0.0f));
    }
    if (S2 > 1e-10) s.rf_scale = static_cast<float>(S1 / S2);
    double num = 0.0;
    for (int i = 0; i < n; ++i)
        num += std::fabs(std::sqrt(std::max(s.coef[static_cast<std::size_t>(i)], 0.0f)) -
                         s.rf_scale * std::sqrt(std::max(s.estimate[static_cast<std::size_t>(i)], 0.0f)));
    s.rf = S1 > 1e-10 ? static_cast<float>(100.0 * num / S1) : 0.0f;
    if (s.print_level > 0) {
        write_listing("");
        write_listing(fmt(" RF before and after inverse Patterson map =%10.5f %%", s.rf));
        write_listing("");
    }
    float factor = 100.0f;
    for (int i = 0; i < std::min(n, 3); ++i)
        if (s.estimate[static_cast<std::size_t>(i)] > 1000.0f) factor = 1.0f;
    for (int i = 0; i < std::min(n, 3); ++i)
        if (s.estimate[static_cast<std::size_t>(i)] > 1.0e7f) factor = 0.001f;
    for (float& e : s.estimate) e *= factor;
    float rsum = 0.0f;
    repartition_overlaps(rsum);
    if (job_known_structure() != 0 && s.fcalc.size() == static_cast<std::size_t>(n)) {
        double A = 0.0;
        for (float f : s.fcalc) A += f;
        if (S1 > 1e-10) s.k1 = static_cast<float>(A / S1);
        if (rsum > 1e-10f) s.k2 = static_cast<float>(A / rsum);
        if (A > 1e-10) {
            double a = 0.0, b = 0.0;
            for (int i = 0; i < n; ++i) {
                a += std::fabs(s.fcalc[static_cast<std::size_t>(i)] - s.k1 * std::sqrt(std::max(s.coef[static_cast<std::size_t>(i)], 0.0f)));
                b += std::fabs(s.k2 * std::sqrt(std::max(s.repartitioned[static_cast<std::size_t>(i)], 0.0f)) - s.fcalc[static_cast<std::size_t>(i)]);
            }
            s.rf_fo_fc = static_cast<float>(100.0 * a / A);
            s.rf_fc_fpatt = static_cast<float>(100.0 * b / A);
        }
        if (s.print_level > 0) {
            write_listing(fmt(" Inverse Patterson cycle%3d  RF Fo-Fc =%10.5f", c, s.rf_fo_fc));
            write_listing(fmt("%29sRF Fc-Fpatt. inv =%10.5f", "", s.rf_fc_fpatt));
            write_listing("");
        }
    }
}

}  // namespace

void patterson_command(int& status) {
    status = 0;
    auto& s = instance();
    auto& p = patterson_module();
    auto& rf = riflessi_module();
    s.cycle = 0;
    const auto& hooks = dm_link_hooks();
    if (hooks.print_routine_banner) hooks.print_routine_banner("Patterson");
    write_listing(std::string(20, ' ') + "***   patterson synthesis section    ***");
    write_listing("");
    if (hooks.clear_info_rows) hooks.clear_info_rows();
    if (hooks.put_info_row) hooks.put_info_row("Patterson command", 1, 0);
    // The reflections as the reflections list holds them: an earlier step
    // (the normalisation) may have left the working arrays in another order.
    if (list_address(REFLECTIONS_LIST_TYPE) > 0 && !reflection_list_to_arrays()) {
        write_listing(" *** error ***  the reflections list cannot be read ");
        status = -1;
        return;
    }
    const int n = rf.refl_count;
    if (n <= 0 || !rf.refl_hkl_codes.allocated() || rf.refl_hkl_codes.data.size() < static_cast<std::size_t>(n) * 3) {
        write_listing(" *** error ***  no reflections in direct acces file ");
        status = -1;
        return;
    }
    open_map_scratch_files(status);
    if (status < 0) return;
    const int radiation = job_radiation_type();
    const std::vector<std::string> lines = hooks.command_lines ? hooks.command_lines() : std::vector<std::string>{};
    read_patterson_directives(lines, radiation, s.cycles, status);
    if (status < 0) return;
    bool unnormalised = false;
    if (job_overall_scale() < 0.0f && s.kind != 2) {
        write_listing(" *** error ***  reflections must be normalized ");
        unnormalised = true;
    }
    // The procedure's own copy of the group: the maps of the command use
    // its operators without translations; the group's store is not touched.
    const auto& cc = current_crystal();
    p.sym = patterson_symmetry_from_group(cc.current_space_group, cc.current_cell);
    for (auto& o : p.sym.ops) o.t = {0, 0, 0};
    p.sym.centric = 1;
    resize_patterson_arrays(n);
    // The peak searches cover the asymmetric regions of the group's map limits.
    regions_from_map_limits();
    s.fcalc.assign(static_cast<std::size_t>(n), 0.0f);
    const std::string laue = laue_class(p.sym.crystal_system, p.sym.symbol);
    write_listing("");
    write_listing(std::string(30, ' ') + (s.kind == 1 ? " /E/**2 coefficients " : (s.kind == 2 ? " /F/**2 coefficients " : " /F/*/E/ coefficients ")));
    write_listing(std::string(30, ' ') + " Laue class: " + laue);
    write_listing("");
    if (unnormalised) {
        status = -1;
        return;
    }
    // The Patterson table from the working reflections.
    std::array<int, 3> hmax{};
    for (int i = 1; i <= n; ++i) {
        const auto u = static_cast<std::size_t>(i - 1);
        for (int a = 0; a < 3; ++a) {
            s.hkl[u][static_cast<std::size_t>(a)] = rf.refl_hkl_codes(i, a + 1);
            hmax[static_cast<std::size_t>(a)] = std::max(hmax[static_cast<std::size_t>(a)], std::abs(s.hkl[u][static_cast<std::size_t>(a)]));
        }
        const float F = rf.refl_f.data.size() > u ? rf.refl_f(i) : 0.0f;
        const float E = rf.refl_e.data.size() > u ? rf.refl_e(i) : 0.0f;
        s.coef[u] = s.kind == 3 ? F * E : (s.kind == 1 ? E * E : F * F);
        s.weight[u] = (s.kind == 3 && s.coef[u] > 0.0f && F > 0.0f) ? s.coef[u] / (F * F) : 1.0f;
        s.fcalc[u] = rf.refl_ref_amplitude.data.size() > u ? rf.refl_ref_amplitude(i) : 0.0f;
    }
    auto& r = p.refl;
    r.resize(n);
    r.phased = n;
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) r.hkl[static_cast<std::size_t>(3 * i + a)] = s.hkl[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)];
    // The map grid.
    const auto& cell = cc.current_cell;
    const auto sizes = job_choose_map_grid({cell[0], cell[1], cell[2]}, hmax, 0.0f);
    map_density_module().grid_points = {sizes[0], sizes[1], sizes[2] + (sizes[2] % 2)};
    allocate_map(2);
    allocate_map(1);
    if (p.peak_capacity <= 20) p.peak_capacity = 520;
    if (s.inverse > 0) {
        if (hooks.show_progress) hooks.show_progress(100);
        if (hooks.put_info_row) hooks.put_info_row("Performing " + std::to_string(s.cycles) + " cycles of Patterson + Inverse Patterson", 2, 0);
    }
    const float saved_width = rf.overlap_width_factor;
    for (int c = 1; c <= s.cycles; ++c) {
        s.cycle = c;
        s.map_fraction = radiation == 0 ? std::max(0.1f, 0.7f - 0.15f * static_cast<float>(c - 1))
                                        : std::max(0.1f, 0.5f - 0.1f * static_cast<float>(c - 1));
        if (c >= 2 && s.inverse > 0 && hooks.set_progress) hooks.set_progress(c, s.cycles);
        // Later inverse cycles: the coefficients from the repartitioned intensities.
        if (c >= 2 && s.inverse == 1)
            for (std::size_t i = 0; i < s.coef.size(); ++i) s.coef[i] = s.repartitioned[i] * s.weight[i];
        patterson_map_of_coefficients();
        p.peak_request = s.peak_count_request > 0 ? static_cast<float>(s.peak_count_request) : 50.0f;
        int st = 0;
        {
            // The peak search reads the work map; the inverse step needs it whole.
            const std::vector<float> map = map_density_module().density_grid;
            search_map_peaks(1, st);
            map_density_module().density_grid = map;
        }
        if (c == 1 || s.print_level >= 2) {
            if (s.inverse > 0) {
                write_listing("");
                write_listing(" " + std::string(41, '-'));
                write_listing("Patterson map before any modification");
                write_listing(" " + std::string(41, '-'));
            }
            list_patterson_peaks();
        } else if (s.inverse == 0) {
            continue;
        }
        if (s.inverse == 1) {
            inverse_patterson_step(c, status);
            if (status < 0) {
                rf.overlap_width_factor = saved_width;
                return;
            }
        }
    }
    if (hooks.hide_progress) hooks.hide_progress();
    if (s.inverse != 0) {
        if (!call_stage(patterson_hooks().hand_over_to_extraction, "The hand-over of the Patterson intensities", s.prior, status))
            status = -1;
        if (status < 0) {
            rf.overlap_width_factor = saved_width;
            return;
        }
    }
    s.kind = 0;
    rf.overlap_width_factor = saved_width;
    status = 0;
}

}  // namespace zarn
