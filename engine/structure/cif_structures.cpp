#include "structure/cif_structures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "base/keyword_lookup.h"
#include "base/text_case.h"
#include "base/text_replace.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "pattern/fileutil.h"

namespace zarn {

namespace {

// The item of the table under its primary tag, or null when the block lacks it.
const CIFWORD_TYPE* cif_found_item(const cif_item_table& items, std::string_view tag) {
    const int p = cif_item_position(tag, items);
    if (p <= 0) return nullptr;
    const CIFWORD_TYPE& it = items[static_cast<std::size_t>(p - 1)];
    return it.found ? &it : nullptr;
}

// Value m (1-based) of a found item, or the missing value when the column is shorter.
float cif_row_value(const CIFWORD_TYPE* it, int m) {
    if (!it) return CIF_MISSING_VALUE;
    const int n = it->count > 0 ? it->count : 1;
    if (m > n || m > static_cast<int>(it->values.size())) return CIF_MISSING_VALUE;
    return it->values[static_cast<std::size_t>(m - 1)];
}

std::string cif_row_text(const CIFWORD_TYPE* it, int m) {
    if (!it) return {};
    const int n = it->count > 0 ? it->count : 1;
    if (m > n || m > static_cast<int>(it->texts.size())) return {};
    return it->texts[static_cast<std::size_t>(m - 1)];
}

std::string cif_first_text(const CIFWORD_TYPE* it, std::size_t width) {
    std::string t = cif_row_text(it, 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.size() > width) t.resize(width);
    return t;
}

bool cif_same_nocase(std::string_view a, std::string_view b) {
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
    return to_lower(a) == to_lower(b);
}

// Looks a group up by symbol; kind "H" Hall, "M" Hermann-Mauguin, empty either.
bool cif_group_by_symbol(SPACEG_TYPE& group, const std::string& symbol, const char* kind) {
    bool found = false;
    const std::string k = kind;
    find_space_group_in_library(group, nullptr, &symbol, nullptr, k.empty() ? nullptr : &k, found);
    return found;
}

}  // namespace

void cif_cell_and_space_group(const cif_item_table& items, cif_symmetry_result& r, ERROR_TYPE& status) {
    static const char* const cell_tags[6] = {"_cell_length_a",   "_cell_length_b",  "_cell_length_c",
                                             "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    for (int i = 0; i < 6; ++i)
        if (const CIFWORD_TYPE* it = cif_found_item(items, cell_tags[i])) r.cell[static_cast<std::size_t>(i)] = cif_row_value(it, 1);
    if (const CIFWORD_TYPE* it = cif_found_item(items, "_symmetry_Int_Tables_number")) {
        const float v = cif_row_value(it, 1);
        if (v != CIF_MISSING_VALUE && std::isfinite(v) && std::fabs(v) < 1.0e6f) r.number = static_cast<int>(v);
    }
    if (const CIFWORD_TYPE* it = cif_found_item(items, "_symmetry_cell_setting")) r.cell_setting = cif_first_text(it, 100);
    if (const CIFWORD_TYPE* it = cif_found_item(items, "_symmetry_space_group_name_Hall"))
        r.hall_symbol = cif_first_text(it, 40);
    if (const CIFWORD_TYPE* it = cif_found_item(items, "_symmetry_space_group_name_H-M"))
        r.hm_symbol = cif_first_text(it, 40);
    if (const CIFWORD_TYPE* it = cif_found_item(items, "_symmetry_equiv_pos_as_xyz"); it && it->count > 0) {
        if (it->count > SPG_MAX_OPERATORS) {
            set_warning(status, "More than " + std::to_string(SPG_MAX_OPERATORS) +
                                    " symmetry operators in the CIF block: the operators are not used");
        } else {
            for (int m = 1; m <= it->count; ++m) {
                SYMOP_TYPE op;
                int bad = 0;
                parse_operator_text(cif_row_text(it, m), op, &bad);
                if (bad != 0) {
                    r.operators.clear();
                    break;
                }
                r.operators.push_back(op);
            }
        }
    }

    spg_reset(r.group);
    r.group_found = false;
    if (r.hall_symbol.empty() && r.hm_symbol.empty() && r.operators.empty()) {
        set_warning(status, "Missing space group!", CIF_MISSING_SPACE_GROUP);
    } else if (r.operators.empty()) {
        if (!r.hall_symbol.empty()) r.group_found = cif_group_by_symbol(r.group, r.hall_symbol, "H");
        if (!r.group_found && !r.hm_symbol.empty()) r.group_found = cif_group_by_symbol(r.group, r.hm_symbol, "M");
        if (!r.group_found) {
            spg_reset(r.group);
            set_warning(status, "Unknown space group name: " + (r.hm_symbol.empty() ? r.hall_symbol : r.hm_symbol),
                        CIF_UNKNOWN_SPACE_GROUP_NAME);
        }
    } else {
        bool found = false;
        find_space_group_in_library(r.group, nullptr, nullptr, &r.operators, nullptr, found);
        if (found) {
            r.group_found = true;
            status = check_hall_consistency(r.group, r.hall_symbol, r.hm_symbol);
        } else {
            ERROR_TYPE built;
            r.group_found = make_space_group_from_operators(r.group, r.operators, r.hm_symbol, r.hall_symbol,
                                                            r.number, r.cell_setting, &built);
            if (!r.group_found) {
                set_warning(status, built.message);
            } else {
                const int n = library_number_from_symbols(&r.hm_symbol, &r.hall_symbol);
                if (n < 0)
                    set_warning(status, "Symbol " + r.hall_symbol + " and symmetry operators are inconsistent");
                else if (n == 0)
                    set_warning(status, "Unrecognized space group: symmetry operators from CIF file are used");
                else
                    set_warning(status, "Symbol " + r.hm_symbol + " and symmetry operators are inconsistent");
            }
        }
    }

    int p = 0;
    for (const float v : r.cell)
        if (v > 0.0f) ++p;
    r.positive_parameters = p;
    bool check_setting = true;
    if (p >= 1 && p <= 5 && r.group_found) {
        complete_cell_from_system(r.group, r.cell);
        if (std::any_of(r.cell.begin(), r.cell.end(), [](float v) { return v < 0.0f; }))
            set_warning(status, "Reading cell from CIF failed", CIF_CELL_PROBLEM);
        for (float& v : r.cell) v = std::fabs(v);
    } else {
        for (float& v : r.cell) v = std::fabs(v);
        if (p == 0) {
            set_warning(status, "Missing cell parameters", CIF_CELL_PROBLEM);
            check_setting = false;
        }
    }

    if (!check_setting || !r.group_found) return;
    std::string symbol = r.group.hm_symbol;
    if (!r.group.setting_code.empty() && symbol.find(':') == std::string::npos)
        symbol += ":" + r.group.setting_code;
    const bool rhombohedral = cell_is_rhombohedral(r.cell, 0.01f);
    const bool hexagonal = cell_is_hexagonal(r.cell, 0.01f);
    if (symbol.find(":R") != std::string::npos && !rhombohedral) {
        if (hexagonal) {
            S_REP(symbol, ":R", ":H");
            r.group_found = cif_group_by_symbol(r.group, symbol, "");
        } else {
            r.cell[1] = r.cell[2] = r.cell[4] = r.cell[5] = -1.0f;
            complete_cell_from_system(r.group, r.cell);
        }
    } else if (symbol.find(":H") != std::string::npos && !hexagonal) {
        if (rhombohedral) {
            S_REP(symbol, ":H", ":R");
            r.group_found = cif_group_by_symbol(r.group, symbol, "");
        } else {
            r.cell[1] = r.cell[3] = r.cell[4] = r.cell[5] = -1.0f;
            complete_cell_from_system(r.group, r.cell);
        }
    }
}

void read_cif_structures(std::string_view file_name, std::vector<CRYSTAL_PHASE_T>& phases, int& count,
                         bool keep_cell, const CELL_TYPE& caller_cell, std::vector<ERROR_TYPE>& statuses,
                         const cif_read_options& options) {
    phases.clear();
    statuses.clear();
    count = 0;
    FILE_HANDLE file;
    open_file_handle(file, file_name);
    if (!file_handle_ok(file)) {
        count = 1;
        statuses.assign(1, ERROR_TYPE{});
        std::string message = file_handle_message(file);
        while (!message.empty() && message.back() == ' ') message.pop_back();
        if (message.size() > 200) message.resize(200);
        set_error(statuses[0], "Cannot open: " + std::string(file_name) + "\nMessage: " + message);
        return;
    }
    const int unit = file_handle_unit(file);
    cif_item_table items;
    init_cif_items(items);
    phases.resize(10);
    statuses.resize(10);
    bool more = true;
    while (more) {
        std::string block_name;
        ERROR_TYPE status;
        read_cif_block(items, unit, more, block_name, status);
        ++count;
        if (static_cast<int>(phases.size()) < count) {
            phases.resize(phases.size() + 10);
            statuses.resize(statuses.size() + 10);
        }
        CRYSTAL_PHASE_T& phase = phases[static_cast<std::size_t>(count - 1)];
        auto item = [&](std::string_view tag) { return cif_found_item(items, tag); };

        // Atom rows: fractional coordinates first, else Cartesian ones.
        const CIFWORD_TYPE* cx = item("_atom_site_fract_x");
        const CIFWORD_TYPE* cy = item("_atom_site_fract_y");
        const CIFWORD_TYPE* cz = item("_atom_site_fract_z");
        bool cartesian = false;
        if (!(cx && cy && cz)) {
            cx = item("_atom_site_cartn_x");
            cy = item("_atom_site_cartn_y");
            cz = item("_atom_site_cartn_z");
            cartesian = cx && cy && cz;
            if (!cartesian) cx = cy = cz = nullptr;
        }
        const int rows = cx ? std::min({std::max(cx->count, 1), std::max(cy->count, 1), std::max(cz->count, 1)}) : 0;
        const CIFWORD_TYPE* label = item("_atom_site_label");
        const CIFWORD_TYPE* type = item("_atom_site_type_symbol");
        const CIFWORD_TYPE* kind = item("_atom_site_thermal_displace_type");
        if (!kind) kind = item("_atom_site_adp_type");
        const CIFWORD_TYPE* u_iso = item("_atom_site_U_iso_or_equiv");
        const CIFWORD_TYPE* b_iso = item("_atom_site_B_iso_or_equiv");
        const CIFWORD_TYPE* occupancy = item("_atom_site_occupancy");
        const CIFWORD_TYPE* disorder = item("_atom_site_disorder_group");
        const CIFWORD_TYPE* calc_flag = options.keep_dummies ? item("_atom_site_calc_flag") : nullptr;

        atom_list atoms;
        atoms.allocate(0);
        std::vector<int> atom_rows;  // the row each atom came from
        int skipped = 0;
        for (int m = 1; m <= rows; ++m) {
            const float x = cif_row_value(cx, m), y = cif_row_value(cy, m), z = cif_row_value(cz, m);
            if (x == CIF_MISSING_VALUE || y == CIF_MISSING_VALUE) continue;
            if (z == CIF_MISSING_VALUE) {  // a row without z would give an atom far outside the cell
                ++skipped;
                continue;
            }
            ATOM_TYPE a;
            a.x = x;
            a.y = y;
            a.z = z;
            std::string own = cif_row_text(label, m);
            if (own.size() > 16) own.resize(16);
            a.set_label(own);
            // The element of the type symbol's leading letters: Fe3+ gives iron.
            std::string symbol;
            for (const char c : cif_row_text(type, m)) {
                if (!std::isalpha(static_cast<unsigned char>(c)) || symbol.size() == 2) break;
                symbol += c;
            }
            a.element_index = symbol.empty() ? 0 : std::max(0, element_index_of_symbol(symbol));
            a.b_iso = CIF_MISSING_VALUE;
            std::string adp;
            const std::string kind_text = cif_row_text(kind, m);
            if (cif_same_nocase(kind_text, "Biso")) adp = "Biso";
            if (cif_same_nocase(kind_text, "Uiso")) adp = "Uiso";
            float value = CIF_MISSING_VALUE;
            if (u_iso) {
                value = cif_row_value(u_iso, m);
                if (value != CIF_MISSING_VALUE && adp.empty()) adp = "Uiso";
            } else if (b_iso) {
                value = cif_row_value(b_iso, m);
                if (value != CIF_MISSING_VALUE && adp.empty()) adp = "Biso";
            }
            if (value != CIF_MISSING_VALUE) {
                if (adp == "Uiso") a.b_iso = value * 78.95684f;
                else if (adp == "Biso") a.b_iso = value;
            }
            const float occ = cif_row_value(occupancy, m);
            if (occ != CIF_MISSING_VALUE) a.occupancy = occ;
            atom_rows.push_back(m);
            atoms.values().push_back(a);
        }
        if (skipped > 0)
            set_warning(status, std::to_string(skipped) + " atom row(s) without z coordinate skipped");
        if (disorder) {
            for (std::size_t k = 0; k < atom_rows.size(); ++k) {
                ATOM_TYPE& a = atoms(static_cast<std::int32_t>(k + 1));
                a.param_codes[0] = 1;
                const float g = cif_row_value(disorder, atom_rows[k]);
                if (g != CIF_MISSING_VALUE && std::lround(g) >= 2) a.param_codes[0] = static_cast<std::int32_t>(k + 1);
            }
        }

        // Anisotropic rows, U set first, else B set.
        static const char* const u_tags[6] = {"_atom_site_aniso_U_11", "_atom_site_aniso_U_22", "_atom_site_aniso_U_33",
                                              "_atom_site_aniso_U_12", "_atom_site_aniso_U_13", "_atom_site_aniso_U_23"};
        static const char* const b_tags[6] = {"_atom_site_aniso_B_11", "_atom_site_aniso_B_22", "_atom_site_aniso_B_33",
                                              "_atom_site_aniso_B_12", "_atom_site_aniso_B_13", "_atom_site_aniso_B_23"};
        const CIFWORD_TYPE* aniso_label = item("_atom_site_aniso_label");
        std::array<const CIFWORD_TYPE*, 6> aniso{};
        int aniso_set = 0;  // 1 U, 2 B
        for (int set = 1; set <= 2 && aniso_set == 0 && aniso_label; ++set) {
            bool all = true;
            for (int i = 0; i < 6; ++i) {
                aniso[static_cast<std::size_t>(i)] = item(set == 1 ? u_tags[i] : b_tags[i]);
                all = all && aniso[static_cast<std::size_t>(i)];
            }
            if (all) aniso_set = set;
        }
        if (aniso_set > 0) {
            std::vector<std::string> labels;
            for (std::int32_t k = 1; k <= atoms.size(); ++k) labels.push_back(atoms(k).label);
            for (int r = 1; r <= aniso[0]->count; ++r) {
                const int k = find_text_in_list(cif_row_text(aniso_label, r), labels);
                if (k <= 0) continue;
                ATOM_TYPE& a = atoms(k);
                for (std::size_t i = 0; i < 6; ++i) {
                    const float v = cif_row_value(aniso[i], r);
                    if (v == CIF_MISSING_VALUE) {
                        for (std::size_t j = 0; j <= i; ++j) a.aniso[j] = 0.0f;
                        break;
                    }
                    a.aniso[i] = v;
                }
            }
        }

        cif_symmetry_result sym;
        cif_cell_and_space_group(items, sym, status);
        const CELL_TYPE block_cell = cell_from_parameters(sym.cell);
        phase.cell = block_cell;
        phase.phase_set_space_group(sym.group);

        if (atoms.size() == 0) {
            if (sym.positive_parameters < 6 && !sym.group_found)
                set_error(status, "Problems reading a CIF file: no structure found!", CIF_NO_STRUCTURE);
            else
                set_warning(status, "Problems reading a CIF file: no structure found!", CIF_NO_STRUCTURE);
        } else {
            auto to_fractional = [&](const mat3& f) {
                for (std::int32_t k = 1; k <= atoms.size(); ++k) {
                    ATOM_TYPE& a = atoms(k);
                    const float x = a.x, y = a.y, z = a.z;
                    a.x = f[0] * x + f[3] * y + f[6] * z;
                    a.y = f[1] * x + f[4] * y + f[7] * z;
                    a.z = f[2] * x + f[5] * y + f[8] * z;
                }
                move_centroid_into_cell(atoms);
            };
            if (!keep_cell) {
                if (cartesian) to_fractional(fractionalisation_from_parameters(sym.cell));
            } else if (cartesian) {
                to_fractional(caller_cell.cell_fractionalisation_matrix());
            } else if (caller_cell.cell_parameters() != sym.cell) {
                change_cell_of_atoms(atoms, block_cell, caller_cell);
            }
            for (std::size_t k = 0; k < atom_rows.size(); ++k) {
                ATOM_TYPE& a = atoms(static_cast<std::int32_t>(k + 1));
                if (calc_flag && cif_same_nocase(cif_row_text(calc_flag, atom_rows[k]), "dum"))
                    a.element_index = 0;
                else if (a.element_index == 0)
                    a.element_index = std::max(0, element_index_from_label(a.label));
            }
            if (aniso_set > 0) {
                const mat3 gstar = reciprocal_metric_from_parameters(sym.cell);
                const cell6 rp = reciprocal_parameters_from_parameters(sym.cell);
                const vec3 rstar{rp[0], rp[1], rp[2]};
                const mat3 g = metric_tensor_from_parameters(sym.cell);
                static const int pair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
                for (std::int32_t k = 1; k <= atoms.size(); ++k) {
                    ATOM_TYPE& a = atoms(k);
                    if (aniso_set == 1 && a.aniso[0] > 0.0f) a.aniso = u_to_beta(a.aniso, gstar, rstar);
                    if (aniso_set == 2 && a.aniso[0] > 0.0f)  // B_ij to beta: B_ij a*_i a*_j / 4
                        for (int i = 0; i < 6; ++i)
                            a.aniso[static_cast<std::size_t>(i)] *=
                                rstar[static_cast<std::size_t>(pair[i][0])] * rstar[static_cast<std::size_t>(pair[i][1])] / 4.0f;
                    if (a.aniso[0] == 0.0f) continue;
                    if (options.check_aniso && !beta_to_b_tensor(a.aniso, gstar, rstar)) a.aniso[0] = 0.0f;
                    if (a.b_iso == CIF_MISSING_VALUE) a.b_iso = b_equivalent_from_beta(a.aniso, g);
                }
            }
            for (std::int32_t k = 1; k <= atoms.size(); ++k) {
                ATOM_TYPE& a = atoms(k);
                if (a.b_iso != CIF_MISSING_VALUE) continue;
                const std::int32_t z = a.element_index > 0 ? element_z(a.element_index) : 0;
                if (options.default_b_scheme == 1)
                    set_default_b(a, z);
                else
                    set_default_b_two_level(a, z);
            }
            phase.phase_set_atoms(atoms);
        }
        phase.phase_set_name(block_name);
        if (options.mode && !options.mode->empty() && to_lower(options.mode->substr(0, 1)) == "s" &&
            status.warning && status.code >= 1001 && status.code <= 1004)
            warning_to_error(status);
        statuses[static_cast<std::size_t>(count - 1)] = status;
    }
    phases.resize(static_cast<std::size_t>(count));
}

}  // namespace zarn
