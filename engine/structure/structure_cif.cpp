#include "structure/structure_cif.h"

#include <cctype>
#include <string>

#include "base/text_fields.h"
#include "crystal/atom_lists.h"
#include "crystal/elements.h"
#include "pattern/cif_frm.h"
#include "pattern/fileutil.h"

namespace zarn {

namespace {

/// The leading letters of a type symbol or label ("Pb2+" → "Pb", "O1" → "O").
std::string cif_element_letters(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (!std::isalpha(static_cast<unsigned char>(c)) || out.size() == 2) break;
        out += c;
    }
    return out;
}

}  // namespace

void read_cif_structure_atoms(std::string_view file_name, atom_list& atoms, ERROR_TYPE& error) {
    clear_error(error);
    const std::string name(file_name);
    FILE_HANDLE file;
    open_file_handle(file, name);
    if (!file_handle_ok(file)) {
        set_error(error, "Cannot open: " + name + "\nMessage: " + trimmed_text(file_handle_message(file)));
        return;
    }
    cif_item_table items;
    init_cif_items(items);
    bool more = false;
    std::string block;
    read_cif_block(items, file_handle_unit(file), more, block, error);
    close_file_handle(file);
    if (error.error) return;
    auto item = [&](std::string_view tag) -> const CIFWORD_TYPE* {
        const int p = cif_item_position(tag, items);
        return p > 0 && items[static_cast<std::size_t>(p - 1)].found ? &items[static_cast<std::size_t>(p - 1)] : nullptr;
    };
    const CIFWORD_TYPE* x = item("_atom_site_fract_x");
    const CIFWORD_TYPE* y = item("_atom_site_fract_y");
    const CIFWORD_TYPE* z = item("_atom_site_fract_z");
    const CIFWORD_TYPE* label = item("_atom_site_label");
    const CIFWORD_TYPE* type = item("_atom_site_type_symbol");
    const CIFWORD_TYPE* u = item("_atom_site_U_iso_or_equiv");
    const CIFWORD_TYPE* b = item("_atom_site_B_iso_or_equiv");
    const CIFWORD_TYPE* occupancy = item("_atom_site_occupancy");
    const int n = x && y && z ? std::min({x->count, y->count, z->count}) : 0;
    if (n <= 0 || !cif_item_values_complete(*x) || !cif_item_values_complete(*y) || !cif_item_values_complete(*z)) {
        set_error(error, "No atom sites with fractional coordinates in file " + name);
        return;
    }
    auto value = [](const CIFWORD_TYPE* it, int i, float fallback) {
        if (!it || i >= it->count || i >= static_cast<int>(it->values.size())) return fallback;
        const float v = it->values[static_cast<std::size_t>(i)];
        return v == CIF_MISSING_VALUE ? fallback : v;
    };
    auto text = [](const CIFWORD_TYPE* it, int i) {
        return it && i < static_cast<int>(it->texts.size()) ? it->texts[static_cast<std::size_t>(i)] : std::string();
    };
    allocate_atom_list(atoms, n);
    for (int i = 0; i < n; ++i) {
        ATOM_TYPE& a = atoms(i + 1);
        const std::string own = text(label, i);
        a.set_label(own.empty() ? "X" + std::to_string(i + 1) : own);
        a.x = x->values[static_cast<std::size_t>(i)];
        a.y = y->values[static_cast<std::size_t>(i)];
        a.z = z->values[static_cast<std::size_t>(i)];
        const float u_iso = value(u, i, CIF_MISSING_VALUE);
        a.b_iso = value(b, i, u_iso == CIF_MISSING_VALUE ? 0.0f : 78.956835f * u_iso);
        a.occupancy = value(occupancy, i, 1.0f);
        const std::string symbol = cif_element_letters(text(type, i).empty() ? own : text(type, i));
        a.element_index = std::max(0, element_index_of_symbol(symbol));
    }
}

}  // namespace zarn
