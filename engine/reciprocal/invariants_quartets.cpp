// Negative and enantiomorph-sensitive quartets: pairs of psi-zero triplets
// that share their weak reflection give a quartet of four strong
// reflections whose three cross-vectors are weak, unmeasured or special;
// the best are stored as lists 20 and 21. And the marking of the special
// reflections of the group in the reflection index table.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "crystal/unit_cell.h"
#include "base/fortran_io.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants.h"
#include "reciprocal/invariants_shared.h"
#include "store/dm_data_modules.h"
#include "store/invariant_lists.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr std::int32_t P = QUARTET_CODE_BASE;
constexpr std::int32_t Q = QUARTET_SPECIAL;
constexpr std::int32_t MODULUS = QUARTET_MODULUS;
constexpr float TWO_PI = 6.2831853f;

int nearest(float x) {
    return static_cast<int>(std::lround(x));
}

int mod_positive(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

/// One image of a strong reflection (super-index, indices and shift).
struct equivalent {
    int s = 0, h = 0, k = 0, l = 0, tau = 0;
};

/// A signed vector of the quartet search: super-index and indices.
struct vec4 {
    int s = 0, h = 0, k = 0, l = 0;
};

vec4 signed_vector(const equivalent& e, int sigma) {
    return {sigma * e.s, sigma * e.h, sigma * e.k, sigma * e.l};
}

vec4 add(const vec4& a, const vec4& b) {
    return {a.s + b.s, a.h + b.h, a.k + b.k, a.l + b.l};
}

/// The block of one strong reflection: its nsym images.
std::vector<equivalent> expand_equivalents(int row, int nsym) {
    std::vector<equivalent> block(static_cast<std::size_t>(nsym));
    for (int j = 1; j <= nsym; ++j) {
        const int pos = (row - 1) * nsym + j;
        const std::int32_t code = equivalent_code(pos);
        equivalent& e = block[static_cast<std::size_t>(j - 1)];
        e.s = equivalent_super_index(pos);
        e.h = code / 524288 - 64;
        e.k = ((code / 32) % 16384) / 128 - 64;
        e.l = (code / 32) % 128 - 64;
        e.tau = code % 32;
    }
    return block;
}

/// The state of the quartet being evaluated.
struct quartet_state {
    int missing = 0, absent_special = 0, extinct = 0, special = 0;
    std::array<float, 3> e{};      // e = |E|^2 - 1 of the cross-vectors
    std::array<float, 3> modulus{};
    std::array<int, 3> reference{};
};

float e_of_row(int row) {
    const float e = static_cast<float>(invariant_row(row, 4)) / 100.0f;
    return e * e - 1.0f;
}

/// Evaluates a cross-vector: 0 usable, 1 disqualifying, -1 owned by a weak
/// reflection of smaller row. `found` tells whether isr knew the vector,
/// `ref` receives its reference. With `in_sum` strong and measured vectors
/// never disqualify and special measured vectors count as special.
int evaluate_cross_vector(const invariants_state& s, const vec4& u, int first_row, quartet_state& st, int slot,
                          bool in_sum, bool& found, int& ref) {
    found = false;
    ref = 0;
    float modulus = 0.0f, e = 0.0f;
    int result = 0;
    const int a = std::abs(u.s);
    std::int32_t code = 0;
    if (a >= 1 && a <= s.s_max && std::abs(u.k) <= s.kmax && std::abs(u.l) <= s.lmax) code = isr_entry(a);
    if (code == 0) {
        ++st.missing;
        st.modulus[static_cast<std::size_t>(slot)] = 0.0f;
        st.e[static_cast<std::size_t>(slot)] = 0.0f;
        return 0;
    }
    found = true;
    auto measured_special = [&](std::int32_t c) {
        modulus = static_cast<float>(c / MODULUS) / 100.0f;
        e = modulus * modulus - 1.0f;
        ref = c % MODULUS;
        if (in_sum || nearest(100.0f * modulus) <= 100)
            ++st.special;
        else
            result = 1;
    };
    if (code == -4 * P) {
        ++st.extinct;
        ++st.special;
    } else if (code == -5 * P) {
        ++st.absent_special;
        ++st.special;
        modulus = 1.0f;
    } else if (code < 0 && code / P == -1) {
        const int row = (-code) % MODULUS;
        modulus = static_cast<float>(invariant_row(row, 4)) / 100.0f;
        e = e_of_row(row);
        ref = -row;
        if (!in_sum) result = 1;
    } else if (code < 0 && code / P == -2) {
        const int row = (-code) % MODULUS;
        if (row < first_row) return -1;
        modulus = static_cast<float>(invariant_row(row, 4)) / 100.0f;
        e = e_of_row(row);
        ref = -row;
        if (((-code) / Q) % 2 == 1) ++st.special;
    } else if (code < 0 && code / P == -3) {
        measured_special((-code) % Q);
    } else if (code > 0) {
        modulus = static_cast<float>(code / MODULUS) / 100.0f;
        e = modulus * modulus - 1.0f;
        ref = code % MODULUS;
        if (!in_sum && modulus > 1.0f) result = 1;
    } else {
        show_message("ERROR", " Unexpected code " + std::to_string(code) + " in the reflection index table", MSG_ERROR);
        measured_special((-code) % Q);
    }
    st.modulus[static_cast<std::size_t>(slot)] = modulus;
    st.e[static_cast<std::size_t>(slot)] = e;
    return result;
}

/// The psi-zero relation j decoded: weak row, second and third rows with
/// their signs and operators.
struct psi_zero_relation {
    int weak = 0;
    int row2 = 0, sign2 = 1, op2 = 1;
    int row3 = 0, sign3 = 1, op3 = 1;
};

psi_zero_relation decode_psi_zero_relation(int j) {
    psi_zero_relation r;
    const std::int32_t w1 = relation_word(j, 1), w2 = relation_word(j, 2), w3 = relation_word(j, 3);
    const int first = w1 / DM_TOP - DM_OFFSET;
    const int second = (w1 / DM_MID) % 4096 - DM_OFFSET;
    const int third = w2 / DM_TOP - DM_OFFSET;
    const int ops = w3 / DM_TOP;
    r.weak = std::abs(first);
    r.row2 = std::abs(second);
    r.sign2 = second < 0 ? -1 : 1;
    r.row3 = std::abs(third);
    r.sign3 = third < 0 ? -1 : 1;
    r.op2 = ops / 32;
    r.op3 = ops % 32;
    return r;
}

struct quartet_members {
    std::array<int, 4> row{}, sign{}, op{};
    std::array<std::vector<equivalent>, 4> block;
    std::array<vec4, 4> u{};
};

/// The symmetry-equivalent quartets added to V; false when the quartet is dropped.
bool sum_equivalent_quartets(const invariants_state& s, const quartet_members& m, int first_row, int limit,
                             quartet_state& st, std::vector<int>& refs, float& vx, float& vy, int print_level) {
    const bool centric = s.centric == 1;
    const int nsym = s.nsym;
    const vec4 u1 = m.u[0];
    const int tau1 = m.block[0][static_cast<std::size_t>(m.op[0] - 1)].tau * m.sign[0];
    for (int j2 = 0; j2 < nsym; ++j2) {
        const equivalent& e2 = m.block[1][static_cast<std::size_t>(j2)];
        if (e2.s == 0) continue;
        for (int sg2 : {1, -1}) {
            if (sg2 == -1 && !centric) continue;
            const int s2 = sg2 * m.sign[1];
            const vec4 u2 = signed_vector(e2, s2);
            for (int j3 = 0; j3 < nsym; ++j3) {
                const equivalent& e3 = m.block[2][static_cast<std::size_t>(j3)];
                if (e3.s == 0) continue;
                for (int sg3 : {1, -1}) {
                    if (sg3 == -1 && !centric) continue;
                    const int s3 = sg3 * m.sign[2];
                    const vec4 u3 = signed_vector(e3, s3);
                    const int target = -(u1.s + u2.s + u3.s);
                    int s4 = 0, j4 = -1;
                    for (int j = 0; j < nsym && j4 < 0; ++j) {
                        const equivalent& e4 = m.block[3][static_cast<std::size_t>(j)];
                        if (e4.s == 0) continue;
                        if (m.sign[3] * e4.s == target) {
                            j4 = j;
                            s4 = m.sign[3];
                        } else if (centric && -m.sign[3] * e4.s == target) {
                            j4 = j;
                            s4 = -m.sign[3];
                        }
                    }
                    if (j4 < 0) continue;
                    const equivalent& e4 = m.block[3][static_cast<std::size_t>(j4)];
                    const vec4 u4 = signed_vector(e4, s4);
                    const int shift = mod_positive(-15 * (tau1 + s2 * e2.tau + s3 * e3.tau + s4 * e4.tau), 360);
                    const vec4 cross[3] = {add(u1, u2), add(u1, u3), add(u1, u4)};
                    quartet_state local = st;
                    float sum_e = 0.0f;
                    std::array<int, 3> new_refs{};
                    std::array<bool, 3> repeated{};
                    for (int c = 0; c < 3; ++c) {
                        bool found = false;
                        int ref = 0;
                        const int r = evaluate_cross_vector(s, cross[c], first_row, local, c, true, found, ref);
                        if (r == -1) {
                            if (print_level == 2)
                                dm_listing_lines("(4I6,' quart. rejected  iedeb=',I6)",
                                              {m.row[0], m.row[1], m.row[2], m.row[3], first_row});
                            return false;
                        }
                        new_refs[static_cast<std::size_t>(c)] = ref;
                        if (found && std::find(refs.begin(), refs.end(), ref) != refs.end()) {
                            repeated[static_cast<std::size_t>(c)] = true;
                            local.e[static_cast<std::size_t>(c)] = 0.0f;
                        }
                        sum_e += local.e[static_cast<std::size_t>(c)];
                    }
                    st.extinct = local.extinct;
                    st.special = local.special;
                    st.missing = local.missing;
                    st.absent_special = local.absent_special;
                    const float angle = static_cast<float>(shift) * DEG_TO_RAD;
                    vx += sum_e * std::cos(angle);
                    vy += sum_e * std::sin(angle);
                    if (print_level == 2) {
                        std::string line = fio::fmt_i(s2 * m.row[1], 6) + fio::fmt_i(s3 * m.row[2], 6) +
                                           fio::fmt_i(s4 * m.row[3], 6);
                        for (int c = 0; c < 3; ++c)
                            line += fio::fmt_f(local.e[static_cast<std::size_t>(c)], 8, 2) +
                                    (repeated[static_cast<std::size_t>(c)] ? "*" : " ");
                        write_listing(line + " sume=" + fio::fmt_f(sum_e, 8, 3) + " sumcos= " + fio::fmt_f(vx, 8, 3) +
                                      " sumsin= " + fio::fmt_f(vy, 8, 3));
                    }
                    for (int c = 0; c < 3; ++c) refs.push_back(new_refs[static_cast<std::size_t>(c)]);
                    if (static_cast<int>(refs.size()) >= limit) {
                        write_listing(fio::fmt_i(m.row[0], 6) + fio::fmt_i(m.row[1], 6) + fio::fmt_i(m.row[2], 6) +
                                      fio::fmt_i(m.row[3], 6) + " quartet with more than " + fio::fmt_i(limit, 4) +
                                      " equivalents");
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

float g_of_word(std::int32_t w6) {
    return static_cast<float>(w6 / 1000) / 100.0f;
}

void repack(std::array<std::int32_t, 7>& row) {
    auto member = [](std::int32_t w) { return (w < 0 ? -1 : 1) * (std::abs(w) / 32); };
    const std::int32_t w5 = row[4], w6 = row[5];
    const std::int32_t a = pack_dm_code(member(row[0]), member(row[1]), -1);
    const std::int32_t b = pack_dm_code(member(row[2]), member(row[3]), -1);
    const std::int32_t c = pack_dm_code(1024, w6 / 1000, w5 % 32);
    row[0] = a;
    row[1] = b;
    row[2] = c;
}

}  // namespace

void sort_quartets_by_concentration(int count, std::span<std::array<std::int32_t, 7>> rows) {
    if (count <= 1) return;
    auto key = [](const std::array<std::int32_t, 7>& r) { return static_cast<int>(static_cast<float>(r[5]) / 1000.0f); };
    int gap = count / 2;
    for (;;) {
        gap = std::max(gap, 1);
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (int j = 0; j + gap < count; ++j)
                if (key(rows[static_cast<std::size_t>(j + gap)]) > key(rows[static_cast<std::size_t>(j)])) {
                    std::swap(rows[static_cast<std::size_t>(j)], rows[static_cast<std::size_t>(j + gap)]);
                    exchanged = true;
                }
        }
        if (gap == 1) break;
        gap /= 2;
    }
}

void set_up_negative_quartets(std::array<int, 14>& counts) {
    invariants_state& s = invariants_module();
    const invariant_options& o = s.opt;
    riflessi_state& rf = riflessi_module();
    const int nsym = s.nsym;
    // Clear the tables.
    clear_equivalents(o.nlar * nsym);
    auto& isr = dm_data_modules().isr;
    if (isr.arrays.empty() || !isr(1).present || static_cast<int>(isr(1).ints.size()) < s.s_max) {
        alloc_isr_arrays(2);
        alloc_isr_arrays(1);
    }
    std::fill(isr(1).ints.begin(), isr(1).ints.end(), 0);
    auto image = [&](const std::array<int, 3>& h, int op) {
        const auto& R = s.rot[static_cast<std::size_t>(op - 1)];
        return std::array<int, 3>{h[0] * R[0][0] + h[1] * R[1][0] + h[2] * R[2][0],
                                  h[0] * R[0][1] + h[1] * R[1][1] + h[2] * R[2][1],
                                  h[0] * R[0][2] + h[1] * R[1][2] + h[2] * R[2][2]};
    };
    auto super_index = [&](const std::array<int, 3>& h) { return s.m1 * h[0] + s.m2 * h[1] + h[2]; };
    auto enter = [&](int sup, std::int32_t value) {
        const int a = std::abs(sup);
        if (a >= 1 && a <= s.s_max && isr_entry(a) == 0) isr_entry(a) = value;
    };
    // Strong reflections.
    for (int i = 1; i <= o.nlar; ++i) {
        const std::array<int, 3> h{invariant_row(i, 1), invariant_row(i, 2), invariant_row(i, 3)};
        for (int j = 1; j <= nsym; ++j) {
            const auto hp = image(h, j);
            const int sup = super_index(hp);
            const auto& t = s.trans[static_cast<std::size_t>(j - 1)];
            const int tau = mod_positive(nearest(24.0f * (h[0] * t[0] + h[1] * t[1] + h[2] * t[2])) + 480, 24);
            bool repeated = false;
            for (int e = 1; e < j; ++e)
                if (std::abs(equivalent_super_index((i - 1) * nsym + e)) == std::abs(sup)) repeated = true;
            const int pos = (i - 1) * nsym + j;
            equivalent_super_index(pos) = repeated ? 0 : sup;
            equivalent_code(pos) = (((hp[0] + 64) * 128 + (hp[1] + 64)) * 128 + (hp[2] + 64)) * 32 + tau;
            if (!repeated) enter(sup, -(P + i));
        }
    }
    // Weak reflections.
    for (int r = o.nrtr + 1; r <= o.nrtr + o.nrps; ++r) {
        const std::array<int, 3> h{invariant_row(r, 1), invariant_row(r, 2), invariant_row(r, 3)};
        for (int j = 1; j <= nsym; ++j) enter(super_index(image(h, j)), -(2 * P + r));
    }
    // Every reflection of the full table.
    if (!reflection_list_to_phasing_table()) return;
    bool reported = false;
    for (int n = 1; n <= rf.refl_count; ++n) {
        if (n > MODULUS - 1) {
            if (!reported)
                dm_listing_lines("(1X,'too much independent reflections, last reflec','tion stored :',3I4)",
                              {rf.refl_hkl_copy(1, MODULUS - 1), rf.refl_hkl_copy(2, MODULUS - 1), rf.refl_hkl_copy(3, MODULUS - 1)});
            reported = true;
            break;
        }
        const float e = rf.refl_e(n) <= 0.0f ? 0.01f : rf.refl_e(n);
        const std::int32_t value = n + MODULUS * static_cast<std::int32_t>(100.0f * e + 0.5f);
        const std::array<int, 3> h{rf.refl_hkl_copy(1, n), rf.refl_hkl_copy(2, n), rf.refl_hkl_copy(3, n)};
        for (int j = 1; j <= nsym; ++j) enter(super_index(image(h, j)), value);
    }
    if (nsym > 1) mark_special_reflections();
    if (s.centric == 1)
        reset_g_statistics_centric();
    else
        reset_g_statistics_acentric();
    g_statistics_table& table = s.centric == 1 ? s.g_centric : s.g_acentric;
    write_listing("");
    write_listing(" Negative quartets relationships estimated using " + fio::fmt_i(s.n_psi_zero, 6) +
                  " psi-zero relationships ");
    // Limits.
    const float n_eff = s.inv_rho2;
    if (n_eff < 70.0f)
        s.quartet_g_min = 0.35f;
    else if (n_eff < 700.0f)
        s.quartet_g_min = 0.35f * std::exp(-(n_eff - 70.0f) / 500.0f);
    else
        s.quartet_g_min = 0.1f;
    s.g_ens = s.centric == 0 ? s.quartet_g_min : -9999.0f;
    std::vector<std::array<std::int32_t, 7>> negative;
    negative.reserve(QUARTET_CAPACITY);
    s.ens_buffer.clear();
    s.overflow_candidates = 0;
    int progress = 0;
    dm_info_row("Set up negative quartets relationships", 0, 2);
    dm_show_progress(100);
    bool ens_full = false;
    bool buffer_sorted = false;
    float tracked_min = 0.0f;
    int tracked_row = 0, scan_start = 0;
    bool finished = false;

    for (int a = 1; a <= s.n_psi_zero - 1 && !finished; ++a) {
        // The first relation of the pair.
        const psi_zero_relation ra = decode_psi_zero_relation(a);
        const int x = ra.weak;
        const std::array<int, 3> hx{invariant_row(x, 1), invariant_row(x, 2), invariant_row(x, 3)};
        const int sx = std::abs(super_index(hx));
        const bool x_special = sx >= 1 && sx <= s.s_max && isr_entry(sx) < 0 && isr_entry(sx) / P == -2 &&
                               ((-isr_entry(sx)) / Q) % 2 == 1;
        quartet_members m;
        m.row[0] = ra.row2;
        m.sign[0] = ra.sign2;
        m.op[0] = ra.op2;
        m.row[1] = ra.row3;
        m.sign[1] = ra.sign3;
        m.op[1] = std::max(ra.op3, 1);
        m.block[0] = expand_equivalents(m.row[0], nsym);
        m.block[1] = expand_equivalents(m.row[1], nsym);
        m.u[0] = signed_vector(m.block[0][static_cast<std::size_t>(m.op[0] - 1)], m.sign[0]);
        m.u[1] = signed_vector(m.block[1][static_cast<std::size_t>(m.op[1] - 1)], m.sign[1]);
        // Each following relation of the same weak reflection.
        for (int b = a + 1; b <= s.n_psi_zero && !finished; ++b) {
            const psi_zero_relation rb = decode_psi_zero_relation(b);
            if (rb.weak != x) break;
            if (rb.row2 == ra.row2 || rb.row2 == ra.row3 || rb.row3 == ra.row2 || rb.row3 == ra.row3) continue;
            m.row[2] = rb.row2;
            m.sign[2] = -rb.sign2;
            m.op[2] = rb.op2;
            m.row[3] = rb.row3;
            m.sign[3] = -rb.sign3;
            m.op[3] = std::max(rb.op3, 1);
            m.block[2] = expand_equivalents(m.row[2], nsym);
            m.block[3] = expand_equivalents(m.row[3], nsym);
            m.u[2] = signed_vector(m.block[2][static_cast<std::size_t>(m.op[2] - 1)], m.sign[2]);
            m.u[3] = signed_vector(m.block[3][static_cast<std::size_t>(m.op[3] - 1)], m.sign[3]);
            // Cross-vector 1 is the weak reflection.
            quartet_state st;
            st.modulus[0] = static_cast<float>(invariant_row(x, 4)) / 100.0f;
            st.e[0] = st.modulus[0] * st.modulus[0] - 1.0f;
            st.reference[0] = -x;
            st.special = x_special ? 1 : 0;
            // Cross-vectors 2 and 3.
            bool skip = false;
            for (int c = 1; c <= 2 && !skip; ++c) {
                bool found = false;
                int ref = 0;
                const int r = evaluate_cross_vector(s, add(m.u[0], m.u[static_cast<std::size_t>(c + 1)]), x, st, c,
                                                    false, found, ref);
                st.reference[static_cast<std::size_t>(c)] = ref;
                if (r != 0) skip = true;
            }
            if (skip) continue;
            // Class.
            if (st.missing > 1 || st.absent_special > 1) continue;
            const int cls = 6 - 3 * st.missing - 2 * st.absent_special - st.extinct;
            if (cls <= 2) continue;
            // Shift.
            int tau_sum = 0;
            for (int k = 0; k < 4; ++k)
                tau_sum += m.sign[static_cast<std::size_t>(k)] *
                           m.block[static_cast<std::size_t>(k)][static_cast<std::size_t>(m.op[static_cast<std::size_t>(k)] - 1)].tau;
            const int shift = mod_positive(96 - tau_sum, 24);
            const float B = st.e[0] + st.e[1] + st.e[2];
            if (st.special == 0 && st.extinct == 0 && B > -1.0f) continue;
            const float theta = TWO_PI * static_cast<float>(shift) / 24.0f;
            float vx = B * std::cos(theta), vy = B * std::sin(theta);
            int phi_known = 0;
            if (s.known == 1) {
                int sum = 15 * shift;
                for (int k = 0; k < 4; ++k)
                    sum += m.sign[static_cast<std::size_t>(k)] * invariant_row(m.row[static_cast<std::size_t>(k)], 5);
                phi_known = mod_positive(sum, 360);
            }
            float A = s.rho * s.rho;
            for (int k = 0; k < 4; ++k) A *= static_cast<float>(invariant_row(m.row[static_cast<std::size_t>(k)], 4)) / 100.0f;
            // Symmetry-equivalent quartets.
            if (st.special != 0) {
                std::vector<int> refs{st.reference[0], st.reference[1], st.reference[2]};
                if (!sum_equivalent_quartets(s, m, x, 180, st, refs, vx, vy, o.print_level)) continue;
            }
            if (st.extinct == 0) {
                vx += std::cos(theta);
                vy += std::sin(theta);
            }
            if (std::fabs(vx) < 0.0001f && std::fabs(vy) < 0.0001f) continue;
            const float f = s.centric == 1 ? 1.0f : 2.0f;
            float G = std::min(20.47f, A * std::sqrt(vx * vx + vy * vy) * f);
            float psi = -std::atan2(vy, vx);
            if (psi < 0.0f) psi += TWO_PI;
            const float phi = theta + psi;
            std::array<std::int32_t, 7> rec{};
            for (int k = 0; k < 4; ++k)
                rec[static_cast<std::size_t>(k)] = m.sign[static_cast<std::size_t>(k)] *
                                                   (32 * m.row[static_cast<std::size_t>(k)] + m.op[static_cast<std::size_t>(k)]);
            rec[4] = 32 * nearest(100.0f * std::min(20.47f, A)) + shift;
            if (G > s.g_ens) {
                // Negative quartets.
                if (!(std::cos(phi) < 0.0f && G >= s.quartet_g_min)) continue;
                if (cls < 5) G *= 0.85f;
                rec[5] = 1000 * nearest(100.0f * G) + nearest(100.0f * phi);
                rec[6] = cls + 80 * phi_known;
                // Keeping the best.
                if (static_cast<int>(negative.size()) < QUARTET_CAPACITY) {
                    negative.push_back(rec);
                    continue;
                }
                if (!buffer_sorted) {
                    sort_quartets_by_concentration(static_cast<int>(negative.size()), negative);
                    buffer_sorted = true;
                    tracked_row = static_cast<int>(negative.size());
                    tracked_min = g_of_word(negative.back()[5]);
                    scan_start = tracked_row;
                }
                ++s.overflow_candidates;
                if (s.overflow_candidates % 5 == 0) {
                    ++progress;
                    if (progress % 10 == 0) dm_set_progress(progress, 100);
                }
                if (s.overflow_candidates >= QUARTET_OVERFLOW_LIMIT) {
                    finished = true;
                    break;
                }
                const float g = g_of_word(rec[5]);
                if (g < tracked_min) continue;
                negative[static_cast<std::size_t>(tracked_row - 1)] = rec;
                int best = std::max(scan_start - 1, 1);
                for (int r = best + 1; r <= static_cast<int>(negative.size()); ++r)
                    if (g_of_word(negative[static_cast<std::size_t>(r - 1)][5]) <= g_of_word(negative[static_cast<std::size_t>(best - 1)][5]))
                        best = r;
                tracked_row = best;
                tracked_min = g_of_word(negative[static_cast<std::size_t>(best - 1)][5]);
                scan_start = std::min(scan_start, best);
            } else {
                // Enantiomorph-sensitive quartets.
                if (ens_full) continue;
                if (static_cast<int>(s.ens_buffer.size()) >= QUARTET_CAPACITY) {
                    ens_full = true;
                    continue;
                }
                rec[5] = 1000 * nearest(100.0f * G) + nearest(100.0f * phi);
                rec[6] = 80 * phi_known;
                s.ens_buffer.push_back(rec);
                if (o.print_level >= 2)
                    write_listing(" /g/=" + fio::fmt_f(G, 10, 2) + "  theta=" + fio::fmt_f(phi * RAD_TO_DEG, 10, 2) +
                                  "  --- enantiomorph sensitive quartet");
            }
        }
    }
    dm_hide_progress();
    // Statistics and the stored form.
    sort_quartets_by_concentration(static_cast<int>(negative.size()), negative);
    for (auto& row : negative) {
        const float g = g_of_word(row[5]);
        const int phi_known = row[6] / 80;
        const bool correct = std::cos(static_cast<float>(phi_known) * DEG_TO_RAD) <= 0.0f;
        for (int b = 0; b < table.bins; ++b) {
            const std::size_t bb = static_cast<std::size_t>(b);
            if (table.limits[bb] > g) continue;
            ++table.no[bb];
            if (correct) table.nc[bb] += 1.0f;
            if (s.centric == 0 && s.known == 1) table.phi_sum[bb] += static_cast<float>(std::min(phi_known, 360 - phi_known));
        }
        repack(row);
    }
    for (auto& row : s.ens_buffer) repack(row);
    // Lists 20 and 21.
    const int n_neg = static_cast<int>(negative.size());
    s.negative_quartets = n_neg;
    auto& store = dm_data_modules().invarstuff(13).ints;
    for (int q = 0; q < n_neg; ++q)
        for (int w = 0; w < 7; ++w) store[static_cast<std::size_t>(7 * q + w)] = negative[static_cast<std::size_t>(q)][static_cast<std::size_t>(w)];
    if (n_neg > 0) {
        if (!store_invariant_list(0, 20, n_neg, {n_neg, 0, 0, 0}, store)) return;
        write_listing("");
        write_listing(std::string(15, ' ') + "***    Negative quartets statistic    ***");
        if (s.centric == 1)
            print_g_statistics_centric();
        else
            print_g_statistics_acentric();
    }
    const int n_ens = static_cast<int>(s.ens_buffer.size());
    if (s.centric == 0 && n_ens > 0) {
        std::vector<std::int32_t> words(static_cast<std::size_t>(7 * n_ens));
        for (int q = 0; q < n_ens; ++q)
            for (int w = 0; w < 7; ++w) words[static_cast<std::size_t>(7 * q + w)] = s.ens_buffer[static_cast<std::size_t>(q)][static_cast<std::size_t>(w)];
        if (!store_invariant_list(0, 21, n_ens, {n_ens, 0, 0, 0}, words)) return;
    }
    if (o.print_level >= 1) {
        write_listing("");
        dm_listing_lines("(I8,' negative quartet(s) calculated and',I6,' stored')", {n_neg + s.overflow_candidates, n_neg});
        if (s.centric == 0) dm_listing_lines("(I8,' enant.sens. quartet(s) calculated and',I6,' stored')", {n_ens, n_ens});
    }
    counts[5] = n_neg + s.overflow_candidates;
    counts[12] = n_neg;
    counts[6] = n_ens;
    counts[13] = n_ens;
    write_listing("");
}

// ---------------------------------------------------------------------------
// Special reflections
// ---------------------------------------------------------------------------

namespace {

int translation_period(float t) {
    if (t < 0.001f) return 0;
    for (int n = 1; n <= 8; ++n) {
        const float v = static_cast<float>(n) / t + 0.0001f;
        if (v - std::floor(v) <= 0.001f) return static_cast<int>(std::floor(v));
    }
    return 0;
}

}  // namespace

void mark_special_reflections() {
    invariants_state& s = invariants_module();
    const int max_index[3] = {s.hmax, s.kmax, s.lmax};
    const int print_level = s.opt.print_level;
    auto super_index = [&](int h, int k, int l) { return s.m1 * h + s.m2 * k + l; };
    auto mark = [&](int h, int k, int l, bool extinct) {
        const int a = std::abs(super_index(h, k, l));
        if (a < 1 || a > s.s_max) return;
        std::int32_t& code = isr_entry(a);
        if (extinct) {
            code = -4 * P;
            if (print_level >= 3) write_listing(fio::fmt_i(h, 4) + fio::fmt_i(k, 4) + fio::fmt_i(l, 4) + " rifl. estinto  ");
            return;
        }
        const char* text = nullptr;
        if (code == 0) {
            code = -5 * P;
            text = "rifl. assente speciale  ";
        } else if (code < 0 && code / P == -2 && ((-code) / Q) % 2 == 0) {
            code -= Q;
            text = "rifl. spec. debolissimo  ";
        } else if (code > 0 && code / MODULUS <= 300) {
            code = -(code + 3 * P + Q);
            text = "rifl. spec. debole  ";
        } else if (code < 0 && code / P == -1) {
            text = "rifl. spec. debolissimo  ";
        }
        if (text && print_level >= 3)
            write_listing(fio::fmt_i(h, 4) + fio::fmt_i(k, 4) + fio::fmt_i(l, 4) + std::string(20, ' ') + text);
    };
    const int signs = s.centric == 1 ? 2 : 1;
    for (int j = 1; j <= s.nsym; ++j) {
        const auto& R = s.rot[static_cast<std::size_t>(j - 1)];
        const auto& t = s.trans[static_cast<std::size_t>(j - 1)];
        const int d[3] = {translation_period(t[0]), translation_period(t[1]), translation_period(t[2])};
        for (int slot = 0; slot < signs; ++slot) {
            const int sg = slot == 0 ? 1 : -1;
            int M[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) M[a][b] = (a == b ? 1 : 0) - sg * R[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
            // Axis flags: 1 free, 0 zero, 3 coupled.
            int flag[3];
            int type = 0;
            for (int i = 0; i < 3; ++i) {
                bool off = false;
                for (int k = 0; k < 3; ++k)
                    if (k != i && (M[i][k] != 0 || M[k][i] != 0)) off = true;
                flag[i] = M[i][i] == 0 ? (off ? 0 : 1) : (off ? 3 : 0);
                type += flag[i];
            }
            int sigma_ab = 1, axis_a = -1, axis_b = -1;
            // Two coupled axes.
            if (type >= 6) {
                for (int i = 0; i < 3; ++i)
                    if (flag[i] == 3) {
                        if (axis_a < 0)
                            axis_a = i;
                        else if (axis_b < 0)
                            axis_b = i;
                    }
                const int a = axis_a, b = axis_b;
                if (M[a][a] * M[b][b] != M[a][b] * M[b][a]) {
                    flag[a] = flag[b] = 0;
                    type -= 6;
                } else {
                    auto sgn = [](int v) { return v < 0 ? -1 : 1; };
                    sigma_ab = sgn(M[a][a]) + sgn(M[a][b]) + sgn(M[b][a]) + sgn(M[b][b]) == 0 ? 1 : -1;
                }
            }
            // One coupled axis.
            if (type == 3 || type == 4) {
                for (int i = 0; i < 3; ++i)
                    if (flag[i] == 3) {
                        flag[i] = 0;
                        type -= 3;
                        break;
                    }
            }
            // The special set.
            if (type == 1) {
                int i = 0;
                while (flag[i] != 1) ++i;
                const int di = d[i] == 0 ? 1 : d[i];
                for (int n = 1; n <= max_index[i]; ++n) {
                    int h[3] = {0, 0, 0};
                    h[i] = n;
                    mark(h[0], h[1], h[2], n % di != 0);
                }
            } else if (type == 2) {
                int a = -1, b = -1;
                for (int i = 0; i < 3; ++i)
                    if (flag[i] == 1) (a < 0 ? a : b) = i;
                const int u = (d[a] != 0 ? 1 : 0) + (d[b] != 0 ? 1 : 0);
                const int p = d[b] != 0 ? d[b] : (d[a] != 0 ? d[a] : 1);
                for (int ia = 0; ia <= max_index[a]; ++ia)
                    for (int ib = -max_index[b]; ib <= max_index[b]; ++ib) {
                        if (ia == 0 && ib == 0) continue;
                        bool special = true;
                        if (u == 2)
                            special = (ia + ib) % p == 0;
                        else if (u == 1)
                            special = (d[a] != 0 ? ia : ib) % p == 0;
                        int h[3] = {0, 0, 0};
                        h[a] = ia;
                        h[b] = ib;
                        mark(h[0], h[1], h[2], !special);
                    }
            } else if (type == 6 || type == 7) {
                const int a = axis_a, b = axis_b, c = 3 - axis_a - axis_b;
                const float td = t[static_cast<std::size_t>(a)] + static_cast<float>(sigma_ab) * t[static_cast<std::size_t>(b)];
                const bool whole = std::fabs(td - std::round(td)) <= 0.001f;
                const bool third_plain = type == 6 || d[c] == 0;
                int q = 1;
                if (!whole)
                    q = (std::fabs(t[static_cast<std::size_t>(a)] - t[static_cast<std::size_t>(b)]) <= 0.001f || d[a] == d[b])
                            ? std::max(d[a] / 2, 1)
                            : std::max({d[a], d[b], 1});
                const int third_first = type == 6 ? 0 : 1, third_last = type == 6 ? 0 : max_index[c];
                for (int n = 0; n <= std::min(max_index[a], max_index[b]); ++n)
                    for (int l3 = third_first; l3 <= third_last; ++l3) {
                        if (n == 0 && l3 == 0) continue;
                        bool special;
                        if (whole)
                            special = third_plain || l3 % d[c] == 0;
                        else if (third_plain)
                            special = n % q == 0;
                        else {
                            const int mm = std::max(d[c], q);
                            special = (n * (mm / q) + l3 * (mm / d[c])) % mm == 0;
                        }
                        int h[3] = {0, 0, 0};
                        h[a] = n;
                        h[b] = sigma_ab * n;
                        h[c] = l3;
                        mark(h[0], h[1], h[2], !special);
                    }
            }
        }
    }
}

}  // namespace zarn
