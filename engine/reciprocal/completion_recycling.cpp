// Structure completion: the loader of the working model and reflections, the
// merge of map peaks into the working model, the peak count of a recycling
// cycle, the best-model bookkeeping and the isolated-atom test.
#include "reciprocal/completion_recycling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/stat.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/connect_mod.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/molecular_geometry.h"
#include "crystal/reflection_type_util.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/recycling_state.h"
#include "store/riflessi.h"
#include "structure/atom_labels.h"
#include "structure/bond_search.h"

namespace zarn {

namespace {

/// The peak tables of the merge hold this many entries.
constexpr int COMPARE_TABLE_SIZE = 500;

std::size_t recycling_ix(int i) {
    return static_cast<std::size_t>(i);
}

/// Entries 1..n of the working arrays with occupancy 1 become work_atoms;
/// labels, exact special positions, bonds and the arrays follow.
void compare_models_rebuild(int n) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    current_crystal_state& cc = current_crystal();
    w.work_atom_count = n;
    for (int i = 0; i < n; ++i) w.work_coords[recycling_ix(i)][4] = 1.0f;
    work_list_to_atoms(c.work_atoms);
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    assign_atom_labels(c.work_atoms, cc.job_species);
    set_site_multiplicities(c.work_atoms, cc.current_space_group, cell, true);
    c.work_bonds.release();
    if (atom_count(c.work_atoms) > 0) search_bonds(c.work_atoms, c.work_bonds, cell, cc.current_space_group);
    atoms_to_work_list(c.work_atoms, &c.work_bonds);
}

/// The "Compare models" listing of the matching mode.
void compare_models_listing(int n, const std::vector<std::int32_t>& table, const std::vector<std::string>& old_labels) {
    const completion_state& c = completion_module();
    const atomi_state& w = atomi_module();
    write_listing("");
    write_listing("             --------------- Compare models ----------------");
    write_listing("                   New model                       Old model");
    write_listing("               X      Y      Z                 X      Y     Z        B");
    for (int p = 1; p <= n; ++p) {
        const auto& q = w.work_coords[recycling_ix(p - 1)];
        std::string line = " " + fio::fmt_i(p, 3) + ") " + w.work_label[recycling_ix(p - 1)].substr(0, 5);
        line.resize(11, ' ');
        line += fio::fmt_f(q[0], 7, 3) + fio::fmt_f(q[1], 7, 3) + fio::fmt_f(q[2], 7, 3);
        const int m = table[recycling_ix(p - 1)];
        if (m > 0 && m <= atom_count(c.work_atoms)) {
            const ATOM_TYPE& a = c.work_atoms(m);
            std::string old = old_labels[recycling_ix(m - 1)].substr(0, 5);
            old.resize(5, ' ');
            line += fio::fmt_i(m, 3) + ") " + old + fio::fmt_f(a.x, 7, 3) + fio::fmt_f(a.y, 7, 3) +
                    fio::fmt_f(a.z, 7, 3) + fio::fmt_f(a.b_iso, 10, 2);
        }
        write_listing(line);
    }
}

/// Matching mode: peaks 1..n against the atoms of work_atoms.
void compare_models_match(int n, int kind) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    current_crystal_state& cc = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    const mat3f& g = cell.cell_metric_tensor();
    // Peaks onto their special positions, site factor 1/m.
    for (int p = 0; p < n; ++p) {
        auto& q = w.work_coords[recycling_ix(p)];
        map_vec3 site{};
        std::array<int, 10> info{};
        site_symmetry_in_current_group({q[0], q[1], q[2]}, site, info, 0);
        q[0] = site[0];
        q[1] = site[1];
        q[2] = site[2];
        w.work_site[recycling_ix(p)] = 1.0f / static_cast<float>(std::max(1, info[9]));
    }
    // Species from the density sign (a peak of the negated map carries a
    // positive site occupancy), then labels.
    std::vector<std::string> old_labels;
    for (int a = 1; a <= atom_count(c.work_atoms); ++a) old_labels.push_back(c.work_atoms(a).label);
    auto& signed_height = recycling_module().signed_peak_height;
    if (static_cast<int>(signed_height.size()) < n) signed_height.resize(recycling_ix(n), 0.0f);
    for (int p = 0; p < n; ++p) {
        auto& q = w.work_coords[recycling_ix(p)];
        signed_height[recycling_ix(p)] = q[4] > 0.0f ? -std::fabs(q[3]) : std::fabs(q[3]);
        // The species count by site occupancy: 1/m, without the search's sign.
        q[4] = w.work_site[recycling_ix(p)];
        w.work_element_code[recycling_ix(p)] = 100;
    }
    std::vector<float> powers;
    assign_species_by_peak_sign(n, powers);
    if (n > 0) label_atoms_by_species(1, n);
    // Each previous atom takes the nearest free peak within the tolerance.
    std::vector<std::int32_t> table(recycling_ix(n), 0);
    const float tolerance = kind == 1 ? 0.6f : 0.8f;
    const symmetry_area_type& area = symmetry_area();
    const int centrings = std::clamp(map_symmetry_module().map_centring_count, 1, 4);
    const int signs = area.centrosymmetric != 0 ? 2 : 1;
    const int operators = std::max(1, area.op_count);
    const int previous = atom_count(c.work_atoms);
    for (int a = 1; a <= previous; ++a) {
        const ATOM_TYPE& atom = c.work_atoms(a);
        float best = 9999.0f;
        int chosen = 0;
        for (int p = 1; p <= n; ++p) {
            if (table[recycling_ix(p - 1)] != 0) continue;
            const auto& q = w.work_coords[recycling_ix(p - 1)];
            const vec3 peak{q[0], q[1], q[2]};
            for (int cv = 1; cv <= centrings; ++cv)
                for (int s = 0; s < signs; ++s)
                    for (int op = 1; op <= operators; ++op) {
                        map_vec3 image{};
                        apply_symop({atom.x, atom.y, atom.z}, op, s == 0 ? 1.0f : -1.0f, image, cv);
                        const float d = min_image_distance(peak, {image[0], image[1], image[2]}, g);
                        if (d < best && d < tolerance) {
                            best = d;
                            chosen = p;
                        }
                    }
        }
        if (chosen > 0) table[recycling_ix(chosen - 1)] = a;
    }
    // The comparison listing.
    if (kind == 1 && c.lsq_settings.option_letters.find('V') != std::string::npos)
        compare_models_listing(n, table, old_labels);
    // Carry over what the matched atoms know.
    std::vector<float> b_values;
    for (int a = 1; a <= previous; ++a) b_values.push_back(std::max(0.0f, c.work_atoms(a).b_iso));
    float b_mean = job_overall_b();
    if (!b_values.empty()) sigma_clipped_mean(b_values, 2.0f, b_mean);
    const int lightest = lightest_element_index(cc.job_species, job_radiation_type() == 0);
    for (int p = 0; p < n; ++p) {
        const int m = table[recycling_ix(p)];
        auto& q = w.work_coords[recycling_ix(p)];
        if (m == 0) {
            w.work_b[recycling_ix(p)] = b_mean;
            if (kind == 1) w.work_element_code[recycling_ix(p)] = 100 * lightest;
            continue;
        }
        const ATOM_TYPE& atom = c.work_atoms(m);
        if (kind == 1) {
            w.work_b[recycling_ix(p)] = atom.b_iso;
            q[0] = atom.x;
            q[1] = atom.y;
            q[2] = atom.z;
            w.work_site[recycling_ix(p)] = atom.site_factor;
        } else if (kind == 2) {
            map_vec3 site{};
            std::array<int, 10> info{};
            site_symmetry_in_current_group({atom.x, atom.y, atom.z}, site, info, 0);
            if (atom_atomic_number(atom) > 20 && info[9] > 1) {
                q[0] = atom.x;
                q[1] = atom.y;
                q[2] = atom.z;
                w.work_site[recycling_ix(p)] = atom.site_factor;
                w.work_element_code[recycling_ix(p)] = atom_element_code(atom);
            }
            w.work_b[recycling_ix(p)] = atom.b_iso;
        }
    }
}

