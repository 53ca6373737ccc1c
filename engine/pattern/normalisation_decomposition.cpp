// Designs of the systematic decomposition and its search for severely
// overlapping doublets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "crystal/unit_cell.h"
#include "pattern/normalisation.h"

namespace zarn {

namespace {

using direction = std::array<int, 3>;

// The thirteen directions of the 27-run three-level orthogonal array, in
// the order the designs take them.
constexpr std::array<direction, 10> MIXED = {{{0, 1, 1}, {0, 1, 2}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0},
                                              {1, 1, 1}, {1, 1, 2}, {1, 2, 0}, {1, 2, 1}, {1, 2, 2}}};
constexpr std::array<direction, 3> AXES = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

std::vector<direction> generator_columns(int d) {
    std::vector<direction> g;
    if (d >= 6 && d <= 8) {
        g.assign(MIXED.begin(), MIXED.begin() + (d - 2));
        g.push_back(AXES[0]);
        g.push_back(AXES[1]);
    } else if (d >= 9 && d <= 13) {
        g.assign(MIXED.begin(), MIXED.begin() + (d - 3));
        g.insert(g.end(), AXES.begin(), AXES.end());
    } else if (d == 14 || d == 15) {
        g.assign(MIXED.begin(), MIXED.end());
        g.push_back({2, 2, 1});
        if (d == 15) g.push_back({2, 1, 2});
        g.insert(g.end(), AXES.begin(), AXES.end());
    } else {
        // Four or five doublets, or more than fifteen: distinct directions first.
        g.assign(MIXED.begin(), MIXED.end());
        g.insert(g.end(), AXES.begin(), AXES.end());
        if (d < static_cast<int>(g.size())) g.resize(static_cast<std::size_t>(std::max(d, 0)));
    }
    return g;
}

std::vector<std::int8_t> level_column(const direction& g) {
    std::vector<std::int8_t> col(27);
    for (int r = 1; r <= 27; ++r) {
        const int d1 = ((r - 1) / 9) % 3, d2 = ((r - 1) / 3) % 3, d3 = (r - 1) % 3;
        col[static_cast<std::size_t>(r - 1)] = static_cast<std::int8_t>((g[0] * d1 + g[1] * d2 + g[2] * d3) % 3);
    }
    return col;
}

bool same_pattern(const std::vector<std::int8_t>& a, const std::vector<std::int8_t>& b) {
    if (a == b) return true;
    // Swapping levels 1 and 2 gives the same split pattern mirrored: treat as alike.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != (b[i] == 0 ? 0 : 3 - b[i])) return false;
    return true;
}

}  // namespace

decomposition_design full_decomposition_design(int d) {
    decomposition_design t;
    if (d <= 0) {
        t.emplace_back();
        return t;
    }
    int rows = 1;
    for (int i = 0; i < d; ++i) rows *= 3;
    t.assign(static_cast<std::size_t>(rows), std::vector<std::int8_t>(static_cast<std::size_t>(d), 0));
    for (int r = 1; r <= rows; ++r) {
        int v = r - 1;
        for (int j = d; j >= 1; --j) {
            t[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(j - 1)] = static_cast<std::int8_t>(v % 3);
            v /= 3;
        }
    }
    return t;
}

decomposition_design fractional_decomposition_design(int d) {
    d = std::max(d, 0);
    std::vector<std::vector<std::int8_t>> columns;
    for (const direction& g : generator_columns(d)) columns.push_back(level_column(g));
    // Beyond the orthogonal directions: balanced columns (row 1 at level 0,
    // nine of each level) that differ from every column already taken.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    while (static_cast<int>(columns.size()) < d) {
        std::vector<std::int8_t> col(27, 0);
        std::vector<std::int8_t> rest;
        for (int i = 0; i < 8; ++i) rest.push_back(0);
        for (int i = 0; i < 9; ++i) rest.push_back(1);
        for (int i = 0; i < 9; ++i) rest.push_back(2);
        for (std::size_t i = rest.size() - 1; i > 0; --i) std::swap(rest[i], rest[next() % (i + 1)]);
        std::copy(rest.begin(), rest.end(), col.begin() + 1);
        bool fresh = true;
        for (const auto& c : columns)
            if (same_pattern(c, col)) {
                fresh = false;
                break;
            }
        if (fresh) columns.push_back(std::move(col));
    }
    decomposition_design t(27, std::vector<std::int8_t>(static_cast<std::size_t>(d), 0));
    for (int r = 0; r < 27; ++r)
        for (int i = 0; i < d; ++i) t[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] = columns[i][r];
    return t;
}

