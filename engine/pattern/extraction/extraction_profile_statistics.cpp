// Profile statistical analysis of the space-group road's extraction: the
// pattern cut into zones, the zones whose signal cannot be told from the
// noise starred and widened, and the reflections in them (or standing alone
// on a flat window) flagged critical for the absence tests.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/space_group_determination.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr int PROFILE_ZONE_LIMIT = 500;
constexpr float ZONE_SEARCH_IGNORED = 1.0e8f;

struct profile_zone {
    float start = 0, end = 0;
    int starred = 0, points = 0;
    float mean_net = 0, mean_background = 0, net_spread = 0, background_spread = 0;
    int reflections = 0, smooth_points = 0;
    float noise = 0, agreement = 0;
};

// The spread of v over the values at or above their mean: the square root
// of the mean of (v − mean)² over those values.
float upper_spread(const std::vector<float>& v, float mean) {
    double s = 0.0;
    int m = 0;
    for (const float x : v)
        if (x >= mean) {
            s += static_cast<double>(x - mean) * (x - mean);
            ++m;
        }
    return m > 0 ? static_cast<float>(std::sqrt(s / m)) : 0.0f;
}

// Width in 2θ of the strongest peak of the working counts, measured at half
// its height over the lowest count within 50 points.
float strongest_peak_width(int p) {
    int f = 1;
    for (int i = 2; i <= p; ++i)
        if (pattern_at(i, 2) > pattern_at(f, 2)) f = i;
    float c0 = pattern_at(f, 2);
    for (int i = std::max(f - 50, 1); i <= std::min(f + 50, p); ++i) c0 = std::min(c0, pattern_at(i, 2));
    const float h = (pattern_at(f, 2) - c0) / 2.0f;
    int al = 0, ar = 0;
    for (int i = f - 1; i >= 1 && al == 0; --i)
        if (pattern_at(i, 2) - c0 < h) al = i;
    for (int i = f + 1; i <= p && ar == 0; ++i)
        if (pattern_at(i, 2) - c0 < h) ar = i;
    if (al == 0 || ar == 0 || ar < al) {
        al = std::max(f - 9, 1);
        ar = std::min(f + 9, p);
    }
    // Near the end of the pattern the right limit stays at the last point.
    if (ar - al < 9) ar = std::min(al + 9, p);
    return pattern_at(ar, 7) - pattern_at(al, 7);
}

// The zones: each at least L long, ending where the counts come down to the
// background; the boundary then slides to the lowest count of the next q
// points. A final stretch of at most 0.9 L joins the zone before it.
std::vector<profile_zone> cut_zones(int p, float L, int q) {
    std::vector<profile_zone> zones;
    if (p < 1) return zones;
    profile_zone z;
    z.start = pattern_at(1, 7);
    int from = 1;
    while (true) {
        int k = 0;
        for (int i = from; i <= p; ++i)
            if (pattern_at(i, 7) >= z.start + L && 1.05f * background_at(i, 1) >= pattern_at(i, 2)) {
                k = i;
                break;
            }
        if (k == 0) {
            z.end = pattern_at(p, 7);
            if (z.end - z.start <= 0.9f * L) {
                if (!zones.empty()) zones.back().end = z.end;
            } else {
                zones.push_back(z);
            }
            break;
        }
        float boundary = pattern_at(k, 7), lowest = pattern_at(k, 2);
        for (int i = k + 1; i <= std::min(k + q, p); ++i)
            if (pattern_at(i, 2) <= lowest) {
                lowest = pattern_at(i, 2);
                boundary = pattern_at(i, 7);
            }
        z.end = boundary;
        zones.push_back(z);
        if (static_cast<int>(zones.size()) >= PROFILE_ZONE_LIMIT) {
            // The table is full: the last zone runs to the end of the pattern.
            zones.back().end = pattern_at(p, 7);
            break;
        }
        z = profile_zone{};
        z.start = boundary;
        from = k;
    }
    return zones;
}

// The zone of the smallest key among those the filter admits (keys of 1e8
// and more ignored, the lowest zone on ties); -1 when none.
template <class Key, class Admit>
int zone_of_smallest(const std::vector<profile_zone>& zones, Key key, Admit admit) {
    int best = -1;
    float best_key = 0.0f;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (!admit(zones[i])) continue;
        const float v = key(zones[i]);
        if (!(v < ZONE_SEARCH_IGNORED)) continue;
        if (best < 0 || v < best_key) {
            best = static_cast<int>(i);
            best_key = v;
        }
    }
    return best;
}

}  // namespace

