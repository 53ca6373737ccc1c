// The trial-cell search of the indexing core: its entry with the dispatch to
// the tests of the crystal systems, the line counters that judge a trial
// cell, the trial-cell queue, the density windows and the index generators.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/fortran_io.h"
#include "pattern/indexing/kalvor.h"

namespace zarn {

namespace {

int round_pos(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}

/// What the counters read of the observed lines, gathered once per call.
struct line_context {
    const float* q;
    int n;
    const unsigned char* lookup;
    long lookup_size;
};

line_context context_for(const float* q, int n) {
    const auto& s = kalvor_module();
    return {q, n, s.line_lookup.data(), static_cast<long>(s.line_lookup.size())};
}

/// Assigns a reflection to the first free line within tolerance and counts
/// hits; the lines are ascending and the scan starts at the first line that
/// can lie within a tolerance of x. `strict`: |x - Q| < t, else <= t.
inline void assign_with_hits(const line_context& c, double x, double t, bool strict, unsigned char* assigned,
                             unsigned char* hits) {
    const float* q = c.q;
    const int n = c.n;
    int start = 1;
    const long u = static_cast<long>(x * 1e5);
    if (u >= 0 && u < c.lookup_size) {
        start = c.lookup[u];
        if (start == 0) return;  // no line within a tolerance of x
    } else if (u >= c.lookup_size) {
        // beyond the table: a binary search for the first line >= x - t
        int lo = 1, hi = n + 1;
        const double lower = x - t;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (q[mid] < lower)
                lo = mid + 1;
            else
                hi = mid;
        }
        start = lo;
    }
    bool done = false;
    for (int i = start; i <= n; ++i) {
        const double d = x - q[i];
        if (d <= -t) break;
        const double ad = std::fabs(d);
        const bool inside = strict ? ad < t : ad <= t;
        if (!inside) continue;
        if (hits != nullptr && hits[i] < 250) ++hits[i];
        if (!done && assigned[i] == 0) {
            assigned[i] = 1;
            done = true;
            if (hits == nullptr) return;
        }
    }
}

int close_pair_count(int n, const unsigned char* assigned, const unsigned char* hits) {
    int k = 0;
    for (int i = 1; i <= n; ++i) k += assigned[i];
    for (int i = 1; i < n; ++i)
        if (hits[i] >= 2 && assigned[i] != 0 && hits[i + 1] == 1 && assigned[i + 1] == 0) ++k;
    return k;
}

}  // namespace

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

int count_indexed_lines(const float* q, int n_lines, double p1, double p2, double p3, double p5, double p4,
                        double p6, float x_top, float d1, float d2, float ssqtl, int iq) {
    if (p1 <= 0.0 || p2 <= 0.0 || p3 <= 0.0 || n_lines <= 0) return 0;
    unsigned char assigned[KALVOR_MAX_LINES + 2];
    unsigned char hits[KALVOR_MAX_LINES + 2];
    auto pass = [&](int n, double x_lim) {
        const line_context c = context_for(q, n);
        auto bound = [&](double pp) {
            int b = 1;
            const double quotient = x_lim / pp;
            while (static_cast<double>(b) * b <= quotient) ++b;
            return b;
        };
        const int hb = bound(p1), kb = bound(p2), lb = bound(p3);
        std::fill(assigned, assigned + n + 2, 0);
        std::fill(hits, hits + n + 2, 0);
        for (int l = 0; l <= lb; ++l) {
            const double xl = p3 * l * l;
            for (int kk = 0; kk <= 2 * kb; ++kk) {
                const int k = (kk == 0) ? 0 : ((kk % 2 == 1) ? (kk + 1) / 2 : -(kk / 2));
                if (k < 0 && l == 0) continue;
                const double xkl = xl + p2 * k * k + p6 * k * l;
                const double lin = p5 * k + p4 * l;  // coefficient of h
                const bool kl_zero = (k == 0 && l == 0);
                if (!kl_zero) {
                    if (xkl <= x_lim) assign_with_hits(c, xkl, xkl < ssqtl ? d1 : d2, true, assigned, hits);
                }
                for (int h = 1; h <= hb; ++h) {
                    const double base = xkl + p1 * h * h;
                    const double xp = base + lin * h;
                    if (xp <= x_lim) assign_with_hits(c, xp, xp < ssqtl ? d1 : d2, true, assigned, hits);
                    if (kl_zero) continue;
                    const double xm = base - lin * h;
                    if (xm <= x_lim) assign_with_hits(c, xm, xm < ssqtl ? d1 : d2, true, assigned, hits);
                }
            }
        }
        return close_pair_count(n, assigned, hits);
    };
    const int m = (2 * n_lines) / 3 + 3;
    if (m >= 11 && m < n_lines) {
        const int k = pass(m, q[m]);
        if (m - k > n_lines - iq) return k;
    }
    return pass(n_lines, x_top);
}

