// The element record, element lists, radiation selection, ordering,
// scattering factors, content sums and the element property functions.
#include "crystal/elements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numlib_sort.h"
#include "base/text_common.h"

namespace zarn {

namespace {

std::string fixed_text(const char* p, std::size_t n) {
    std::string s(p, n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

void put_fixed(char* p, std::size_t n, std::string_view s) {
    for (std::size_t i = 0; i < n; ++i) p[i] = i < s.size() ? s[i] : ' ';
}

}  // namespace

std::string ELEMENT_TYPE::symbol_text() const {
    return fixed_text(symbol, sizeof symbol);
}
std::string ELEMENT_TYPE::name_text() const {
    return fixed_text(element_name, sizeof element_name);
}
void ELEMENT_TYPE::set_symbol(std::string_view s) {
    put_fixed(symbol, sizeof symbol, s);
}
void ELEMENT_TYPE::set_name(std::string_view s) {
    put_fixed(element_name, sizeof element_name, s);
}

// ---------------------------------------------------------------------------
// Element lists
// ---------------------------------------------------------------------------

int element_count(const element_list& list) {
    return list.allocated ? list.size() : 0;
}

void resize_element_list(element_list& list, int n, bool keep, int lower) {
    if (n == 0) {
        list.release();
        return;
    }
    std::size_t count = n >= lower ? static_cast<std::size_t>(n - lower + 1) : 0;
    if (!list.allocated) {
        list.entries.assign(count, ELEMENT_TYPE{});
        list.lower = lower;
        list.allocated = true;
        return;
    }
    if (n == list.upper()) return;
    std::vector<ELEMENT_TYPE> fresh(count);
    if (keep) {
        int m = std::min(n, list.upper()) - lower + 1;
        for (int i = 0; i < m && i < list.size(); ++i) fresh[static_cast<std::size_t>(i)] = list.entries[i];
    }
    list.entries.swap(fresh);
    list.lower = lower;
    list.allocated = true;
}

void apply_entry_radiation(ELEMENT_TYPE& e) {
    switch (e.radiation_type) {
        case 0:
            std::copy(std::begin(e.xray_a), std::end(e.xray_a), e.active_a);
            std::copy(std::begin(e.xray_b), std::end(e.xray_b), e.active_b);
            e.active_c = e.xray_c;
            break;
        case 1:
            std::fill(std::begin(e.active_a), std::end(e.active_a), 0.0f);
            std::fill(std::begin(e.active_b), std::end(e.active_b), 0.0f);
            e.active_c = e.neutron_b;
            break;
        case 2:
            std::copy(std::begin(e.electron_a), std::end(e.electron_a), e.active_a);
            std::copy(std::begin(e.electron_b), std::end(e.electron_b), e.active_b);
            e.active_c = e.electron_c;
            break;
        default:
            break;
    }
}

void select_entry_radiation(ELEMENT_TYPE& entry, int type) {
    entry.radiation_type = type;
    apply_entry_radiation(entry);
}

void select_radiation_coefficients(element_list& list, int type) {
    for (ELEMENT_TYPE& e : list.entries) select_entry_radiation(e, type);
}

void apply_radiation_types(element_list& list) {
    for (ELEMENT_TYPE& e : list.entries) apply_entry_radiation(e);
}

void sort_element_list(element_list& list, int key, std::optional<int> order, std::vector<int>* permutation) {
    int n = list.size();
    if (n == 0) return;
    std::vector<int> index(static_cast<std::size_t>(n));
    if (key == 0) {
        std::vector<int> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) keys[i] = list.entries[i].atomic_number;
        indexx_int(keys, index);
    } else if (key == 1 || key == 2) {
        std::vector<float> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            keys[i] = key == 1 ? std::fabs(list.entries[i].neutron_b) : list.entries[i].work_value_1;
        indexx_sp(keys, index);
    } else {
        return;
    }
    if (order && *order < 0) std::reverse(index.begin(), index.end());
    std::vector<ELEMENT_TYPE> sorted(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) sorted[i] = list.entries[static_cast<std::size_t>(index[i] - 1)];
    list.entries.swap(sorted);
    if (permutation) *permutation = index;
}

// ---------------------------------------------------------------------------
// Scattering factors and content sums
// ---------------------------------------------------------------------------

float element_scattering_factor(const ELEMENT_TYPE& e, float s2, int type) {
    switch (type) {
        case 0: {
            float f = 0.0f;
            for (int i = 0; i < 4; ++i) f += e.active_a[i] * std::exp(-e.active_b[i] * s2);
            return f + e.active_c;
        }
        case 1:
            return e.active_c;
        case 2:
            // Each table is evaluated on the variable it was fitted on.
            return static_cast<float>(electron_scattering_form(
                e.electron_coefficients,
                electron_form_variable(static_cast<double>(s2), electron_parametrisation),
                electron_parametrisation));
        default:
            return 0.0f;
    }
}

void scattering_factors(std::span<float> out, const element_list& list, float s2, int type) {
    for (int i = 0; i < list.size() && i < static_cast<int>(out.size()); ++i)
        out[static_cast<std::size_t>(i)] = element_scattering_factor(list.entries[i], s2, type);
}

float scattering_factor_at_zero(const ELEMENT_TYPE& entry, int type) {
    return element_scattering_factor(entry, 0.0f, type);
}

void scattering_factors_at_zero(std::span<float> out, const element_list& list, int type) {
    scattering_factors(out, list, 0.0f, type);
}

void element_coefficients_for_radiation(std::array<float, 9>& out, const ELEMENT_TYPE& e, int type) {
    if (type == 0) {
        for (int i = 0; i < 4; ++i) {
            out[i] = e.xray_a[i];
            out[4 + i] = e.xray_b[i];
        }
        out[8] = e.xray_c;
    } else if (type == 2) {
        for (int i = 0; i < 4; ++i) {
            out[i] = e.electron_a[i];
            out[4 + i] = e.electron_b[i];
        }
        out[8] = e.electron_c;
    } else if (type == 1) {
        out[0] = e.neutron_b;
    }
}

float atoms_per_asymmetric_unit(const element_list& list, int nsym, bool no_hydrogen) {
    if (list.empty()) return 0.0f;
    float s = 0.0f;
    for (const ELEMENT_TYPE& e : list.entries) {
        if (no_hydrogen && e.atomic_number == 1) continue;
        s += e.cell_count;
    }
    return std::max(s / static_cast<float>(nsym), 1.0f);
}

float sigma3_sigma2_ratio(const element_list& list, int type, std::optional<int> n) {
    if (list.empty()) return 0.0f;
    float s2 = 0.0f, s3 = 0.0f;
    for (const ELEMENT_TYPE& e : list.entries) {
        float f = type == 1 ? e.neutron_b : static_cast<float>(e.atomic_number);
        s2 += e.cell_count * f * f;
        s3 += e.cell_count * f * f * f;
    }
    // Undefined when no species scatters; 0 is what a caller can test.
    if (s2 <= 0.0f) return 0.0f;
    float r = s3 / std::pow(s2, 1.5f);
    if (n && *n > 0) return std::sqrt(r * r * static_cast<float>(*n));
    return r;
}

// ---------------------------------------------------------------------------
// Property functions
// ---------------------------------------------------------------------------

namespace {

constexpr float atomic_volumes[100] = {
    5.08f, 10,    22.6f, 36,    13.24f, 13.87f, 11.8f, 11.39f, 11.17f, 20,    26,    36,    39.6f,
    37.3f, 29.5f, 25.2f, 25.8f, 30,     36,     45,    42,     27.3f,  24,    28.1f, 31.9f, 30.4f,
    29.4f, 26,    26.9f, 39,    37.8f,  41.6f,  36.4f, 30.3f,  32.7f,  40,    42,    47,    44,
    27,    37,    38,    38,    37.3f,  31.2f,  35,    35,     51,     55,    52.8f, 48,    46.7f,
    46.2f, 45,    46,    66,    58,     54,     57,    50,     55,     50,    53,    56,    45,
    50,    42,    54,    49,    59,     35,     40,    43,     38.8f,  42.7f, 41.9f, 34.3f, 38,
    43,    38,    54,    52,    60,     50,     55,    60,     70,     60,    74,    56,    60,
    58,    45,    70,    17,    70,     70,     70,    70,     70};

constexpr int organic_elements[11] = {6, 1, 5, 7, 8, 15, 16, 9, 17, 35, 53};

}  // namespace

float formula_weight(std::span<const int> indices, std::span<const float> counts) {
    const element_list& table = elements_module().element_table;
    float w = 0.0f;
    for (std::size_t i = 0; i < indices.size() && i < counts.size(); ++i) {
        int k = indices[i];
        if (k > 0 && k <= table.upper()) w += table(k).atomic_weight * counts[i];
    }
    return w;
}

float formula_volume(std::span<const int> indices, std::span<const float> counts) {
    const element_list& table = elements_module().element_table;
    float v = 0.0f;
    for (std::size_t i = 0; i < indices.size() && i < counts.size(); ++i) {
        int k = indices[i];
        if (k >= 0 && k <= table.upper() && table.allocated)
            v += atomic_volume(table(k).atomic_number) * counts[i];
    }
    return v;
}

float atomic_volume(int z) {
    if (z < 1) return 0.0f;
    if (z > 100) return 70.0f;
    return atomic_volumes[z - 1];
}

bool is_organic_element(int z) {
    return std::find(std::begin(organic_elements), std::end(organic_elements), z) !=
           std::end(organic_elements);
}

int periodic_group(int z) {
    auto mod18 = [](int v) {
        int r = v % 18;
        return r == 0 ? 18 : r;
    };
    if (z == 1) return 1;
    if (z == 2) return 18;
    if (z == 3 || z == 4) return z - 2;
    if (z >= 5 && z <= 10) return z + 8;
    if (z == 11 || z == 12) return z - 10;
    if (z >= 13 && z <= 18) return z;
    if (z >= 19 && z <= 56) return mod18(z);
    if ((z >= 57 && z <= 70) || (z >= 89 && z <= 102)) return 3;
    if (z >= 71 && z <= 88) return mod18(z - 14);
    if (z >= 103 && z <= 118) return mod18(z - 28);
    return 0;
}

int anode_code_of_wavelength(float wavelength) {
    struct source {
        int code;
        float w;
    };
    static constexpr source sources[] = {{1, 1.5405929f}, {1, 1.54056f},  {2, 0.70931715f}, {2, 0.71073f},
                                         {3, 2.289726f},  {4, 1.788996f}, {5, 1.936041f}};
    int code = 0;
    for (const source& s : sources)
        if (std::fabs(static_cast<double>(wavelength) - static_cast<double>(s.w)) < 0.001) code = s.code;
    return code;
}

int radiation_type_from_keyword(std::string_view text) {
    int n = text_detail::nonblank_length(text);
    if (n == 0) return -1;
    std::string t(text.substr(0, static_cast<std::size_t>(n)));
    for (char& ch : t) ch = text_detail::lower(ch);
    if (t == "x-ray" || t == "xray") return 0;
    if (t == "electron") return 2;
    if (t == "neutron") return 1;
    return -1;
}

int lightest_element_index(const element_list& list, bool skip_hydrogen) {
    int n = list.size();
    if (n == 0) return 0;
    if (n == 1) return 1;
    int best = 0;
    for (int i = 1; i <= n; ++i) {
        int z = list.entries[i - 1].atomic_number;
        if (skip_hydrogen && z == 1) continue;
        if (best == 0 || z < list.entries[best - 1].atomic_number) best = i;
    }
    return best == 0 ? 1 : best;
}

int heaviest_element_index(const element_list& list) {
    int n = list.size();
    if (n == 0) return 0;
    int best = 1;
    for (int i = 2; i <= n; ++i)
        if (list.entries[i - 1].atomic_number > list.entries[best - 1].atomic_number) best = i;
    return best;
}

void set_neutron_length(ELEMENT_TYPE& entry, float b) {
    entry.neutron_b = b;
}

void resize_error_list(std::vector<ERROR_TYPE>& list, int n, bool keep) {
    if (n <= 0) {
        list.clear();
        return;
    }
    if (keep) {
        list.resize(static_cast<std::size_t>(n));
    } else {
        list.assign(static_cast<std::size_t>(n), ERROR_TYPE{});
    }
}

bool organic_precedes(int z1, int z2) {
    if (z1 == z2 || z2 == 1) return true;
    if (z1 == 1) return false;
    if (is_organic_element(z1) && is_organic_element(z2)) return z1 < z2;
    return z1 > z2;
}

}  // namespace zarn
