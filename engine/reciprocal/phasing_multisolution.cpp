// Multisolution phasing: the expected reliabilities, the starting sets of
// the trials from magic-integer permutations or random phases, and the
// tangent refinement of every trial.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/engine_random.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/unit_cell.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants_shared.h"
#include "reciprocal/phasing.h"
#include "store/cell_list.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"
#include "store/pseudo_translation_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {

namespace {

int class_of(int code) {
    const int a = std::abs(code);
    return a > 20 ? a - 20 : a;
}

int nearest_int(float x) {
    return static_cast<int>(std::lround(x));
}

/// Lists values 20 to a line: the first line after `lead` (padded to 41
/// columns), the others indented by 41 columns.
template <typename F>
void list_twenty_per_line(const std::string& lead, int count, F field) {
    std::string line = lead;
    if (line.size() < 41) line.resize(41, ' ');
    for (int k = 0; k < count; ++k) {
        line += field(k);
        if ((k + 1) % 20 == 0 || k + 1 == count) {
            write_listing(line);
            line = std::string(41, ' ');
        }
    }
    if (count == 0) write_listing(line);
}

/// The reference set against the pseudo-translation: per reflection its
/// indices, |E|, S when it obeys every class condition (W otherwise), alpha,
/// the phase found and the published one ("*" when they differ), three to
/// a line.
void pseudo_translation_comparison(int n) {
    const phasing_state& s = phasing_module();
    const pseudo_translation_block& b = pseudo_translation_module();
    write_listing("");
    write_listing("");
    const std::string head = " code  h  k  l     E       alfa  cal pub ";
    write_listing(head + head + head);
    std::string line;
    for (int i = 1; i <= n; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        bool strong = true;
        for (const auto& c : b.conditions)
            if (c[3] > 1 && (c[0] * h + c[1] * k + c[2] * l) % c[3] != 0) strong = false;
        const std::size_t ii = static_cast<std::size_t>(i);
        const int found = s.current_phase[ii], published = s.reference_phase[ii];
        line += fio::fmt_i(i, 4) + ")" + fio::fmt_i(h, 3) + fio::fmt_i(k, 3) + fio::fmt_i(l, 3) + fio::fmt_f(e_modulus(i), 8, 3) + " " +
                (strong ? "S" : "W") + fio::fmt_f(std::sqrt(std::max(s.alpha_squared[ii], 0.0f)), 8, 2) + fio::fmt_i(found, 4) +
                fio::fmt_i(published, 4) + (found % 360 != published % 360 ? "*" : " ");
        if (i % 3 == 0 || i == n) {
            write_listing(line);
            line.clear();
        }
    }
}

}  // namespace

void magic_integers(int n, std::vector<int>& seq, int& intervals) {
    seq.clear();
    if (n <= 0) {
        intervals = 1;
        return;
    }
    if (n == 1) {
        seq = {1};
        intervals = 4;
        return;
    }
    std::vector<int> d(static_cast<std::size_t>(n - 1));
    for (int k = 0; k < n - 1; ++k) d[static_cast<std::size_t>(k)] = k < 2 ? 1 : d[static_cast<std::size_t>(k - 1)] + d[static_cast<std::size_t>(k - 2)];
    int S = 1;
    for (int x : d) S += x;
    seq.push_back(2 * S - 1);
    for (int k = 0; k < n - 1; ++k) seq.push_back(seq.back() - d[static_cast<std::size_t>(k)]);
    // G = Gamma((n + 1) / 2) built from half-integer steps, Q = sum M^2.
    float G = 1.0f;
    if ((n + 1) % 2 == 0) {
        for (int k = 2; k <= n - 1; k += 2) G *= static_cast<float>(k) / 2.0f;
    } else {
        G = 1.7724539f;
        for (int k = 1; k <= n - 1; k += 2) G *= static_cast<float>(k) / 2.0f;
    }
    float Q = 0.0f;
    for (int m : seq) Q += static_cast<float>(m) * static_cast<float>(m);
    const float e = std::exp((std::log(G) - 0.5f * static_cast<float>(n) * std::log(Q)) / static_cast<float>(n - 1));
    intervals = static_cast<int>(1.0f / (e * 1.1283791f)) + 1;
    if (intervals % 2 == 1) ++intervals;
}

