// Label renumbering and metal tests; density, volume per atom and
// absorption estimates of atom lists.
#include <algorithm>
#include <cmath>

#include "base/text_case.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {
constexpr std::int32_t NON_METALS[] = {1, 2, 6, 7, 8, 9, 10, 15, 16, 17, 18, 35, 36, 53, 54, 86};
}  // namespace

void make_labels_unique(atom_list& atoms) {
    for (std::int32_t i = 2; i <= atoms.size(); ++i) {
        bool duplicate = false;
        for (std::int32_t j = 1; j < i && !duplicate; ++j)
            duplicate = equal_nocase(atoms(j).label, atoms(i).label);
        if (!duplicate) continue;
        std::string prefix;
        std::int32_t number = 0, status = 0;
        split_label(atoms(i).label, &prefix, number, status);
        std::int32_t top = 0;
        for (const ATOM_TYPE& a : atoms) {
            std::string p;
            std::int32_t k = 0, s = 0;
            split_label(a.label, &p, k, s);
            if (s == 0 && equal_nocase(p, prefix)) top = std::max(top, k);
        }
        atoms(i).set_label(prefix + std::to_string(top + 1));
    }
}

std::int32_t label_number(const ATOM_TYPE& atom) {
    std::int32_t number = 0, status = 0;
    split_label(atom.label, nullptr, number, status);
    return status == 0 ? number : -1;
}

bool is_metal_atom(const ATOM_TYPE& atom) {
    const std::int32_t z = atom_atomic_number(atom);
    return std::find(std::begin(NON_METALS), std::end(NON_METALS), z) == std::end(NON_METALS);
}

bool atom_list_has_metal(const atom_list& atoms) {
    return std::any_of(atoms.begin(), atoms.end(), is_metal_atom);
}
bool atom_list_all_metals(const atom_list& atoms) {
    return std::all_of(atoms.begin(), atoms.end(), is_metal_atom);
}

float calculated_density(float m, float v, std::int32_t z) {
    return (static_cast<float>(z) * 1.6605438f) * m / v;
}

float volume_per_atom(const element_list& elements, float v) {
    float s = 0.0f;
    for (const ELEMENT_TYPE& e : elements.entries)
        if (e.atomic_number != 1) s += e.cell_count;
    return s > 0.0f ? v / s : 0.0f;
}

float atom_list_volume_per_atom(const atom_list& atoms, std::int32_t nops, float v) {
    float s = 0.0f;
    for (const ATOM_TYPE& a : atoms)
        if (atom_atomic_number(a) != 1) s += a.occupancy * a.site_factor;
    const float divisor = static_cast<float>(nops) * s;
    return atoms.size() > 0 && divisor > 0.0f ? v / divisor : 0.0f;
}

float estimate_molecules_per_asymmetric_unit(const atom_list& atoms, const CELL_TYPE& cell,
                                             const SPACEG_TYPE& group) {
    const float v = cell.volume;
    float s = 0.0f;
    for (const ATOM_TYPE& a : atoms) s += atomic_volume(atom_atomic_number(a));
    const std::int32_t nops = group.n_operators;
    // Without atomic volumes (no atoms, or only peaks) or operators there is nothing to estimate.
    if (!(s > 0.0f) || nops < 1) return 0.0f;
    const float a = 0.7f * v / (static_cast<float>(nops) * s);
    const float per_atom = atom_list_volume_per_atom(atoms, nops, v);
    const long k = std::lround(a);
    if (k == 0) return per_atom > 0.0f ? a + 1.0f : a;
    return per_atom / static_cast<float>(k) > 30.0f ? a + 1.0f : a;
}

float mean_absorption_of_atoms(const atom_list& atoms, float density, float wavelength) {
    element_list list;
    elements_of_atom_list(atoms, list);
    if (list.empty()) return 0.0f;
    float total = 0.0f;
    std::vector<float> mass;
    for (ELEMENT_TYPE& e : list.entries) {
        float n = 0.0f;
        for (const ATOM_TYPE& a : atoms)
            if (a.element_index == e.table_index) n += a.occupancy * a.site_factor;
        e.cell_count = n;
        mass.push_back(e.atomic_weight * n);
        total += mass.back();
    }
    ERROR_TYPE error;
    set_dispersion_of_elements(list, wavelength, 0, error);  // a failed entry counts with the mu/rho it has
    if (!(total > 0.0f)) return 0.0f;                        // all occupancies zero: no absorbing mass
    float sum = 0.0f;
    for (std::size_t k = 0; k < list.entries.size(); ++k) sum += list.entries[k].mu_rho * mass[k];
    return density / total * sum;
}

}  // namespace zarn