int count_indexed_lines_uniaxial(double p1, double p2, int system) {
    const auto& s = kalvor_module();
    const int n = s.n;
    const line_context ctx = context_for(s.q.data(), n);
    const int big_l = s.line_limit;
    const int a = round_pos(1e6 * p1);
    if (a <= 0) return 0;
    const int smax = (10 * big_l) / a;
    int l2max = 0;
    if (system != 1) {
        const int c = round_pos(1e6 * p2);
        if (c <= 0) return 0;
        l2max = (10 * big_l) / c;
    }
    const double x_lim = big_l / 1e5;
    const double sq = round_pos(1e5 * s.ssqtlp) / 1e5;
    const double t1 = s.d1i / 1e5, t2 = s.d2i / 1e5;
    unsigned char assigned[KALVOR_MAX_LINES + 2] = {};
    auto use = [&](double x) { assign_with_hits(ctx, x, x < sq ? t1 : t2, true, assigned, nullptr); };
    if (system == 1) {
        for (int l = 0; l * l < smax; ++l) {
            for (int k = l;; ++k) {
                bool k_end = false;
                for (int h = k;; ++h) {
                    if (h == 0 && k == 0 && l == 0) continue;
                    const int sigma = h * h + k * k + l * l;
                    if (sigma > smax || p1 * sigma > x_lim) {
                        if (h == k) k_end = true;
                        break;
                    }
                    use(p1 * sigma);
                    if (!(h * h < smax)) break;
                }
                if (k_end || !(k * k < smax)) break;
            }
        }
    } else {
        for (int l = 0; l * l < std::max(l2max, 1); ++l) {
            for (int k = 0;; ++k) {
                bool k_end = false;
                for (int h = k;; ++h) {
                    if (h == 0 && k == 0 && l == 0) continue;
                    const int sigma = system == 4 ? h * h + h * k + k * k : h * h + k * k;
                    const double x = p1 * sigma + p2 * l * l;
                    if (sigma > smax || x > x_lim) {
                        if (h == k) k_end = true;
                        break;
                    }
                    use(x);
                    if (!(h * h < smax)) break;
                }
                if (k_end || !(k * k < smax)) break;
            }
        }
    }
    int k = 0;
    for (int i = 1; i <= n; ++i) k += assigned[i];
    return k;
}

int count_indexed_lines_orthorhombic(double p1, double p2, double p3) {
    const auto& s = kalvor_module();
    const int n = s.n;
    const line_context ctx = context_for(s.q.data(), n);
    const int big_l = s.line_limit;
    const int a1 = round_pos(1e6 * p1), a2 = round_pos(1e6 * p2), a3 = round_pos(1e6 * p3);
    if (a1 <= 0 || a2 <= 0 || a3 <= 0) return 0;
    const int hb = (10 * big_l) / a1, kb = (10 * big_l) / a2, lb = (10 * big_l) / a3;
    const double x_lim = big_l / 1e5;
    const double sq = round_pos(1e5 * s.ssqtlp) / 1e5;
    const double t1 = s.d1i / 1e5, t2 = s.d2i / 1e5;
    unsigned char assigned[KALVOR_MAX_LINES + 2] = {};
    unsigned char hits[KALVOR_MAX_LINES + 2] = {};
    bool all_end = false;
    for (int l = 0; !all_end; ++l) {
        const double xl = p3 * l * l;
        for (int k = 0;; ++k) {
            const double xkl = xl + p2 * k * k;
            bool k_end = false;
            for (int h = 0;; ++h) {
                if (h == 0 && k == 0 && l == 0) continue;
                const double x = xkl + p1 * h * h;
                if (x > x_lim) {
                    if (h == 0) k_end = true;
                    if (h == 0 && k == 0) all_end = true;
                    break;
                }
                assign_with_hits(ctx, x, x < sq ? t1 : t2, false, assigned, hits);
                if (!(h * h < hb)) break;
            }
            if (k_end || !(k * k < kb)) break;
        }
        if (!(l * l < lb)) break;
    }
    return close_pair_count(n, assigned, hits);
}