void compute_expected_reliabilities(bool centric, float scale) {
    phasing_state& s = phasing_module();
    const int n = s.nref;
    const float c3 = centric ? scale : 2.0f * scale;
    const float c4 = centric ? scale * scale : 2.0f * scale * scale;
    s.variance_total = 0.0;
    double sum_alpha = 0.0, sum_e = 0.0;
    for (int u = 1; u <= n; ++u) {
        double a = 0.0, var = 0.0;
        const float eu = e_modulus(u);
        for (int link = s.relation_index[static_cast<std::size_t>(u - 1)] + 1; link <= s.relation_index[static_cast<std::size_t>(u)]; ++link) {
            float kappa = 0.0f;
            int shift = 0, words = 0;
            depacc(u, s.relation_link[static_cast<std::size_t>(link - 1)], kappa, shift, words);
            const int ma = std::abs(s.member_slots[0]), mb = std::abs(s.member_slots[1]), md = std::abs(s.member_slots[2]);
            if (mb == 0) continue;  // a two-phase seminvariant
            float N = 0.0f, k = 0.0f;
            const bool quartet = words == 3;
            if (!quartet) {
                N = c3 * e_modulus(ma) * e_modulus(mb);
                k = std::copysign(N * eu, kappa);
            } else {
                N = c4 * e_modulus(ma) * e_modulus(mb) * e_modulus(md);
                k = kappa;
            }
            if (centric) {
                const float D = std::tanh(quartet ? 0.5f * k : k);
                a += N * D;
                var += N * N * (1.0f - D * D);
            } else if (std::fabs(k) > 1.0e-6f) {
                const float D = bessel_i1_i0_ratio(k);
                a += N * D;
                var += N * N * (1.0f - D * (1.0f / k + D));
            }
            sum_e += eu;
        }
        s.alpha_expected[static_cast<std::size_t>(u)] = static_cast<float>(std::fabs(a));
        s.variance_total += std::fabs(var);
        s.alpha_sigma[static_cast<std::size_t>(u)] = static_cast<float>(std::sqrt(std::fabs(var)));
        sum_alpha += std::fabs(a);
    }
    s.triplet_ratio = sum_e > 0.0 ? static_cast<float>(sum_alpha / sum_e) : 1.0f;
}

