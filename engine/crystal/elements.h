// Chemical species: the element record ELEMENT_TYPE, element lists and cell
// contents, the global element table read from "AtomProperties.xen",
// scattering factors (X-ray, neutron, electron), anomalous dispersion,
// chemical formulas, ions and oxidation states.
//
// Conventions: s2 is (sin θ/λ)² in Å⁻²; wavelengths in Å; X-ray factors in
// electrons, electron factors in Å; radiation types 0 X-ray, 1 neutron,
// 2 electron. Element lists used as cell contents count positions from 1;
// the global table from 0 (entry 0 is the peak pseudo-element "Q").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/errormod.h"

namespace zarn {

namespace fio {
class record_writer;
class record_reader;
}  // namespace fio

/// One element or ion. Its memory image (304 bytes, little-endian, no
/// padding) is stored in the project file, so the member order is fixed.
/// The default record is all zero bytes (texts hold NULs, not blanks).
struct ELEMENT_TYPE {
    std::int32_t atomic_number = 0;
    char element_name[20] = {};
    char symbol[8] = {};
    float atomic_weight = 0;
    float covalent_radius = 0;
    float vdw_radius = 0;
    float xray_a[4] = {};
    float xray_b[4] = {};
    float xray_c = 0;
    float line4_values[2] = {};
    float line5_values[2] = {};
    float f_prime = 0;
    float f_double_prime = 0;
    float electron_a[4] = {};
    float electron_b[4] = {};
    float electron_c = 0;
    float neutron_b = 0;
    double electron_coefficients[12] = {};
    float active_a[4] = {};
    float active_b[4] = {};
    float active_c = 0;
    float cell_count = 0;
    float mu_rho = 0;
    std::int32_t radiation_type = 0;
    std::int32_t charge = 0;
    std::int32_t table_index = 0;
    float work_value_1 = 0;
    float work_value_2 = 0;

    /// The symbol without trailing blanks and NULs ("Fe3+").
    std::string symbol_text() const;
    /// The name without trailing blanks and NULs.
    std::string name_text() const;
    /// Sets the symbol, cut or blank-padded to 8 characters.
    void set_symbol(std::string_view s);
    /// Sets the name, cut or blank-padded to 20 characters.
    void set_name(std::string_view s);
};

static_assert(sizeof(ELEMENT_TYPE) == 304, "the element record image is 304 bytes");
static_assert(offsetof(ELEMENT_TYPE, electron_coefficients) == 144);
static_assert(offsetof(ELEMENT_TYPE, work_value_2) == 300);
static_assert(std::is_standard_layout_v<ELEMENT_TYPE>);

/// An allocatable array of element records with a lower bound (1 for species
/// lists and cell contents, 0 for the global table). Position p is stored at
/// entries[p - lower]. An unallocated list and an allocated empty one both
/// count as empty.
struct element_list {
    std::vector<ELEMENT_TYPE> entries;
    int lower = 1;
    bool allocated = false;

