#include "reciprocal/fourier_reports.h"

#include <algorithm>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/site_symmetry.h"
#include "crystal/symmetry_area.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/map_peak_list.h"

namespace zarn {

fourier_reports_state& fourier_reports_module() {
    static fourier_reports_state s;
    return s;
}

void fourier_reports_release() { fourier_reports_module() = fourier_reports_state{}; }

void warn_floating_origin() {
    const int a = polar_axes_code(current_crystal().current_space_group);
    if (a == 0) return;
    std::string axes = "   ";
    if ((a / 100) % 10 == 1) axes[0] = 'x';
    if ((a / 10) % 10 == 1) axes[1] = 'y';
    if (a % 10 == 1) axes[2] = 'z';
    write_listing("");
    write_listing(" *** warning *** freely floating origin along " + axes);
    write_listing("");
}

void site_symmetry_symbol(const std::array<int, 10>& site, int mode, int& code) {
    fourier_reports_state& st = fourier_reports_module();
    const current_crystal_state& c = current_crystal();
    const int family = symmetry_area().sg_family > 0 ? symmetry_area().sg_family : 1;
    int p = 0, d = 0;
    const int number = site_symmetry_symbol_number(site, family, c.current_space_group.lattice_letter,
                                                   map_peak_list_module().last_site_orders, p, d);
    if (mode == 0) {
        code = p;
        return;
    }
    code = d + 10000 * site[9] + 100 * p;
    st.site_symbol = site_symmetry_symbol_text(number);
    if (p == 0 || d == 0) {
        std::string line = " errore ";
        for (int v : site) line += fio::fmt_i(v, 3);
        write_listing(line + "     " + fio::fmt_i(p, 4) + fio::fmt_i(d, 4));
        write_listing(st.site_symbol);
        write_listing("");
    }
    if (number == 1) code = -1;
}

void prepare_edm_reflection_arrays(int& status) {
    list_store().ws_next_free = 1;
    std::int32_t tag = 0;
    if (!open_reflection_list_parameters(tag) || !reflection_list_to_phasing_table()) {
        status = -1;
        return;
    }
    riflessi_state& r = riflessi_module();
    edm_state& e = edm_module();
    const int n = std::max(0, r.refl_count);
    e.refl_packed.assign(static_cast<std::size_t>(n), 0);
    e.map_coef.assign(static_cast<std::size_t>(n), 0.0f);
    for (int i = 1; i <= n; ++i) {
        const int h = r.refl_hkl_copy(1, i), k = r.refl_hkl_copy(2, i), l = r.refl_hkl_copy(3, i);
        e.refl_packed[static_cast<std::size_t>(i - 1)] = h * 262144 + (k + 256) * 512 + (l + 256);
        e.map_coef[static_cast<std::size_t>(i - 1)] = e.data_kind == 0 ? r.phasing_e(i) : r.phasing_f(i);
    }
}

void read_menu_options(const std::vector<std::string>& lines, int& difference_flag, int& status) {
    fourier_reports_state& st = fourier_reports_module();
    job_print_level() = 0;
    st.menu_word = 0;
    difference_flag = 0;
    status = 0;
    for (const std::string& raw : lines) {
        std::string line = raw.substr(0, std::min<std::size_t>(80, raw.size()));
        line.resize(80, ' ');
        std::string rest = line, field(80, ' ');
        int rest_length = 0, field_length = 0;
        cut_first_field(rest, rest_length, field, field_length);
        std::string word = trimmed_text(field);
        lowercase_in_place(word);
        if (word.rfind("diff", 0) == 0) {
            difference_flag = 1;
        } else if (word.rfind("prin", 0) == 0) {
            std::array<float, SCAN_REAL_CAPACITY> r{};
            std::array<int, SCAN_REAL_CAPACITY> iv{};
            int n = 0, s = 0;
            scan_real_value(rest, r, iv, n, s);
            if (s == -1 || n < 1) {
                write_listing(" error in directive : " + line);
                status = -1;
                return;
            }
            job_print_level() = iv[0];
        } else {
            write_listing(" wrong directive on following line:");
            write_listing(trimmed_text(line));
            status = -1;
            return;
        }
    }
    st.difference_flag = difference_flag;
}

}  // namespace zarn