void analyse_profile_statistics() {
    auto& ex = extraction_module();
    const auto& r = riflessi_module();
    const int p = ex.n_points;
    const int n = std::max(ex.n_reflections, 0);
    const std::size_t nu = static_cast<std::size_t>(n);
    ex.refl_critical.assign(nu, 0);
    if (p < 2) return;
    const bool listing = space_group_determination_module().sg_quiet_level == 0;
    auto net = [](int i) { return pattern_at(i, 2) - background_at(i, 1); };
    const float W = strongest_peak_width(p);

    // With calculated amplitudes: the scale of the observed amplitudes.
    const bool calc = ex.calc_file_given != 0 && ex.refl_calc_f.size() >= nu;
    std::vector<float> fo(nu, 0.0f);
    float scale = 0.0f;
    if (calc) {
        double sfc = 0.0, sfo = 0.0;
        for (int j = 1; j <= n; ++j) {
            const std::size_t u = static_cast<std::size_t>(j - 1);
            const float mlp = static_cast<float>(r.refl_multiplicity(j)) * ex.refl_lp[u];
            fo[u] = mlp > 0.0f ? std::sqrt(std::max(ex.refl_intensity[u], 0.0f) / mlp) : 0.0f;
            sfc += ex.refl_calc_f[u];
            sfo += fo[u];
        }
        scale = sfo > 0.0 ? static_cast<float>(sfc / sfo) : 0.0f;
    }

    const float step = ex.twotheta_step;
    const float L = std::max(0.3f, 20.0f * step);
    const int q = step > 0.0f ? std::min(static_cast<int>(std::lround(L / step)), 20) : 20;
    std::vector<profile_zone> zones = cut_zones(p, L, q);

    // The counts as stored from here on.
    for (int i = 1; i <= p; ++i) pattern_at(i, 2) = pattern_at(i, 5);

    for (profile_zone& z : zones) {
        double sfc = 0.0, sdiff = 0.0;
        for (int j = 1; j <= n; ++j) {
            const std::size_t u = static_cast<std::size_t>(j - 1);
            const float t = ex.reflection_2theta[u];
            if (t < z.start || t > z.end) continue;
            ++z.reflections;
            if (calc) {
                sfc += ex.refl_calc_f[u];
                sdiff += std::fabs(scale * fo[u] - ex.refl_calc_f[u]);
            }
        }
        z.agreement = calc && sfc > 0.0 ? static_cast<float>(sdiff / sfc) : 0.0f;
        std::vector<float> nets, backs;
        for (int i = 1; i <= p; ++i) {
            const float t = pattern_at(i, 7);
            if (t < z.start || t >= z.end) continue;
            nets.push_back(net(i));
            backs.push_back(background_at(i, 1));
        }
        z.points = static_cast<int>(nets.size());
        if (z.points == 0) {
            z.noise = ZONE_SEARCH_IGNORED;
            z.net_spread = z.background_spread = ZONE_SEARCH_IGNORED;
            continue;
        }
        double sn = 0.0, sb = 0.0;
        for (std::size_t i = 0; i < nets.size(); ++i) sn += nets[i], sb += backs[i];
        z.mean_net = static_cast<float>(sn / z.points);
        z.mean_background = static_cast<float>(sb / z.points);
        z.net_spread = upper_spread(nets, z.mean_net);
        z.background_spread = upper_spread(backs, z.mean_background);
        for (int i = 2; i <= p - 1; ++i) {
            const float t = pattern_at(i, 7);
            if (t < z.start || t >= z.end) continue;
            const float a = net(i - 1) - z.mean_net, b = net(i) - z.mean_net, c = net(i + 1) - z.mean_net;
            if ((a > 0.0f && b > 0.0f && c > 0.0f) || (a < 0.0f && b < 0.0f && c < 0.0f)) ++z.smooth_points;
        }
        z.noise = static_cast<float>(z.smooth_points) / static_cast<float>(z.points);
    }

    // The reference noise: a zone without reflections, else a smooth quiet
    // zone, else the least smooth one.
    int ref = zone_of_smallest(zones, [](const profile_zone& z) { return z.net_spread; },
                               [](const profile_zone& z) { return z.reflections == 0; });
    if (ref < 0)
        ref = zone_of_smallest(zones, [](const profile_zone& z) { return z.net_spread * z.background_spread * z.noise; },
                               [](const profile_zone& z) { return z.noise <= 0.5f; });
    if (ref < 0)
        ref = zone_of_smallest(zones, [](const profile_zone& z) { return z.noise; },
                               [](const profile_zone& z) { return z.noise < 1.0f; });
    const float reference = ref >= 0 ? zones[static_cast<std::size_t>(ref)].net_spread : 0.0f;

    if (listing) {
        const std::string dashes = " |----------------------------------------------|";
        for (const std::string& line :
             {std::string("    "), dashes, std::string(" |         PROFILE STATISTICAL ANALYSIS         |"),
              std::string(" |  The stared profile zones may be critical    |"),
              std::string(" |  For each zone:                              |"),
              std::string(" |   2theta-min, 2theta-max,#points,count-aver.,|"),
              std::string(" |   back-aver.,count-stdv, back-stdv,#reflec., |"),
              std::string(" |   noise-param.                               |"),
              " |   reference variance = " + fio::fmt_f(reference, 10, 3) + "            |", dashes,
              std::string("    ")})
            write_listing(line);
    }
    for (profile_zone& z : zones) {
        z.starred = z.noise <= 0.5f || z.net_spread < 1.15f * reference ? 1 : 0;
        if (listing)
            write_listing("info " + fio::fmt_f(z.start, 8, 2) + fio::fmt_f(z.end, 8, 2) + fio::fmt_i(z.points, 4) +
                          fio::fmt_f(z.mean_net, 10, 3) + fio::fmt_f(z.mean_background, 10, 3) +
                          fio::fmt_f(z.net_spread, 10, 3) + fio::fmt_f(z.background_spread, 10, 3) +
                          fio::fmt_i(z.reflections, 4) + fio::fmt_f(z.noise, 10, 3) +
                          fio::fmt_f(z.agreement, 10, 3) + (z.starred ? " **" : "   "));
    }
    if (listing) write_listing("    ");

    // Each starred zone grows into a neighbour that is not starred while the
    // counts there stay as low (or keep falling towards it).
    const std::size_t nz = zones.size();
    for (std::size_t i = 0; i < nz; ++i) {
        profile_zone& z = zones[i];
        if (!z.starred) continue;
        auto joins = [&](int k, int next) {
            return z.mean_net * 1.05f > net(k) || pattern_at(k, 2) < 1.06f * pattern_at(next, 2);
        };
        auto add = [&](int k) {
            z.mean_net = (z.mean_net * static_cast<float>(z.points) + net(k)) / static_cast<float>(z.points + 1);
            ++z.points;
        };
        if (i > 0 && !zones[i - 1].starred) {
            profile_zone& before = zones[i - 1];
            for (int k = nearest_point(z.start); k >= 2 && pattern_at(k, 7) >= before.start && joins(k, k - 1); --k) {
                add(k);
                z.start = before.end = pattern_at(k, 7);
            }
        }
        if (i + 1 < nz && !zones[i + 1].starred) {
            profile_zone& after = zones[i + 1];
            for (int k = std::max(nearest_point(z.end), 2); k <= p && pattern_at(k, 7) <= after.end &&
                                                             joins(k, std::min(k + 1, p));
                 ++k) {
                add(k);
                z.end = after.start = pattern_at(k, 7);
            }
        }
    }

    for (const profile_zone& z : zones) {
        if (!z.starred) continue;
        if (listing) write_listing("noisy interval " + fio::fmt_f(z.start, 8, 2) + fio::fmt_f(z.end, 8, 2));
        for (int j = 1; j <= n; ++j) {
            const float t = ex.reflection_2theta[static_cast<std::size_t>(j - 1)];
            if (t >= z.start && t <= z.end) ex.refl_critical[static_cast<std::size_t>(j - 1)] = 1;
        }
    }

    // Reflections standing alone whose own window is as flat as the noise.
    for (int j = 1; j <= n; ++j) {
        const std::size_t u = static_cast<std::size_t>(j - 1);
        if (ex.refl_critical[u]) continue;
        const float t = ex.reflection_2theta[u];
        const bool has_before = j > 1, has_after = j < n;
        const float before = has_before ? ex.reflection_2theta[u - 1] : 0.0f;
        const float after = has_after ? ex.reflection_2theta[u + 1] : 0.0f;
        if ((has_after && !(after - t > 2.0f * W)) || (has_before && !(t - before > 2.0f * W))) continue;
        const float lo = has_before ? std::max(t - (t - before) / 2.0f, ex.twotheta_min) : t - 5.0f * W;
        const float hi = has_after ? std::min(t + (after - t) / 2.0f, ex.twotheta_max) : t + 5.0f * W;
        const int i1 = nearest_point(lo), i2 = nearest_point(hi);
        if (i2 <= i1) continue;
        std::vector<float> nets;
        double s = 0.0;
        for (int i = i1; i <= i2; ++i) {
            nets.push_back(net(i));
            s += net(i);
        }
        const float spread = upper_spread(nets, static_cast<float>(s / static_cast<double>(nets.size())));
        if (1.15f * reference > spread) {
            ex.refl_critical[u] = 1;
            if (listing)
                write_listing(" critical reflection" + fio::fmt_i(j, 4) + fio::fmt_i(r.refl_hkl_codes(j, 1), 4) +
                              fio::fmt_i(r.refl_hkl_codes(j, 2), 4) + fio::fmt_i(r.refl_hkl_codes(j, 3), 4) +
                              fio::fmt_f(t, 10, 3));
        }
    }
}

}  // namespace zarn
