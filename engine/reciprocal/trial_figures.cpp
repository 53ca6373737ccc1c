#include "reciprocal/trial_figures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "reciprocal/fourier_job.h"

namespace zarn {

trial_figures_state& trial_figures_module() {
    static trial_figures_state s;
    return s;
}

void trial_figures_release() { trial_figures_module() = trial_figures_state{}; }

void allocate_trial_figures(int sets) {
    trial_figures_state& t = trial_figures_module();
    const std::size_t n = static_cast<std::size_t>(std::max(sets, 0));
    t.set_count = sets;
    t.rwp.assign(n, 0.0f);
    t.second_figure.assign(n, 0.0f);
    t.phase_error.assign(n, {0.0f, 0.0f});
    t.geometric.assign(n, 0.0f);
    t.combined.assign(n, 0.0f);
    t.fragments.assign(n, 0);
    t.ring_sizes.assign(n, {});
    t.heading.assign(n, {});
    t.order.clear();
    t.candidates.clear();
}

namespace {

/// Mean and the sample standard deviation of values (sum of squared
/// deviations less the squared sum of deviations over n, over n - 1);
/// false below two values.
bool mean_and_sigma(const std::vector<float>& v, float& mean, float& sigma) {
    const int S = static_cast<int>(v.size());
    if (S < 2) return false;
    double s = 0.0;
    for (float x : v) s += x;
    mean = static_cast<float>(s / S);
    double d2 = 0.0, d1 = 0.0;
    for (float x : v) {
        d2 += (x - mean) * (x - mean);
        d1 += (x - mean);
    }
    const double var = (d2 - d1 * d1 / S) / (S - 1);
    sigma = var > 0.0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
    return true;
}

/// The model figure (see rank_phase_sets).
void model_figure(const std::vector<labelled_atom>& atoms, const std::vector<std::array<int, 2>>& connections,
                  float& figure1, float& figure2, int& count) {
    figure1 = figure2 = 0.0f;
    count = 0;
    const int n = static_cast<int>(atoms.size());
    if (n == 0) return;
    std::vector<int> links(static_cast<std::size_t>(n), 0);
    for (const auto& c : connections) {
        const int a = c[0] - 1, b = c[1] - 1;
        if (a < 0 || b < 0 || a >= n || b >= n) continue;
        const labelled_atom& p = atoms[static_cast<std::size_t>(a)];
        const labelled_atom& q = atoms[static_cast<std::size_t>(b)];
        if (p.labelled && q.labelled && p.fragment > 0 && q.fragment > 0) {
            ++links[static_cast<std::size_t>(a)];
            ++links[static_cast<std::size_t>(b)];
        }
    }
    // Rank ranges the expected numbers of atoms leave for each species.
    const current_crystal_state& cc = current_crystal();
    const element_list& sp = cc.job_species;
    const int G = std::max(1, cc.current_space_group.n_operators);
    const int radiation = job_radiation_type();
    std::vector<int> first_rank(static_cast<std::size_t>(sp.size() + 2), 0), last_rank(first_rank.size(), -1);
    int rank = 0;
    for (int s = sp.lower; s <= sp.upper(); ++s) {
        if (radiation == 0 && sp(s).atomic_number == 1) continue;
        const int expected = static_cast<int>(std::lround(sp(s).cell_count / static_cast<float>(G) + 0.3f));
        first_rank[static_cast<std::size_t>(s)] = rank + 1;
        last_rank[static_cast<std::size_t>(s)] = rank + expected;
        rank += expected;
    }
    std::vector<bool> visited_fragment(static_cast<std::size_t>(n + 1), false);
    int visited = 0, previous_index = -1;
    float previous_b = 1.0f;
    int labelled_rank = 0;
    for (int i = 0; i < n; ++i) {
        const labelled_atom& at = atoms[static_cast<std::size_t>(i)];
        if (!at.labelled) continue;
        ++labelled_rank;
        if (at.fragment <= 0 || at.fragment > n || visited_fragment[static_cast<std::size_t>(at.fragment)]) continue;
        visited_fragment[static_cast<std::size_t>(at.fragment)] = true;
        ++count;
        float a = 0.1f;
        if (at.species >= sp.lower && at.species <= sp.upper()) {
            const int lo = first_rank[static_cast<std::size_t>(at.species)], hi = last_rank[static_cast<std::size_t>(at.species)];
            const int width = std::max(1, hi - lo + 1);
            if (hi >= lo) {
                if (labelled_rank >= lo && labelled_rank <= hi)
                    a = 1.0f;
                else if (labelled_rank >= lo - width && labelled_rank <= hi + width)
                    a = 0.9f;
                else
                    a = 0.5f;
            }
        }
        float b = 1.0f;
        if (previous_index >= 0) {
            const int gap = i - previous_index;
            b = gap <= 2 ? 1.0f : gap <= 4 ? 0.7f : gap <= 6 ? 0.5f : 0.3f;
            b *= previous_b;
        }
        const int l = links[static_cast<std::size_t>(i)];
        const float c = l == 0 ? 0.1f : l == 1 ? 0.5f : l == 2 ? 0.8f : l == 3 ? 1.0f : 0.5f;
        const float w = a * b * c;
        ++visited;
        if (radiation == 0) {
            const float Z = at.species >= sp.lower && at.species <= sp.upper() ? static_cast<float>(sp(at.species).atomic_number) : 0.0f;
            figure1 += at.height * Z * w;
            figure2 += at.height * at.second * Z * w;
        } else {
            const float length = at.species >= sp.lower && at.species <= sp.upper() ? std::abs(sp(at.species).neutron_b) : 0.0f;
            figure2 += length * w;
        }
        previous_index = i;
        previous_b = b;
    }
    // With fewer than two visited atoms the first figure has no meaning.
    if (visited < 2) figure1 = 0.0f;
}

}  // namespace

void rank_phase_sets(int c, const ring_table_type& rings, float rwp, const std::vector<labelled_atom>& atoms,
                     const std::vector<std::array<int, 2>>& connections, int atom_count, bool reference_known,
                     float& figure1, float& figure2, int& count, std::vector<int>& order) {
    trial_figures_state& t = trial_figures_module();
    // Rings (29 members per line, continued on further lines).
    for (std::size_t u = 0; u < std::min<std::size_t>(rings.rings.size(), 200); ++u) {
        const auto& r = rings.rings[u];
        std::string line = "  ring nr." + fio::fmt_i(static_cast<long long>(u + 1), 5) + " ring content" +
                           fio::fmt_i(static_cast<long long>(r.size()), 6);
        for (std::size_t k = 0; k < r.size(); ++k) {
            if (k > 0 && k % 29 == 0) {
                write_listing(line);
                line = std::string(28, ' ');
            }
            line += fio::fmt_i(r[k], 6);
        }
        write_listing(line);
    }
    write_listing("");
    if (c >= 1 && c <= t.set_count) t.rwp[static_cast<std::size_t>(c - 1)] = rwp;
    // After the last set.
    if (c == t.set_count && t.set_count >= 1) {
        const int S = t.set_count;
        float mr = 0, sr = 0, mp = 0, sp = 0;
        // A single set has no spread: nothing is adjusted.
        if (mean_and_sigma(t.rwp, mr, sr) && mean_and_sigma(t.second_figure, mp, sp)) {
            write_listing("");
            for (int i = 0; i < S; ++i) {
                float& R = t.rwp[static_cast<std::size_t>(i)];
                if (R < mr && mr - R >= sr) {
                    R -= 0.3f * R;
                    write_listing("Emap Rwp value modified for set # " + std::to_string(i + 1) + "  " + fio::fmt_f(R, 7, 3));
                }
            }
            write_listing("");
            for (int i = 0; i < S; ++i) {
                const float P = t.second_figure[static_cast<std::size_t>(i)];
                float& R = t.rwp[static_cast<std::size_t>(i)];
                if (P > mp && P - mp >= sp) {
                    R -= 0.3f * R;
                    write_listing("Emap Rwp value modified for set # " + std::to_string(i + 1) + "  " + fio::fmt_f(R, 7, 3));
                }
            }
        }
        std::vector<float> keys(560, 1000.0f);
        for (int i = 0; i < S && i < 560; ++i) keys[static_cast<std::size_t>(i)] = 1000.0f - t.rwp[static_cast<std::size_t>(i)];
        order.resize(560);
        std::iota(order.begin(), order.end(), 1);
        std::stable_sort(order.begin(), order.begin() + std::min(S, 560), [&](int a, int b) {
            return keys[static_cast<std::size_t>(a - 1)] > keys[static_cast<std::size_t>(b - 1)];
        });
        t.order.assign(order.begin(), order.begin() + std::min(S, 560));
        for (int j = 0; j < S && j < 560; ++j) {
            const int i = order[static_cast<std::size_t>(j)];
            std::string line = "Set # " + fio::fmt_i(i, 3) + "  Emap Rwp value = " + fio::fmt_f(t.rwp[static_cast<std::size_t>(i - 1)], 8, 4) +
                               "  on " + fio::fmt_i(atom_count, 4) + " atoms";
            if (reference_known)
                line += ". Phase Error =" + fio::fmt_f(t.phase_error[static_cast<std::size_t>(i - 1)][0], 8, 4) +
                        fio::fmt_f(t.phase_error[static_cast<std::size_t>(i - 1)][1], 8, 4);
            write_listing(line);
        }
        write_listing("");
    }
    // The model figure.
    model_figure(atoms, connections, figure1, figure2, count);
}

void set_figures(float x, float y, float E, int nfrag, float h4, float h5, int m,
                 const std::vector<int>& ring_sizes, float& G, float& C) {
    float xp = nfrag >= 3 ? x : 0.0f, yp = nfrag >= 3 ? y : 0.0f;
    if (E > 0.0f && xp >= E) xp = yp = E;
    G = E > 0.0f ? 0.5f * (xp + yp) / E : 0.0f;
    const float q = m >= 1 ? h5 / static_cast<float>(m) : 0.0f;
    const float a = q > 0.4f ? 0.5f : 1.0f;
    C = G * (a + std::max(0.4f, h4));
    int large = 0, size_large = 0;
    for (int s : ring_sizes)
        if (s >= 6) {
            ++large;
            size_large = s;
        }
    if (large == 1) C *= size_large <= 10 ? 1.2f : 1.6f;
    if (ring_sizes.size() >= 2)
        for (int s : ring_sizes) {
            if (s >= 5 && s <= 10)
                C *= 1.2f;
            else if (s >= 11)
                C *= 1.4f;
        }
}

std::vector<std::string> finish_trial_figures(bool second_trial_flag) {
    trial_figures_state& t = trial_figures_module();
    const int S = t.set_count;
    std::vector<std::string> table;
    if (S < 1) return table;
    // Order by descending C, the lowest set number on ties.
    std::vector<float> work = t.combined;
    t.order.clear();
    for (int r = 0; r < S; ++r) {
        int best = 0;
        for (int i = 1; i < S; ++i)
            if (work[static_cast<std::size_t>(i)] > work[static_cast<std::size_t>(best)]) best = i;
        t.order.push_back(best + 1);
        work[static_cast<std::size_t>(best)] = -99999.0f;
    }
    // The best set's bonus.
    const int best = t.order.front() - 1;
    const auto& rings = t.ring_sizes[static_cast<std::size_t>(best)];
    bool ring_found = false;
    for (int s : rings)
        if (s > 2) ring_found = true;
    if (ring_found) {
        write_listing(std::string(32, ' '));
        for (int s : rings)
            if (s > 2) t.combined[static_cast<std::size_t>(best)] *= static_cast<float>(s);
    } else {
        double mean = 0.0;
        for (int f : t.fragments) mean += f;
        mean /= S;
        if (t.fragments[static_cast<std::size_t>(best)] >= std::lround(mean)) t.combined[static_cast<std::size_t>(best)] *= 10.0f;
    }
    // The figure-of-merit table (trial-storage values not kept here are 0).
    for (int i = 0; i < S; ++i) {
        const auto& h = t.heading[static_cast<std::size_t>(i)];
        const float values[10] = {t.combined[static_cast<std::size_t>(i)], t.geometric[static_cast<std::size_t>(i)], h[4],
                                  t.rwp[static_cast<std::size_t>(i)], h[10], h[6],
                                  t.phase_error[static_cast<std::size_t>(i)][0], 0.0f,
                                  t.phase_error[static_cast<std::size_t>(i)][1], 0.0f};
        std::string line = fio::fmt_i(i + 1, 4);
        for (float v : values) line += "   " + fio::fmt_f(v, 8, 3);
        line += "  " + fio::fmt_i(0, 6) + fio::fmt_i(0, 6);
        if (second_trial_flag) line += fio::fmt_i(0, 6);
        table.push_back(line);
    }
    // Candidates by descending G.
    work = t.geometric;
    t.candidates.clear();
    std::vector<float> sorted;
    for (int r = 0; r < S; ++r) {
        int b = 0;
        for (int i = 1; i < S; ++i)
            if (work[static_cast<std::size_t>(i)] > work[static_cast<std::size_t>(b)]) b = i;
        sorted.push_back(t.geometric[static_cast<std::size_t>(b)]);
        if (t.geometric[static_cast<std::size_t>(b)] > 0.0f) t.candidates.push_back(b + 1);
        work[static_cast<std::size_t>(b)] = -99999.0f;
    }
    write_listing(std::string(32, ' '));
    return table;
}

}  // namespace zarn