int count_indexed_lines_monoclinic(double p1, double p2, double p3, double p4) {
    const auto& s = kalvor_module();
    const int n = s.n;
    const line_context ctx = context_for(s.q.data(), n);
    const int big_l = s.line_limit;
    const int a1 = round_pos(1e6 * p1), a2 = round_pos(1e6 * p2), a3 = round_pos(1e6 * p3);
    if (a1 <= 0 || a2 <= 0 || a3 <= 0) return 0;
    const int hb = static_cast<int>(std::sqrt(static_cast<double>((10 * big_l) / a1)));
    const int kb = static_cast<int>(std::sqrt(static_cast<double>((10 * big_l) / a2)));
    const int lb = static_cast<int>(std::sqrt(static_cast<double>((10 * big_l) / a3)));
    const double x_lim = big_l / 1e5;
    const double sq = round_pos(1e5 * s.ssqtlp) / 1e5;
    const double t1 = s.d1i / 1e5, t2 = s.d2i / 1e5;
    unsigned char assigned[KALVOR_MAX_LINES + 2] = {};
    unsigned char hits[KALVOR_MAX_LINES + 2] = {};
    // Order: |k| = 0..K; l = 0..L; h = 0, 1, -1, 2, -2, ... (only h >= 0 when l = 0).
    for (int k = 0; k <= kb; ++k) {
        const double xk = p2 * k * k;
        for (int l = 0; l <= lb; ++l) {
            const double xkl = xk + p3 * l * l;
            const double lin = p4 * l;
            if (!(k == 0 && l == 0) && xkl <= x_lim) assign_with_hits(ctx, xkl, xkl < sq ? t1 : t2, true, assigned, hits);
            for (int h = 1; h <= hb; ++h) {
                const double base = xkl + p1 * h * h;
                const double xp = base + lin * h;
                if (xp <= x_lim) assign_with_hits(ctx, xp, xp < sq ? t1 : t2, true, assigned, hits);
                if (l == 0) continue;
                const double xm = base - lin * h;
                if (xm <= x_lim) assign_with_hits(ctx, xm, xm < sq ? t1 : t2, true, assigned, hits);
            }
        }
    }
    return close_pair_count(n, assigned, hits);
}

bool density_windows_pass(double product) {
    const auto& s = kalvor_module();
    if (!(s.kw.dens > 0.00001f)) return true;
    for (int z = 1; z <= s.z_max; ++z) {
        if (product >= s.dens_lo[static_cast<std::size_t>(z)]) return product <= s.dens_hi[static_cast<std::size_t>(z)];
    }
    return true;
}

// ---------------------------------------------------------------------------
// Trial-cell queue
// ---------------------------------------------------------------------------