    ELEMENT_TYPE& operator()(int p) { return entries[static_cast<std::size_t>(p - lower)]; }
    const ELEMENT_TYPE& operator()(int p) const { return entries[static_cast<std::size_t>(p - lower)]; }
    int size() const { return static_cast<int>(entries.size()); }
    int upper() const { return lower + size() - 1; }
    bool empty() const { return entries.empty(); }
    void release() {
        entries.clear();
        allocated = false;
        lower = 1;
    }
};

// ---------------------------------------------------------------------------
// Element lists
// ---------------------------------------------------------------------------

/// Number of entries (0 for an unallocated list; the table counts entry 0).
int element_count(const element_list& list);
/// Makes the list's bounds lower..n, keeping entries when keep is true.
void resize_element_list(element_list& list, int n, bool keep = true, int lower = 1);
/// Sets radiation_type of every entry and fills the active coefficients for it.
void select_radiation_coefficients(element_list& list, int type);
void select_entry_radiation(ELEMENT_TYPE& entry, int type);
/// Fills the active coefficients for the type already stored in the record(s).
void apply_entry_radiation(ELEMENT_TYPE& entry);
void apply_radiation_types(element_list& list);
/// Reorders a list (lower bound 1) by key 0 (Z), 1 (|neutron_b|) or 2
/// (work_value_1); order < 0 descends. permutation(i) receives the old
/// position (1-based) of the entry now at position i.
void sort_element_list(element_list& list, int key, std::optional<int> order = std::nullopt,
                       std::vector<int>* permutation = nullptr);

// ---------------------------------------------------------------------------
// Scattering factors and content sums
// ---------------------------------------------------------------------------

float element_scattering_factor(const ELEMENT_TYPE& entry, float s2, int type);
/// out[i - 1] for every position i of the list; out must be large enough.
void scattering_factors(std::span<float> out, const element_list& list, float s2, int type);
/// Scattering factors of every entry at many s² values at once: out[i ×
/// stride + p - 1] for s2[i] and position p of the list (stride >= the
/// list's size). Same values as scattering_factors to single precision;
/// the X-ray sums are evaluated eight s² values at a time.
void scattering_factor_table(std::span<float> out, std::size_t stride, const element_list& list,
                             std::span<const float> s2, int type);
float scattering_factor_at_zero(const ELEMENT_TYPE& entry, int type);
void scattering_factors_at_zero(std::span<float> out, const element_list& list, int type);
void element_coefficients_for_radiation(std::array<float, 9>& out, const ELEMENT_TYPE& entry, int type);
float atoms_per_asymmetric_unit(const element_list& list, int nsym, bool no_hydrogen = false);
float sigma3_sigma2_ratio(const element_list& list, int type, std::optional<int> n = std::nullopt);

// ---------------------------------------------------------------------------
// Cell-content report and project section
// ---------------------------------------------------------------------------

void report_cell_content(const element_list& list, int unit, int type, float wavelength);
void write_content_table(const element_list& list, int unit, int type);
void write_scattering_constants(const element_list& list, int unit, int type, float wavelength);
void write_cell_content_binary(fio::record_writer& unit, const element_list& list, std::string_view text);
void read_cell_content_binary(fio::record_reader& unit, element_list& list, std::string& text,
                              ERROR_TYPE& error);

// ---------------------------------------------------------------------------
// Property functions
// ---------------------------------------------------------------------------

/// Σ atomic_weight(indices[i]) × counts[i] over indices > 0 (table positions).
float formula_weight(std::span<const int> indices, std::span<const float> counts);
float formula_volume(std::span<const int> indices, std::span<const float> counts);
/// Built-in atomic volume in Å³ (0 below Z 1, 70 above 100).
float atomic_volume(int z);
bool is_organic_element(int z);
int periodic_group(int z);
/// 1 Cu, 2 Mo, 3 Cr, 4 Co, 5 Fe, 0 none.
int anode_code_of_wavelength(float wavelength);
/// 0 "x-ray"/"xray", 1 "neutron", 2 "electron", −1 otherwise.
int radiation_type_from_keyword(std::string_view text);
int lightest_element_index(const element_list& list, bool skip_hydrogen);
int heaviest_element_index(const element_list& list);
void set_neutron_length(ELEMENT_TYPE& entry, float b);
void resize_error_list(std::vector<ERROR_TYPE>& list, int n, bool keep = true);
bool organic_precedes(int z1, int z2);

// ---------------------------------------------------------------------------
// Global element table and the atom-properties file
// ---------------------------------------------------------------------------

/// The electron parametrisation used by the reader and the evaluators.
inline constexpr int electron_parametrisation = 2;

struct elements_state {
    element_list element_table{{}, 0, false};
    int element_table_count = 0;
    /// Position of the first entry of each atomic number 0..111 (0 = none).
    std::array<int, 112> z_entry_map{};
    std::string properties_release = "     ";
};
elements_state& elements_module();
/// Empties the module state (table, map, release tag).
void elements_release();

std::string atom_properties_path(std::string_view folder);
void read_atom_properties(std::string_view path, ERROR_TYPE& error);
std::string atom_properties_release();
void entry_dispersion_terms(ELEMENT_TYPE& entry, float wavelength, ERROR_TYPE& error);
/// Charge of a symbol text such as "Fe3+" (sign × last digit; 0 when malformed).
int charge_of_symbol(std::string_view text);

int element_index_of_symbol(std::string_view text);
int atomic_number_of_symbol(std::string_view text);
int element_z(int k);
float vdw_radius_of_z(int z);
void atomic_numbers_of_symbols(std::span<int> out, std::span<const std::string> texts);
void element_indices_of_symbols(std::span<int> out, std::span<const std::string> texts);
ELEMENT_TYPE element_record(const int* index = nullptr, const std::string* symbol = nullptr,
                            const int* z = nullptr);
int entry_atomic_number(const ELEMENT_TYPE& record);

// ---------------------------------------------------------------------------
// Cell content
// ---------------------------------------------------------------------------

int find_element_by_z(const element_list& list, int z);
int find_element_by_symbol(const element_list& list, std::string_view symbol);
void assign_element_list(element_list& target, const element_list& source);
void add_element_to_content(element_list& list, int z, float wavelength, int radiation,
                            std::optional<int> count = std::nullopt,
                            std::optional<int> multiplier = std::nullopt, bool* added = nullptr);
/// types: one element-table index per atom (0..N); weights: one per atom.
void cell_content_from_atom_types(element_list& content, std::span<const int> types, float wavelength,
                                  int radiation, bool append, int nsym,
                                  std::optional<std::span<const float>> weights = std::nullopt);
void elements_from_atom_list(element_list& content, std::span<const int> types,
                             std::optional<std::span<const float>> weights = std::nullopt);
bool same_element_lists(const element_list& a, const element_list& b);
void set_dispersion_of_elements(element_list& list, float wavelength, int radiation, ERROR_TYPE& error);
void merge_element_lists(element_list& target, const element_list& source);
bool same_element_entry(const ELEMENT_TYPE& a, const ELEMENT_TYPE& b);
void set_dispersion_of_element(ELEMENT_TYPE& entry, float wavelength, int radiation, ERROR_TYPE& error);
void element_indices_of_atom_types(std::span<const int> types, int& n, std::vector<int>* counts = nullptr,
                                   std::vector<int>* indices = nullptr);
int count_int_occurrences(int value, std::span<const int> array);

// ---------------------------------------------------------------------------
// Chemical formulas
// ---------------------------------------------------------------------------

/// Adds the atoms of a formula to tally (tally[k - 1] for table position k,
/// k = 1..N); status 0 or the 1-based position of the error.
void parse_formula(std::string_view text, std::vector<float>& tally, int& status);
void cell_content_from_formula(std::string_view text, int& status, element_list* content = nullptr,
                               std::string* formula = nullptr, bool sort = false, int spacing = 1,
                               bool omit_one = false);
void cell_content_from_formula_with_dispersion(std::string_view text, float wavelength, int radiation,
                                               element_list& content, int& status);
void formula_of_element_list(const element_list& list, std::string& formula, int spacing = 1,
                             bool sort = true, bool omit_one = false, bool strip_charge = false);
void formula_text(std::span<const std::string> symbols, std::span<const float> counts, std::string& formula,
                  int spacing, bool sort, bool omit_one, bool strip_charge);
/// Charge and number of letters (0 for a malformed token) of an ion token.
void parse_ion_symbol(std::string_view token, int& charge, int& letters);
int element_index_for_ion(std::string_view token, int charge, int letters);
std::string symbol_without_charge(std::string_view symbol);
/// 1-based index order in which formula_text with sort lists the symbols.
void hill_order_index(std::span<const std::string> symbols, std::vector<int>& index);
void formula_of_symbol_list(std::span<const std::string> symbols, std::string& formula, int spacing = 1,
                            bool sort = true);
bool symbols_among_atomic_numbers(std::span<const int> atomic_numbers, std::span<const std::string> symbols);

// ---------------------------------------------------------------------------
// Symbols, ions and oxidation states
// ---------------------------------------------------------------------------

std::string element_symbol_of_index(int k);
std::string ion_symbol_text(int k, int charge);
std::string charge_suffix_text(int charge);
int element_index_of_ion_symbol(std::string_view text);
int element_index_from_label(std::string_view label);
int default_oxidation_state(int z);
void oxidation_states_of_element(int z, std::vector<int>* common, int* common_count, std::vector<int>* all,
                                 int* all_count);
int element_valence(int z);
float element_electronegativity(int z);

// ---------------------------------------------------------------------------
// X-ray anomalous dispersion
// ---------------------------------------------------------------------------

float kev_from_wavelength(float lambda);
void load_nist_table(int zval);
/// f′, f″ (electrons) and μ/ρ (cm²/g) of the element's Z at a wavelength (Å).
/// list ≥ 0 prints the element's table to the standard output unit.
void xray_dispersion_terms(const ELEMENT_TYPE& element, float lambda, float& fp, float& fpp, float& mu,
                           ERROR_TYPE& error, std::optional<int> list = std::nullopt);

struct dispersion_state {
    std::vector<float> nist_tab;  // rows of (E, f1, f2, mu/rho)
    bool loaded = false;
    float frel = 0.0f;
};
dispersion_state& dispersion_module();

// ---------------------------------------------------------------------------
// Electron parametrisations
// ---------------------------------------------------------------------------

/// status 0 written, 1 no row (or bad mode), 2 no form-3 ion row for that charge.
void load_electron_coefficients(int z, int charge, double (&coefficients)[12], int mode, int& status);
/// The form of `mode` at x, its own variable, unchanged (see electron_form_variable).
double electron_scattering_form(const double (&coefficients)[12], double x, int mode);
/// The variable of a form for s2 = (sin θ/λ)²: forms 1 and 2 are published on
/// q = 2 sin θ/λ, so x = q² = 4 s2; form 3 on s = sin θ/λ, so x = s2.
double electron_form_variable(double s2, int mode);

}  // namespace zarn