decomposition_design decomposition_design_for(int d) {
    if (d <= 3) return full_decomposition_design(d);
    return fractional_decomposition_design(d);
}

// ---------------------------------------------------------------------------
// Doublet search
// ---------------------------------------------------------------------------

namespace {

struct grouping {
    std::vector<int> size;  // group size of every member
    std::vector<char> severe;
    int largest = 1;
    int severe_doublet_members = 0;
};

grouping group_at(const std::vector<doublet_reflection>& r, const std::vector<double>& critical, double t) {
    const int n = static_cast<int>(r.size());
    grouping g;
    g.size.assign(static_cast<std::size_t>(n), 1);
    g.severe.assign(static_cast<std::size_t>(n), 0);
    auto own = [&](int j) {
        const double a = static_cast<double>(r[j].e) * r[j].scale;
        return r[j].multiplicity * static_cast<double>(r[j].lp) * a * a;
    };
    int j = 0;
    while (j < n) {
        int last = j;
        while (last + 1 < n && critical[static_cast<std::size_t>(last + 1)] <= t) ++last;
        const int s = last - j + 1;
        for (int q = j; q <= last; ++q) g.size[q] = s;
        g.largest = std::max(g.largest, s);
        if (s > 1) {
            double total = 0.0, cmin = 10000000.0;
            for (int q = j; q <= last; ++q) {
                total += own(q);
                cmin = std::min(cmin, r[q].multiplicity * static_cast<double>(r[q].scale) * r[q].scale * r[q].lp);
            }
            if (total > 0.00001 && cmin > 0.0) {
                const double f = s == 2 ? 0.75 : s == 3 ? 0.5 : s == 4 ? 0.375 : 1.0;
                if (std::sqrt(f * total / cmin) >= 1.0) {
                    for (int q = j; q <= last; ++q) g.severe[q] = 1;
                    if (s == 2) g.severe_doublet_members += 2;
                }
            }
        }
        j = last + 1;
    }
    return g;
}

}  // namespace

doublet_search_result find_severe_doublets(const std::vector<doublet_reflection>& r) {
    doublet_search_result out;
    const int n = static_cast<int>(r.size());
    // critical[i]: the threshold from which reflection i joins reflection i − 1.
    std::vector<double> critical(static_cast<std::size_t>(n), std::numeric_limits<double>::infinity());
    for (int i = 1; i < n; ++i) {
        const double gap = std::fabs(static_cast<double>(r[i].two_theta) - r[i - 1].two_theta);
        const double w = r[i - 1].width;
        if (gap == 0.0) critical[i] = 0.0;
        else if (w > 0.0) critical[i] = gap / w;
    }
    std::vector<double> steps(critical.begin(), critical.end());
    std::sort(steps.begin(), steps.end());
    double t = 2.5e-8;
    int i = 0, c0 = 0;
    long long iterations = 0;
    grouping g;
    for (;;) {
        ++i;
        ++iterations;
        g = group_at(r, critical, t);
        const int c = g.severe_doublet_members;
        if (c != c0) {
            c0 = c;
            i = 0;
        }
        if (c >= 22 || t >= 0.4 || (i >= 100 && 0.4 - t <= 0.1)) break;
        const double inc = 2.5e-7 * (22 - c) / 22.0;
        // The count can only change where t passes the next critical value.
        const auto above = std::upper_bound(steps.begin(), steps.end(), t);
        auto steps_to = [&](double target) {
            return target <= t ? 1.0 : std::ceil((target - t) / inc);
        };
        double k = steps_to(0.4);
        if (above != steps.end() && std::isfinite(*above)) k = std::min(k, steps_to(*above));
        k = std::min(k, std::max(static_cast<double>(100 - i), steps_to(0.3)));
        k = std::max(k, 1.0);
        // Skip the steps in between: each would find the same count.
        t += k * inc;
        i += static_cast<int>(k) - 1;
        iterations += static_cast<long long>(k) - 1;
    }
    out.threshold = t;
    out.iterations = static_cast<int>(std::min<long long>(iterations, std::numeric_limits<int>::max()));
    out.largest_group = g.largest;
    out.modified = g.severe_doublet_members;
    for (int j = 0; j + 1 < n && out.doublets.size() < 500; ++j) {
        if (g.size[j] == 2 && g.severe[j]) {
            out.doublets.push_back({j + 1, j + 2});
            ++j;
        }
    }
    return out;
}