namespace {

double duplicate_tolerance() {
    const double r = kalvor_module().lambda / 1.5405982;
    return 5e-5 * r * r;
}

/// Inserts an entry before the first one that `before` says it precedes;
/// appends while there is room, else drops it.
template <typename Before>
void insert_entry(const trial_cell_entry& e, int capacity, Before before) {
    auto& s = kalvor_module();
    int pos = 0;
    for (int i = 1; i <= s.queue_count; ++i) {
        if (before(e, s.queue[static_cast<std::size_t>(i)])) {
            pos = i;
            break;
        }
    }
    if (pos == 0) {
        if (s.queue_count < capacity) s.queue[static_cast<std::size_t>(++s.queue_count)] = e;
        return;
    }
    const int last = std::min(s.queue_count, capacity - 1);
    for (int i = last; i >= pos; --i) s.queue[static_cast<std::size_t>(i + 1)] = s.queue[static_cast<std::size_t>(i)];
    s.queue[static_cast<std::size_t>(pos)] = e;
    s.queue_count = std::min(s.queue_count + 1, capacity);
}

}  // namespace

namespace {

trial_cell_entry orthogonal_entry(int k, int system, double p1, double p2, double p3) {
    trial_cell_entry e;
    e.k = k;
    switch (system) {
        case 1:
            e.w[1] = e.w[2] = e.w[3] = static_cast<float>(p1);
            e.w[4] = static_cast<float>(p1 * p1 * p1);
            break;
        case 2:
        case 4:
            e.w[1] = static_cast<float>(p1);
            e.w[2] = static_cast<float>(p2);
            e.w[3] = static_cast<float>(p1);
            e.w[4] = static_cast<float>(p1 * p1 * p2);
            break;
        default: {
            const double big = std::max({p1, p2, p3}), small = std::min({p1, p2, p3});
            e.w[1] = static_cast<float>(big);
            e.w[2] = static_cast<float>(small);
            e.w[3] = static_cast<float>(p1 + p2 + p3 - big - small);
            e.w[4] = static_cast<float>(p1 * p2 * p3);
            break;
        }
    }
    return e;
}

trial_cell_entry monoclinic_entry(int k, double p1, double p2, double p3, double p4) {
    trial_cell_entry e;
    e.k = k;
    e.w[1] = static_cast<float>(std::max(p1, p3));
    e.w[2] = static_cast<float>(p2);
    e.w[3] = static_cast<float>(std::min(p1, p3));
    e.w[4] = static_cast<float>(p4);
    e.w[5] = static_cast<float>(p1 * p2 * p3 * (1.0 - p4 * p4 / (4.0 * p1 * p3)));
    return e;
}

trial_cell_entry triclinic_entry(int k, float volume, double p1, double p2, double p3, double p5, double p4, double p6) {
    // Diagonal coefficients in descending order, the cross terms permuted with them.
    const std::array<double, 3> diag{p1, p2, p3};
    std::array<int, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return diag[static_cast<std::size_t>(x)] > diag[static_cast<std::size_t>(y)]; });
    auto cross = [&](int x, int y) {
        if (x > y) std::swap(x, y);
        if (x == 0 && y == 1) return p5;  // hk
        if (x == 0 && y == 2) return p4;  // hl
        return p6;                        // kl
    };
    trial_cell_entry e;
    e.k = k;
    e.w[1] = static_cast<float>(diag[static_cast<std::size_t>(order[0])]);
    e.w[2] = static_cast<float>(diag[static_cast<std::size_t>(order[1])]);
    e.w[3] = static_cast<float>(diag[static_cast<std::size_t>(order[2])]);
    e.w[4] = static_cast<float>(cross(order[0], order[1]));
    e.w[5] = static_cast<float>(cross(order[0], order[2]));
    e.w[6] = static_cast<float>(cross(order[1], order[2]));
    e.w[7] = volume;
    return e;
}

/// An entry that differs from a queued one by less than τ in w1..w3 (and in
/// w4 for monoclinic entries, by less than 0.05 Å³ in the volume for
/// triclinic ones) is not stored again.
bool duplicate_in_queue(const trial_cell_entry& e, int kind) {
    const auto& s = kalvor_module();
    const double tau = duplicate_tolerance();
    for (int i = 1; i <= s.queue_count; ++i) {
        const auto& o = s.queue[static_cast<std::size_t>(i)];
        if (!(std::fabs(o.w[1] - e.w[1]) < tau && std::fabs(o.w[2] - e.w[2]) < tau && std::fabs(o.w[3] - e.w[3]) < tau))
            continue;
        if (kind == 5 && !(std::fabs(o.w[4] - e.w[4]) < tau)) continue;
        if (kind == 6 && !(std::fabs(o.w[7] - e.w[7]) < 0.05f)) continue;
        return true;
    }
    return false;
}

}  // namespace

