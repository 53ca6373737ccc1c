// Invariant selection: the preset phases (one-phase seminvariants and the
// user's known phases) at the head of the determination order, the relation
// list of two-phase seminvariants and triplets, and the relation index.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants_shared.h"
#include "reciprocal/phasing.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {

namespace {

bool in_list(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

/// Loads an invariant list into words at the list's own row length
/// (stride out); false when it is absent or could not be read.
/// w: preamble words 9-13.
bool load_list(int type, std::array<std::int32_t, 5>& w, std::vector<std::int32_t>& words, int selector,
               int* stride_out = nullptr) {
    if (list_address(type) <= 0) return false;
    const int k0 = list_store().ws_next_free;
    if (!load_invariant_list(-1, type, w, selector, words)) return false;
    const int stride = std::max(ws_trunc(k0 + 6), 1);
    if (stride_out) *stride_out = stride;
    const int rows = selector != 0 ? w[0] : w[1];
    words.assign(static_cast<std::size_t>(std::max(rows, 0) + 1) * static_cast<std::size_t>(stride), 0);
    return load_invariant_list(0, type, w, selector, words);
}

}  // namespace

void select_invariants(phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    phase_directives& d = s.dir;
    dm_job_words_type& jw = dm_job_words();
    // Reset.
    list_store().ws_next_free = 1;
    s.iorde.assign(IORDE_CAPACITY, 0);
    s.head = 1;
    s.relation_store.clear();
    s.relation_link.clear();
    s.one_phase_reflections.clear();
    // Symmetry and the reflection parameters.
    if (!load_symmetry_list() || !open_reflection_list_parameters(p.reflection_list_info)) {
        p.status = -1;
        return;
    }
    s.radix_k = refl_param(RP_HMAX + 1);
    s.radix_l = refl_param(RP_HMAX + 2);
    encode_symmetry_operators();
    // Directives.
    read_phase_directives(p);
    if (p.status < 0) return;
    // One-phase seminvariants.
    std::array<std::int32_t, 5> w22{};
    std::vector<std::int32_t> list22;
    const bool have22 = list_address(22) > 0;
    if (have22) {
        std::vector<std::int32_t> none;
        if (load_invariant_list(-1, 22, w22, 1, none)) p.seminvariant_quota = std::min(p.seminvariant_quota, w22[2]);
    }
    // The triplets are needed.
    std::array<std::int32_t, 5> w8{};
    std::vector<std::int32_t> list8;
    int stride8 = 3;
    if (!load_list(8, w8, list8, 0, &stride8) || w8[1] < 1) {
        write_listing("");
        write_listing(" ****  error : no triplets calculated  ****");
        write_listing("");
        write_listing(" ****  try with more active reflections ****");
        write_listing("");
        show_message("ERROR", "No triplets calculated: run the invariants command first, or with more active reflections",
                     MSG_ERROR);
        p.status = -1;
        return;
    }
    s.nref = w8[2];
    if (p.two_phase_alpha_limit == 0.0f) p.two_phase_alpha_limit = 0.001f * static_cast<float>(w8[4]);
    if (s.nref < 1 || s.nref > riflessi_module().refl_count) {
        show_message("ERROR", " The triplet list names " + std::to_string(s.nref) +
                                  " strong reflections; the reflections list holds " +
                                  std::to_string(riflessi_module().refl_count),
                     MSG_ERROR);
        p.status = -1;
        return;
    }
    size_phasing_arrays(std::max(s.nref, riflessi_module().refl_count));
    for (int i = 1; i <= s.nref; ++i) phase_weight(i) = 0.0f;
    // The one-phase seminvariants used actively.
    int stride22 = 1;
    if (have22 && load_list(22, w22, list22, 1, &stride22)) {
        const int n = std::min(w22[0], p.seminvariant_quota);
        for (int j = 0; j < n; ++j) {
            std::int32_t a = 0, b = 0, c = 0;
            unpack_hkl(list22[static_cast<std::size_t>(stride22 * j)], a, b, c);
            float x = 0.01f * static_cast<float>(b);
            int r = 0;
            float prob = 0.0f;
            if (a < 1) {
                r = -a;
                const float ww = 2.0f * x;
                prob = std::min(1.0f, ww * (ww + 0.4807f) / (ww * (ww + 0.8636f) + 1.3943f));
            } else {
                r = a;
                if (c >= 12) x = -x;
                const float P = (1.0f + std::tanh(x)) * 0.5f;
                prob = x >= 0.0f ? P : 1.0f - P;
            }
            if (r > s.nref || r < 1) continue;
            if (!d.permutations.empty() && in_list(d.permutations, r)) {
                dm_listing_lines("(' ****  warning : reflection with code ',I3,' is a seminvariant to be used in active way "
                              "but it will be permuted  ****')",
                              {r});
                continue;
            }
            bool known = false;
            for (int k = 0; k < s.known_phase_count; ++k)
                if (jw.known_phases[static_cast<std::size_t>(k)].reflection == r) known = true;
            if (known) continue;
            if (d.print_level >= 1)
                write_listing(" code=" + fio::fmt_i(r, 8) + "  g=" + fio::fmt_f(x, 6, 2) + "  p+=" + fio::fmt_f(prob, 6, 2) +
                              "  dshift=" + fio::fmt_i(c, 6));
            s.iorde[static_cast<std::size_t>(s.head - 1)] = r;
            ++s.head;
            s.preset_phase[static_cast<std::size_t>(r)] = c == 0 ? 360.0f : 15.0f * static_cast<float>(c);
            phase_weight(r) = prob;
            s.one_phase_reflections.push_back(r);
        }
    }
    s.one_phase_count = static_cast<int>(s.one_phase_reflections.size());
    // Known phases; a reflection outside the phasing table ends the command.
    for (int k = 0; k < s.known_phase_count; ++k) {
        known_phase_entry& e = jw.known_phases[static_cast<std::size_t>(k)];
        if (e.reflection > s.nref || e.reflection < 1) {
            dm_listing_lines("(' ***  error  ***  reflexion number',I10,'   out of range ****')", {e.reflection});
            show_message("ERROR", " Error in directive: the reflection " + std::to_string(e.reflection) +
                                      " is not among the " + std::to_string(s.nref) + " phased reflections: " + d.phase_line,
                         MSG_ERROR);
            p.status = -1;
            return;
        }
        if (in_list(d.permutations, e.reflection)) {
            dm_listing_lines("(' ****  warning  :  reflection with code ',I3,' has a ','known phase but it will be permuted  **** ')",
                          {e.reflection});
            continue;
        }
        s.iorde[static_cast<std::size_t>(s.head - 1)] = e.reflection;
        ++s.head;
        if (e.phase == 0) e.phase = 360;
        s.preset_phase[static_cast<std::size_t>(e.reflection)] = static_cast<float>(e.phase);
        phase_weight(e.reflection) = e.weight;
    }
    s.preset_count = s.head - 1;
    // Two-phase seminvariants.
    const int threshold = static_cast<int>(100.0f * p.two_phase_alpha_limit);
    s.two_phase_count = 0;
    std::array<std::int32_t, 5> w23{};
    std::vector<std::int32_t> list23;
    int stride = 1;
    if (load_list(23, w23, list23, 1, &stride)) {
        const int n = std::min(w23[0], 170);
        if (d.print_level >= 1)
            write_listing("      list of  two phase seminvariants with /alpha/ greater than " + fio::fmt_f(p.two_phase_alpha_limit, 6, 2));
        for (int j = 0; j < n; ++j) {
            const std::int32_t word1 = list23[static_cast<std::size_t>(stride * j)];
            std::int32_t a = 0, b = 0, c = 0;
            unpack_hkl(list23[static_cast<std::size_t>(stride * j + 1)], a, b, c);
            if (b < threshold) break;
            s.relation_store.push_back(word1);
            s.relation_store.push_back(pack_dm_code(a, std::min(b, 600), c));
            ++s.two_phase_count;
            if (d.print_level >= 1) {
                std::int32_t a1 = 0, b1 = 0, c1 = 0;
                unpack_hkl(word1, a1, b1, c1);
                dm_listing_lines("(10X,I6,')',5X,3(I4,'*'),'  arg=',F8.2,'  dshift=',I5)",
                              {s.two_phase_count, a1, b1, a, 0.01f * static_cast<float>(b), c});
            }
        }
        if (s.two_phase_count > 0) {
            dm_listing_lines("(///I6,'  Two-phase structure seminvariants (with alpha',' greater than ',F5.2,' )'/8X,"
                          "'are used in active way')",
                          {s.two_phase_count, p.two_phase_alpha_limit});
        }
    }
    // Triplets (and the negative ones with yneg).
    std::vector<std::array<std::int32_t, 2>> triplets;
    for (int j = 0; j < w8[1]; ++j)
        triplets.push_back({list8[static_cast<std::size_t>(stride8 * j)], list8[static_cast<std::size_t>(stride8 * j + 1)]});
    if (d.yneg == 1) {
        std::array<std::int32_t, 5> w10{};
        std::vector<std::int32_t> list10;
        int stride10 = 3;
        if (load_list(10, w10, list10, 0, &stride10))
            for (int j = 0; j < w10[1]; ++j) {
                std::int32_t r3 = 0, v = 0, t = 0;
                unpack_hkl(list10[static_cast<std::size_t>(stride10 * j + 1)], r3, v, t);
                if (v < 60) continue;
                triplets.push_back({list10[static_cast<std::size_t>(stride10 * j)], pack_dm_code(r3, -v, (t + 12) % 24)});
            }
    }
    build_phasing_records(1);
    const bool centric = symmetry_area().centrosymmetric != 0;
    int eliminated = 0;
    s.triplet_count = 0;
    for (const auto& tw : triplets) {
        std::int32_t r1 = 0, r2 = 0, c0 = 0, r3 = 0, v = 0, t = 0;
        unpack_hkl(tw[0], r1, r2, c0);
        unpack_hkl(tw[1], r3, v, t);
        auto marked = [&](int r) {
            const int a = std::abs(r);
            return a >= 1 && a <= static_cast<int>(s.elimination_mark.size()) && s.elimination_mark[static_cast<std::size_t>(a - 1)] == 1;
        };
        if (marked(r1) || marked(r2) || marked(r3)) {
            ++eliminated;
            continue;
        }
        int v1 = centric ? 2 * v : v;
        v1 = std::clamp(v1, -2047, 2047);
        s.relation_store.push_back(pack_dm_code(r1, r2, -1));
        s.relation_store.push_back(pack_dm_code(r3, v1, t));
        ++s.triplet_count;
    }
    if (jw.new_phase_procedure == 1)
        write_listing(" Num. tripl. eliminati" + fio::list_directed({eliminated}) + " su " +
                      fio::list_directed({static_cast<int>(triplets.size())}));
    p.relation_word_count = static_cast<int>(s.relation_store.size());
    if (d.print_level >= 2)
        dm_listing_lines("(///' num.tot.  num.sigma2.  num.quar.  ','num.seminvariants '/2X,I5,7X,I5,7X,I5,5X,I5,5X,I5,10X,2I10//)",
                      {s.triplet_count + s.two_phase_count, s.triplet_count, 0, s.two_phase_count, p.relation_word_count, s.nref});
    // The relation index.
    const int n = s.nref;
    std::vector<int> counts(static_cast<std::size_t>(n + 2), 0);
    std::vector<std::array<int, 4>> members;
    std::vector<int> positions;
    for (int q = 1; q <= p.relation_word_count;) {
        float kappa = 0.0f;
        int shift = 0, words = 0;
        depacc(0, q, kappa, shift, words);
        members.push_back(s.member_slots);
        positions.push_back(q);
        for (int x : s.member_slots) {
            const int a = std::abs(x);
            if (a >= 1 && a <= n) ++counts[static_cast<std::size_t>(a)];
        }
        q += words;
    }
    s.relation_index.assign(static_cast<std::size_t>(n + 1), 0);
    for (int r = 1; r <= n; ++r)
        s.relation_index[static_cast<std::size_t>(r)] = s.relation_index[static_cast<std::size_t>(r - 1)] + counts[static_cast<std::size_t>(r)];
    s.relation_link.assign(static_cast<std::size_t>(s.relation_index[static_cast<std::size_t>(n)]), 0);
    std::vector<int> fill(static_cast<std::size_t>(n + 1), 0);
    for (std::size_t j = 0; j < members.size(); ++j)
        for (int x : members[j]) {
            const int a = std::abs(x);
            if (a < 1 || a > n) continue;
            const int at = s.relation_index[static_cast<std::size_t>(a - 1)] + fill[static_cast<std::size_t>(a)]++;
            s.relation_link[static_cast<std::size_t>(at)] = positions[j];
        }
    p.relation_link_count = s.relation_index[static_cast<std::size_t>(n)];
    // Patterson mode ends here.
    if (jw.patterson_mode == 1) {
        build_phasing_records(2);
        return;
    }
    alpha_estimates_and_origin(p);
}

}  // namespace zarn
