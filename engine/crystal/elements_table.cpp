// The global element table, its reader for "AtomProperties.xen", look-ups by
// symbol and atomic number, ion symbols, labels and oxidation states.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/fortran_io.h"
#include "base/getnum.h"
#include "base/text_case.h"
#include "base/text_common.h"
#include "base/text_fields.h"
#include "base/words.h"
#include "crystal/elements.h"
#include "crystal/elements_tables.h"

namespace zarn {

namespace {
elements_state& state() {
    return elements_module();
}

/// The symbol compare of the table look-ups: case ignored, the shorter text
/// taken as padded with blanks.
bool same_symbol(std::string_view a, std::string_view b) {
    return equal_nocase(a, b);
}

}  // namespace

elements_state& elements_module() {
    static elements_state s;
    return s;
}

void elements_release() {
    elements_module() = elements_state{};
}

std::string atom_properties_path(std::string_view folder) {
    return trimmed_text(folder) + "AtomProperties.xen";
}

std::string atom_properties_release() {
    return state().properties_release;
}

int charge_of_symbol(std::string_view text) {
    int letters = 0, digit = 0, sign = 1;
    bool digit_seen = false, sign_seen = false;
    for (char ch : text) {
        if (ch == ' ') continue;
        bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        if (letter) {
            if (letters == 2 || digit_seen || sign_seen) return 0;
            ++letters;
        } else if (ch >= '0' && ch <= '9') {
            if (letters == 0) return 0;
            digit = ch - '0';
            digit_seen = true;
        } else if (ch == '+' || ch == '-') {
            if (letters == 0) return 0;
            sign_seen = true;
            if (ch == '-') sign = -1;
        } else {
            return 0;
        }
    }
    return sign * digit;
}

void entry_dispersion_terms(ELEMENT_TYPE& entry, float wavelength, ERROR_TYPE& error) {
    entry.f_prime = entry.f_double_prime = entry.mu_rho = 0.0f;
    float fp, fpp, mu;
    xray_dispersion_terms(entry, wavelength, fp, fpp, mu, error);
    if (!error.error) {
        entry.f_prime = fp;
        entry.f_double_prime = fpp;
        entry.mu_rho = mu;
    }
}

void read_atom_properties(std::string_view path_text, ERROR_TYPE& error) {
    error = ERROR_TYPE{};
    std::string path = trimmed_text(path_text);
    std::ifstream in(path);
    if (!in) {
        std::string message = std::strerror(errno);
        fio::write_line(0, "Cannot open: " + path);
        fio::write_line(0, "Message: " + message);
        set_error(error, "Message: " + message);
        return;
    }
    elements_state& s = state();
    int line_number = 0;
    std::string line;
    auto next_line = [&](std::string& out) -> bool {
        if (!std::getline(in, out)) return false;
        ++line_number;
        if (out.size() > 200) out.resize(200);
        return true;
    };
    auto fail = [&](int number) {
        set_error(error,
                  "Error on reading line " + std::to_string(number) + " in configuration file " + path);
        fio::write_line(0, error_message_text(error));
    };

    bool more = next_line(line);
    if (more) {
        s.properties_release = text_detail::fit(line, 5);
        more = next_line(line);
    }
    // Comment lines ("#" in column 1) before the first block; the first other
    // line is kept as the first block line.
    bool pending = false;
    if (more) {
        while ((more = next_line(line))) {
            if (line.empty() || line[0] != '#') {
                pending = true;
                break;
            }
        }
    }

    resize_element_list(s.element_table, 0);
    resize_element_list(s.element_table, 220, true, 0);
    s.z_entry_map.fill(0);
    int n = 0;
    int block_line = 0;
    float values[20];
    int ivalues[20];
    static constexpr int required[9] = {4, 6, 3, 3, 3, 6, 3, 1, 0};

    while (pending || next_line(line)) {
        pending = false;
        for (char& ch : line)
            if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = ' ';
        std::string word;
        split_first_word_alloc(line, &word);
        int count = 0;
        ++block_line;
        if (block_line < 9) {
            GETNUM(line, values, ivalues, count);
            if (count != required[block_line - 1]) {
                fail(line_number);
                return;
            }
        }
        if (block_line == 1) {
            ++n;
            if (n > s.element_table.upper())
                resize_element_list(s.element_table, s.element_table.upper() + 10, true, 0);
        }
        ELEMENT_TYPE& e = s.element_table(n);
        switch (block_line) {
            case 1: {
                if (!word.empty()) word[0] = text_detail::upper(word[0]);
                e.set_symbol(word);
                e.atomic_number = ivalues[0];
                e.atomic_weight = values[1];
                e.covalent_radius = values[2];
                e.vdw_radius = values[3];
                e.table_index = n;
                if (e.atomic_number >= 0 && e.atomic_number <= 111 && s.z_entry_map[e.atomic_number] == 0)
                    s.z_entry_map[e.atomic_number] = n;
                break;
            }
            case 2:
                for (int i = 0; i < 3; ++i) {
                    e.xray_a[i] = e.active_a[i] = values[2 * i];
                    e.xray_b[i] = e.active_b[i] = values[2 * i + 1];
                }
                break;
            case 3:
                e.xray_a[3] = e.active_a[3] = values[0];
                e.xray_b[3] = e.active_b[3] = values[1];
                e.xray_c = e.active_c = values[2];
                break;
            case 4:
                e.line4_values[0] = values[0];
                e.line4_values[1] = values[1];
                break;
            case 5:
                e.line5_values[0] = values[0];
                e.line5_values[1] = values[1];
                break;
            case 6:
                for (int i = 0; i < 3; ++i) {
                    e.electron_a[i] = values[2 * i];
                    e.electron_b[i] = values[2 * i + 1];
                }
                break;
            case 7:
                e.electron_a[3] = values[0];
                e.electron_b[3] = values[1];
                e.electron_c = values[2];
                break;
            case 8:
                e.neutron_b = values[0];
                break;
            case 9: {
                e.set_name(trimmed_text(line));
                e.charge = charge_of_symbol(e.symbol_text());
                ERROR_TYPE own;
                entry_dispersion_terms(e, 1.54056f, own);
                int status = 0;
                load_electron_coefficients(e.atomic_number, 0, e.electron_coefficients,
                                           electron_parametrisation, status);
                block_line = 0;
                break;
            }
            default:
                break;
        }
    }

    // Shrink to positions 0..n; with no block the table keeps position 0 alone.
    s.element_table.entries.resize(static_cast<std::size_t>(n) + 1);
    for (ELEMENT_TYPE& e : s.element_table.entries) {
        e.cell_count = 0.0f;
        e.radiation_type = 0;
        e.work_value_1 = e.work_value_2 = 0.0f;
    }
    s.element_table_count = n;
    ELEMENT_TYPE& q = s.element_table(0);
    q.atomic_number = 0;
    q.table_index = 0;
    q.set_symbol("Q");
}

// ---------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------

int element_index_of_symbol(std::string_view text) {
    const elements_state& s = state();
    for (int k = 1; k <= s.element_table_count; ++k)
        if (same_symbol(s.element_table(k).symbol_text(), text)) return k;
    return 0;
}

int atomic_number_of_symbol(std::string_view text) {
    int k = element_index_of_symbol(text);
    return k == 0 ? 0 : state().element_table(k).atomic_number;
}

int element_z(int k) {
    if (k < 1 || k > state().element_table_count) return 0;
    return state().element_table(k).atomic_number;
}

float vdw_radius_of_z(int z) {
    if (z < 0 || z > 111) return 0.0f;
    int k = state().z_entry_map[static_cast<std::size_t>(z)];
    return k == 0 ? 0.0f : state().element_table(k).vdw_radius;
}

void atomic_numbers_of_symbols(std::span<int> out, std::span<const std::string> texts) {
    for (std::size_t i = 0; i < texts.size() && i < out.size(); ++i)
        out[i] = atomic_number_of_symbol(texts[i]);
}

void element_indices_of_symbols(std::span<int> out, std::span<const std::string> texts) {
    for (std::size_t i = 0; i < texts.size() && i < out.size(); ++i)
        out[i] = element_index_of_symbol(texts[i]);
}

ELEMENT_TYPE element_record(const int* index, const std::string* symbol, const int* z) {
    const elements_state& s = state();
    int k = 0;
    if (index) {
        if (*index >= 1 && *index <= s.element_table_count) k = *index;
    } else if (symbol) {
        k = element_index_of_symbol(*symbol);
    } else if (z && *z >= 1 && *z <= 111) {
        k = s.z_entry_map[static_cast<std::size_t>(*z)];
    }
    return k == 0 ? ELEMENT_TYPE{} : s.element_table(k);
}

int entry_atomic_number(const ELEMENT_TYPE& record) {
    return element_z(record.table_index);
}

// ---------------------------------------------------------------------------
// Symbols, ions and oxidation states
// ---------------------------------------------------------------------------

std::string element_symbol_of_index(int k) {
    if (k < 1 || k > state().element_table_count) return " ";
    return state().element_table(k).symbol_text();
}

std::string charge_suffix_text(int charge) {
    if (charge == 0) return " ";
    return std::to_string(charge < 0 ? -charge : charge) + (charge > 0 ? "+" : "-");
}

std::string ion_symbol_text(int k, int charge) {
    std::string sym = element_symbol_of_index(k);
    if (sym == " ") sym.clear();
    if (charge == 1) return sym;
    if (charge == 0) return sym + " ";
    return sym + charge_suffix_text(charge);
}

void parse_ion_symbol(std::string_view token, int& charge, int& letters) {
    charge = 0;
    letters = 0;
    int count = 0, magnitude = 0, sign = 1;
    bool after_letters = false;
    for (char ch : token) {
        if (ch == ' ') continue;
        bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        if (letter) {
            if (after_letters || count == 2) return;
            ++count;
        } else if (ch >= '0' && ch <= '9') {
            if (count == 0) return;
            magnitude = ch - '0';
            after_letters = true;
        } else if (ch == '+' || ch == '-') {
            if (count == 0) return;
            if (ch == '-') sign = -1;
            after_letters = true;
        } else {
            return;
        }
    }
    letters = count;
    charge = count == 0 ? 0 : sign * magnitude;
}

int element_index_for_ion(std::string_view token, int charge, int letters) {
    if (letters <= 0) return 0;
    const elements_state& s = state();
    std::string_view name = token.substr(0, std::min(token.size(), static_cast<std::size_t>(letters)));
    int first = 0;
    for (int k = 1; k <= s.element_table_count && first == 0; ++k)
        if (same_symbol(s.element_table(k).symbol_text(), name)) first = k;
    if (first == 0 || charge == 0) return first;
    int z = s.element_table(first).atomic_number;
    int best = 0, best_diff = 0;
    for (int k = 1; k <= s.element_table_count; ++k) {
        const ELEMENT_TYPE& e = s.element_table(k);
        if (e.atomic_number != z) continue;
        int diff = std::abs(e.charge - charge);
        if (best == 0 || diff < best_diff) {
            best = k;
            best_diff = diff;
        }
        if (diff == 0) break;
    }
    return best;
}

int element_index_of_ion_symbol(std::string_view text) {
    if (text_detail::nonblank_length(text) > 4) return 0;
    int charge = 0, letters = 0;
    parse_ion_symbol(text, charge, letters);
    if (letters == 0) return 0;
    return element_index_for_ion(text, charge, letters);
}

int element_index_from_label(std::string_view label) {
    std::string t(label);
    text_detail::left_adjust(t);
    t = trimmed_text(t);
    const elements_state& s = state();
    for (int m = std::min<int>(4, static_cast<int>(t.size())); m >= 1; --m) {
        std::string_view prefix(t.data(), static_cast<std::size_t>(m));
        for (int k = 1; k <= s.element_table_count; ++k) {
            std::string sym = s.element_table(k).symbol_text();
            if (static_cast<int>(sym.size()) == m && same_symbol(sym, prefix)) return k;
        }
    }
    return 0;
}

namespace {
/// Oxidation states by atomic number 1..108: common states first (the most
/// usual one first), then the others; {common count, states...}.
struct oxidation_row {
    int common;
    std::initializer_list<int> states;
};
const oxidation_row oxidation_state_table[108] = {{2, {1, -1}},
                                                  {1, {0}},
                                                  {1, {1}},
                                                  {1, {2, 1}},
                                                  {1, {3, 1, 2}},
                                                  {8, {4, 3, 2, 1, -1, -2, -3, -4}},
                                                  {3, {-3, 3, 5, 1, 2, 4, -1, -2}},
                                                  {1, {-2, -1, 1, 2}},
                                                  {1, {-1}},
                                                  {1, {0}},
                                                  {1, {1, -1}},
                                                  {1, {2, 1}},
                                                  {1, {3, 2, 1, -1, -2}},
                                                  {2, {4, -4, 3, 2, 1, -1, -2, -3}},
                                                  {3, {5, 3, -3, 4, 2, 1, -1, -2}},
                                                  {4, {6, 4, 2, -2, 5, 3, 1, -1}},
                                                  {5, {-1, 1, 3, 5, 7, 2, 4, 6}},
                                                  {1, {0}},
                                                  {1, {1, -1}},
                                                  {1, {2, 1}},
                                                  {1, {3, 2, 1}},
                                                  {1, {4, 3, 2, 1, -1, -2}},
                                                  {1, {5, 4, 3, 2, 1, -1, -3}},
                                                  {2, {6, 3, 5, 4, 2, 1, -1, -2, -4}},
                                                  {3, {4, 2, 7, 6, 5, 3, 1, -1, -2, -3}},
                                                  {3, {3, 2, 6, 7, 5, 4, 1, -1, -2, -4}},
                                                  {2, {3, 2, 5, 4, 1, -1, -3}},
                                                  {1, {2, 4, 3, 1, -1}},
                                                  {1, {2, 1, 3, 4, -2}},
                                                  {1, {2, 1, -2}},
                                                  {1, {3, 2, 1, -1, -2, -4, -5}},
                                                  {3, {4, 2, -4, 3, 1, -1, -2, -3}},
                                                  {3, {3, 5, -3, 4, 2, 1, -1, -2}},
                                                  {4, {6, 4, 2, -2, 5, 3, 1, -1}},
                                                  {4, {-1, 1, 3, 5, 7, 4}},
                                                  {1, {2}},
                                                  {1, {1, -1}},
                                                  {1, {2, 1}},
                                                  {1, {3, 2, 1}},
                                                  {1, {4, 3, 2, 1, -2}},
                                                  {1, {5, 4, 3, 2, 1, -1, -3}},
                                                  {2, {6, 4, 5, 3, 2, 1, -1, -2, -4}},
                                                  {2, {7, 4, 6, 5, 3, 2, 1, -1, -3}},
                                                  {2, {3, 4, 8, 7, 6, 5, 2, 1, -2, -4}},
                                                  {1, {3, 6, 5, 4, 2, 1, -1, -3}},
                                                  {2, {2, 4, 3, 1}},
                                                  {1, {1, 2, 3, -1, -2}},
                                                  {1, {2, 1, -2}},
                                                  {1, {3, 2, 1, -1, -2, -5}},
                                                  {3, {4, 2, -4, 3, 1, -1, -2, -3}},
                                                  {3, {3, 5, -3, 4, 2, 1, -1, -2}},
                                                  {4, {6, 4, 2, -2, 5, 3, 1, -1}},
                                                  {5, {-1, 1, 3, 5, 7, 6, 4}},
                                                  {3, {4, 2, 6, 8}},
                                                  {1, {1, -1}},
                                                  {1, {2, 1}},
                                                  {1, {3, 2, 1}},
                                                  {2, {3, 4, 2}},
                                                  {1, {3, 5, 4, 2}},
                                                  {1, {3, 4, 2}},
                                                  {1, {3, 2}},
                                                  {1, {3, 2}},
                                                  {2, {3, 2}},
                                                  {1, {3, 2, 1}},
                                                  {1, {3, 4, 2, 1}},
                                                  {1, {3, 4, 2}},
                                                  {1, {3, 2}},
                                                  {1, {3, 2}},
                                                  {1, {3, 2}},
                                                  {1, {3, 2}},
                                                  {1, {3, 2}},
                                                  {1, {4, 3, 2, 1, -2}},
                                                  {1, {5, 4, 3, 2, 1, -1, -3}},
                                                  {2, {6, 4, 5, 3, 2, 1, -1, -2, -4}},
                                                  {1, {4, 7, 6, 5, 3, 2, 1, -1, -2}},
                                                  {1, {4, 8, 7, 6, 5, 3, 2, 1, -1, -2, -4}},
                                                  {2, {3, 4, 9, 8, 7, 6, 5, 2, 1, -1, -3}},
                                                  {2, {2, 4, 6, 5, 3, 1, -1, -2, -3}},
                                                  {1, {3, 5, 2, 1, -1, -2, -3}},
                                                  {2, {2, 1, -2}},
                                                  {2, {3, 1, 2, -1, -2, -5}},
                                                  {2, {2, 4, 3, 1, -1, -2, -5}},
                                                  {1, {3, 5, 4, 2, 1, -1, -2, -3}},
                                                  {2, {2, 4, -2, 6, 5}},
                                                  {2, {-1, 1, 7, 5, 3}},
                                                  {1, {2, 6}},
                                                  {1, {1}},
                                                  {1, {2}},
                                                  {1, {3}},
                                                  {1, {4, 3, 2, 1}},
                                                  {1, {5, 4, 3}},
                                                  {1, {6, 5, 4, 3, 2, 1}},
                                                  {1, {5, 7, 6, 4, 3, 2}},
                                                  {1, {4, 7, 6, 5, 3, 2}},
                                                  {1, {3, 7, 6, 5, 4, 2}},
                                                  {1, {3, 6, 4}},
                                                  {1, {3, 4}},
                                                  {1, {3, 4, 2}},
                                                  {1, {3, 4, 2}},
                                                  {1, {3, 2}},
                                                  {1, {3, 2}},
                                                  {1, {2, 3}},
                                                  {1, {3}},
                                                  {1, {4}},
                                                  {1, {5}},
                                                  {1, {6}},
                                                  {1, {7}},
                                                  {1, {8}}};
}  // namespace

int default_oxidation_state(int z) {
    if (z < 1 || z > 108) return 0;
    return *oxidation_state_table[z - 1].states.begin();
}

void oxidation_states_of_element(int z, std::vector<int>* common, int* common_count, std::vector<int>* all,
                                 int* all_count) {
    if (z > 108 || z < 1) {
        if (common) *common = {0};
        if (common_count) *common_count = 1;
        if (all) *all = {0};
        if (all_count) *all_count = 1;
        return;
    }
    const oxidation_row& row = oxidation_state_table[z - 1];
    std::vector<int> states(row.states);
    if (common) common->assign(states.begin(), states.begin() + row.common);
    if (common_count) *common_count = row.common;
    if (all) *all = states;
    if (all_count) *all_count = static_cast<int>(states.size());
}

int element_valence(int z) {
    if (z < 1) return 0;
    if (z > 108) return 3;
    return element_tables::element_valences[z - 1];
}

float element_electronegativity(int z) {
    if (z < 1) return 0.0f;
    if (z > 103) return 1.3f;
    return element_tables::element_electronegativities[z - 1];
}

}  // namespace zarn
