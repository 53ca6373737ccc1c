// Fragment assembly of a labelled, bonded peak list: isolated peaks attached
// to fragments by the shortest admissible bond, then whole fragments brought
// next to the largest one by symmetry operations. Peaks move only to
// symmetry-equivalent positions; the bond list, the fragment numbers and the
// angle table change.
#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/atomi.h"
#include "crystal/unit_cell.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/maincl.h"
#include "reciprocal/trial_store.h"

namespace zarn {

namespace {

maincl_state& S() { return maincl_module(); }
maincl_assembly_state& A() { return maincl_module().assembly; }

std::array<float, 3> xyz(int k) {
    const auto& r = S().peak_table[static_cast<std::size_t>(k - 1)];
    return {r[2], r[3], r[4]};
}

int group_of(int k) { return S().peak_group[static_cast<std::size_t>(k - 1)]; }

float gmin(int a, int b) {
    const int g1 = group_of(a), g2 = group_of(b);
    if (g1 < 1 || g2 < 1) return 0.8f;
    return S().group_dist_min[static_cast<std::size_t>(g1 - 1)][static_cast<std::size_t>(g2 - 1)];
}
float gmax(int a, int b) {
    const int g1 = group_of(a), g2 = group_of(b);
    if (g1 < 1 || g2 < 1) return 0.0f;
    return S().group_dist_max[static_cast<std::size_t>(g1 - 1)][static_cast<std::size_t>(g2 - 1)];
}

int& mclus_of(int k) { return S().mclus[static_cast<std::size_t>(k - 1)]; }
int fragment_of(int k) { return class_of_code(mclus_of(k)); }
int& natfrag(int f) { return A().natfrag[static_cast<std::size_t>(f - 1)]; }


std::array<float, 3> minus(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float angle_of(const std::array<float, 3>& u, const std::array<float, 3>& v, float du, float dv, bool& defined) {
    float p = du * dv;
    if (p <= 1e-35f) p = 1e-5f;
    float c = metric_dot(u, v) / p;
    if (c > 1.0f && c <= 1.1f) c = 1.0f;
    if (c < -1.0f && c >= -1.1f) c = -1.0f;
    defined = c >= -1.0f && c <= 1.0f;
    return defined ? std::acos(c) * RAD_TO_DEG : 0.0f;
}

bool same_angle(const maincl_angle& a, const maincl_angle& b) {
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::fabs(a[k] - b[k]) >= 0.01f) return false;
    return true;
}

void append_angle(const maincl_angle& a) {
    auto& t = A().tabang;
    if (t.size() < static_cast<std::size_t>(MAINCL_MAX_ANGLES)) t.push_back(a);
    else A().tables_full = true;
}

/// Appends a bond to the bond block and its connectivity record; false when
/// the tables are full (the bond is not made).
bool add_bond(int a, int b, float ideal, float dist, float limit, float codleg) {
    maincl_state& s = S();
    if (s.bonds.size() >= static_cast<std::size_t>(MAINCL_MAX_ASSEMBLY_BONDS)) {
        A().tables_full = true;
        return false;
    }
    s.bonds.push_back({std::min(a, b), std::max(a, b), 1});
    A().tabconn.push_back({static_cast<float>(std::min(a, b)), static_cast<float>(std::max(a, b)), ideal, dist, limit, codleg});
    return true;
}

/// Last two digits of a code replaced by the fragment number; the mark of a
/// peak without species stays as it is.
int with_fragment(int code, int f) {
    if (code == MAINCL_EXCLUDED) return code;
    return (code / 100) * 100 + (code < 0 ? -f : f);
}

void trace(int flag, const std::string& text) {
    if (flag == 1) write_listing(text);
}

std::string tabconn_line(const std::array<float, 6>& r) {
    return "  " + fio::fmt_f(r[0], 6, 0) + fio::fmt_f(r[1], 6, 0) + fio::fmt_f(r[2], 7, 3) + fio::fmt_f(r[3], 7, 3) +
           fio::fmt_f(r[4], 7, 3);
}

}  // namespace

float ideal_bond_length(int a, int b) { return 0.5f * (gmin(a, b) + gmax(a, b)); }

void set_peak_position(int k, const std::array<float, 3>& p) {
    auto& r = S().peak_table[static_cast<std::size_t>(k - 1)];
    r[2] = p[0];
    r[3] = p[1];
    r[4] = p[2];
}

int check_bond_angles(int fixed, int moving, const std::array<float, 3>& position, float codleg_new) {
    maincl_assembly_state& a = A();
    a.tabang_new.clear();
    if (S().bonds.empty()) return 0;
    const auto u = minus(position, xyz(fixed));
    const float du = metric_length(u);
    int violations = 0;
    for (const auto& b : a.tabconn) {
        const int n1 = static_cast<int>(b[0]), n2 = static_cast<int>(b[1]);
        if (n1 != fixed && n2 != fixed) continue;
        const int o = n1 + n2 - fixed;
        const auto v = minus(xyz(o), xyz(fixed));
        const float dv = metric_length(v);
        bool defined = true;
        const float theta = angle_of(u, v, du, dv, defined);
        if (!defined || theta < a.angolomn || theta > a.angolomx) {
            ++violations;
            continue;
        }
        a.tabang_new.push_back({static_cast<float>(o), dv, static_cast<float>(fixed), du, static_cast<float>(moving), theta, b[5], codleg_new});
    }
    if (violations > 0) a.tabang_new.clear();
    return violations;
}

namespace {

/// Stage 1: each isolated peak moves to its copy nearest a peak of a larger
/// fragment (pass A), then isolated peaks pair with each other (pass B); the
/// admissible length grows by 5 % per cycle.
void attach_isolated_peaks(int ncycle, int tr) {
    maincl_state& s = S();
    maincl_assembly_state& a = A();
    const int np = s.peak_count;
    s.bond_dist_max_sq *= 1.0f + a.deltapm;
    std::vector<maincl_contact> copies;
    auto isolated = [&](int k) { return natfrag(fragment_of(k)) < 2; };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            int count = 0;
            for (int k = 1; k <= np; ++k) count += isolated(k) ? 1 : 0;
            if (count < 2) break;
            trace(tr, "  controlla gli isolati tra di se ");
            s.bond_dist_max_sq *= 1.0f + a.deltapm;
        }
        for (int j = 1; j <= ncycle; ++j) {
            for (int p = 1; p <= np; ++p) {
                if (!isolated(p)) continue;
                float best = 10000.0f, limit_kept = 0.0f;
                int partner = 0;
                std::array<float, 3> at{};
                const std::size_t nstart = a.tabang.size();
                for (int q = 1; q <= np; ++q) {
                    const int f = fragment_of(q);
                    const bool candidate = pass == 0 ? natfrag(f) > 1 : (natfrag(f) == 1 && q != p);
                    if (!candidate) continue;
                    const float limit = (1.0f + 0.05f * static_cast<float>(j)) * gmax(q, p);
                    find_symmetry_contacts(q, p, false, copies);
                    for (const auto& e : copies) {
                        const float d = std::sqrt(std::max(0.0f, e.d2));
                        if (!(d <= limit && d < best)) continue;
                        trace(tr, " Prova bond " + std::to_string(q) + " " + std::to_string(p));
                        if (check_bond_angles(q, p, e.position, static_cast<float>(j)) > 0) break;
                        best = d;
                        partner = q;
                        at = e.position;
                        limit_kept = limit;
                        // The angles of this candidate replace those of an earlier, longer one.
                        a.tabang.resize(nstart);
                        for (const auto& n : a.tabang_new) {
                            bool known = false;
                            for (std::size_t m = 0; m < nstart && !known; ++m) known = same_angle(n, a.tabang[m]);
                            if (!known) append_angle(n);
                        }
                    }
                }
                if (partner == 0) continue;
                const int g = fragment_of(partner), h = fragment_of(p);
                if (!add_bond(p, partner, ideal_bond_length(partner, p), best, limit_kept, static_cast<float>(j))) continue;
                ++natfrag(g);
                natfrag(h) = 0;
                mclus_of(p) = (mclus_of(p) / 100) * 100 + g;
                s.izpk[static_cast<std::size_t>(p - 1)] = with_fragment(s.izpk[static_cast<std::size_t>(p - 1)], g);
                set_peak_position(p, at);
                trace(tr, "      Trovato Bond " + tabconn_line(a.tabconn.back()));
            }
        }
    }
    trace(tr, "");
    trace(tr, " Salvati dopo aver allungato le bond dist.");
}