bool queued_orthogonal_duplicate(int system, double p1, double p2, double p3) {
    const trial_cell_entry e = orthogonal_entry(0, system, p1, p2, p3);
    const auto& s = kalvor_module();
    // A full queue whose last entry indexes every line keeps out any cell
    // that is not smaller: such a cell is dropped whatever it indexes.
    if (s.queue_count >= 5 && s.queue[5].k >= s.n && !(s.queue[5].w[4] < e.w[4])) return true;
    return duplicate_in_queue(e, system);
}

void queue_trial_cell(int k, int system, double p1, double p2, double p3) {
    const trial_cell_entry e = orthogonal_entry(k, system, p1, p2, p3);
    if (duplicate_in_queue(e, system)) return;
    insert_entry(e, 5, [](const trial_cell_entry& a, const trial_cell_entry& b) {
        return b.k < a.k || (b.k == a.k && b.w[4] < a.w[4]);
    });
}

void queue_monoclinic_cell(int k, double p1, double p2, double p3, double p4) {
    const trial_cell_entry e = monoclinic_entry(k, p1, p2, p3, p4);
    if (duplicate_in_queue(e, 5)) return;
    insert_entry(e, KALVOR_QUEUE_CAPACITY, [](const trial_cell_entry& a, const trial_cell_entry& b) {
        return b.k < a.k || (b.k == a.k && b.w[5] < a.w[5]);
    });
}

void queue_triclinic_cell(float volume, double p1, double p2, double p3, double p5, double p4, double p6, int k) {
    const trial_cell_entry e = triclinic_entry(k, volume, p1, p2, p3, p5, p4, p6);
    if (duplicate_in_queue(e, 6)) return;
    insert_entry(e, KALVOR_QUEUE_CAPACITY, [](const trial_cell_entry& a, const trial_cell_entry& b) {
        return b.k < a.k || (b.k == a.k && b.w[7] > a.w[7]);
    });
}

// ---------------------------------------------------------------------------
// Index generators
// ---------------------------------------------------------------------------

void next_index_triple(int hm, int km, int lm, int sm, int mode, int& more, int& h, int& k, int& l) {
    if (mode == 2) {
        if (h * l < 0) {
            h = -h;
        } else if (h * l > 0) {
            h = -h;
            more = 1;
            return;
        }
    }
    if (h < hm && h + 1 + k + l <= sm) {
        ++h;
        more = 1;
        return;
    }
    h = 0;
    if (k < km && k + 1 + l <= sm) {
        ++k;
        more = 1;
        return;
    }
    k = 0;
    if (l >= lm) {
        l = 0;
        more = 0;
        return;
    }
    ++l;
    more = 1;
}

void next_ordered_index_triple(int hm, int km, int lm, int sm, int mode, int& more, int& h, int& k, int& l) {
    bool step2 = true;
    if (h < hm) {
        ++h;
        step2 = false;
    }
    for (;;) {
        if (step2) {
            if (k < km) {
                ++k;
                h = k;
            } else {
                if (l >= lm) {
                    h = k = l = 0;
                    more = 0;
                    return;
                }
                ++l;
                if (mode == 0) {
                    h = k = l;
                } else {
                    h = k = 0;
                    more = 1;
                    return;
                }
            }
        }
        if (h + k + l <= sm) {
            more = 1;
            return;
        }
        step2 = true;
    }
}

void next_base_line_triple(int& i1, int& i2, int& i3, int& counter, int select) {
    static const int sets0[6][3] = {{1, 2, 3}, {1, 2, 4}, {1, 2, 5}, {1, 3, 4}, {2, 3, 4}, {1, 2, 6}};
    static const int sets1[3][2] = {{1, 2}, {1, 3}, {2, 3}};
    if (select == 0) {
        if (counter < 1 || counter > 6) {
            counter = 0;
            return;
        }
        i1 = sets0[counter - 1][0];
        i2 = sets0[counter - 1][1];
        i3 = sets0[counter - 1][2];
        ++counter;
    } else {
        if (counter < 1 || counter > 3) {
            counter = 0;
            return;
        }
        i1 = select;
        i2 = sets1[counter - 1][0];
        i3 = sets1[counter - 1][1];
        ++counter;
    }
}

