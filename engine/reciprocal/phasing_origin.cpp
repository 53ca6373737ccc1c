// Origin fixing and the starting set: the convergence procedure, the origin
// reflections, the symbols, the enantiomorph and the divergence mapping that
// fixes the order in which the phases are determined.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/phasing.h"

namespace zarn {

namespace {

const char* restriction_text(int c) {
    static const char* const names[14] = {"         ", "   any   ", "         ", "  30,210 ", "  45,225 ",
                                          "  60,240 ", "         ", "  90,270 ", "         ", " 120,300 ",
                                          " 135,315 ", " 150,330 ", "         ", "   0,180 "};
    return c >= 1 && c <= 13 ? names[c] : names[0];
}

/// The class of a code (magnitude, less 20 above 20).
int class_of(int code) {
    const int a = std::abs(code);
    return a > 20 ? a - 20 : a;
}

/// The phase an origin-fixing reflection of class c gets (never 0).
float class_phase(int c) {
    const int k = c - 1;
    return k % 12 == 0 ? 360.0f : 15.0f * static_cast<float>(k);
}

int& iorde_at(phasing_state& s, int p) {
    return s.iorde[static_cast<std::size_t>(p - 1)];
}

bool all_even(const std::array<int, 3>& v) {
    return v[0] % 2 == 0 && v[1] % 2 == 0 && v[2] % 2 == 0;
}

std::array<int, 3> seminvariant_components(const phasing_state& s, int i) {
    const int w = s.seminvariant_vector[static_cast<std::size_t>(i)];
    const int a = w / 262144;
    const int r = w - 262144 * a;
    return {a, r / 512 - 256, r % 512 - 256};
}

/// The sign with which candidate r fixes the enantiomorph in a triclinic group.
int triclinic_sign(const phasing_state& s, int r) {
    std::array<int, 3> v = seminvariant_components(s, r);
    std::vector<int> assigned;
    for (int i = 1; i <= s.nref; ++i)
        if (phase_word(i) > 0 && phase_word(i) % 1000 == 200) assigned.push_back(i);
    int P = 0;
    for (std::size_t a = 0; a < assigned.size(); ++a) {
        const int m = assigned[a];
        const auto vm = seminvariant_components(s, m);
        const int cm = class_of(restriction_code(m));
        std::array<int, 3> sum{v[0] + vm[0], v[1] + vm[1], v[2] + vm[2]};
        if (all_even(sum)) return std::abs(cm - 7) <= 2 ? -1 : 1;
        const std::size_t b = (static_cast<int>(a) + 1 == s.origin_count || a + 1 >= assigned.size()) ? 0 : a + 1;
        if (b != a) {
            const int m2 = assigned[b];
            const auto v2 = seminvariant_components(s, m2);
            const int c2 = class_of(restriction_code(m2));
            const std::array<int, 3> three{sum[0] + v2[0], sum[1] + v2[1], sum[2] + v2[2]};
            if (all_even(three)) return std::abs((cm + c2 - 2) % 12 - 6) < 3 ? -1 : 1;
        }
        v = sum;
        P += cm - 1;
    }
    if (all_even(v)) return std::abs(P % 12 - 6) <= 2 ? -1 : 1;
    return 1;
}

bool candidate_accepted(phasing_state& s, int r, bool triclinic) {
    const int g = triclinic ? triclinic_sign(s, r) : 1;
    const int c = class_of(restriction_code(r));
    bool ok = false;
    if (c == 1)
        ok = true;
    else if (std::abs(c - 7) <= 2)
        ok = g > 0;
    else
        ok = g < 0;
    if (ok) s.enantiomorph_list[0] = g * r;
    return ok;
}

void shift_enantiomorph_list(phasing_state& s) {
    s.enantiomorph_list[0] = s.enantiomorph_list[1];
    s.enantiomorph_list[1] = s.enantiomorph_list[2];
    s.enantiomorph_list[2] = s.enantiomorph_list[3];
    s.enantiomorph_list[3] = 0;
}

}  // namespace

int fix_enantiomorph(int nsymb, int& status) {
    phasing_state& s = phasing_module();
    auto& e1 = s.enantiomorph_list[0];
    if (e1 < 0) return e1;
    for (int i = 1; i <= s.nref; ++i) s.partial_alpha[static_cast<std::size_t>(i)] = std::fabs(s.partial_alpha[static_cast<std::size_t>(i)]);
    bool triclinic = false;
    if (s.crystal_system == 1) {
        triclinic = s.origin_count > 0;
        for (int k = 3 - s.origin_count; k < 3; ++k)
            if (k >= 0 && s.seminvariant_modulus[static_cast<std::size_t>(k)] != 2) triclinic = false;
    }
    bool done = false;
    // Candidates of the list.
    while (!done) {
        if (e1 != 0) {
            const int r = std::abs(e1);
            if (phase_word(r) >= 0) {
                done = true;
                break;
            }
            if (s.centric_flag != 0 || !candidate_accepted(s, r, triclinic)) {
                write_listing("");
                write_listing(" ****  warning :  enantiomorph fixing reflexion chosen by");
                write_listing(std::string(18, ' ') + "the user does not fix the enantiomorph");
                write_listing("");
                write_listing("");
                shift_enantiomorph_list(s);
                continue;
            }
            done = true;
            break;
        }
        if (s.centric_flag != 0) return 0;
        break;
    }
    // A symbol that enters the relations of a reflection outside the starting set.
    auto walk = [&](bool acentric_allowed) -> bool {
        for (;;) {
            int candidate = 0;
            for (int p = 1; p <= s.nref && candidate == 0; ++p) {
                const int r = iorde_at(s, p);
                if (r <= 0 || phase_word(r) != -100) continue;
                float best = 0.0f;
                for (int link = s.relation_index[static_cast<std::size_t>(r - 1)] + 1;
                     link <= s.relation_index[static_cast<std::size_t>(r)]; ++link) {
                    float kappa = 0.0f;
                    int shift = 0, words = 0;
                    depacc(r, s.relation_link[static_cast<std::size_t>(link - 1)], kappa, shift, words);
                    for (int k = 0; k < 3; ++k) {
                        const int x = std::abs(s.member_slots[static_cast<std::size_t>(k)]);
                        if (x == 0 || phase_word(x) != -1) continue;
                        if (!acentric_allowed && class_of(restriction_code(x)) == 1) continue;
                        const float pa = s.partial_alpha[static_cast<std::size_t>(x)];
                        if (pa > best) {
                            best = pa;
                            candidate = x;
                            if (s.dir.print_level >= 2)
                                write_listing("     " + std::string(" max") + fio::fmt_i(static_cast<int>(best), 3) +
                                              " ila" + fio::fmt_i(link, 3) + " ira" + fio::fmt_i(r, 3) + " i" + fio::fmt_i(x, 3));
                        }
                    }
                }
            }
            if (candidate == 0) return false;
            if (candidate_accepted(s, candidate, triclinic)) return true;
            s.partial_alpha[static_cast<std::size_t>(candidate)] = -std::fabs(s.partial_alpha[static_cast<std::size_t>(candidate)]);
            if (s.partial_alpha[static_cast<std::size_t>(candidate)] == 0.0f) s.partial_alpha[static_cast<std::size_t>(candidate)] = -1.0f;
        }
    };
    auto search_after_start = [&]() -> bool {
        for (int p = s.start_set_count + 1; p <= s.nref; ++p) {
            const int r = iorde_at(s, p);
            if (r <= 0) continue;
            if (s.partial_alpha[static_cast<std::size_t>(r)] > 0.0f && class_of(restriction_code(r)) != 1)
                if (candidate_accepted(s, r, triclinic)) return true;
        }
        return false;
    };
    if (!done && nsymb != 0) {
        done = walk(!triclinic);
        if (!done && triclinic) {
            done = search_after_start();
            if (!done) done = walk(true) || search_after_start();
        }
    }
    if (!done) {
        write_listing("");
        write_listing(" ****  warning :  the reflexions in the starting set will not define the");
        write_listing(std::string(18, ' ') + "enantiomorph. The last general  reflexioneliminated by");
        write_listing(std::string(18, ' ') + "converge is added to the starting set.");
        for (int p = s.start_set_count + 1; p <= s.nref && !done; ++p) {
            const int r = iorde_at(s, p);
            if (r > 0 && class_of(restriction_code(r)) == 1) {
                e1 = r;
                done = true;
            }
        }
        if (!done) {
            write_listing("");
            write_listing(" *** error *** the enantiomorph can not be fixed");
            write_listing("               the program is interrupted");
            show_message("ERROR",
                         "The enantiomorph cannot be fixed: no acentric reflection is left after the starting set",
                         MSG_ERROR);
            status = -1;
            return 0;
        }
    }
    // Epilogue.
    for (int i = 1; i <= s.nref; ++i) s.partial_alpha[static_cast<std::size_t>(i)] = std::fabs(s.partial_alpha[static_cast<std::size_t>(i)]);
    for (int p = s.start_set_count + 1; p <= IORDE_CAPACITY; ++p) iorde_at(s, p) = 0;
    const int chosen = std::abs(e1);
    if (s.centric_flag == 0 && chosen > 0 && phase_word(chosen) < -1) {
        phase_word(chosen) = -1;
        iorde_at(s, s.start_set_count + 1) = chosen;
        phase_weight(chosen) = class_of(restriction_code(chosen)) == 1 ? 5.5f : 100.0f;
    }
    return e1;
}

void select_starting_set(phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    phase_directives& d = s.dir;
    const int n = s.nref;
    const int Z = s.preset_count;
    const int allowance = s.acentric_count();
    for (int i = 1; i <= n; ++i) {
        s.elimination_key[static_cast<std::size_t>(i)] = 1.0e20f;
        s.elimination_index[static_cast<std::size_t>(i)] = 0;
    }
    int& k = s.head;
    k = Z + 1;
    int& epos = s.elimination_position;
    // Convergence.
    int eliminated = 0;
    for (;;) {
        for (int i = 1; i <= n; ++i)
            if (restriction_code(i) >= 0) phase_weight(i) = bessel_i1_i0_ratio(alpha(i));
        int y = 0;
        float least = 1.0e10f;
        for (int i = 1; i <= n; ++i)
            if (restriction_code(i) >= 0 && alpha(i) != -1.0f && alpha(i) < least) {
                least = alpha(i);
                y = i;
            }
        if (least > 9.000001e9f || y == 0) break;
        ++eliminated;
        restriction_code(y) = -(restriction_code(y) + 20);
        bool origin_member = false;
        for (int j = 0; j < s.origin_count; ++j)
            if (s.igin[static_cast<std::size_t>(j)] == y) origin_member = true;
        if (origin_member && d.origin_given == 0) {
            int status = 0;
            find_origin_set(status, 1, 0, s.igin);
            if (d.print_level >= 2)
                write_listing(" jump=" + fio::fmt_i(status, 4) + fio::fmt_i(s.origin_count, 6) + fio::fmt_i(s.acentric_count(), 6) +
                              " igin=" + fio::fmt_i(s.igin[0], 8) + fio::fmt_i(s.igin[1], 8) + fio::fmt_i(s.igin[2], 8) +
                              std::string(10, ' ') + "  k  " + fio::fmt_i(k, 8));
            if (status != 0) {
                restriction_code(y) = -restriction_code(y) - 20;
                if (k <= IORDE_CAPACITY) iorde_at(s, k) = y;
                ++k;
                alpha(y) = -1.0f;
                start_phase(y) = class_phase(class_of(restriction_code(y)));
                continue;
            }
        }
        s.elimination_key[static_cast<std::size_t>(y)] = 10.0f * alpha(y) / static_cast<float>(eliminated);
        s.elimination_index[static_cast<std::size_t>(y)] = y;
        if (epos >= 1) iorde_at(s, epos) = y;
        --epos;
        float b = 0.0f;
        relation_pass(2, y, b);
        alpha(y) = std::fabs(alpha(y));
        if (d.print_level >= 2)
            write_listing("   " + fio::fmt_i(y, 5) + fio::fmt_f(alpha(y), 10, 2) + fio::fmt_i(restriction_code(y), 5));
    }
    // The origin reflections.
    if (k != Z + s.origin_count + 1) {
        for (int j = 0; j < 3; ++j) {
            const int g = s.igin[static_cast<std::size_t>(j)];
            if (g == 0 || j >= std::max(s.origin_count, 0)) continue;
            bool present = false;
            for (int q = Z + 1; q <= k - 1; ++q)
                if (iorde_at(s, q) == g) present = true;
            if (present) continue;
            iorde_at(s, k++) = g;
            alpha(g) = -1.0f;
            start_phase(g) = class_phase(class_of(restriction_code(g)));
        }
    }
    if (d.origin_given) {
        for (int j = 0; j < s.origin_count; ++j) {
            const int g = s.igin[static_cast<std::size_t>(j)];
            if (g < 1) continue;
            start_phase(g) = static_cast<float>(s.origin_phase[static_cast<std::size_t>(j)]);
            restriction_code(g) = -restriction_code(g);
        }
    }
    int acentric_seen = 0;
    for (int j = 0; j < s.origin_count; ++j) {
        const int g = s.igin[static_cast<std::size_t>(j)];
        if (g < 1 || class_of(restriction_code(g)) != 1) continue;
        if (++acentric_seen <= allowance) continue;
        start_phase(g) = 45.0f;
        for (int e = s.enantiomorph_list[0] == 0 ? 0 : 1; e < 4; ++e)
            if (s.enantiomorph_list[static_cast<std::size_t>(e)] == 0) {
                s.enantiomorph_list[static_cast<std::size_t>(e)] = g;
                break;
            }
    }
    // Symbols.
    std::vector<int>& symbols = s.symbol_list;
    symbols.clear();
    for (int u : d.permutations) {
        for (int j = 0; j < 3; ++j)
            if (u != 0 && s.igin[static_cast<std::size_t>(j)] == u) {
                write_listing("0 Reflection having code " + fio::fmt_i(u, 5));
                write_listing(" will not be permuted.");
                write_listing("0 Please do not permute this reflection or force the ");
                write_listing("0 origin.  Program, anyway, is interrupted. Sorry. ");
                show_message("ERROR",
                             " Error in directive: the reflection " + std::to_string(u) +
                                 " fixes the origin and cannot be permuted: " + d.permutation_line,
                             MSG_ERROR);
                p.status = -1;
                return;
            }
        symbols.push_back(u);
    }
    if (static_cast<int>(symbols.size()) < s.nsymb) {
        std::vector<std::pair<float, int>> sorted;
        for (int i = 1; i <= n; ++i)
            sorted.emplace_back(s.elimination_key[static_cast<std::size_t>(i)], s.elimination_index[static_cast<std::size_t>(i)]);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::vector<int> user = symbols;
        int centric_taken = 0;
        for (const auto& [key, idx] : sorted) {
            if (centric_taken >= d.specials || static_cast<int>(symbols.size()) >= s.nsymb) break;
            if (idx == 0) continue;
            if (std::abs(restriction_code(idx)) == 21 || std::find(user.begin(), user.end(), idx) != user.end()) continue;
            symbols.push_back(idx);
            ++centric_taken;
        }
        for (const auto& [key, idx] : sorted) {
            if (static_cast<int>(symbols.size()) >= s.nsymb) break;
            if (idx != 0 && std::find(symbols.begin(), symbols.end(), idx) != symbols.end()) continue;
            symbols.push_back(idx);
        }
    }
    const int requested = static_cast<int>(symbols.size());
    symbols.erase(std::remove(symbols.begin(), symbols.end(), 0), symbols.end());
    if (static_cast<int>(symbols.size()) < requested) {
        write_listing("");
        write_listing("");
        write_listing(std::string(25, ' ') + "***** WARNING *****");
        write_listing(std::string(10, ' ') + "The number of symbols used by the program is reduced to " +
                      fio::fmt_i(static_cast<int>(symbols.size()), 4));
        write_listing("");
        write_listing("");
    }
    int acentric_symbols = 0;
    for (int x : symbols)
        if (std::abs(restriction_code(x)) == 21) ++acentric_symbols;
    s.acentric_count() = acentric_symbols;
    s.nsymb = static_cast<int>(symbols.size());
    // The starting set.
    {
        // The eliminated reflections lie behind the next free position.
        std::vector<int> rest;
        const int from = std::max(epos + 1, 1);
        for (int q = from; q <= n; ++q) {
            const int r = iorde_at(s, q);
            if (r != 0 && std::find(symbols.begin(), symbols.end(), r) == symbols.end()) rest.push_back(r);
        }
        for (int q = from; q <= n; ++q) iorde_at(s, q) = 0;
        int q = n;
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) iorde_at(s, q--) = *it;
    }
    for (int q = 1; q <= Z; ++q) {
        const int r = iorde_at(s, q);
        if (r > 0) restriction_code(r) = -restriction_code(r);
    }
    for (int x : symbols) iorde_at(s, k++) = x;
    s.start_set_count = k - 1;
    if (d.print_level >= 2)
        write_listing("  ntot. riflessi nello starting set  =" + fio::list_directed({s.start_set_count, Z, s.origin_count}));
    // Random starts.
    if (d.random_mode == 1) {
        s.start_set_count = std::min(Z + s.origin_count + d.random_phase_count, 499);
        s.random_start_list.clear();
        for (int q = Z + s.origin_count + 1; q <= s.start_set_count; ++q) s.random_start_list.push_back(iorde_at(s, q));
        s.nsymb = static_cast<int>(s.random_start_list.size()) - 1;
        // The reflections of the random list take random phases: they are
        // the symbols of this mode.
        symbols.clear();
        for (int r : s.random_start_list)
            if (r > 0) symbols.push_back(r);
    }
    if (s.preset_flag == 1) s.origin_count = 0;
    // The starting-set table.
    auto row_text = [&](int row, bool with_phase) {
        const int r = iorde_at(s, row);
        if (r < 1) return std::string();
        const int c = class_of(restriction_code(r));
        int h = 0, kk = 0, l = 0;
        unpack_phasing_hkl(phasing_record(r) % 500000, h, kk, l);
        const float e = 0.01f * static_cast<float>(phasing_record(r) / 500000);
        std::string t = std::string(10, ' ') + fio::fmt_i(r, 4) + fio::fmt_i(h, 4) + fio::fmt_i(kk, 4) + fio::fmt_i(l, 4) +
                        fio::fmt_f(e, 6, 2) + std::string(7, ' ') + restriction_text(c);
        if (with_phase) t += "    " + fio::fmt_i(static_cast<int>(start_phase(r)), 6);
        return t;
    };
    auto block = [&](const std::string& title, int first, int last, bool with_phase) {
        if (last < first) return;
        write_listing("");
        write_listing("");
        write_listing("     " + title);
        write_listing("");
        if (with_phase) {
            write_listing(std::string(10, ' ') + "                                phase     assigned");
            write_listing(std::string(10, ' ') + "code   h   k   l    E        restriction    phase");
        } else {
            write_listing(std::string(10, ' ') + "                                phase ");
            write_listing(std::string(10, ' ') + "code   h   k   l    E        restriction ");
        }
        write_listing("");
        for (int r = first; r <= last; ++r) write_listing(row_text(r, with_phase));
    };
    block("Origin fixing reflexion(s)", Z + 1, Z + s.origin_count, true);
    block("One-phase s.s. phases used       ", 1, s.one_phase_count, true);
    block("known phases used        ", s.one_phase_count + 1, Z, true);
    if (d.random_mode == 0) block("Selected symbols         ", Z + s.origin_count + 1, s.start_set_count, false);
    // The other reflections back to their plain classes.
    for (int i = 1; i <= n; ++i) {
        if (alpha(i) < 0.0f && start_phase(i) != 0.0f) {
            restriction_code(i) = -restriction_code(i);
        } else if (restriction_code(i) > 0) {
            restriction_code(i) = -restriction_code(i);
        } else {
            restriction_code(i) += 20;
            alpha(i) = 0.0f;
            start_phase(i) = 0.0f;
        }
    }
    for (int x : symbols) start_phase(x) = -99.0f;
    for (int i = 1; i <= n; ++i) {
        restriction_code(i) = -restriction_code(i);
        phase_word(i) = 0;
    }
    // Phase words.
    for (int i = 1; i <= n; ++i) {
        if (alpha(i) != 0.0f) {
            phase_weight(i) = 1.0f;
            phase_word(i) = static_cast<int>(start_phase(i) + 0.5f) * 1000 + 200;
        } else if (start_phase(i) < 0.0f) {
            phase_word(i) = -1;
            phase_weight(i) = 1.0f;
        } else if (start_phase(i) > 0.0f) {
            phase_word(i) = static_cast<int>(start_phase(i) + 0.5f) * 1000 + static_cast<int>(100.0f * std::fabs(phase_weight(i)) + 0.5f);
        } else {
            phase_word(i) = -100;
        }
    }
    // The enantiomorph.
    const int e1 = s.enantiomorph_list[0];
    if (e1 != 0 && phase_word(std::abs(e1)) < 0) phase_word(std::abs(e1)) = -1;
    if (d.random_mode == 1) {
        for (int q = s.start_set_count + 1; q <= IORDE_CAPACITY; ++q) iorde_at(s, q) = 0;
    } else if (s.preset_flag == 0) {
        int status = 0;
        fix_enantiomorph(s.nsymb, status);
        if (status < 0) {
            p.status = -1;
            return;
        }
    }
    const int chosen = s.enantiomorph_list[0];
    if (d.enantiomorph != 0 && std::abs(chosen) == std::abs(d.enantiomorph) &&
        std::find(symbols.begin(), symbols.end(), std::abs(chosen)) == symbols.end()) {
        iorde_at(s, s.start_set_count + 1) = std::abs(chosen);
        phase_weight(std::abs(chosen)) = class_of(restriction_code(std::abs(chosen))) == 1 ? 5.5f : 100.0f;
    }
    if (s.centric_flag < 0) {
        write_listing("");
        write_listing("");
        write_listing("     Enantiomorph fixed by space group ");
        write_listing("");
    } else if (s.enantiomorph_list[0] != 0) {
        const int r = std::abs(s.enantiomorph_list[0]);
        int h = 0, kk = 0, l = 0;
        unpack_phasing_hkl(phasing_record(r) % 500000, h, kk, l);
        write_listing("");
        write_listing("");
        write_listing("     Enantiomorph fixing reflexion ");
        write_listing("");
        write_listing(std::string(30, ' ') + "code   h   k   l    E");
        write_listing("");
        write_listing(std::string(30, ' ') + fio::fmt_i(r, 4) + fio::fmt_i(h, 4) + fio::fmt_i(kk, 4) + fio::fmt_i(l, 4) +
                      fio::fmt_f(0.01f * static_cast<float>(phasing_record(r) / 500000), 6, 2));
    }
    // Divergence mapping.
    for (int i = 1; i <= n; ++i) restriction_code(i) = -restriction_code(i);
    if (iorde_at(s, 1) > 0) restriction_code(iorde_at(s, 1)) = -restriction_code(iorde_at(s, 1));
    std::vector<bool> in_start(static_cast<std::size_t>(n + 1), false);
    for (int q = 1; q <= s.start_set_count; ++q)
        if (iorde_at(s, q) > 0) in_start[static_cast<std::size_t>(iorde_at(s, q))] = true;
    for (int i = 1; i <= n; ++i)
        if (!in_start[static_cast<std::size_t>(i)]) phase_weight(i) = 0.0f;
    const int enantio = std::abs(s.enantiomorph_list[0]);
    const int acentric_index = std::clamp(s.acentric_count(), 1, 12);
    for (int q = 1; q <= IORDE_CAPACITY && iorde_at(s, q) != 0; ++q) {
        const int r = std::abs(iorde_at(s, q));
        if (r == enantio && phase_weight(r) != 1.0f) continue;
        if (start_phase(r) == -99.0f)
            phase_weight(r) = class_of(restriction_code(r)) == 1 ? p.phase_constant_table[static_cast<std::size_t>(acentric_index - 1)] : 100.0f;
        else
            phase_weight(r) = phase_word(r) % 1000 > 100 ? 100.0f : -1.0f;
    }
    for (int i = 1; i <= n; ++i) {
        if (phase_weight(i) > 1.0f)
            phase_weight(i) = bessel_i1_i0_ratio(phase_weight(i));
        else if (phase_weight(i) < 0.0f)
            phase_weight(i) = 0.01f * static_cast<float>(phase_word(i) % 1000);
    }
    bool heading = false;
    k = 1;
    int r = iorde_at(s, 1);
    while (r > 0) {
        restriction_code(r) = std::abs(restriction_code(r));
        float b = 0.0f;
        relation_pass(3, r, b);
        alpha(r) = std::fabs(alpha(r));
        ++k;
        if (k - 1 < 499 && k <= IORDE_CAPACITY && iorde_at(s, k) > 0) {
            r = iorde_at(s, k);
            continue;
        }
        if (s.preset_flag == 1) break;
        if (k > n) break;
        if (k == n) {
            // The last place: every reflection still undetermined, in index order.
            int q = k;
            for (int i = 1; i <= n && q <= n; ++i)
                if (restriction_code(i) < 1) iorde_at(s, q++) = i;
            for (int i = 1; i <= n; ++i)
                if (restriction_code(i) < 1) restriction_code(i) = std::abs(restriction_code(i));
            break;
        }
        int best = 0;
        float best_a2 = -1.0f;
        for (int i = 1; i <= n; ++i)
            if (restriction_code(i) < 1 && alpha(i) * alpha(i) >= best_a2) {
                best_a2 = alpha(i) * alpha(i);
                best = i;
            }
        if (best == 0) break;
        iorde_at(s, k) = best;
        const float alfest = std::sqrt(best_a2);
        float wgt = alfest < 5.0f ? 0.15f * alfest + 0.25f : 1.0f;
        wgt = std::max(wgt, 0.15f);
        phase_weight(best) = wgt;
        if (k <= s.start_set_count + d.list_request) {
            if (!heading) {
                for (int j = 0; j < 3; ++j) write_listing("");
                write_listing(std::string(26, ' ') + "***  divergence mapping  ***");
                for (int j = 0; j < 3; ++j) write_listing("");
                write_listing("    code     h    k    l    alfest      contributors");
                write_listing("");
                heading = true;
            }
            int h = 0, kk = 0, l = 0;
            unpack_phasing_hkl(phasing_record(best) % 500000, h, kk, l);
            write_listing(" -" + fio::fmt_i(best, 6) + fio::fmt_i(h, 6) + fio::fmt_i(kk, 5) + fio::fmt_i(l, 5) +
                          fio::fmt_f(alfest, 10, 2) + fio::fmt_f(wgt, 10, 2));
        }
        r = best;
    }
    // Completion.
    p.relation_link_count = s.relation_index[static_cast<std::size_t>(n)];
    for (int q = 1; q <= s.preset_count; ++q) {
        const int x = iorde_at(s, q);
        if (x > 0) phase_weight(x) = -std::fabs(phase_weight(x));
    }
    for (int q = s.start_set_count + 1; q <= n; ++q) {
        const int x = iorde_at(s, q);
        if (x > 0) start_phase(x) = 0.0f;
    }
    if (d.print_level >= 2) {
        write_listing(" contenuto del vettore iorde dopo la mappa");
        std::string line;
        for (int q = 1; q <= n; ++q) {
            line += fio::fmt_i(iorde_at(s, q), 4);
            if (q % 20 == 0 || q == n) {
                write_listing(line);
                line.clear();
            }
        }
    }
}

}  // namespace zarn