void multisolution_phasing(phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    phase_directives& d = s.dir;
    const int n = s.nref;
    const bool random = d.random_mode == 1;
    // Set-up.
    const whole_degree_sines sine = degree_sines();
    s.start_list.fill(0);
    s.class_counter = {0, 3, random ? 496 : 15};
    s.rho = refl_param(RP_SIGMA_FLAG) != 0 ? refl_param_real(RP_SIGMA_RATIO)
                                           : sigma3_sigma2_ratio(current_crystal().job_species, dm_radiation_type());
    if (!(s.rho > 0.0f)) {
        show_message("ERROR", "The cell content is not known: no sigma3/sigma2 ratio for the phasing", MSG_ERROR);
        p.status = -1;
        return;
    }
    const bool centric = s.centric_flag > 0;
    const float c3 = centric ? s.rho : 2.0f * s.rho;
    const float m_mean = centric ? 0.798f : 0.886f;
    write_listing("");
    write_listing("");
    write_listing("");
    write_listing(" " + std::string(78, '+'));
    write_listing("");
    write_listing(std::string(22, ' ') + "***   tangent formula section   ***");
    write_listing("");
    if (!open_reflection_list_parameters(p.reflection_list_info)) {
        p.status = -1;
        return;
    }
    build_phasing_records(2);
    // Expected reliabilities.
    compute_expected_reliabilities(centric, s.rho);
    // The psi-zero tables.
    s.psi_zero_words.clear();
    s.psi_zero_reflection.clear();
    s.psi_zero_first.clear();
    s.psi_zero_last.clear();
    s.psi_zero_expected.clear();
    s.psi_zero_sum.clear();
    s.psi_zero_ratio = 1.0f;
    if (list_address(9) > 0) {
        std::array<std::int32_t, 5> w{};
        std::vector<std::int32_t> none;
        if (load_invariant_list(-1, 9, w, 1, none)) {
            std::vector<std::int32_t> words(static_cast<std::size_t>(3 * (std::max(w[0], 0) + 1)));
            if (load_invariant_list(0, 9, w, 1, words)) {
                for (int j = 0; j < w[0]; ++j) {
                    const std::int32_t v = words[static_cast<std::size_t>(3 * j)];
                    if (j == 0 || std::abs(v) >= DM_GROUP_MARK) s.psi_zero_first.push_back(j + 1);
                    s.psi_zero_words.push_back(v % DM_GROUP_MARK);
                }
                const int G = static_cast<int>(s.psi_zero_first.size());
                s.psi_zero_last.resize(static_cast<std::size_t>(G));
                for (int g = 0; g < G; ++g)
                    s.psi_zero_last[static_cast<std::size_t>(g)] =
                        g + 1 < G ? s.psi_zero_first[static_cast<std::size_t>(g + 1)] - 1 : static_cast<int>(s.psi_zero_words.size());
                double sum_expected = 0.0, sum_ez = 0.0;
                for (int g = 1; g <= G; ++g) {
                    const int refl = n + G + 1 - g;
                    s.psi_zero_reflection.push_back(refl);
                    const bool inside = refl >= 1 && refl <= n + s.n_weak;
                    double Q = 0.0;
                    for (int j = s.psi_zero_first[static_cast<std::size_t>(g - 1)]; j <= s.psi_zero_last[static_cast<std::size_t>(g - 1)]; ++j) {
                        std::int32_t a = 0, b = 0, c = 0;
                        unpack_hkl(s.psi_zero_words[static_cast<std::size_t>(j - 1)], a, b, c);
                        const float v = c3 * e_modulus(std::abs(a)) * e_modulus(std::abs(b));
                        Q += static_cast<double>(v) * v;
                        if (inside) sum_ez += e_modulus(refl);
                    }
                    s.psi_zero_sum.push_back(static_cast<float>(std::sqrt(Q)));
                    s.psi_zero_expected.push_back(static_cast<float>(m_mean * std::sqrt(Q)));
                    s.variance_total += Q;
                    sum_expected += m_mean * std::sqrt(Q);
                }
                if (sum_ez > 0.0) s.psi_zero_ratio = static_cast<float>(sum_expected / sum_ez);
            }
        }
    }
    // Diagnostics.
    if (d.print_level >= 2)
        write_listing(" nant=" + fio::fmt_i(s.enantiomorph_list[0], 6) + fio::fmt_i(s.enantiomorph_list[1], 6) +
                      fio::fmt_i(s.enantiomorph_list[2], 6) + fio::fmt_i(s.enantiomorph_list[3], 6) +
                      " nrel=" + fio::fmt_i(p.relation_word_count, 8));
    // Classification of the starting set.
    for (int i = 1; i <= n; ++i) s.current_phase[static_cast<std::size_t>(i)] = 0;
    auto add_to_class = [&](int cls, int i) {
        int& counter = s.class_counter[static_cast<std::size_t>(cls - 1)];
        const int limit = cls == 1 ? 3 : (cls == 2 ? (random ? 496 : 15) : START_LIST_CAPACITY);
        if (counter + 1 > limit) {
            show_message("ERROR", " The starting set holds more class-" + std::to_string(cls) + " phases than its " +
                                      std::to_string(limit) + " places",
                         MSG_ERROR);
            return false;
        }
        s.start_list[static_cast<std::size_t>(counter)] = i;
        ++counter;
        return true;
    };
    for (int i = 1; i <= n; ++i) {
        const float sp = start_phase(i);
        if (sp == 0.0f) continue;
        const int cls = sp < 0.0f ? 2 : (phase_weight(i) >= 0.0f ? 1 : 3);
        if (!add_to_class(cls, i)) {
            p.status = -1;
            return;
        }
        if (cls != 2) s.current_phase[static_cast<std::size_t>(i)] = static_cast<int>(sp);
        if (cls == 3 && d.print_level >= 1)
            write_listing(" Seminvar i zp(i) ncod =" + fio::list_directed({i, sp, 3}));
    }
    int n_magic = 0, permuted = 0;
    const int e_ref = std::abs(s.enantiomorph_list[0]);
    for (int i = 1; i <= n; ++i) {
        int& w = phase_word(i);
        const int c = class_of(restriction_code(i));
        if (w < -1) {
            w = 0;
        } else if (w == -1 && c == 1) {
            ++n_magic;
        } else if (w == -1) {
            w = -360000 - 15000 * ((c - 1) % 12);
            ++permuted;
        } else if (w > 0 && i == e_ref && w % 1000 > 100) {
            ++permuted;
        }
    }
    s.permutation_bits = permuted + (s.enantiomorph_list[1] > 0 ? 1 : 0) + (s.enantiomorph_list[2] > 0 ? 1 : 0);
    // The reflections of the starting set, as the extended listing names them.
    std::vector<int> starting_set;
    for (int i = 1; i <= n; ++i)
        if (phase_word(i) != 0) starting_set.push_back(i);
    // Magic integers, or random starts.
    float x = 0.0f;
    int seed = p.reflection_list_info;
    if (!random) {
        magic_integers(n_magic, s.magic, s.intervals);
        if (n_magic == 0) {
            for (int i = 1; i <= n; ++i)
                if (phase_word(i) < -1) {
                    phase_word(i) += 180000;
                    break;
                }
        }
        s.dx = 360.0f / static_cast<float>(s.intervals);
        if (n_magic >= 1 && d.print_level >= 1) {
            dm_listing_lines("('sequence of',I3,'  m. i. (no. of intervals =',I4,' dx =',F8.4,' )')", {n_magic, s.intervals, s.dx});
            std::string line;
            for (int k = static_cast<int>(s.magic.size()) - 1, c = 0; k >= 0; --k) {
                line += fio::fmt_i(s.magic[static_cast<std::size_t>(k)], 7);
                if (++c % 15 == 0 || k == 0) {
                    write_listing(line);
                    line.clear();
                }
            }
        }
        // Assignment of the integers to the acentric symbols.
        int next = 0;
        if (e_ref > 0 && class_of(restriction_code(e_ref)) == 1 && phase_word(e_ref) == -1 && !s.magic.empty())
            phase_word(e_ref) = -s.magic[static_cast<std::size_t>(next++)];
        if (n_magic >= 2)
            for (int i = 1; i <= n; ++i)
                if (i != e_ref && phase_word(i) == -1 && class_of(restriction_code(i)) == 1 &&
                    next < static_cast<int>(s.magic.size()))
                    phase_word(i) = -s.magic[static_cast<std::size_t>(next++)];
        s.total_trials = (1 << std::min(s.permutation_bits, 20)) * s.intervals;
        if (e_ref > 0) {
            if (s.centric_flag == 0) s.total_trials /= 2;
            if (class_of(restriction_code(e_ref)) == 1 && phase_word(e_ref) < 0) s.intervals /= 2;
            s.intervals = std::max(s.intervals, 1);
        }
        dm_listing_lines("('the total number of permutations is',I8)", {s.total_trials});
    } else {
        seed = ENGINE_RANDOM_START_SEED;
        s.total_trials = d.max_random_trials;
        write_listing(" Maxtri = " + fio::list_directed({s.total_trials}));
        dm_listing_lines("('the number of random phases is',I6)", {d.random_phase_count});
        dm_listing_lines("('the total number of trials will be',I6)", {s.total_trials});
    }
    // Sets to keep and the phase-set list.
    if (p.minfom_count == 300) p.minfom_count = s.total_trials;
    p.minfom_count = std::max(std::min({p.minfom_count, s.total_trials, 300}), 0);
    dm_listing_lines("('the maximum number of sets stored will be ',I6)", {p.minfom_count});
    if (!load_cell_list() || !load_symmetry_list() || !store_phase_set_list(n, KEPT_SET_SLOTS)) {
        p.status = -1;
        return;
    }
    {
        std::vector<float> figures(KEPT_SET_SLOTS);
        std::vector<std::int32_t> numbers(KEPT_SET_SLOTS);
        int count = 0;
        if (!open_phase_set_list(figures, numbers, count)) {
            p.status = -1;
            return;
        }
    }
    s.current_cfom = -0.1f;
    s.sets_held = 0;
    s.low_cfom_sets_rejected = 0;
    s.equivalent_sets_rejected = 0;
    s.reference_trial_mode = 0;
    if (d.all && s.intervals != 1 && !random)
        dm_listing_lines("('the number of magic integer permutations is',I6)", {s.intervals});
    // The first value of x.
    if (!random) {
        x = s.dx / 2.0f - 360.0f;
        if (s.enantiomorph_list[0] < 0) x -= 90.0f;
        while (!(x > -360.1f)) x += s.dx;
    }
    // The trials.
    const float weight_of_magic = p.phase_constant_table[static_cast<std::size_t>(std::clamp(n_magic, 1, 12) - 1)];
    int trial = 0;
    bool stopped_on_cfom = false;
    int remaining_random = d.max_random_trials;
    bool first = true;
    for (;;) {
        if (s.current_cfom > p.minfom_value) {
            stopped_on_cfom = true;
            break;
        }
        bool exhausted = false;
        bool accepted = false;
        while (!accepted && !exhausted) {
            for (int i = 1; i <= n; ++i) s.current_phase[static_cast<std::size_t>(i)] = 0;
            bool carry = true;  // pending
            if (!random) {
                if (s.intervals != 1) {
                    x -= s.dx;
                    if (x > -720.1f)
                        carry = false;
                    else
                        x += 360.0f;
                }
            } else {
                carry = false;
            }
            for (int i = 1; i <= n; ++i) {
                int& w = phase_word(i);
                const int c = class_of(restriction_code(i));
                int phase = 0;
                if (w < 0 && c != 1) {
                    if (carry) {
                        if (w - 180000 <= -720000) {
                            w += 180000;
                        } else {
                            w -= 180000;
                            carry = false;
                        }
                    }
                    phase_weight(i) = random ? 0.8f : 100.0f;
                    phase = std::abs(w / 1000) % 360;
                } else if (w < 0) {
                    phase_weight(i) = random ? 0.8f : weight_of_magic;
                    phase = static_cast<int>(0.5f + std::fmod(x * static_cast<float>(w), 360.0f));
                } else if (w > 0) {
                    phase_weight(i) = w % 1000 >= 100 ? 100.0f : inverse_bessel_ratio(static_cast<float>(w % 1000) / 100.0f);
                    phase = std::abs(w / 1000) % 360;
                } else {
                    phase_weight(i) = 0.0f;
                    phase = 0;
                    s.current_phase[static_cast<std::size_t>(i)] = 0;
                    continue;
                }
                s.current_phase[static_cast<std::size_t>(i)] = phase == 0 ? 360 : phase;
            }
            // Sign switches of the acentric origin phases.
            if (!random && carry && s.centric_flag != 1) {
                const int from = s.centric_flag + 2;
                int found = 0;
                for (int e = std::max(from, 1); e <= 4; ++e) {
                    const int v = s.enantiomorph_list[static_cast<std::size_t>(e - 1)];
                    if (v == 0) break;
                    if (v > 0) {
                        found = e;
                        break;
                    }
                }
                if (found > 0) {
                    for (int e = std::max(from, 1); e <= found; ++e) {
                        int& v = s.enantiomorph_list[static_cast<std::size_t>(e - 1)];
                        v = e == found ? -std::abs(v) : std::abs(v);
                        const int r = std::abs(v);
                        int& w = phase_word(r);
                        w = 360400 - w;
                        const int ph = std::abs(w / 1000) % 360;
                        s.current_phase[static_cast<std::size_t>(r)] = ph == 0 ? 360 : ph;
                    }
                    carry = false;
                }
            }
            // Enantiomorph test.
            bool ok = true;
            if (!random && s.centric_flag == 0 && !carry && e_ref > 0) {
                if (phase_weight(e_ref) == 0.0f) phase_weight(e_ref) = class_of(restriction_code(e_ref)) == 1 ? 5.5f : 100.0f;
                const int ph = s.current_phase[static_cast<std::size_t>(e_ref)] % 360;
                ok = s.enantiomorph_list[0] > 0 ? sine[static_cast<std::size_t>(ph)] > 0.0f
                                                : sine[static_cast<std::size_t>(ph + 90)] > 0.0f;
            }
            // Random phases.
            if (random) {
                --remaining_random;
                if (remaining_random >= 0) {
                    const int last2 = s.class_counter[1];
                    for (int pos = 4; pos <= last2 - 1; ++pos) {
                        const int r = s.start_list[static_cast<std::size_t>(pos - 1)];
                        if (r == 0) break;
                        std::int32_t next_seed = 0;
                        float u = 0.0f;
                        random_uniform(seed, next_seed, u);
                        seed = next_seed;
                        const int psi = nearest_int(u * 360.0f);
                        const int c = class_of(restriction_code(r));
                        int phase = psi;
                        if (c != 1) {
                            const int a = 15 * ((c - 1) % 12), b = a + 180;
                            auto dist = [](int q, int t) {
                                const int dd = std::abs(q - t) % 360;
                                return std::min(dd, 360 - dd);
                            };
                            phase = dist(psi, a) < dist(psi, b) ? a : b;
                        }
                        phase %= 360;
                        s.current_phase[static_cast<std::size_t>(r)] = phase == 0 ? 360 : phase;
                    }
                    if (!start_reflection_list(seed, refl_param(RP_STRONG), refl_param(RP_WEAK))) return;
                }
            }
            // Exhausted?
            if (random)
                exhausted = remaining_random < 0;
            else
                exhausted = carry && !(first && s.nsymb == 0 && s.permutation_bits == 0);
            if (first && !random && carry && s.nsymb == 0 && s.permutation_bits == 0) carry = false;
            first = false;
            if (!exhausted && ok) accepted = true;
        }
        if (exhausted) break;
        ++trial;
        s.trials_made = trial;
        if (d.all && trial <= s.total_trials) {
            list_twenty_per_line("trial no." + fio::fmt_i(trial, 6) + " starting set phases",
                                 static_cast<int>(starting_set.size()),
                                 [&](int k) { return fio::fmt_i(starting_set[static_cast<std::size_t>(k)], 5); });
            list_twenty_per_line("", static_cast<int>(starting_set.size()), [&](int k) {
                return fio::fmt_i(s.current_phase[static_cast<std::size_t>(starting_set[static_cast<std::size_t>(k)])], 5);
            });
        }
        tangent_refinement(p.trials_given, trial, 0, p);
        if (p.status < 0) return;
        if (random && trial >= s.total_trials) break;
        if (!random && s.intervals == 1 && s.permutation_bits == 0) break;
    }
    // End. An enumeration that made no trial leaves nothing to rank:
    // the command ends in error, saying why.
    if (trial == 0) {
        write_listing("");
        write_listing("");
        write_listing("        ***   error   ***   no trial phase set has been made");
        write_listing("");
        write_listing("");
        show_message("ERROR",
                     "No trial phase set has been made: every starting set was rejected before its refinement "
                     "(" + std::to_string(s.total_trials) + " permutations)",
                     MSG_ERROR);
        end_failed_phasing();
        p.status = -1;
        return;
    }
    if (stopped_on_cfom) {
        write_listing("");
        write_listing("a set with  cfom greater than" + fio::fmt_f(p.minfom_value, 6, 3) + " has been found.");
        write_listing("");
        write_listing(" the multisolution procedure has been stopped.");
        write_listing("");
    }
    p.minfom_count = std::max(std::min({p.minfom_count, trial - s.equivalent_sets_rejected, s.sets_held}), 0);
    s.reference_trial_mode = 1;
    if (dm_known_structure() == 1) {
        p.minfom_count += 2;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 1; i <= n; ++i) {
                const int ref = s.reference_phase[static_cast<std::size_t>(i)] % 360;
                s.current_phase[static_cast<std::size_t>(i)] = ref <= 0 ? ref + 360 : ref;
                const bool related = s.relation_index[static_cast<std::size_t>(i)] > s.relation_index[static_cast<std::size_t>(i - 1)];
                phase_weight(i) = related ? (pass == 0 ? 100.0f : 1.0f) : 0.0f;
            }
            tangent_refinement(p.trials_given, trial + 1 + pass, pass, p);
        }
        p.minfom_count -= 2;
        p.minfom_count = std::min(p.minfom_count, s.sets_held);
    }
    if (s.low_cfom_sets_rejected != 0)
        dm_listing_lines("('the number of sets rejected with cfom=0.0 is ',I6)", {s.low_cfom_sets_rejected});
    if (s.equivalent_sets_rejected != 0)
        dm_listing_lines("('the number of equivalent sets rejected is ',I6)", {s.equivalent_sets_rejected});
    int n_sets = std::max(std::min(p.minfom_count, s.sets_held - (dm_known_structure() == 1 ? 2 : 0)), 0);
    int status = 0;
    fom_table(n_sets, s.enantiomorph_invariant_count, status);
    if (status < 0) p.status = status;
}