void next_zone_index_pair(int hm, int lm, int sm, int mode, int& more, int& h, int& l) {
    if (mode == 2) {
        if (h * l < 0) {
            h = -h;
        } else if (h * l > 0) {
            h = -h;
            more = 1;
            return;
        }
    }
    if (h < hm && h + 1 + l <= sm) {
        ++h;
        more = 1;
        return;
    }
    h = 0;
    if (l < lm && l + 1 <= sm) {
        ++l;
        more = 1;
        return;
    }
    l = 0;
    more = 0;
}

void next_signed_index_triple(int hm, int km, int lm, int start_mode, int sm, int& more, int& h, int& k, int& l) {
    if (more == 0) {
        if (start_mode == 0) {
            h = 0, k = 0, l = 1;
            more = 1;
            return;
        }
        h = k = l = 0;
    }
    // The order of the general counter: l = 0, 1, ...; k = 0, 1, -1, ...
    // (negative k only when l > 0); h = 0, 1, -1, ... (negative h only when
    // k or l is not 0).
    auto next_signed = [](int v) { return v > 0 ? -v : -v + 1; };
    for (;;) {
        // advance h
        int nh = (k == 0 && l == 0) ? h + 1 : next_signed(h);
        if (std::abs(nh) <= hm) {
            h = nh;
        } else {
            h = 0;
            int nk = l == 0 ? k + 1 : next_signed(k);
            if (std::abs(nk) <= km) {
                k = nk;
            } else {
                k = 0;
                if (l < lm) {
                    ++l;
                } else {
                    h = k = l = 0;
                    more = 0;
                    return;
                }
            }
        }
        if (h == 0 && k == 0 && l == 0) continue;
        if (h * h + k * k + l * l <= sm) {
            more = 1;
            return;
        }
    }
}

int index_not_dominated(int h1, int k1, int l1, int h2, int k2, int l2) {
    return (h1 >= 0 && l1 >= l2 && k1 >= k2 && h1 >= std::abs(h2)) ? 0 : 1;
}

