// Cell contents: element lists holding one entry for each species with its number
// of atoms in the cell, built from atoms, single additions and other lists.
#include <algorithm>
#include <cmath>

#include "base/numlib_sort.h"
#include "base/text_case.h"
#include "base/text_common.h"
#include "crystal/elements.h"

namespace zarn {

namespace {

/// The table's entry for atomic number z (through the atomic-number map), or
/// the default record when the table has none.
ELEMENT_TYPE table_entry_of_z(int z) {
    const elements_state& s = elements_module();
    if (z < 0 || z > 111) return ELEMENT_TYPE{};
    int k = s.z_entry_map[static_cast<std::size_t>(z)];
    if (k == 0 || !s.element_table.allocated || k > s.element_table.upper()) return ELEMENT_TYPE{};
    return s.element_table(k);
}

/// Sets f′, f″ and μ/ρ for X-rays (radiation 0); zero for other radiations
/// and when the computation fails. Returns false on a failure.
bool fill_dispersion(ELEMENT_TYPE& e, float wavelength, int radiation) {
    e.f_prime = e.f_double_prime = e.mu_rho = 0.0f;
    if (radiation != 0) return true;
    ERROR_TYPE err;
    float fp, fpp, mu;
    xray_dispersion_terms(e, wavelength, fp, fpp, mu, err);
    if (err.error) return false;
    e.f_prime = fp;
    e.f_double_prime = fpp;
    e.mu_rho = mu;
    return true;
}

/// Number of entries of the global table besides the pseudo-element.
int table_size() {
    return elements_module().element_table_count;
}

/// One entry per table index k with a non-zero tally, in ascending k, counts
/// rounded to whole numbers.
element_list list_from_tally(const std::vector<float>& t) {
    const elements_state& s = elements_module();
    element_list out;
    for (int k = 1; k < static_cast<int>(t.size()); ++k) {
        if (t[static_cast<std::size_t>(k)] == 0.0f) continue;
        ELEMENT_TYPE e = s.element_table(k);
        e.cell_count = static_cast<float>(text_detail::nint(t[static_cast<std::size_t>(k)]));
        out.entries.push_back(e);
    }
    out.allocated = !out.entries.empty();
    return out;
}

/// Tally per element-table index 0..N; indices outside that range are
/// outside the contract and are not counted.
std::vector<float> tally_types(std::span<const int> types, const float* weights, float factor) {
    std::vector<float> t(static_cast<std::size_t>(table_size() + 1), 0.0f);
    for (std::size_t i = 0; i < types.size(); ++i) {
        int k = types[i];
        if (k < 0 || k > table_size()) continue;
        t[static_cast<std::size_t>(k)] += weights ? factor * weights[i] : 1.0f;
    }
    return t;
}

}  // namespace

int find_element_by_z(const element_list& list, int z) {
    for (int i = 0; i < list.size(); ++i)
        if (list.entries[static_cast<std::size_t>(i)].atomic_number == z) return i + 1;
    return 0;
}

int find_element_by_symbol(const element_list& list, std::string_view symbol) {
    for (int i = 0; i < list.size(); ++i)
        if (equal_nocase(list.entries[static_cast<std::size_t>(i)].symbol_text(), symbol)) return i + 1;
    return 0;
}

void assign_element_list(element_list& target, const element_list& source) {
    if (source.empty()) {
        if (!target.empty()) target.release();
        return;
    }
    target.entries = source.entries;
    target.lower = 1;
    target.allocated = true;
}

void add_element_to_content(element_list& list, int z, float wavelength, int radiation,
                            std::optional<int> count, std::optional<int> multiplier, bool* added) {
    if (z < 1) return;
    if (added) *added = false;
    int pos = find_element_by_z(list, z);
    bool use_multiplier = multiplier && *multiplier > 0;
    if (pos > 0) {
        if (count) {
            int c = use_multiplier ? *count * *multiplier : *count;
            list(pos).cell_count += static_cast<float>(c);
        }
        return;
    }
    resize_element_list(list, list.size() + 1);
    ELEMENT_TYPE& e = list(list.size());
    e = table_entry_of_z(z);
    if (count) {
        e.cell_count = static_cast<float>(*count);
        if (use_multiplier) e.cell_count *= static_cast<float>(*multiplier);
    }
    if (added) *added = true;
    select_entry_radiation(e, radiation);
    fill_dispersion(e, wavelength, radiation);
}

void cell_content_from_atom_types(element_list& content, std::span<const int> types, float wavelength,
                                  int radiation, bool append, int nsym,
                                  std::optional<std::span<const float>> weights) {
    bool weighted = weights.has_value() && nsym > 0;
    std::vector<float> t = tally_types(types, weighted ? weights->data() : nullptr, static_cast<float>(nsym));
    element_list fresh = list_from_tally(t);
    if (!weighted && nsym > 0)
        for (ELEMENT_TYPE& e : fresh.entries) e.cell_count *= static_cast<float>(nsym);
    if (!fresh.empty()) {
        for (ELEMENT_TYPE& e : fresh.entries)
            if (!fill_dispersion(e, wavelength, radiation)) break;
        select_radiation_coefficients(fresh, radiation);
        if (radiation == 0 || radiation == 1 || radiation == 2) sort_element_list(fresh, radiation);
    }
    if (append) {
        for (const ELEMENT_TYPE& e : fresh.entries) {
            bool present = std::any_of(content.entries.begin(), content.entries.end(),
                                       [&](const ELEMENT_TYPE& c) { return c.table_index == e.table_index; });
            if (!present) {
                resize_element_list(content, content.size() + 1);
                content(content.size()) = e;
            }
        }
    } else {
        assign_element_list(content, fresh);
    }
}

void elements_from_atom_list(element_list& content, std::span<const int> types,
                             std::optional<std::span<const float>> weights) {
    std::vector<float> t = tally_types(types, weights ? weights->data() : nullptr, 1.0f);
    element_list fresh = list_from_tally(t);
    if (fresh.empty()) {
        content.release();
        return;
    }
    content.entries = std::move(fresh.entries);
    content.lower = 1;
    content.allocated = true;
}

bool same_element_entry(const ELEMENT_TYPE& a, const ELEMENT_TYPE& b) {
    return equal_nocase(a.symbol_text(), b.symbol_text()) && a.cell_count == b.cell_count;
}

bool same_element_lists(const element_list& a, const element_list& b) {
    if (a.size() != b.size() || a.size() == 0) return false;
    for (const ELEMENT_TYPE& x : a.entries) {
        bool found = std::any_of(b.entries.begin(), b.entries.end(),
                                 [&](const ELEMENT_TYPE& y) { return same_element_entry(x, y); });
        if (!found) return false;
    }
    return true;
}

void set_dispersion_of_element(ELEMENT_TYPE& entry, float wavelength, int radiation, ERROR_TYPE& error) {
    error = ERROR_TYPE{};
    entry.f_prime = entry.f_double_prime = entry.mu_rho = 0.0f;
    if (radiation != 0) return;
    float fp, fpp, mu;
    xray_dispersion_terms(entry, wavelength, fp, fpp, mu, error);
    if (error.error) return;
    entry.f_prime = fp;
    entry.f_double_prime = fpp;
    entry.mu_rho = mu;
}

void set_dispersion_of_elements(element_list& list, float wavelength, int radiation, ERROR_TYPE& error) {
    error = ERROR_TYPE{};
    for (ELEMENT_TYPE& e : list.entries) {
        set_dispersion_of_element(e, wavelength, radiation, error);
        if (error.error) return;
    }
}

void merge_element_lists(element_list& target, const element_list& source) {
    for (const ELEMENT_TYPE& e : source.entries) {
        bool present = std::any_of(target.entries.begin(), target.entries.end(),
                                   [&](const ELEMENT_TYPE& t) { return t.table_index == e.table_index; });
        if (!present) {
            resize_element_list(target, target.size() + 1);
            target(target.size()) = e;
        }
    }
}

void element_indices_of_atom_types(std::span<const int> types, int& n, std::vector<int>* counts,
                                   std::vector<int>* indices) {
    std::vector<int> distinct(types.begin(), types.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    n = static_cast<int>(distinct.size());
    if (indices) *indices = distinct;
    if (counts) {
        counts->clear();
        for (int k : distinct) counts->push_back(count_int_occurrences(k, types));
    }
}

int count_int_occurrences(int value, std::span<const int> array) {
    return static_cast<int>(std::count(array.begin(), array.end(), value));
}

}  // namespace zarn
