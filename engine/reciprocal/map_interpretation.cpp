#include "reciprocal/map_interpretation.h"

#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/emap_synthesis.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_reports.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/mad_peaks.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/recycling_state.h"
#include "store/model_lists.h"
#include "structure/atom_labels.h"

namespace zarn {

namespace {

const std::string plus_line = " " + std::string(78, '+');

std::vector<std::int32_t>& labelling_codes(int n) {
    auto& z = maincl_module().izpk;
    if (static_cast<int>(z.size()) < n) z.resize(static_cast<std::size_t>(n), 0);
    return z;
}

std::vector<float>& signed_heights(int n) {
    auto& h = recycling_module().signed_peak_height;
    if (static_cast<int>(h.size()) < n) h.resize(static_cast<std::size_t>(n), 0.0f);
    return h;
}

/// Species index, fragment and sign of a labelling code.
struct decoded_code {
    int species, fragment, sign;
};
decoded_code decode_labelling(std::int32_t L, int nspecies) {
    if (L >= 0) return {std::abs(nspecies - L / 100 + 1), L % 100, 1};
    const std::int32_t a = -L;
    if (a / 100 > nspecies) return {std::abs(nspecies + 1), 0, 0};
    return {std::abs(nspecies - a / 100 + 1), 0, -1};
}

std::string peak_symbol(int species, float height, int nspecies) {
    const element_list& sp = current_crystal().job_species;
    if (species <= 0 || species > nspecies) return "Q ";
    const ELEMENT_TYPE& e = sp(sp.lower + species - 1);
    if (job_radiation_type() == 1 && height * e.neutron_b < 0.0f) return "nl";
    return (e.symbol_text() + "  ").substr(0, 2);
}

int site_divisor(std::array<float, 5>& peak, map_vec3& site) {
    std::array<int, 10> info{};
    site_symmetry_in_current_group({peak[0], peak[1], peak[2]}, site, info, 0);
    return std::max(1, info[9]);
}

/// Atoms of the cell content, hydrogen left out for X-ray data.
float content_atoms(bool no_hydrogen) {
    const element_list& sp = current_crystal().job_species;
    float n = 0.0f;
    for (int s = sp.lower; s <= sp.upper(); ++s)
        if (!(no_hydrogen && sp(s).atomic_number == 1)) n += sp(s).cell_count;
    return n;
}

/// The last peak needed to fill the cell content (1-based; 0 without one).
int last_filling_peak(int& count) {
    const atomi_state& at = atomi_module();
    const recycling_state& rs = recycling_module();
    const int gm = current_general_multiplicity();
    const int nspecies = current_crystal().job_species.size();
    float sum = 0.0f;
    count = 0;
    for (int p = 0; p < at.work_atom_count; ++p) {
        if (species_of_code(at.work_element_code[static_cast<std::size_t>(p)]) == 0) continue;
        if (sum > rs.content_atom_count) break;
        sum += static_cast<float>(gm) * at.work_coords[static_cast<std::size_t>(p)][4];
        if (sum - rs.content_atom_count < 1.0f / 12.0f) ++count;
    }
    count = std::max(count, nspecies);
    int seen = 0, last = 0;
    for (int p = 0; p < at.work_atom_count; ++p) {
        if (species_of_code(at.work_element_code[static_cast<std::size_t>(p)]) == 0) continue;
        last = p + 1;
        if (++seen == count) break;
    }
    return last;
}

}  // namespace

int current_general_multiplicity() {
    const symmetry_area_type& a = symmetry_area();
    const int lattice = a.lattice_points > 0.0f ? static_cast<int>(a.lattice_points + 0.5f) : 1;
    return std::max(1, (a.centrosymmetric != 0 ? 2 : 1) * std::max(a.op_count, 1) * lattice);
}

void assign_species_by_peak_sign(int n, std::vector<float>& powers) {
    atomi_state& at = atomi_module();
    const element_list& sp = current_crystal().job_species;
    const int ns = sp.size();
    const int radiation = job_radiation_type();
    const int N = at.work_atom_count;
    n = std::clamp(n, 0, N);
    auto& heights = signed_heights(N);
    auto& lab = labelling_codes(N);
    const int hskip = (ns >= 1 && sp(sp.lower).atomic_number == 1 && radiation == 0) ? 1 : 0;
    powers.assign(static_cast<std::size_t>(ns), 0.0f);
    int p = 0, q = 0;
    if (ns > 0) {
        if (radiation == 1) {
            float best_pos = 999.9f, best_neg = -999.9f;
            for (int s = 1; s <= ns; ++s) {
                const float b = sp(sp.lower + s - 1).neutron_b;
                powers[static_cast<std::size_t>(s - 1)] = std::abs(b);
                if (b > 0.0f && b < best_pos) {
                    best_pos = b;
                    p = s;
                }
                if (b <= 0.0f && b > best_neg) {
                    best_neg = b;
                    q = s;
                }
            }
        } else {
            for (int s = 1; s <= ns; ++s)
                powers[static_cast<std::size_t>(s - 1)] = static_cast<float>(sp(sp.lower + s - 1).atomic_number);
            p = std::min(hskip + 1, ns);
        }
    }
    // Sign pass.
    for (int i = 0; i < N; ++i) {
        auto& code = at.work_element_code[static_cast<std::size_t>(i)];
        if (code == 0) continue;
        code = code % 100 + 100 * (heights[static_cast<std::size_t>(i)] >= 0.0f ? p : q);
    }
    for (int m = 0; m < n; ++m) {
        const std::int32_t s = at.work_element_code[static_cast<std::size_t>(m)];
        lab[static_cast<std::size_t>(m)] = s != 0 ? ns + 1 - s / 100 : 0;
    }
    if (ns == 0 || n == 0) return;
    // Tables in reverse species order.
    std::vector<int> remaining(static_cast<std::size_t>(ns)), power_milli(static_cast<std::size_t>(ns));
    for (int j = 1; j <= ns; ++j) {
        const ELEMENT_TYPE& e = sp(sp.lower + ns - j);
        remaining[static_cast<std::size_t>(j - 1)] = static_cast<int>(e.cell_count);
        int pm = static_cast<int>(std::lround(powers[static_cast<std::size_t>(ns - j)] * 1000.0f));
        if (radiation != 1 && pm <= 1000) pm = 0;
        power_milli[static_cast<std::size_t>(j - 1)] = pm;
    }
    const symmetry_area_type& a = symmetry_area();
    const float g = static_cast<float>((a.centrosymmetric != 0 ? 1 : 0) + 1) * static_cast<float>(std::max(a.op_count, 1)) *
                    (a.lattice_points > 0.0f ? a.lattice_points : 1.0f);
    const float h1 = at.work_coords[0][3];
    const float w1 = static_cast<float>(power_milli[0]) / 1000.0f;
    const int last_j = ns - hskip;
    bool ended = false;
    for (int m = 0; m < n && !ended; ++m) {
        if (lab[static_cast<std::size_t>(m)] == 0) continue;
        const float height = at.work_coords[static_cast<std::size_t>(m)][3];
        const int k = static_cast<int>(std::lround(at.work_coords[static_cast<std::size_t>(m)][4] * g));
        for (int j = 1; j <= last_j; ++j) {
            if (remaining[static_cast<std::size_t>(j - 1)] == 0) continue;
            int jj = j;
            while (jj <= last_j && remaining[static_cast<std::size_t>(jj - 1)] - k < 0) ++jj;
            if (jj > last_j) {
                ended = true;
                break;
            }
            const float w = static_cast<float>(power_milli[static_cast<std::size_t>(jj - 1)]) / 1000.0f;
            // A last species of no power leaves no finite expected height:
            // only species of no power accept peaks then.
            const bool finite = w1 > 0.0f;
            const float e = finite ? h1 * w / w1 : 0.0f;
            remaining[static_cast<std::size_t>(jj - 1)] -= k;
            if ((finite && 0.6f * e < height && height < 1.4f * e) || static_cast<int>(w) == 0) {
                lab[static_cast<std::size_t>(m)] = jj;
                break;
            }
            remaining[static_cast<std::size_t>(jj - 1)] += k;
        }
    }
    for (int m = 0; m < n; ++m) {
        const int L = lab[static_cast<std::size_t>(m)];
        if (L == 0) continue;
        auto& code = at.work_element_code[static_cast<std::size_t>(m)];
        code = (ns + 1 - L) * 100 + code % 100;
    }
}

void report_emap_peaks(int mode) {
    atomi_state& at = atomi_module();
    recycling_state& rs = recycling_module();
    int N = at.work_atom_count;
    const int nspecies = current_crystal().job_species.size();
    auto& heights = signed_heights(N);
    auto& lab = labelling_codes(N);
    int& print_level = job_print_level();
    const int saved_print = print_level;
    bool raised = false;
    const bool anomalous = job_anomalous_data();
    const fourier_stage_hooks_type& h = fourier_stage_hooks();
    if (mode == 0) {
        for (int i = 0; i < N; ++i) {
            at.work_element_code[static_cast<std::size_t>(i)] = 1;
            lab[static_cast<std::size_t>(i)] = 0;
            at.work_coords[static_cast<std::size_t>(i)][3] = std::abs(heights[static_cast<std::size_t>(i)]);
        }
        int option = 2;
        if (!at.work_bond_pairs.empty()) at.work_bond_pairs[0] = -1;
        std::fill(at.work_fragment.begin(), at.work_fragment.end(), 0);
        if (rs.recycling_cycle == 0) {
            if (anomalous) {
                label_work_peaks_by_anomalous_species();
            } else {
                std::vector<float> powers;
                assign_species_by_peak_sign(N, powers);
            }
            print_level = std::max(print_level, 3);
            raised = true;
            option = 5;
        }
        if (!anomalous) label_peaks_with_maincl(option, print_level);
        if (maincl_module().status < 0) return;  // the labelling ended in error
        if (at.work_atom_count > N) {
            // The labelling expanded the peaks over the whole cell: each copy
            // has the height of the peak it came from.
            const std::vector<int>& parent = maincl_module().korig;
            const int expanded = std::min(at.work_atom_count, static_cast<int>(parent.size()));
            std::vector<float> kept(heights.begin(), heights.begin() + N);
            signed_heights(expanded);
            labelling_codes(expanded);
            for (int i = 0; i < expanded; ++i) {
                const int from = parent[static_cast<std::size_t>(i)];
                heights[static_cast<std::size_t>(i)] = from >= 1 && from <= N ? kept[static_cast<std::size_t>(from - 1)] : 0.0f;
            }
            at.work_atom_count = expanded;
            N = expanded;
        }
        if (rs.recycling_cycle == 0) {
            for (int i = 0; i < N; ++i) at.work_coords[static_cast<std::size_t>(i)][3] = heights[static_cast<std::size_t>(i)];
            label_atoms_by_species(1, N);
            store_current_atoms(N, 1);
            if (frontend().setInfoTableText) frontend().setInfoTableText(" E-map plot ", 2, 1);
            if (frontend().showCurrentStructureInViewer) {
                build_current_model();
                frontend().showCurrentStructureInViewer();
            }
        }
    }
    const bool printing = print_level > 1;
    if (printing) {
        write_listing("");
        write_listing("");
        if (rs.edm_requested == 0) {
            write_listing(" " + std::string(78, '+'));
            write_listing("");
        }
        write_listing(std::string(26, ' ') + "***   OUTPUT SECTION   ***");
        write_listing("");
        std::string title = emap_module().title;
        while (!title.empty() && title.back() == ' ') title.pop_back();
        write_listing("  " + title);
        write_listing("");
        write_listing("");
    }
    // Special positions.
    bool special = false;
    for (int i = 0; i < N; ++i) {
        auto& p = at.work_coords[static_cast<std::size_t>(i)];
        map_vec3 site{};
        const int k = site_divisor(p, site);
        if (k > 1) {
            special = true;
            p[4] = 1.0f / static_cast<float>(k);
            p[0] = site[0];
            p[1] = site[1];
            p[2] = site[2];
        }
    }
    if (printing) {
        write_listing("");
        write_listing(" " + std::string(78, '-'));
        write_listing("");
        if (rs.edm_requested == 0 && rs.recycling_mode == 0 && 100.0f * rs.best_r > 0.0f) {
            // The atoms of the listed model: its peaks with a species.
            int atoms = 0;
            for (int i = 0; i < N; ++i) {
                const decoded_code d = decode_labelling(lab[static_cast<std::size_t>(i)], nspecies);
                if (d.sign != 0 && d.species >= 1 && d.species <= nspecies) ++atoms;
            }
            write_listing("");
            write_listing("");
            const std::string line = "   Final R value using" + fio::fmt_i(atoms, 4) + " atoms is " +
                                     fio::fmt_f(100.0f * rs.best_r, 7, 2) + "%" + "  after " +
                                     fio::fmt_i(rs.recycling_cycle_count, 2);
            if (rs.recycling_quiet == 0) {
                write_listing(line + "  cycles ");
                write_listing("   ( minimum in cycle " + fio::fmt_i(rs.best_cycle_code, 2) + " ).");
            } else {
                write_listing(line + "  cycles.");
            }
            write_listing("   R(f) over the" + fio::fmt_i(rs.nrefl_map, 6) +
                          " reflections of the map: the |Fo| of each overlap group shared out as |Fc| of the model.");
            write_listing("");
        }
        warn_floating_origin();
        write_listing("");
        write_listing(" Serial   Atom  Height     x       y       z       Occ.   B[iso] Frag");
        write_listing("");
    }
    std::vector<std::array<float, 3>> printed(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        auto& p = at.work_coords[ii];
        const decoded_code d = decode_labelling(lab[ii], nspecies);
        at.work_element_code[ii] = d.sign * (100 * d.species + d.fragment);
        if (rs.recycling_cycle_count == 0) p[3] = heights[ii];
        if (printing) {
            const float hh = std::round(heights[ii]);
            write_listing(" " + fio::fmt_i(i + 1, 4) + ")   " + peak_symbol(d.sign == 0 ? 0 : d.species, hh, nspecies) +
                          "    " + fio::fmt_i(std::lround(heights[ii]), 6) + "  " + fio::fmt_f(p[0], 8, 3) +
                          fio::fmt_f(p[1], 8, 3) + fio::fmt_f(p[2], 8, 3) + fio::fmt_f(p[4], 8, 3) +
                          fio::fmt_f(at.work_b[ii], 8, 2) + fio::fmt_i(d.fragment, 4));
        }
        printed[ii] = {p[0], p[1], p[2]};
        map_vec3 site{};
        p[4] = 1.0f;
        std::array<int, 10> info{};
        site_symmetry_in_current_group({p[0], p[1], p[2]}, site, info, 0);
        if (info[9] > 1) {
            if (printing) {
                int code = 0;
                site_symmetry_symbol(info, 1, code);
                write_listing(std::string(12, ' ') + "site symmetry " + fourier_reports_module().site_symbol);
            }
            p[0] = site[0];
            p[1] = site[1];
            p[2] = site[2];
            p[4] = 1.0f / static_cast<float>(info[9]);
        }
    }
    if (special && printing) {
        write_listing("");
        for (int i = 0; i < N; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            const auto& p = at.work_coords[ii];
            map_vec3 site{};
            std::array<int, 10> info{};
            site_symmetry_in_current_group({p[0], p[1], p[2]}, site, info, 0);
            if (info[9] <= 1) continue;
            const decoded_code d = decode_labelling(lab[ii], nspecies);
            int code = 0;
            site_symmetry_symbol(info, 1, code);
            write_listing(" " + peak_symbol(d.sign == 0 ? 0 : d.species, heights[ii], nspecies) + fio::fmt_i(i + 1, 4) +
                          "  site symmetry " + fourier_reports_module().site_symbol + "  order" + fio::fmt_i(info[9], 3));
        }
        write_listing("");
        write_listing("");
        write_listing(plus_line);
        write_listing("");
        write_listing("");
    }
    if (!anomalous && rs.phase_source != 1) {
        if (raised) print_level = saved_print;
        if (rs.recycling_cycle_count != 0 && rs.recycling_cycle == 0) {
            for (int i = 0; i < N; ++i) {
                auto& p = at.work_coords[static_cast<std::size_t>(i)];
                p[3] = std::abs(heights[static_cast<std::size_t>(i)]);
                p[0] = printed[static_cast<std::size_t>(i)][0];
                p[1] = printed[static_cast<std::size_t>(i)][1];
                p[2] = printed[static_cast<std::size_t>(i)][2];
            }
            label_peaks_with_maincl(5, print_level);
            if (maincl_module().status < 0) return;
            auto& lab2 = labelling_codes(N);
            for (int i = 0; i < N; ++i) {
                const decoded_code d = decode_labelling(lab2[static_cast<std::size_t>(i)], nspecies);
                at.work_element_code[static_cast<std::size_t>(i)] = d.sign * (100 * d.species + d.fragment);
                at.work_coords[static_cast<std::size_t>(i)][3] = heights[static_cast<std::size_t>(i)];
            }
        }
    } else if (raised) {
        print_level = saved_print;
    }
    if (mode == 1) call_stage(h.write_model_files, "The model files", rs.edm_requested != 0 ? 0 : 1);
}

std::vector<int> electrons_per_peak() {
    const atomi_state& at = atomi_module();
    recycling_state& rs = recycling_module();
    const element_list& sp = current_crystal().job_species;
    const int radiation = job_radiation_type();
    const int first = (sp.size() >= 1 && sp(sp.lower).atomic_number == 1) ? 2 : 1;
    rs.content_atom_count = content_atoms(radiation == 0);
    int count = 0;
    const int last = last_filling_peak(count);
    double electrons = 0.0;
    for (int s = first; s <= sp.size(); ++s)
        electrons += static_cast<double>(sp(sp.lower + s - 1).atomic_number) * sp(sp.lower + s - 1).cell_count;
    const int gm = current_general_multiplicity();
    double sum = 0.0;
    for (int p = 0; p < last; ++p) {
        if (species_of_code(at.work_element_code[static_cast<std::size_t>(p)]) <= 0 ||
            at.work_element_code[static_cast<std::size_t>(p)] < 0)
            continue;
        const auto& w = at.work_coords[static_cast<std::size_t>(p)];
        sum += static_cast<double>(gm) * w[3] * w[4];
    }
    std::vector<int> out(static_cast<std::size_t>(std::max(at.work_atom_count, 0)), 0);
    // Without species on the filling peaks or electrons in the content the
    // height per electron is undefined: every peak then counts 0 electrons.
    if (electrons <= 0.0 || sum <= 0.0) return out;
    const double s = sum / electrons;
    for (int p = 0; p < at.work_atom_count; ++p) {
        const double e = at.work_coords[static_cast<std::size_t>(p)][3] / s;
        out[static_cast<std::size_t>(p)] = static_cast<int>(e < 0.0 ? -std::floor(-e + 0.5) : std::floor(e + 0.5));
    }
    return out;
}

void report_electrons_per_atom() {
    const atomi_state& at = atomi_module();
    const element_list& sp = current_crystal().job_species;
    const std::vector<int> e = electrons_per_peak();
    const std::string frame = " ******************************************** ";
    const std::string empty = " *" + std::string(42, ' ') + "* ";
    write_listing("");
    write_listing(frame);
    write_listing(empty);
    write_listing(" * Nr. of electrons estimated for each Atom * ");
    write_listing(empty);
    write_listing(frame);
    write_listing(" *   Serial    Atom    Nr.electrons    Z    *");
    write_listing(empty);
    for (int p = 0; p < at.work_atom_count; ++p) {
        const int s = species_of_code(at.work_element_code[static_cast<std::size_t>(p)]);
        std::string symbol = "Q ";
        int z = 0;
        if (s >= 1 && s <= sp.size()) {
            symbol = (sp(sp.lower + s - 1).symbol_text() + "  ").substr(0, 2);
            z = sp(sp.lower + s - 1).atomic_number;
        }
        write_listing(" * " + fio::fmt_i(p + 1, 5) + std::string(8, ' ') + symbol + std::string(6, ' ') +
                      fio::fmt_i(e[static_cast<std::size_t>(p)], 6) + std::string(6, ' ') + fio::fmt_i(z, 4) + "    *");
    }
    write_listing(empty);
    write_listing(frame);
}

void final_interpretation() {
    atomi_state& at = atomi_module();
    recycling_state& rs = recycling_module();
    const int nspecies = current_crystal().job_species.size();
    if (!restore_atom_set_copy()) {
        write_listing(" The saved model of the recycling is not in the store: no final interpretation");
        return;
    }
    int count = 0, flag = 0;
    if (!restore_current_atoms(count, 0, flag)) {
        write_listing(" The model of the recycling is not in the store: no final interpretation");
        return;
    }
    const int N = at.work_atom_count;
    auto& heights = signed_heights(N);
    int& print_level = job_print_level();
    for (int p = 0; p < N; ++p) {
        const auto& w = at.work_coords[static_cast<std::size_t>(p)];
        heights[static_cast<std::size_t>(p)] = w[3];
        if (print_level >= 3)
            write_listing(fio::fmt_i(at.work_element_code[static_cast<std::size_t>(p)], 8) + fio::fmt_i(p + 1, 5) +
                          fio::fmt_f(w[3], 10, 1) + fio::fmt_f(w[0], 12, 8) + fio::fmt_f(w[1], 12, 8) +
                          fio::fmt_f(w[2], 12, 8) + fio::fmt_f(at.work_b[static_cast<std::size_t>(p)], 12, 8) +
                          fio::fmt_f(w[4], 12, 8));
    }
    write_listing("");
    write_listing("");
    write_listing(plus_line);
    write_listing("");
    write_listing(std::string(25, ' ') + "***   Final interpretation  ***");
    write_listing("");
    write_listing("");
    write_listing("");
    std::string title = emap_module().title;
    while (!title.empty() && title.back() == ' ') title.pop_back();
    write_listing("  " + title);
    write_listing("");
    write_listing("");
    const int c = rs.recycling_cycle_count == 20 ? rs.best_cycle_code : rs.recycling_cycle_count;
    const bool section_a = rs.recycling_quiet == 0 && c < 11;
    label_peaks_with_maincl(section_a ? 1 : 4, print_level);
    if (maincl_module().status < 0) return;
    auto& lab = labelling_codes(N);
    for (int p = 0; p < N; ++p) {
        const std::int32_t code = at.work_element_code[static_cast<std::size_t>(p)];
        if (code == 0)
            lab[static_cast<std::size_t>(p)] = -99999;
        else if (!section_a)
            lab[static_cast<std::size_t>(p)] = (nspecies + 1 - std::abs(code) / 100) * 100 + code % 100;
    }
    rs.recycling_stage = 1;
    const int saved = print_level;
    if (print_level == 0) print_level = 2;
    report_emap_peaks(2);
    print_level = saved;
    count = 0;
    restore_current_atoms(count, 0, flag);
    rs.recycling_cycle = rs.recycling_cycle_count;
    rs.recycling_quiet = 0;
    store_current_atoms(at.work_atom_count, 0);
}

}  // namespace zarn