bool solve_five_equations(std::array<double, 36>& a, std::array<double, 5>& b) {
    // Column-major with leading dimension 6: element (i, j) at a[i + 6 j].
    std::array<std::array<double, 6>, 6> m{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = a[static_cast<std::size_t>(i + 6 * j)];
    std::array<int, 5> indxc{}, indxr{}, ipiv{};
    for (int i = 0; i < 5; ++i) {
        double big = 0.0;
        int irow = -1, icol = -1;
        for (int j = 0; j < 5; ++j) {
            if (ipiv[static_cast<std::size_t>(j)] == 1) continue;
            for (int k = 0; k < 5; ++k) {
                if (ipiv[static_cast<std::size_t>(k)] != 0) continue;
                if (std::fabs(m[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]) > big) {
                    big = std::fabs(m[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
                    irow = j;
                    icol = k;
                }
            }
        }
        if (icol < 0 || big == 0.0) return false;
        ++ipiv[static_cast<std::size_t>(icol)];
        if (irow != icol) {
            std::swap(m[static_cast<std::size_t>(irow)], m[static_cast<std::size_t>(icol)]);
            std::swap(b[static_cast<std::size_t>(irow)], b[static_cast<std::size_t>(icol)]);
        }
        indxr[static_cast<std::size_t>(i)] = irow;
        indxc[static_cast<std::size_t>(i)] = icol;
        auto& pr = m[static_cast<std::size_t>(icol)];
        const double pivinv = 1.0 / pr[static_cast<std::size_t>(icol)];
        pr[static_cast<std::size_t>(icol)] = 1.0;
        for (int l = 0; l < 5; ++l) pr[static_cast<std::size_t>(l)] *= pivinv;
        b[static_cast<std::size_t>(icol)] *= pivinv;
        for (int ll = 0; ll < 5; ++ll) {
            if (ll == icol) continue;
            auto& row = m[static_cast<std::size_t>(ll)];
            const double dum = row[static_cast<std::size_t>(icol)];
            row[static_cast<std::size_t>(icol)] = 0.0;
            for (int l = 0; l < 5; ++l) row[static_cast<std::size_t>(l)] -= pr[static_cast<std::size_t>(l)] * dum;
            b[static_cast<std::size_t>(ll)] -= b[static_cast<std::size_t>(icol)] * dum;
        }
    }
    for (int l = 4; l >= 0; --l) {
        if (indxr[static_cast<std::size_t>(l)] != indxc[static_cast<std::size_t>(l)])
            for (int k = 0; k < 5; ++k)
                std::swap(m[static_cast<std::size_t>(k)][static_cast<std::size_t>(indxr[static_cast<std::size_t>(l)])],
                          m[static_cast<std::size_t>(k)][static_cast<std::size_t>(indxc[static_cast<std::size_t>(l)])]);
    }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) a[static_cast<std::size_t>(i + 6 * j)] = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    return true;
}

// ---------------------------------------------------------------------------
// The search entry
// ---------------------------------------------------------------------------

void search_trial_cells(int& search_flag, int& stop_flag) {
    auto& s = kalvor_module();
    s.v_max = s.system_repeat == 2 ? s.restart_volume : s.start_volume;
    s.p_min = s.v_max > 0.0f ? s.k_v / (s.v_max * s.v_max) : 0.0f;
    s.work_min = s.q_min;
    auto normal_return = [&]() {
        s.saved_system_mark = false;
        s.queue_last = s.queue_count;
    };
    if (s.triclinic_stage == 2) {
        if (s.pass_cell_count[static_cast<std::size_t>(s.pass)] == 0 && !s.report_flag) {
            stop_flag = 0;
            if (s.job.gui) {
                int out = 0;
                report_found_cell_total(out);
            }
            search_flag = 1;
            s.report_flag = true;
        }
        if (s.n < 10) {
            kalvor_both(" Too few lines for triclinic tests ");
            s.triclinic_stage = 6;
            return;
        }
        if (s.kalvor_mode && s.solution_count_nontriclinic > 0) {
            s.search_finished = true;
            return;
        }
        if (s.triclinic_step == 1) {
            kalvor_both(" ** TRICLINIC test ***************** Max. volume=" + fio::fmt_f(s.v_max, 0, 2));
            s.system = 6;
            s.queue_count = 0;
            s.tri_complete = false;
            s.tight = {s.v_max, 0.0f, 0};
            triclinic_zone_test();
            triclinic_method_2008();
            s.triclinic_stage = 2;
            s.triclinic_step = 2;
            normal_return();
            return;
        }
        if (s.triclinic_step == 2) {
            s.triclinic_stage = 3;
            s.triclinic_step = 3;
            s.queue_count = 0;
            s.tri_set_counter = 0;
            s.tri_under_way = false;
            s.tri_complete = false;
            s.tri_rows = {};  // the assignments start again from the first
        }
        triclinic_base_line_test();
        normal_return();
        return;
    }
    if (s.triclinic_stage == 3) {
        triclinic_base_line_test();
        normal_return();
        return;
    }
    switch (s.system) {
        case 2:
            uniaxial_test(2);
            break;
        case 4:
            uniaxial_test(4);
            break;
        case 3:
            orthorhombic_test();
            break;
        case 5: {
            s.queue_count = 0;
            if (s.n < 8) {
                kalvor_both(" Too few lines for monoclinic test ");
                ++s.skipped_mono_tests;
                s.triclinic_stage = 5;
                search_flag = 0;
                if (s.skipped_mono_tests > 30) kalvor_both(" check the output lists ");
                return;
            }
            monoclinic_test(search_flag);
            break;
        }
        default:
            cubic_test();
            break;
    }
    normal_return();
}

}  // namespace zarn
