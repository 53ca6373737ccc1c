#include "reciprocal/known_fragment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/input_file.h"
#include "base/text_fields.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/map_symmetry.h"
#include "store/model_lists.h"

namespace zarn {

namespace {

struct fragment_atom {
    float x = 0.0f, y = 0.0f, z = 0.0f, word4 = 0.0f, word5 = 0.0f;  // the five atom words
    float height = 0.0f;
    float site = 0.0f;
    float b = 0.0f;
    float weight = 1.0f;
    int code = 0;
    int z_number = 0;
};

}  // namespace

void read_known_fragment(int& status) {
    fourier_options_state& o = fourier_options_module();
    current_crystal_state& cc = current_crystal();
    const element_list& species = cc.job_species;
    const int v = o.fragment_unit;
    std::ifstream in;
    std::string why;
    if (!open_input_file(in, o.fragment_file, why)) {
        write_listing(" *** error ***  open error - code =" + fio::fmt_i(-1, 5) + ".  Fragment file name is " +
                      o.fragment_file);
        write_listing(" " + why);
        status = -1;
        return;
    }
    // Column codes.
    std::vector<int> codes;
    bool symbol_column = false;
    if (v < 0) {
        codes = {1, 2, 3};
        symbol_column = true;
    }
    std::string raw;
    if (v > 0 && read_bounded_line(in, raw) == line_status::read) {
        std::string line = raw.substr(0, std::min<std::size_t>(80, raw.size()));
        std::array<float, SCAN_REAL_CAPACITY> r{};
        std::array<int, SCAN_REAL_CAPACITY> iv{};
        int n = 0, s = 0;
        scan_real_value(line, r, iv, n, s);
        if (s == -1) {
            write_listing("");
            write_listing("");
            write_listing(" *** error ***  check coordinate file");
            write_listing("");
            status = -1;
            return;
        }
        codes.assign(iv.begin(), iv.begin() + n);
        if (!codes.empty() && (codes.back() < 1 || codes.back() > 7)) codes.pop_back();
        if (!codes.empty() && codes.front() == 6) {
            symbol_column = true;
            codes.erase(codes.begin());
        }
    }
    // Data lines.
    std::vector<fragment_atom> atoms;
    while (read_bounded_line(in, raw) == line_status::read) {
        std::string line = raw.substr(0, std::min<std::size_t>(80, raw.size()));
        int length = 0;
        clean_and_left_adjust(line, length);
        if (line.size() < 4) line.resize(4, ' ');
        if (line.compare(0, 4, "    ") == 0) continue;
        fragment_atom a;
        int z = 6;
        std::string rest = line;
        if (symbol_column) {
            std::string field(80, ' ');
            int rl = 0, fl = 0;
            rest.resize(80, ' ');
            cut_first_field(rest, rl, field, fl);
            const int index = element_index_of_symbol(trimmed_text(field));
            z = 0;
            for (int s = species.lower; s <= species.upper(); ++s)
                if (index > 0 && species(s).table_index == index) {
                    z = species(s).atomic_number;
                    break;
                }
            if (z == 0) continue;  // not in the cell content: the line is dropped
        }
        if (static_cast<int>(atoms.size()) >= KNOWN_FRAGMENT_MAX_ATOMS) {
            write_listing(" *** error ***  more than " + std::to_string(KNOWN_FRAGMENT_MAX_ATOMS) +
                          " atoms in the fragment file " + o.fragment_file);
            status = -1;
            return;
        }
        a.z_number = z;
        a.code = z >= 1 ? 100 * z + 1 : 0;
        std::array<float, SCAN_REAL_CAPACITY> r{};
        std::array<int, SCAN_REAL_CAPACITY> iv{};
        int n = 0, s = 0;
        scan_real_value(rest, r, iv, n, s);
        for (int i = 0; i < n && i < static_cast<int>(codes.size()); ++i) {
            float* word[5] = {&a.x, &a.y, &a.z, &a.word4, &a.word5};
            const int c = codes[static_cast<std::size_t>(i)];
            if (c >= 1 && c <= 5) *word[c - 1] = r[static_cast<std::size_t>(i)];
        }
        if (n >= 4) {
            a.site = r[3];
            a.b = r[3];
        }
        a.weight = (n >= 5 && r[4] >= 0.01f) ? r[4] : 1.0f;
        atoms.push_back(a);
    }
    // Species codes and heights.
    const int radiation = job_radiation_type();
    for (fragment_atom& a : atoms) {
        int s_found = 0;
        for (int s = species.lower; s <= species.upper(); ++s)
            if (species(s).atomic_number == a.z_number) s_found = s;
        if (s_found == 0) continue;
        a.code = 100 * s_found + 1;
        if (radiation == 0)
            a.height = static_cast<float>(10000 * a.z_number + s_found);
        else
            a.height = static_cast<float>(s_found + 10 * std::lround(std::abs(1000.0f * species(s_found).active_c)));
    }
    // Descending by height (the record sort's gaps), the weight moving along.
    {
        const int n = static_cast<int>(atoms.size());
        std::vector<float> records(static_cast<std::size_t>(5 * n));
        for (int i = 0; i < n; ++i) {
            records[static_cast<std::size_t>(5 * i)] = atoms[static_cast<std::size_t>(i)].height;
            records[static_cast<std::size_t>(5 * i + 1)] = static_cast<float>(i);
        }
        shell_sort_records(records, n, 1);
        std::vector<fragment_atom> sorted;
        for (int i = 0; i < n; ++i)
            sorted.push_back(atoms[static_cast<std::size_t>(records[static_cast<std::size_t>(5 * i + 1)])]);
        atoms = std::move(sorted);
    }
    // B from the site factor; special positions; flags.
    for (fragment_atom& a : atoms) {
        a.b = a.site;
        if (v < 0) {
            map_vec3 moved{};
            std::array<int, 10> site{};
            site_symmetry_in_current_group({a.x, a.y, a.z}, moved, site);
            a.x = moved[0];
            a.y = moved[1];
            a.z = moved[2];
            a.site = 1.0f / static_cast<float>(std::max(site[9], 1));
        }
    }
    // Final heights: the species digit.
    for (fragment_atom& a : atoms) {
        const int t = static_cast<int>(a.height) % 10;
        a.code = 100 * t + 1;
        a.height = static_cast<float>(t) + a.height / 100.0f;
    }
    // The working atoms and the model store.
    atomi_state& w = atomi_module();
    if (!w.allocated || w.work_atom_capacity < KNOWN_FRAGMENT_MAX_ATOMS) {
        w.work_atom_capacity = std::max(w.work_atom_capacity, KNOWN_FRAGMENT_MAX_ATOMS);
        alloc_atomi_arrays(1);
    }
    const int n = static_cast<int>(atoms.size());
    w.work_atom_count = n;
    for (int i = 0; i < n; ++i) {
        const fragment_atom& a = atoms[static_cast<std::size_t>(i)];
        w.work_coords[static_cast<std::size_t>(i)] = {a.x, a.y, a.z, a.height, a.site};
        w.work_b[static_cast<std::size_t>(i)] = a.b;
        w.work_site[static_cast<std::size_t>(i)] = a.site;
        w.work_element_code[static_cast<std::size_t>(i)] = a.code;
        o.atom_weight[static_cast<std::size_t>(i)] = a.weight;
        o.atom_flag[static_cast<std::size_t>(i)] = 1;
    }
    o.current_set = 1;
    if (!store_current_atoms(n, 0) || !save_atom_set_copy()) {
        status = -1;
        return;
    }
    prepare_fourier_cell();
    setup_map_geometry();
    // The box.
    o.fragment_unit = std::abs(v);
    const std::string rule = "  +" + std::string(74, '-') + "+";
    const std::string empty = "  I" + std::string(74, ' ') + "I";
    write_listing("");
    write_listing("");
    write_listing(rule);
    write_listing("  I  Fragment : known positions for" + fio::fmt_i(n, 5) + "  atoms having multiplicity =" +
                  fio::fmt_i(cc.current_space_group.n_operators, 5) + "   I");
    write_listing(empty);
    write_listing("  I     Type" + std::string(9, ' ') + "X" + std::string(11, ' ') + "Y" + std::string(11, ' ') + "Z" +
                  std::string(9, ' ') + "Occ" + std::string(7, ' ') + "B(iso)" + std::string(6, ' ') + "I");
    write_listing(empty);
    for (const fragment_atom& a : atoms) {
        const int s = a.code / 100;
        std::string symbol = s >= species.lower && s <= species.upper() ? species(s).symbol_text() : "  ";
        symbol.resize(2, ' ');
        write_listing(std::string(10, ' ') + symbol + fio::fmt_f(a.x, 12, 3) + fio::fmt_f(a.y, 12, 3) +
                      fio::fmt_f(a.z, 12, 3) + fio::fmt_f(a.site, 12, 3) + fio::fmt_f(a.b, 12, 3));
    }
    call_stage(fourier_stage_hooks().write_model_files, "The comparison with the reference model", 1);
}

}  // namespace zarn