// ---------------------------------------------------------------------------
// Tangent refinement
// ---------------------------------------------------------------------------

void tangent_refinement(int trials_given, int trial_number, int skip_flag, phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    phase_directives& d = s.dir;
    const int n = s.nref;
    const bool random = d.random_mode == 1;
    const bool known = dm_known_structure() == 1;
    auto& cur = s.current_phase;
    auto& fixed = s.fixed_flag;
    auto& rphased = s.random_phased_flag;
    const whole_degree_sines sine = degree_sines();
    for (int i = 1; i <= n; ++i) {
        fixed[static_cast<std::size_t>(i)] = 0;
        s.alpha_squared[static_cast<std::size_t>(i)] = 0.0f;
    }
    const int e_ref = std::abs(s.enantiomorph_list[0]);
    if (!skip_flag) {
        for (int i = 1; i <= n; ++i) rphased[static_cast<std::size_t>(i)] = 0;
        // Fixed starting phases.
        if (!random) {
            for (int pos = 1; pos <= s.class_counter[1]; ++pos) {
                const int r = s.start_list[static_cast<std::size_t>(pos - 1)];
                if (r > 0) fixed[static_cast<std::size_t>(r)] = 1;
            }
            for (int pos = 16; pos <= s.class_counter[2]; ++pos) {
                const int r = s.start_list[static_cast<std::size_t>(pos - 1)];
                if (r > 0) fixed[static_cast<std::size_t>(r)] = 1;
            }
            if (e_ref > 0) fixed[static_cast<std::size_t>(e_ref)] = 1;
        } else {
            for (int pos = 1; pos <= 3; ++pos) {
                const int r = s.start_list[static_cast<std::size_t>(pos - 1)];
                if (r <= 0) continue;
                rphased[static_cast<std::size_t>(r)] = 1;
                if (s.origin_count != 0) fixed[static_cast<std::size_t>(r)] = 1;
            }
            if (e_ref > 0) {
                rphased[static_cast<std::size_t>(e_ref)] = 1;
                fixed[static_cast<std::size_t>(e_ref)] = 1;
            }
        }
        // Starting weights.
        for (int i = 1; i <= n; ++i) {
            const float w = phase_weight(i);
            if (w == 0.0f || (random && !(w > 1.0f))) continue;
            s.alpha_squared[static_cast<std::size_t>(i)] = std::fabs(w);
            phase_weight(i) = std::copysign(bessel_i1_i0_ratio(std::fabs(w)), w);
        }
        // Stages.
        int nnn = std::min(n, 100);
        float alpham2 = 25.0f;
        if (random) {
            bool e_in_first = false;
            for (int pos = 1; pos <= 3; ++pos)
                if (s.start_list[static_cast<std::size_t>(pos - 1)] == e_ref) e_in_first = true;
            nnn = std::min(s.origin_count + d.random_phase_count + (e_ref > 0 && !e_in_first ? 1 : 0), n);
            alpham2 = 100000.0f;
        }
        // Listings of the starting phases.
        if (d.all) {
            std::vector<int> started;
            for (int i = 1; i <= n; ++i)
                if (phase_word(i) != 0) started.push_back(i);
            const int m = static_cast<int>(started.size());
            list_twenty_per_line("", m, [&](int k) { return fio::fmt_i(cur[static_cast<std::size_t>(started[static_cast<std::size_t>(k)])], 4); });
            list_twenty_per_line("", m, [&](int k) { return fio::fmt_f(phase_weight(started[static_cast<std::size_t>(k)]), 5, 2); });
        }
        if (trial_number == d.set_trial) {
            bool e_in_first = false;
            for (int pos = 1; pos <= 3; ++pos)
                if (s.start_list[static_cast<std::size_t>(pos - 1)] == e_ref) e_in_first = true;
            const int entries = std::min(s.origin_count + d.random_phase_count + (e_ref > 0 && !e_in_first ? 1 : 0), n);
            std::string line;
            for (int j = 1; j <= entries; ++j) {
                const int r = std::abs(s.iorde[static_cast<std::size_t>(j - 1)]);
                if (r < 1 || r > n) continue;
                const std::size_t rr = static_cast<std::size_t>(r);
                line += fio::fmt_i(r, 5) + ")" + fio::fmt_i(s.reference_phase[rr], 4) + fio::fmt_i(cur[rr], 4) + fio::fmt_i(fixed[rr], 2);
                if (j % 6 == 0 || j == entries) {
                    write_listing(line);
                    line.clear();
                }
            }
            if (!line.empty()) write_listing(line);
        }
        // Cycles.
        bool final_stage = false;
        double sum_a2 = 0.0;
        int kcycl = 0;
        for (int guard = 0; guard < 2000; ++guard) {
            const double previous = sum_a2;
            ++kcycl;
            sum_a2 = 0.0;
            int accepted = 0;
            float largest = 0.0f;
            double err = 0.0, wsum = 0.0, werr = 0.0;
            for (int j = 1; j <= nnn; ++j) {
                const int r = s.iorde[static_cast<std::size_t>(j - 1)];
                if (r <= 0) continue;
                if (fixed[static_cast<std::size_t>(r)] != 0 && !final_stage) continue;
                double T = 0, B = 0, T1 = 0, B1 = 0, Tr = 0, Br = 0, ae = 0, V = 0;
                int counted = 0;
                for (int link = s.relation_index[static_cast<std::size_t>(r - 1)] + 1; link <= s.relation_index[static_cast<std::size_t>(r)];
                     ++link) {
                    float kappa = 0.0f;
                    int shift = 0, words = 0;
                    const int q = s.relation_link[static_cast<std::size_t>(link - 1)];
                    depacc(r, q, kappa, shift, words);
                    float P = 1.0f;
                    int sum = 36000 + 15 * shift;
                    bool usable = true;
                    for (int k = 0; k < 3; ++k) {
                        const int x = s.member_slots[static_cast<std::size_t>(k)];
                        if (x == 0) continue;
                        const float w = phase_weight(std::abs(x));
                        if (std::fabs(w) < 0.1f) {
                            usable = false;
                            break;
                        }
                        P *= w;
                        sum += (x < 0 ? -1 : 1) * cur[static_cast<std::size_t>(std::abs(x))];
                    }
                    if (!usable) continue;
                    const int ph = ((sum % 360) + 360) % 360;
                    const float sp = sine[static_cast<std::size_t>(ph)], cp = sine[static_cast<std::size_t>(ph + 90)];
                    const float G = std::copysign(std::min(6.0f, std::fabs(kappa)), kappa);
                    const float D = bessel_i1_i0_ratio(G);
                    float kk = 0.0f;
                    if (!random) {
                        kk = inverse_bessel_ratio(std::fabs(D) * std::fabs(P));
                    } else {
                        kk = std::fabs(G) * std::fabs(P);
                        const float rr = std::fabs(G) * bessel_i1_i0_ratio(std::fabs(G) * std::fabs(P));
                        Tr += rr * sp;
                        Br += rr * cp;
                    }
                    T += kk * sp;
                    B += kk * cp;
                    T1 += std::fabs(G) * sp;
                    B1 += std::fabs(G) * cp;
                    ae += std::fabs(G) * D;
                    const float D1 = bessel_i1_i0_ratio(std::fabs(G));
                    if (std::fabs(G) > 0.0f) V += G * G * (1.0f - D1 / std::fabs(G) - D1 * D1);
                    ++counted;
                }
                if (counted == 0) continue;
                const int c = class_of(restriction_code(r));
                if (c != 1) {
                    const int t = 15 * ((c - 1) % 12);
                    const double st = sine[static_cast<std::size_t>(t)], ct = sine[static_cast<std::size_t>(t + 90)];
                    auto project = [&](double& a, double& b) {
                        const double qq = a * st + b * ct;
                        a = qq * st;
                        b = qq * ct;
                    };
                    project(T, B);
                    project(T1, B1);
                    project(Tr, Br);
                }
                if ((std::fabs(T) < 1e-11 && std::fabs(B) < 1e-11) || (std::fabs(T1) < 1e-11 && std::fabs(B1) < 1e-11) ||
                    T * T + B * B < 1e-11)
                    continue;
                if (random && ((std::fabs(Tr) < 1e-11 && std::fabs(Br) < 1e-11) || Tr * Tr + Br * Br < 1e-11)) continue;
                auto to_phase = [](double a, double b) {
                    int ph = static_cast<int>(std::lround(std::atan2(a, b) * RAD_TO_DEG)) + 3600;
                    ph %= 360;
                    return ph == 0 ? 360 : ph;
                };
                int phi = to_phase(T, B);
                const double a1 = std::sqrt(T1 * T1 + B1 * B1);
                double a2 = T * T + B * B;
                double f = 1.0;
                if (counted > 4 && a1 > std::fabs(ae)) {
                    const double xx = V > 0.0 ? (a1 - std::fabs(ae)) * (a1 - std::fabs(ae)) / V : 0.0;
                    if (!random) {
                        f = std::max(0.2, std::exp(-xx / 3.0));
                        const double a = std::fabs(ae) * f;
                        a2 = a * a;
                    } else {
                        const double z = std::sqrt(xx);
                        f = z <= 1.0 ? 1.0 : std::max(0.001, std::exp((1.0 - z) / 5.0));
                    }
                }
                if (random) {
                    const double a = std::sqrt(Tr * Tr + Br * Br) * f;
                    a2 = a * a;
                    phi = to_phase(Tr, Br);
                }
                // The largest estimate of the cycle sets the random-start
                // threshold after the first cycle, whose threshold (100000)
                // accepts none: it is noted whether accepted or not.
                if (random) largest = std::max(largest, static_cast<float>(a2));
                if (a2 < alpham2) continue;
                s.alpha_squared[static_cast<std::size_t>(r)] = static_cast<float>(a2);
                const int previous_phase = cur[static_cast<std::size_t>(r)];
                cur[static_cast<std::size_t>(r)] = phi;
                if (!random) {
                    phase_weight(r) = bessel_i1_i0_ratio(static_cast<float>(std::sqrt(a2)));
                } else {
                    phase_weight(r) = static_cast<float>(f);
                    rphased[static_cast<std::size_t>(r)] = 1;
                }
                ++accepted;
                sum_a2 += a2;
                if (trial_number == d.set_trial) {
                    // The estimate of the set trial: the new, the previous and
                    // the reference phase; T, B, T', B', the expected alpha,
                    // the reliability factor, alpha, its sigma, alpha' and
                    // the threshold.
                    const std::size_t rr = static_cast<std::size_t>(r);
                    write_listing(" code,jcris =" + fio::fmt_i(r, 4) + fio::fmt_i(counted, 4) + " fasi " + fio::fmt_i(phi, 4) +
                                  fio::fmt_i(previous_phase, 4) + fio::fmt_i(s.reference_phase[rr], 4) + " " +
                                  fio::fmt_f(T, 9, 2) + fio::fmt_f(B, 9, 2) + fio::fmt_f(T1, 9, 2) + fio::fmt_f(B1, 9, 2) +
                                  fio::fmt_f(ae, 9, 2) + fio::fmt_f(f, 9, 4) + fio::fmt_f(std::sqrt(a2), 9, 2) +
                                  fio::fmt_f(std::sqrt(std::max(V, 0.0)), 9, 2) + fio::fmt_f(a1, 9, 2) +
                                  fio::fmt_f(std::sqrt(alpham2), 9, 2));
                }
                if (known) {
                    int dphi = std::abs(phi - s.reference_phase[static_cast<std::size_t>(r)]) % 360;
                    dphi = std::min(dphi, 360 - dphi);
                    const double a = std::sqrt(a2);
                    err += dphi;
                    wsum += a;
                    werr += a * dphi;
                }
            }
            if (trial_number == d.set_trial) {
                const float e1 = accepted > 0 ? static_cast<float>(err / accepted) : 0.0f;
                const float e2 = wsum > 1e-4 ? static_cast<float>(werr / wsum) : 0.0f;
                write_listing("");
                write_listing("");
                write_listing(" kcycl=" + fio::fmt_i(kcycl, 5) + " nnn=" + fio::fmt_i(nnn, 5) + " alpham=" +
                              fio::fmt_f(std::sqrt(alpham2), 8, 3) + " error=" + fio::fmt_f(e1, 8, 3) + " w-error=" +
                              fio::fmt_f(e2, 8, 3) + " det.phases=" + fio::fmt_i(accepted, 7) + " max alfa=" +
                              fio::fmt_f(std::sqrt(largest), 10, 3));
            }
            if (random && kcycl == 1) alpham2 = largest;
            alpham2 = std::max(0.65f * alpham2, 0.05f);
            if (final_stage) {
                // convergence test below
            } else if (random && alpham2 > 0.5f && nnn < n) {
                continue;
            } else if (alpham2 > 1.5f) {
                continue;
            } else if (nnn < n) {
                nnn = n;
                if (random) {
                    for (int pos = 1; pos <= 3; ++pos) {
                        const int r = s.start_list[static_cast<std::size_t>(pos - 1)];
                        if (r > 0) fixed[static_cast<std::size_t>(r)] = 0;
                    }
                    if (e_ref > 0) fixed[static_cast<std::size_t>(e_ref)] = 0;
                    for (int i = 1; i <= n; ++i)
                        if (rphased[static_cast<std::size_t>(i)] == 0) {
                            cur[static_cast<std::size_t>(i)] = 0;
                            phase_weight(i) = 0.0f;
                        }
                }
                alpham2 = 25.0f;
                continue;
            }
            if (sum_a2 > 1e-4 && (sum_a2 - previous) / sum_a2 > 0.02) continue;
            if (final_stage) break;
            for (int i = 1; i <= n; ++i)
                if (std::fabs(phase_weight(i)) > 0.1f) fixed[static_cast<std::size_t>(i)] = fixed[static_cast<std::size_t>(i)] == 0 ? 1 : 2;
            final_stage = true;
        }
    }
    // Listings of the set trial and of the reference set.
    if (trial_number == d.set_trial) {
        std::string line;
        for (int i = 1; i <= n; ++i) {
            const std::size_t ii = static_cast<std::size_t>(i);
            line += fio::fmt_i(i, 5) + ")" + fio::fmt_i(s.reference_phase[ii], 5) + fio::fmt_i(cur[ii], 5) +
                    fio::fmt_f(phase_weight(i), 8, 2) + fio::fmt_i(fixed[ii], 2);
            if (i % 4 == 0 || i == n) {
                write_listing(line);
                line.clear();
            }
        }
    }
    if (trial_number == s.total_trials + 1 && refl_param(RP_PSEUDO_COUNT) > 0 && load_pseudotranslation_list())
        pseudo_translation_comparison(n);
    alpha_statistics(s.rho);
    phase_dependent_foms(trial_number, s.rho, s.centric_flag, p);
    if (d.all) {
        if (known)
            write_listing("trial no." + fio::fmt_i(trial_number, 6) + "error =" + fio::fmt_f(s.phase_error, 7, 2) +
                          " weighted error =" + fio::fmt_f(s.weighted_phase_error, 7, 2) +
                          " undetermined phases =" + fio::fmt_i(s.undetermined_count, 4));
        else
            write_listing("trial no." + fio::fmt_i(trial_number, 6) + " undetermined phases =" + fio::fmt_i(s.undetermined_count, 4));
    }
    const bool listed = trials_given != 0 && (d.trials.empty() || std::find(d.trials.begin(), d.trials.end(), trial_number) != d.trials.end());
    if (listed) {
        write_listing("   Final phases for trial " + fio::fmt_i(trial_number, 6));
        write_listing("   code   h   k   l  phi alpha   code   h   k   l  phi alpha");
        std::string line;
        for (int i = 1; i <= n; ++i) {
            int h = 0, k = 0, l = 0;
            unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
            line += fio::fmt_i(i, 7) + fio::fmt_i(h, 4) + fio::fmt_i(k, 4) + fio::fmt_i(l, 4) +
                    fio::fmt_i(cur[static_cast<std::size_t>(i)], 5) + fio::fmt_f(s.alpha_squared[static_cast<std::size_t>(i)], 6, 1);
            if (i % 2 == 0 || i == n) {
                write_listing(line);
                line.clear();
            }
        }
    }
}

}  // namespace zarn
