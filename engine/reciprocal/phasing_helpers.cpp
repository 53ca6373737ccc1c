// Selection helpers of the phasing layer: the phasing records, the relation
// decoder and the passes over the relations of one reflection, the
// seminvariant analysis of the group and the search for an origin-fixing set.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/hkl_code.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/phasing.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr int SEMINVARIANT_ZERO = 131328;

int positive_mod(int a, int m) {
    if (m == 0) return a;
    const int r = a % m;
    return r < 0 ? r + m : r;
}

int pack_vector(int a, int b, int c) {
    return a * 262144 + (b + 256) * 512 + (c + 256);
}

}  // namespace

int phasing_restriction_class(int h, int k, int l) {
    const symmetry_area_type& area = symmetry_area();
    if (area.centrosymmetric != 0) return 13;
    const int nops = std::max(area.op_count, 1);
    const std::array<int, 3> v{std::abs(h), std::abs(k), std::abs(l)};
    for (int op = 0; op < nops; ++op) {
        const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
        bool negative = true;
        for (int j = 0; j < 3 && negative; ++j) {
            int x = 0;
            for (int q = 0; q < 3; ++q) x += v[static_cast<std::size_t>(q)] * R[static_cast<std::size_t>(q)][static_cast<std::size_t>(j)];
            if (x != -v[static_cast<std::size_t>(j)]) negative = false;
        }
        if (!negative) continue;
        const auto& t = area.sg_translations[static_cast<std::size_t>(op)];
        int z = 0;
        for (int j = 0; j < 3; ++j) z += v[static_cast<std::size_t>(j)] * static_cast<int>(12.0f * t[static_cast<std::size_t>(j)] + 0.1f);
        return z % 12 == 0 ? 13 : 1 + z % 12;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Phasing records
// ---------------------------------------------------------------------------

void build_phasing_records(int mode) {
    phasing_state& s = phasing_module();
    s.d2 = 2 * s.radix_l + 1;
    s.d1 = (2 * s.radix_k + 1) * s.d2;
    s.offset = s.radix_l + s.radix_k * s.d2;
    if (!reflection_list_to_phasing_table()) engine_stop(" The reflections list cannot be read for the phasing");
    riflessi_state& rf = riflessi_module();
    const int n_all = rf.refl_count;
    s.n_all = n_all;
    // The reference phases and restriction classes of the list.
    for (int i = 1; i <= std::min(n_all, static_cast<int>(s.reference_phase.size()) - 1); ++i) {
        s.reference_phase[static_cast<std::size_t>(i)] = rf.refl_phase(i);
        s.saved_restriction[static_cast<std::size_t>(i)] = rf.refl_restriction(i);
    }
    auto code_of = [&](int i) {
        return s.d1 * rf.refl_hkl_copy(1, i) + s.d2 * rf.refl_hkl_copy(2, i) + rf.refl_hkl_copy(3, i);
    };
    auto e2 = [](float e) { return 0.01f * static_cast<float>(static_cast<int>(100.0f * (e + 0.005f))); };
    if (mode == 2) {
        const int weak = std::clamp(refl_param(RP_WEAK), 0, std::max(n_all - s.nref, 0));
        s.n_weak = weak;
        const int kept = s.nref + weak;
        s.hkl_code.assign(static_cast<std::size_t>(kept + 1), 0);
        if (static_cast<int>(s.reference_phase.size()) < kept + 1) {
            s.reference_phase.resize(static_cast<std::size_t>(kept + 1), 0);
            s.saved_restriction.resize(static_cast<std::size_t>(kept + 1), 1);
        }
        std::vector<int> ref(static_cast<std::size_t>(kept + 1)), cls(static_cast<std::size_t>(kept + 1));
        int j = 0;
        for (int i = 1; i <= n_all; ++i) {
            if (i > s.nref && i <= n_all - weak) continue;
            ++j;
            s.hkl_code[static_cast<std::size_t>(j)] = code_of(i);
            e_modulus(j) = e2(rf.refl_e(i));
            ref[static_cast<std::size_t>(j)] = rf.refl_phase(i);
            // The class by the group's rule, as the seminvariant analysis
            // gave it to the phasing table: a list stored by an older run
            // may carry 0/180 for every acentric reflection, which would
            // hold every acentric phase of a polar group centric.
            cls[static_cast<std::size_t>(j)] =
                phasing_restriction_class(rf.refl_hkl_copy(1, i), rf.refl_hkl_copy(2, i), rf.refl_hkl_copy(3, i));
        }
        for (int i = 1; i <= kept; ++i) {
            s.reference_phase[static_cast<std::size_t>(i)] = ref[static_cast<std::size_t>(i)];
            restriction_code(i) = cls[static_cast<std::size_t>(i)];
        }
        return;
    }
    for (int i = 1; i <= s.nref; ++i) {
        phasing_record(i) = static_cast<int>(100.0f * (rf.refl_e(i) + 0.005f)) * 500000 + code_of(i);
        e_modulus(i) = e2(rf.refl_e(i));
        restriction_code(i) = rf.refl_restriction(i);
    }
}

void unpack_phasing_hkl(int code, int& h, int& k, int& l) {
    const phasing_state& s = phasing_module();
    const int p = code + s.offset;
    h = p / s.d1;
    k = (p % s.d1) / s.d2 - s.radix_k;
    l = (p % s.d1) % s.d2 - s.radix_l;
}

// ---------------------------------------------------------------------------
// Relations
// ---------------------------------------------------------------------------

float depacc(int r, int q, float& kappa, int& shift, int& words) {
    phasing_state& s = phasing_module();
    auto& slot = s.member_slots;
    slot = {0, 0, 0, 0};
    const auto& store = s.relation_store;
    auto word = [&](int p) {
        if (p < 1 || p > static_cast<int>(store.size())) engine_stop(" error in subroutine depacc: relation word outside the store");
        return store[static_cast<std::size_t>(p - 1)];
    };
    std::int32_t a = 0, b = 0, f = 0;
    unpack_hkl(word(q), a, b, f);
    if (f >= 0) {
        write_listing(" error in subroutine depacc" + fio::fmt_i(q, 6) + fio::fmt_i(a, 6) + fio::fmt_i(b, 6) +
                      fio::fmt_i(word(q), 20) + fio::fmt_i(f, 4));
        engine_stop(" error in subroutine depacc");
    }
    words = 1;
    std::int32_t c = 0, d = 0, f2 = 0;
    unpack_hkl(word(q + 1), c, d, f2);
    words = 2;
    bool two_members = false;
    if (f2 < 0) {
        std::int32_t x = 0, v = 0, t = 0;
        unpack_hkl(word(q + 2), x, v, t);
        words = 3;
        kappa = 0.01f * static_cast<float>(v);
        shift = t;
        slot = {a, b, c, d};
    } else {
        kappa = 0.01f * static_cast<float>(d);
        shift = f2;
        if (c >= 700) {
            c = 0;
            two_members = true;
        }
        slot = {a, b, c, 0};
    }
    if (r != 0) {
        int at = -1;
        for (int i = 0; i < 4; ++i)
            if (std::abs(slot[static_cast<std::size_t>(i)]) == r) {
                at = i;
                break;
            }
        if (at < 0) {
            write_listing(std::string(5, ' ') + "*****error in subroutine  depacc ******" + fio::fmt_i(r, 5) + "   " +
                          fio::fmt_i(slot[0], 5) + fio::fmt_i(slot[1], 5) + fio::fmt_i(slot[2], 5) + fio::fmt_i(slot[3], 5));
            engine_stop(" *****error in subroutine  depacc ******");
        }
        const int sigma = slot[static_cast<std::size_t>(at)] < 0 ? -1 : 1;
        std::array<int, 4> rest{0, 0, 0, 0};
        int n = 0;
        for (int i = 0; i < 4; ++i)
            if (i != at) rest[static_cast<std::size_t>(n++)] = -sigma * slot[static_cast<std::size_t>(i)];
        rest[3] = 0;
        if (two_members) rest[1] = 0;
        slot = rest;
        shift = positive_mod(-sigma * shift, 24);
    }
    return kappa;
}

void relation_pass(int mode, int r, float& partial_sum) {
    phasing_state& s = phasing_module();
    partial_sum = 0.0f;
    if (mode == 1 || mode == 5) s.total_alpha = 0.0f;
    const int first = s.relation_index[static_cast<std::size_t>(r - 1)];
    const int last = s.relation_index[static_cast<std::size_t>(r)];
    auto weight = [](int x) { return x == 0 ? 1.0f : phase_weight(std::abs(x)); };
    int removed = 0;
    std::string removed_line;
    for (int link = first + 1; link <= last; ++link) {
        float kappa = 0.0f;
        int shift = 0, words = 0;
        depacc(r, s.relation_link[static_cast<std::size_t>(link - 1)], kappa, shift, words);
        const std::array<int, 3> m{s.member_slots[0], s.member_slots[1], s.member_slots[2]};
        const float rk = bessel_i1_i0_ratio(kappa);
        if (mode == 2 || mode == 4 || mode == 5) {
            bool eliminated = false;
            for (int x : m)
                if (x != 0 && std::abs(restriction_code(std::abs(x))) > 20) eliminated = true;
            if (eliminated) continue;
        }
        if (mode == 1 || mode == 5) {
            float c = std::fabs(kappa) * rk;
            if (mode == 5) c *= weight(m[0]) * weight(m[1]) * weight(m[2]);
            s.total_alpha += c;
            if (m[1] != 0) {
                partial_sum += c;
                s.sigma_kappa_squared[static_cast<std::size_t>(r)] += kappa * kappa;
            }
        } else if (mode == 2 || mode == 4) {
            const float c = std::fabs(kappa) * rk * weight(m[0]) * weight(m[1]) * weight(m[2]);
            for (int x : m) {
                if (x == 0) continue;
                const int ax = std::abs(x);
                if (restriction_code(ax) >= 0 && alpha(ax) >= 0.0f) alpha(ax) -= c;
            }
            if (mode == 2 && s.dir.print_level > 0 && removed < CONTRIBUTOR_CAPACITY) {
                ++removed;
                removed_line += fio::fmt_i(m[0], 5) + fio::fmt_i(m[1], 5) + fio::fmt_i(shift, 4) +
                                fio::fmt_f(std::fabs(kappa), 7, 2);
                if (removed % 4 == 0) {
                    if (s.dir.print_level >= 2) write_listing(std::string(20, ' ') + removed_line);
                    removed_line.clear();
                }
            }
        } else if (mode == 3) {
            float p = phase_weight(r);
            int undetermined = 0, u = 0, others = 0;
            for (int x : m) {
                if (x == 0) continue;
                ++others;
                const int ax = std::abs(x);
                if (restriction_code(ax) >= 1)
                    p *= phase_weight(ax);
                else {
                    ++undetermined;
                    u = ax;
                }
            }
            if (undetermined == 0) {
                // Contributor tables are kept for the listing of the divergence map only.
                continue;
            }
            if (undetermined == 1) {
                float c = 0.0f;
                if (s.head > s.start_set_count) {
                    c = std::fabs(kappa) * rk * p;
                } else {
                    bool member = false;
                    for (int j = 1; j <= s.start_set_count && !member; ++j)
                        if (s.iorde[static_cast<std::size_t>(j - 1)] == u) member = true;
                    if (!member) c = std::fabs(kappa) * p * bessel_i1_i0_ratio(kappa * p);
                }
                alpha(u) += c;
            }
            (void)others;
        }
    }
    if (!removed_line.empty() && s.dir.print_level >= 2) write_listing(std::string(20, ' ') + removed_line);
}

// ---------------------------------------------------------------------------
// Seminvariants and the origin
// ---------------------------------------------------------------------------

void operator_shift_test(const std::array<int, 3>& v, int m, int& result) {
    const phasing_state& s = phasing_module();
    const symmetry_area_type& area = symmetry_area();
    result = 0;
    for (int op = 0; op < std::max(area.op_count, 1); ++op) {
        const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
        int half = 0;
        bool other = false;
        for (int j = 0; j < 3; ++j) {
            int w = 0;
            for (int i = 0; i < 3; ++i)
                w += v[static_cast<std::size_t>(i)] *
                     (R[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] - (i == j ? 1 : 0));
            w = positive_mod(w, m);
            if (w == 0) continue;
            if (2 * w == m)
                ++half;
            else
                other = true;
        }
        if (other) {
            result = 1;
            return;
        }
        if (half > 0) {
            result = half;
            const int sys = s.crystal_system;
            // A hexagonal group returns at the first half shift too: waiting
            // for two halves, which no hexagonal operator gives for (1,1,0),
            // would leave P6/m and P63/m without an origin-fixing reflection.
            if (sys == 1 || sys == 2 || sys == 3 || sys == 4 || sys == 6 || sys == 7) return;
            if (sys == 5 && half == 3) return;
        }
    }
    result = 0;
}

namespace {

/// The first non-zero entry of row j of the rotation: its sign (0 when none).
int first_slot_sign(const std::array<std::array<int, 3>, 3>& R, int j) {
    for (int c = 0; c < 3; ++c)
        if (R[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] != 0)
            return R[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] < 0 ? -1 : 1;
    return 0;
}

/// A group whose screw axes alone fix the hand (3_1, 3_2, 4_1, 4_3 on a
/// primitive lattice, 6_1 to 6_5 with a third or sixth of a turn).
bool enantiomorphic_group(const symmetry_area_type& area) {
    for (int op = 0; op < area.op_count; ++op) {
        const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
        const auto& t = area.sg_translations[static_cast<std::size_t>(op)];
        const int trace = R[0][0] + R[1][1] + R[2][2];
        if (trace == 3 || trace == -1) continue;  // identity, twofold axes
        // The axis: the fixed direction of R; its translation component.
        for (int axis = 0; axis < 3; ++axis) {
            bool along = true;
            for (int i = 0; i < 3; ++i)
                if (R[static_cast<std::size_t>(i)][static_cast<std::size_t>(axis)] != (i == axis ? 1 : 0)) along = false;
            if (!along) continue;
            const float f = t[static_cast<std::size_t>(axis)] - std::floor(t[static_cast<std::size_t>(axis)]);
            const int twelfths = static_cast<int>(std::lround(12.0f * f)) % 12;
            if (twelfths == 4 || twelfths == 8 || twelfths == 2 || twelfths == 10) return true;
            if ((twelfths == 3 || twelfths == 9) && area.lattice_type == 1) return true;
        }
    }
    return false;
}

}  // namespace

void analyse_seminvariants() {
    phasing_state& s = phasing_module();
    const symmetry_area_type& area = symmetry_area();
    const int sys_area = area.crystal_system;
    s.crystal_system = sys_area == 7 ? 5 : (sys_area == 8 ? 7 : std::clamp(sys_area, 1, 7));
    const bool centric = area.centrosymmetric != 0;
    s.centric_flag = centric ? 1 : (enantiomorphic_group(area) ? -1 : 0);
    auto& m = s.seminvariant_modulus;
    m = {2, 2, 2};
    const int nops = std::max(area.op_count, 1);
    int pass = 0;
    for (int op = 0; op < nops && pass == 0; ++op)
        if (area.sg_rotations[static_cast<std::size_t>(op)][0][2] != 0) pass = 1;
    for (int op = 0; op < nops && pass == 0; ++op)
        if (area.sg_rotations[static_cast<std::size_t>(op)][0][1] != 0) pass = 2;
    auto inverts = [&](int j) {
        for (int op = 0; op < nops; ++op)
            if (first_slot_sign(area.sg_rotations[static_cast<std::size_t>(op)], j) < 0) return true;
        return false;
    };
    // The vector of a reflection, as a function of its index magnitudes.
    enum class form { sum3, l_only, l_plus_2k, hk_l, general, h_l, h_k, k_l, mixed6, hmk_l };
    form f = form::general;
    int& origin = s.origin_count;
    int& acentric = s.acentric_count();
    acentric = 0;
    int test = 0;
    auto centrosymmetric_pass2 = [&] {
        operator_shift_test({1, 1, 0}, 2, test);
        if (test != 0) {
            origin = 1;
            f = form::l_only;
        } else {
            origin = 2;
            int t2 = 0;
            operator_shift_test({0, 2, 1}, 4, t2);
            if (s.crystal_system == 5 && t2 == 0) {
                m[2] = 4;
                f = form::l_plus_2k;
            } else {
                f = form::hk_l;
            }
        }
    };
    if (pass != 0) {
        if (centric) {
            m = {2, 2, 2};
            acentric = 0;
            if (pass == 1) {
                origin = 1;
                f = form::sum3;
            } else {
                centrosymmetric_pass2();
            }
        } else {
            if (!inverts(2)) {
                acentric = 1;
                m[2] = 1000;
            }
            m[0] = m[1] = 2;
            if (pass == 1) {
                if (s.crystal_system != 7) {
                    operator_shift_test({1, 1, 1}, 4, test);
                    if (test == 0) m[2] = 4;
                }
                origin = 1;
                f = form::sum3;
            } else {
                operator_shift_test({1, 1, 0}, 2, test);
                if (test == 0) {
                    centrosymmetric_pass2();
                } else if (s.crystal_system == 7) {
                    origin = 1;
                    f = form::l_only;
                } else {
                    int t3 = 0;
                    operator_shift_test({1, 2, 0}, 3, t3);
                    if (t3 != 0) {
                        origin = 1;
                        f = form::l_only;
                    } else {
                        m[1] = 3;
                        if (m[2] == 2) {
                            m[2] = 6;
                            origin = 1;
                            f = form::mixed6;
                        } else {
                            origin = 2;
                            f = form::hmk_l;
                        }
                    }
                }
            }
        }
    } else {
        m = {2, 2, 2};
        origin = 3;
        if (!centric) {
            acentric = 0;
            for (int j = 0; j < 3; ++j) {
                m[static_cast<std::size_t>(j)] = inverts(j) ? 2 : 1000;
                if (m[static_cast<std::size_t>(j)] == 1000) ++acentric;
            }
        }
        switch (s.crystal_system) {
            case 2:
                // On a primitive lattice every half shift is a permissible
                // origin (P2/m, P21/c: the eight inversion centres; P21: the
                // free axis and two halves), so the parity of k counts as
                // much as those of h and l; only a centred lattice ties
                // the parities two by two.
                // On a centred lattice the half shift along a is one along
                // b: C2/c and C2/m keep the parities of h and l, Cm and Cc
                // their free a and c, and C2 its free b and the parity of l.
                if (area.lattice_type != 1) {
                    if (m[1] == 1000) {
                        f = form::k_l;
                    } else {
                        m[1] = m[0];
                        f = form::h_l;
                    }
                }
                break;
            case 3:
                if (acentric >= 2) {
                    m[2] = 1000;
                    f = form::h_k;
                }
                break;
            case 4:
                if (acentric >= 2) {
                    m[1] = 1000;
                    f = form::h_l;
                }
                break;
            case 6:
                if (centric) {
                    origin = 1;
                    f = form::sum3;
                } else {
                    operator_shift_test({1, 1, 1}, 4, test);
                    if (test == 0) {
                        m[2] = 4;
                        f = form::sum3;
                    }
                }
                break;
            default:
                break;
        }
    }
    // The vector of every reflection, from the magnitudes of its indices.
    auto mod = [](int a, int mm) { return mm == 0 ? a : a % mm; };
    for (int i = 1; i <= s.nref; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        const int ah = std::abs(h), ak = std::abs(k), al = std::abs(l);
        int a = 0, b = 0, c = 0;
        switch (f) {
            case form::sum3: c = mod(ah + ak + al, m[2]); break;
            case form::l_only: c = mod(al, m[2]); break;
            case form::l_plus_2k: c = mod(al + 2 * ak, 4); break;
            case form::hk_l: b = mod(ah + ak, m[1]); c = mod(al, m[2]); break;
            case form::general: a = mod(ah, m[0]); b = mod(ak, m[1]); c = mod(al, m[2]); break;
            case form::h_l: b = mod(ah, m[1]); c = mod(al, m[2]); break;
            case form::h_k: b = mod(ah, m[1]); c = mod(ak, m[2]); break;
            case form::k_l: b = mod(ak, m[1]); c = mod(al, m[2]); break;
            case form::mixed6: c = mod(2 * ah + 4 * ak + 3 * al, 6); break;
            case form::hmk_l: b = (ah - ak) % 3; c = mod(al, m[2]); break;
        }
        s.seminvariant_vector[static_cast<std::size_t>(i)] = pack_vector(a, b, c);
    }
    // Restriction classes.
    for (int i = 1; i <= s.nref; ++i) {
        int h = 0, k = 0, l = 0;
        unpack_phasing_hkl(phasing_record(i) % 500000, h, k, l);
        restriction_code(i) = phasing_restriction_class(h, k, l);
    }
    if (!centric)
        for (int& x : m) x %= 1000;
    // The number of origin-fixing reflections. On a primitive lattice
    // it is the number of independent components the vector carries: one
    // reflection per parity (or free axis) of the seminvariant modulus, so
    // three in P-1, P21/c, P21 and P212121, two in P4/m or P3, one in Pm-3.
    // A centred lattice ties components together and keeps the count by
    // crystal system.
    if (area.lattice_type == 1) {
        switch (f) {
            case form::general: origin = 3; break;
            case form::hk_l:
            case form::h_l:
            case form::h_k:
            case form::k_l:
            case form::hmk_l: origin = 2; break;
            default: origin = 1; break;
        }
    } else if (s.crystal_system == 6) {
        origin = std::abs(origin - 2);
    } else if (s.crystal_system != 1 && s.crystal_system != 7) {
        origin = origin - 1;
    }
    origin = std::max(origin, 0);
}

void find_origin_set(int& status, int store, int required, std::array<int, 3>& igin) {
    const phasing_state& s = phasing_module();
    const int need = s.origin_count;
    status = 0;
    if (need == 0) return;
    const auto& m = s.seminvariant_modulus;
    std::vector<int> candidates;
    for (int i = 1; i <= s.nref; ++i)
        if (restriction_code(i) >= 0 && s.seminvariant_vector[static_cast<std::size_t>(i)] != SEMINVARIANT_ZERO)
            candidates.push_back(i);
    auto components = [&](int i) {
        int a = 0, b = 0, c = 0;
        hkl_code_unpack(s.seminvariant_vector[static_cast<std::size_t>(i)], a, b, c);
        return std::array<int, 3>{a, b, c};
    };
    auto acentric_ok = [&](const std::vector<int>& set) {
        int n = 0;
        for (int i : set)
            if (std::abs(restriction_code(i)) == 1) ++n;
        return n <= s.enantiomorph_list[4];
    };
    auto independent = [&](const std::vector<int>& set) -> bool {
        if (set.size() == 1) {
            const auto v = components(set[0]);
            return v[2] == 1 || v[2] == m[2] - 1;
        }
        if (set.size() == 2) {
            const auto v1 = components(set[0]), v2 = components(set[1]);
            const int P = v1[1] * v2[2] - v1[2] * v2[1];
            const int M = std::max(m[1], m[2]);
            // A free component (modulus 0) is pinned down only when its
            // values are coprime: with k = 0 and 3 a shift of 1/3 survives.
            for (std::size_t axis = 1; axis < 3; ++axis)
                if (m[axis] == 0 && std::gcd(std::abs(v1[axis]), std::abs(v2[axis])) != 1) return false;
            return std::abs(P) == 1 || (M != 0 && P % M != 0);
        }
        const auto v1 = components(set[0]), v2 = components(set[1]), v3 = components(set[2]);
        const int D = v1[0] * (v2[1] * v3[2] - v2[2] * v3[1]) - v1[1] * (v2[0] * v3[2] - v2[2] * v3[0]) +
                      v1[2] * (v2[0] * v3[1] - v2[1] * v3[0]);
        if (std::abs(D) == 1) return true;
        const int sum = m[0] + m[1] + m[2];
        if (sum == 0) return false;
        const std::array<std::array<int, 3>, 3> v{v1, v2, v3};
        if (sum == 2) {
            const int ax = m[1] == 2 ? 1 : 2;
            const int o1 = ax == 1 ? 0 : 0, o2 = ax == 1 ? 2 : 1;
            for (int a = 0; a < 3; ++a) {
                if (v[static_cast<std::size_t>(a)][static_cast<std::size_t>(ax)] != 1) continue;
                const int b = (a + 1) % 3, c = (a + 2) % 3;
                const int minor = v[static_cast<std::size_t>(b)][static_cast<std::size_t>(o1)] * v[static_cast<std::size_t>(c)][static_cast<std::size_t>(o2)] -
                                  v[static_cast<std::size_t>(b)][static_cast<std::size_t>(o2)] * v[static_cast<std::size_t>(c)][static_cast<std::size_t>(o1)];
                if (std::abs(minor) == 1) return true;
            }
            return false;
        }
        if (D % 2 == 0) return false;
        for (int axis = 0; axis < 3; ++axis) {
            if (m[static_cast<std::size_t>(axis)] != 0) continue;
            int g = 0;
            for (int a = 0; a < 3; ++a) g = std::gcd(g, std::abs(v[static_cast<std::size_t>(a)][static_cast<std::size_t>(axis)]));
            if (g == 0 || g >= 2) return false;
        }
        return true;
    };
    const int n = static_cast<int>(candidates.size());
    std::vector<int> set;
    auto accept = [&](const std::vector<int>& chosen) {
        if (required != 0 && std::find(chosen.begin(), chosen.end(), required) == chosen.end()) return false;
        if (!acentric_ok(chosen) || !independent(chosen)) return false;
        if (store != 0)
            for (int k = 0; k < need; ++k) igin[static_cast<std::size_t>(k)] = chosen[static_cast<std::size_t>(k)];
        return true;
    };
    if (need == 1) {
        for (int a = 0; a < n; ++a)
            if (accept({candidates[static_cast<std::size_t>(a)]})) return;
    } else if (need == 2) {
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (accept({candidates[static_cast<std::size_t>(a)], candidates[static_cast<std::size_t>(b)]})) return;
    } else {
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                for (int c = b + 1; c < n; ++c)
                    if (accept({candidates[static_cast<std::size_t>(a)], candidates[static_cast<std::size_t>(b)],
                                candidates[static_cast<std::size_t>(c)]}))
                        return;
    }
    status = -1;
}

}  // namespace zarn