/// Appending mode: atoms 1..m of work_atoms, then the n peaks.
int compare_models_append(int n, int m) {
    const completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    m = std::clamp(m, 0, atom_count(c.work_atoms));
    const int capacity = std::min(COMPARE_TABLE_SIZE, w.work_atom_capacity);
    if (m + n > capacity) {
        write_listing(" Compare models: only " + std::to_string(capacity) + " atoms can be kept; " +
                      std::to_string(m + n - capacity) + " peaks left out");
        n = std::max(0, capacity - m);
    }
    const std::vector<std::array<float, 5>> saved(w.work_coords.begin(), w.work_coords.begin() + n);
    for (int u = 1; u <= m; ++u) {
        const ATOM_TYPE& a = c.work_atoms(u);
        const std::size_t i = recycling_ix(u - 1);
        w.work_coords[i] = {a.x, a.y, a.z, a.height, 1.0f};
        w.work_site[i] = a.site_factor;
        w.work_b[i] = a.b_iso;
        w.work_element_code[i] = atom_element_code(a);
        w.work_label[i] = a.label;
    }
    // The appended peaks take what atom m has (or, with no atom kept, the
    // lightest species, the overall B and a general position).
    float site = 1.0f, b = job_overall_b();
    std::int32_t code = 100 * lightest_element_index(current_crystal().job_species, job_radiation_type() == 0);
    std::string label = "Q";
    if (m > 0) {
        const ATOM_TYPE& a = c.work_atoms(m);
        site = a.site_factor;
        b = a.b_iso;
        code = atom_element_code(a);
        label = a.label;
    }
    for (int g = 1; g <= n; ++g) {
        const std::size_t i = recycling_ix(m + g - 1);
        const auto& s = saved[recycling_ix(g - 1)];
        w.work_coords[i] = {s[0], s[1], s[2], s[3], 1.0f};
        w.work_site[i] = site;
        w.work_b[i] = b;
        w.work_element_code[i] = code;
        w.work_label[i] = label;
    }
    return m + n;
}

}  // namespace