float decomposition_lp(float two_theta, bool polarised) {
    const double t2 = static_cast<double>(two_theta) * DEG_TO_RAD;
    const double p = polarised ? 1.0 + 0.8 * std::cos(t2) * std::cos(t2) : 1.0;
    const double q = std::sin(0.5 * t2) * std::sin(t2);
    return std::fabs(q) > 0.0000001 ? static_cast<float>(p / q) : 1.0f;
}

std::array<float, 2> doublet_shares(float level, const std::array<float, 2>& previous) {
    if (level == 0.0f) return {0.5f, 0.5f};
    if (level == 1.0f) return {0.75f, 0.25f};
    if (level == 2.0f) return {0.25f, 0.75f};
    return previous;
}

systematic_decomposition_data prepare_systematic_decomposition(const std::vector<doublet_reflection>& refl) {
    systematic_decomposition_data d;
    for (const doublet_reflection& r : refl) {
        d.e_copy.push_back(r.e);
        d.scale.push_back(r.scale);
        d.multiplicity.push_back(r.multiplicity);
        d.lp.push_back(r.lp);
    }
    d.group_intensity.assign(refl.size(), 0.0f);
    d.search = find_severe_doublets(refl);
    d.doublets = d.search.doublets;
    for (const auto& [a, b] : d.doublets) {
        double g = 0.0;
        for (const int j : {a, b}) {
            const doublet_reflection& r = refl[static_cast<std::size_t>(j - 1)];
            const double f = static_cast<double>(r.e) * r.scale;
            g += r.multiplicity * static_cast<double>(r.lp) * f * f;
        }
        d.group_intensity[static_cast<std::size_t>(a - 1)] = static_cast<float>(g);
    }
    return d;
}

std::vector<float> decomposition_amplitudes(systematic_decomposition_data& data, const std::vector<float>& levels) {
    const std::size_t n = data.e_copy.size();
    std::vector<float> f(n);
    for (std::size_t j = 0; j < n; ++j) f[j] = data.e_copy[j] * data.scale[j];
    std::array<float, 2> shares{0.0f, 0.0f};
    for (std::size_t c = 0; c < data.doublets.size(); ++c) {
        shares = doublet_shares(c < levels.size() ? levels[c] : -1.0f, shares);
        const auto [a, b] = data.doublets[c];
        const double g = data.group_intensity[static_cast<std::size_t>(a - 1)];
        for (int m = 0; m < 2; ++m) {
            const std::size_t x = static_cast<std::size_t>((m == 0 ? a : b) - 1);
            const double weight = data.multiplicity[x] * static_cast<double>(data.lp[x]) * data.scale[x] * data.scale[x];
            const double e = weight > 0.0 ? std::sqrt(shares[static_cast<std::size_t>(m)] * g / weight) : 0.0;
            data.e_copy[x] = static_cast<float>(e);
            f[x] = static_cast<float>(e) * data.scale[x];
        }
    }
    return f;
}

void refresh_decomposition_copies(systematic_decomposition_data& data, const std::vector<float>& e,
                                  const std::vector<float>& f) {
    for (std::size_t j = 0; j < data.e_copy.size() && j < e.size() && j < f.size(); ++j) {
        data.e_copy[j] = e[j];
        data.scale[j] = e[j] > 0.0000001f ? f[j] / e[j] : 1.0f;
    }
}

}  // namespace zarn