/// Stage 2: the largest fragment stays; over all peaks of the other
/// fragments and their copies, the one closest to a fixed peak within the
/// stretched bond length moves there with its fragment and is bonded.
void bring_fragments_together(int ncycle, int tr) {
    maincl_state& s = S();
    maincl_assembly_state& a = A();
    const int np = s.peak_count;
    if (s.nclass < 1 || np < 1) return;
    const float codleg = static_cast<float>(ncycle);
    std::vector<char> used(static_cast<std::size_t>(s.nclass + 1), 0);
    int f = 1;
    for (int k = 2; k <= s.nclass; ++k)
        if (natfrag(k) > natfrag(f)) f = k;
    used[static_cast<std::size_t>(f)] = 1;
    const std::size_t stage_bonds = a.tabconn.size();
    std::vector<maincl_contact> copies, back;
    for (;;) {
        std::vector<char> fixed(static_cast<std::size_t>(np), 0), placing(static_cast<std::size_t>(np), 0);
        for (int k = 1; k <= np; ++k) fixed[static_cast<std::size_t>(k - 1)] = fragment_of(k) == f ? 1 : 0;
        bool moved = false;
        for (;;) {
            if (std::all_of(fixed.begin(), fixed.end(), [](char c) { return c == 1; })) return;
            float best = 99999.0f, limit_kept = 0.0f;
            int Jb = 0, Lb = 0, G = 0, H = 0;
            std::array<float, 3> at{};
            std::vector<maincl_angle> cand;
            for (int J = 1; J <= np; ++J) {
                if (natfrag(fragment_of(J)) == 1 || fixed[static_cast<std::size_t>(J - 1)] != 0) continue;
                for (int L = 1; L <= np; ++L) {
                    if (natfrag(fragment_of(L)) == 1 || fixed[static_cast<std::size_t>(L - 1)] != 1) continue;
                    find_symmetry_contacts(L, J, false, copies);
                    for (const auto& e : copies) {
                        const float limit = (1.0f + a.deltap2) * gmax(J, L);
                        const float d = std::sqrt(std::max(0.0f, e.d2));
                        if (d <= limit && d < best) {
                            trace(tr, " prova legame fisso-movile " + std::to_string(L) + " " + std::to_string(J));
                            trace(tr, " controlla gli angoli: avvicinato -fisso -legati al fisso ");
                            if (check_bond_angles(L, J, e.position, codleg) > 0) break;
                            cand = a.tabang_new;
                            find_symmetry_contacts(J, L, false, back);
                            if (!back.empty()) {
                                const maincl_contact* m = nullptr;
                                for (const auto& c : back)
                                    if (std::fabs(c.d2 - e.d2) < 0.01f) {
                                        m = &c;
                                        break;
                                    }
                                if (m != nullptr) {
                                    trace(tr, " controlla gli angoli: fisso-avvicinato-legati al avvicinato");
                                    if (check_bond_angles(J, L, m->position, codleg) > 0) break;
                                    for (const auto& n : a.tabang_new)
                                        if (std::none_of(cand.begin(), cand.end(), [&](const auto& c) { return same_angle(n, c); }))
                                            cand.push_back(n);
                                }
                            }
                            best = d;
                            Jb = J;
                            Lb = L;
                            at = e.position;
                            limit_kept = limit;
                            G = fragment_of(J);
                            H = fragment_of(L);
                        }
                        for (const auto& n : cand)
                            if (std::none_of(a.tabang.begin(), a.tabang.end(), [&](const auto& t) { return same_angle(n, t); }))
                                append_angle(n);
                    }
                }
            }
            if (Jb == 0) break;
            set_peak_position(Jb, at);
            fixed[static_cast<std::size_t>(Jb - 1)] = 1;
            moved = true;
            if (natfrag(G) > 1) {
                for (int k = 1; k <= np; ++k) placing[static_cast<std::size_t>(k - 1)] = fragment_of(k) == G ? 1 : 0;
                placing[static_cast<std::size_t>(Jb - 1)] = 2;
                for (bool placed = true; placed;) {
                    placed = false;
                    for (std::size_t b = 0; b < std::min(stage_bonds, a.tabconn.size()) && !placed; ++b) {
                        const int n1 = static_cast<int>(a.tabconn[b][0]), n2 = static_cast<int>(a.tabconn[b][1]);
                        if (placing[static_cast<std::size_t>(n1 - 1)] + placing[static_cast<std::size_t>(n2 - 1)] != 3) continue;
                        const int p = placing[static_cast<std::size_t>(n1 - 1)] == 2 ? n1 : n2;
                        const int o = p == n1 ? n2 : n1;
                        find_symmetry_contacts(p, o, false, back);
                        for (const auto& c : back) {
                            if (std::fabs(std::sqrt(std::max(0.0f, c.d2)) - a.tabconn[b][3]) > 0.01f) continue;
                            placing[static_cast<std::size_t>(o - 1)] = 2;
                            fixed[static_cast<std::size_t>(o - 1)] = 1;
                            set_peak_position(o, c.position);
                            if (tr == 1)
                                write_listing("mosso per nordfix:nordmov,yyy" + fio::fmt_i(p, 5) + fio::fmt_i(o, 5) +
                                              fio::fmt_f(c.position[0], 6, 3) + fio::fmt_f(c.position[1], 6, 3) +
                                              fio::fmt_f(c.position[2], 6, 3));
                            placed = true;
                            break;
                        }
                    }
                }
            }
            if (!add_bond(Jb, Lb, ideal_bond_length(Jb, Lb), best, limit_kept, codleg)) return;
            trace(tr, " new legame conn : " + std::to_string(std::min(Jb, Lb)) + " " + std::to_string(std::max(Jb, Lb)) + " 1");
            trace(tr, tabconn_line(a.tabconn.back()));
            for (int k = 1; k <= np; ++k) {
                if (fragment_of(k) != G) continue;
                mclus_of(k) = (mclus_of(k) / 100) * 100 + H;
                s.izpk[static_cast<std::size_t>(k - 1)] = with_fragment(s.izpk[static_cast<std::size_t>(k - 1)], H);
                ++natfrag(H);
            }
        }
        if (moved) return;
        int next = 0;
        for (int k = 1; k <= s.nclass; ++k)
            if (!used[static_cast<std::size_t>(k)] && natfrag(k) > 1 && (next == 0 || natfrag(k) >= natfrag(next))) next = k;
        if (next == 0) return;
        f = next;
        used[static_cast<std::size_t>(f)] = 1;
    }
}