void load_model_for_r_statistics(int /*mode: stored by the callers' convention, no effect*/) {
    completion_state& c = completion_module();
    atomi_state& w = atomi_module();
    if (w.work_atom_count > 0) {
        work_list_to_atoms(c.work_atoms);
        delete_atoms_without_element(c.work_atoms, &c.work_bonds);
        atoms_to_work_list(c.work_atoms, &c.work_bonds);
    }
    // The Lorentz-polarisation factors and widths are those the extraction
    // left in the reflection arrays.
    const riflessi_state& r = riflessi_module();
    const std::int32_t n = std::max(r.refl_count, 0);
    if (static_cast<std::int32_t>(c.group_sizes.size()) != n) c.group_sizes.resize(static_cast<std::size_t>(n), 0);
    fill_phase_reflection_list(c.work_reflections);
    if (r.working_wavelength > 0.0f && c.work_reflections.size() > 0) {
        const float wavelength[1] = {r.working_wavelength};
        reflection_list_two_theta(c.work_reflections, current_crystal().current_cell, wavelength);
    }
}

void compare_models(int mode, int count, int kind) {
    atomi_state& w = atomi_module();
    if (!w.allocated) alloc_atomi_arrays(1);
    const int n = std::clamp(w.work_atom_count, 0, std::min(COMPARE_TABLE_SIZE, w.work_atom_capacity));
    int total = n;
    if (mode == 4) {
        total = compare_models_append(n, count);
    } else if (mode == 2) {
        compare_models_match(n, kind);
    } else {
        return;
    }
    compare_models_rebuild(total);
}

int recycling_peak_increment(int ncell, float site_sum, int operator_count, int cycle_count, int cycle) {
    const float s = static_cast<float>(std::max(operator_count, 1));
    const float missing = (1.2f * static_cast<float>(ncell) - s * site_sum) / s;
    const int d = static_cast<int>(std::lround(missing));
    const int left = std::max(cycle_count - cycle + 1, 1);
    const float share = static_cast<float>(std::abs(d)) / static_cast<float>(left);
    const int n = static_cast<int>(std::ceil(share));
    return d < 0 ? -n : n;
}

bool recycling_best_model_check(std::string_view label, int cycle) {
    completion_state& c = completion_module();
    const float r = c.model_rf;
    if (!(c.best_r > r)) return false;
    c.best_r = r;
    c.best_label = std::string(label);
    if (cycle > 0) c.best_label += " n." + std::to_string(cycle);
    c.best_atoms = c.work_atoms;
    return true;
}

std::string recycling_best_model_line() {
    const completion_state& c = completion_module();
    char text[32];
    std::snprintf(text, sizeof text, "%10.3f", static_cast<double>(c.best_r));
    std::string value = text;
    value.erase(0, value.find_first_not_of(' '));
    return "  Best model: " + c.best_label + " R = " + value;
}

void mark_isolated_atoms(const atom_list& atoms, std::vector<std::int32_t>& marks) {
    const int n = atom_count(atoms);
    marks.assign(recycling_ix(n), 0);
    if (n < 2) return;
    const current_crystal_state& cc = current_crystal();
    const CELL_TYPE cell = cell_from_parameters(cc.current_cell);
    const mat3f& g = cell.cell_metric_tensor();
    std::vector<float> b_values;
    for (const ATOM_TYPE& a : atoms) b_values.push_back(std::max(0.0f, a.b_iso));
    float b_reference = 0.0f;
    sigma_clipped_mean(b_values, 2.0f, b_reference);
    for (int i = n / 2 + 1; i <= n; ++i) {
        const ATOM_TYPE& a = atoms(i);
        if (a.b_iso <= 3.0f * b_reference) continue;
        const std::int32_t zi = atom_atomic_number(a);
        bool bonded = false;
        for (int j = 1; j <= n && !bonded; ++j) {
            if (j == i) continue;
            const ATOM_TYPE& b = atoms(j);
            const std::int32_t zj = atom_atomic_number(b);
            float d = std::numeric_limits<float>::max();
            vec3 image{};
            min_image_distance_symmetry(atom_position(a), atom_position(b), g, cc.current_space_group, d, image);
            for (int k = 1; k <= 3 && !bonded; ++k) {
                const float hi = bond_dist_max(k, zi, zj);
                bonded = hi > 0.0f && d >= bond_dist_min(k, zi, zj) && d <= hi;
            }
        }
        if (!bonded) marks[recycling_ix(i - 1)] = 1;
    }
}

}  // namespace zarn