void copy_positions_back() {
    atomi_state& w = atomi_module();
    for (int k = 1; k <= S().peak_count; ++k) {
        const auto p = xyz(k);
        auto& c = w.work_coords[static_cast<std::size_t>(k - 1)];
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
    }
}

void bonds_to_conn() {
    auto& conn = atomi_module().work_bond_pairs;
    const auto& bonds = S().bonds;
    if (conn.size() < static_cast<std::size_t>(WORK_BOND_PAIR_SIZE)) conn.resize(static_cast<std::size_t>(WORK_BOND_PAIR_SIZE), 0);
    const std::size_t n = std::min(bonds.size(), static_cast<std::size_t>(MAINCL_MAX_BONDS));
    conn[0] = static_cast<std::int32_t>(n);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t k = 0; k < 3; ++k) conn[1 + 3 * b + k] = bonds[b][k];
}

}  // namespace

void assemble_fragments(int setup_mode, int tr, int ncycle) {
    maincl_state& s = S();
    atomi_state& w = atomi_module();
    const int np = w.work_atom_count;
    for (int k = 0; k < std::max(np, 0) && k < static_cast<int>(w.work_element_code.size()); ++k) {
        int& z = w.work_element_code[static_cast<std::size_t>(k)];
        if (z != 0 && std::abs(z) < 100) z *= 100;
    }
    int too_few = 0, new_mode = 0;
    if (!maincl_setup(setup_mode, tr, too_few, new_mode)) return;
    std::fill(s.kblock.begin(), s.kblock.begin() + np, 0);
    maincl_assembly_state& a = A();
    a = maincl_assembly_state{};
    // The bond list as given.
    s.bonds.clear();
    const auto& conn = w.work_bond_pairs;
    const int nb = conn.empty() ? 0 : std::clamp(conn[0], 0, MAINCL_MAX_BONDS);
    for (int b = 0; b < nb; ++b) {
        const std::size_t at = 1 + 3 * static_cast<std::size_t>(b);
        if (conn[at] < 1 || conn[at] > np || conn[at + 1] < 1 || conn[at + 1] > np) continue;
        s.bonds.push_back({conn[at], conn[at + 1], conn[at + 2]});
    }
    // Fragments: connected components, numbered by the first bond of each, then single peaks.
    std::vector<int> ifrag(static_cast<std::size_t>(np), 0);
    std::vector<std::vector<int>> partners(static_cast<std::size_t>(np));
    for (const auto& b : s.bonds) {
        partners[static_cast<std::size_t>(b[0] - 1)].push_back(b[1]);
        partners[static_cast<std::size_t>(b[1] - 1)].push_back(b[0]);
    }
    int nfrag = 0;
    auto spread = [&](int seed) {
        ++nfrag;
        std::vector<int> stack{seed};
        ifrag[static_cast<std::size_t>(seed - 1)] = nfrag;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            for (int q : partners[static_cast<std::size_t>(p - 1)])
                if (ifrag[static_cast<std::size_t>(q - 1)] == 0) {
                    ifrag[static_cast<std::size_t>(q - 1)] = nfrag;
                    stack.push_back(q);
                }
        }
    };
    for (const auto& b : s.bonds)
        if (ifrag[static_cast<std::size_t>(b[0] - 1)] == 0) spread(b[0]);
    for (int k = 1; k <= np; ++k)
        if (ifrag[static_cast<std::size_t>(k - 1)] == 0) spread(k);
    if (nfrag > MAINCL_MAX_CLASSES) {
        // A fragment number must fit the last two digits of a peak code.
        write_listing(" MAINCL: " + std::to_string(nfrag) + " fragments exceed the " + std::to_string(MAINCL_MAX_CLASSES) +
                      " the fragment assembly can number; the peaks are left as they are");
        s.status = -1;
        return;
    }
    s.nclass = nfrag;
    a.natfrag.assign(static_cast<std::size_t>(std::max(np, nfrag)), 0);
    s.mclus.assign(static_cast<std::size_t>(np), 0);
    for (int k = 1; k <= np; ++k) {
        const int f = ifrag[static_cast<std::size_t>(k - 1)];
        ++natfrag(f);
        int& z = s.izpk[static_cast<std::size_t>(k - 1)];
        if (std::abs(z) < 100) z = (z < 0 ? -1 : 1) * (100 * std::abs(z) + f);
        s.mclus[static_cast<std::size_t>(k - 1)] = 300 + f;
    }
    if (too_few == 1) return;
    int rows = 0;
    if (!group_given_peaks(rows)) return;
    a.deltap2 = static_cast<float>(ncycle) * 0.05f;
    a.deltapm = static_cast<float>(2 * ncycle) * 0.05f;
    a.angolomn = 70.0f;
    a.angolomx = 180.0f;
    if (tr == 1) {
        write_listing(" ");
        write_listing("");
        write_listing(" " + std::string(78, '-'));
        write_listing(" " + std::string(78, '-'));
        write_listing(" ");
        write_listing(" Avvicina gli isolati");
        write_listing(" ");
        write_listing(" Parte 0: Condizioni Iniziali");
        write_listing(" Per allungare le bonddist:ncycle,deltaini" + fio::fmt_i(ncycle, 5) + fio::fmt_f(0.05f, 6, 3));
        write_listing(" Per avvicinare i frag:deltap2 " + fio::fmt_f(a.deltap2, 6, 3));
        write_listing(" Due frag.avvicinati sono legati se delta<deltapm=" + fio::fmt_f(a.deltapm, 6, 3));
        write_listing(" Range di angoli accettati angolomn,angolomx " + fio::fmt_f(a.angolomn, 7, 2) + fio::fmt_f(a.angolomx, 7, 2));
        write_listing(" ");
    }
    a.nleg0 = static_cast<int>(s.bonds.size());
    const float kept_max = s.bond_dist_max_sq, kept_min = s.bond_dist_min_sq;
    s.bond_dist_min_sq = 0.8f;
    // Connectivity table and the angles between bonds sharing a peak.
    for (const auto& b : s.bonds)
        a.tabconn.push_back({static_cast<float>(b[0]), static_cast<float>(b[1]), ideal_bond_length(b[0], b[1]),
                             metric_length(minus(xyz(b[0]), xyz(b[1]))), gmax(b[0], b[1]), 0.0f});
    for (std::size_t i = 0; i + 1 < a.tabconn.size(); ++i)
        for (std::size_t j = i + 1; j < a.tabconn.size(); ++j) {
            const int iA = static_cast<int>(a.tabconn[i][0]), jA = static_cast<int>(a.tabconn[i][1]);
            const int iB = static_cast<int>(a.tabconn[j][0]), jB = static_cast<int>(a.tabconn[j][1]);
            int vertex = 0, n1 = 0, n3 = 0;
            if (iB == iA) vertex = iA, n1 = jA, n3 = jB;
            else if (jB == iA) vertex = iA, n1 = jA, n3 = iB;
            else if (iB == jA) vertex = jA, n1 = iA, n3 = jB;
            else if (jB == jA) vertex = jA, n1 = iA, n3 = iB;
            else continue;
            bool defined = true;
            const float theta = angle_of(minus(xyz(n1), xyz(vertex)), minus(xyz(n3), xyz(vertex)), a.tabconn[i][3],
                                         a.tabconn[j][3], defined);
            append_angle({static_cast<float>(n1), a.tabconn[i][3], static_cast<float>(vertex), a.tabconn[j][3],
                          static_cast<float>(n3), theta, a.tabconn[i][5], a.tabconn[j][5]});
        }
    if (tr == 1) {
        write_listing(" Connettivita. No. di legami:" + fio::fmt_i(a.nleg0, 10));
        write_listing("  Tabella connettivita con distanze ");
        write_listing(" nord1 nord2 distteo  dist distmax codeleg");
        for (const auto& r : a.tabconn) write_listing(tabconn_line(r) + fio::fmt_i(static_cast<int>(std::lround(r[5])), 5));
        write_listing("Parte 1: muove gli isolati a dist. di pseudo legame dai frag.");
    }
    int multi = 0;
    for (int f = 1; f <= np; ++f) multi += natfrag(f) > 1 ? 1 : 0;
    if (np >= 1 && multi < np) {
        attach_isolated_peaks(ncycle, tr);
        a.nleg1 = static_cast<int>(s.bonds.size());
        bonds_to_conn();
        copy_positions_back();
    }
    trace(tr, " Parte 2: Avvicina i fragmenti");
    bring_fragments_together(ncycle, tr);
    a.nleg2 = static_cast<int>(s.bonds.size());
    bonds_to_conn();
    trace(tr, "  Condizioni finali");
    copy_positions_back();
    if (tr == 1)
        for (int k = 1; k <= np; ++k) {
            const auto p = xyz(k);
            write_listing(fio::fmt_i(k, 5) + fio::fmt_f(p[0], 8, 4) + fio::fmt_f(p[1], 8, 4) + fio::fmt_f(p[2], 8, 4) +
                          fio::fmt_i(fragment_of(k), 5));
        }
    trial_store_state& ts = trial_store_module();
    if (ts.frag_stats_switch == 1) {
        // Fragment statistics of the current trial.
        const int t = ts.chosen_trial;
        std::array<int, TRIAL_FRAGMENT_ROW>* row = trial_fragment_row(t);
        if (row != nullptr) ts.trial_frag_count[static_cast<std::size_t>(t - 1)] = 0;
        if (decomposition_storage().decomposition_index >= 0) {
            if (s.kualiatomi.size() < static_cast<std::size_t>(np)) s.kualiatomi.resize(static_cast<std::size_t>(np), {0, 0});
            for (int k = 1; k <= np; ++k) s.kualiatomi[static_cast<std::size_t>(k - 1)][0] = fragment_of(k);
            if (row != nullptr) row->fill(0);
            for (int f = 1; f <= np; ++f) {
                int count = 0;
                for (int k = 1; k <= np; ++k) count += fragment_of(k) == f ? 1 : 0;
                if (row != nullptr) {
                    if (count > 0) ++ts.trial_frag_count[static_cast<std::size_t>(t - 1)];
                    if (f <= TRIAL_FRAGMENT_ROW) (*row)[static_cast<std::size_t>(f - 1)] = count;
                }
                write_listing("NUM. DI FRAMM =" + std::to_string(f) + "  NUM ATOMI IN FRAMM =" + std::to_string(count));
            }
            if (!s.bonds.empty()) {
                s.conndst.clear();
                for (std::size_t b = 0; b < s.bonds.size() && b < a.tabconn.size(); ++b)
                    s.conndst.push_back({a.tabconn[b][0], a.tabconn[b][1], a.tabconn[b][3]});
            }
        }
    }
    if (tr == 1) {
        // The final angle table keeps the angles whose two bonds both stand.
        std::vector<maincl_angle> kept;
        for (const auto& t : a.tabang) {
            int count = 0;
            for (const auto& b : s.bonds) {
                const int n1 = static_cast<int>(t[0]), v = static_cast<int>(t[2]), n3 = static_cast<int>(t[4]);
                if ((b[0] == n1 && b[1] == v) || (b[0] == v && b[1] == n1)) ++count;
                if ((b[0] == v && b[1] == n3) || (b[0] == n3 && b[1] == v)) ++count;
            }
            if (count == 2) kept.push_back(t);
        }
        a.tabang = kept;
    }
    if (a.tables_full)
        write_listing(" MAINCL: the fragment assembly's tables are full (" + std::to_string(MAINCL_MAX_ASSEMBLY_BONDS) +
                      " bonds, " + std::to_string(MAINCL_MAX_ANGLES) + " angles); the later entries are left out");
    s.bond_dist_max_sq = kept_max;
    s.bond_dist_min_sq = kept_min;
}

void assemble_fragments_from_peaks(int setup_mode, int tr, int ncycle) { assemble_fragments(setup_mode, tr, ncycle); }

}  // namespace zarn
