#include "reciprocal/fourier_options.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_peaks.h"

namespace zarn {

fourier_options_state& fourier_options_module() {
    static fourier_options_state s;
    return s;
}

void fourier_options_release() { fourier_options_module() = fourier_options_state{}; }

fourier_trial_drive& fourier_trial_drive_module() {
    static fourier_trial_drive d;
    return d;
}

namespace {

std::string first_80(const std::string& line) {
    std::string s = line.substr(0, std::min<std::size_t>(80, line.size()));
    s.resize(80, ' ');
    return s;
}

bool starts(const std::string& word, const char* key) {
    const std::size_t n = std::char_traits<char>::length(key);
    return word.size() >= n && word.compare(0, n, key) == 0;
}

/// " Error in directive: " and the line, in an "ERROR" box.
void directive_error(fourier_options_state& o, const std::string& line) {
    o.message = (" Error in directive: " + trimmed_text(line)).substr(0, 256);
    show_message("ERROR", o.message, MSG_ERROR);
}

/// " wrong directive on following line: " and the line, in an "ERROR" box.
void wrong_directive(fourier_options_state& o, const std::string& line) {
    o.message = (" wrong directive on following line: " + trimmed_text(line)).substr(0, 256);
    show_message("ERROR", o.message, MSG_ERROR);
}

/// The texts that only go to the message buffer (the caller reports them).
void buffer_only(fourier_options_state& o, const std::string& line, const std::string& reason) {
    o.message = (" wrong directive on following line:" + trimmed_text(line) + reason).substr(0, 256);
}

void set_defaults(fourier_options_state& o) {
    fourier_options_state fresh;
    o = fresh;
    const element_list& species = current_crystal().job_species;
    o.species_radius.assign(static_cast<std::size_t>(species.size()), -1.0f);
    o.atom_weight.fill(1.0f);
    o.atom_flag.fill(0);
    map_peaks_state& p = map_peaks_module();
    p.work_limit = 10000;
    p.peak_capacity = 300;
    p.section_space = 100000;
    edm_state& e = edm_module();
    e.keep_fraction = -1.0e-8f;
    e.edm_cycle = 1;
    e.edm_cycles = 6;
    job_print_level() = 0;
}

/// 1-based species position of an element symbol in the job's content, 0 when absent.
int species_of_symbol(const std::string& symbol) {
    const int index = element_index_of_symbol(symbol);
    if (index <= 0) return 0;
    const element_list& species = current_crystal().job_species;
    for (int s = species.lower; s <= species.upper(); ++s)
        if (species(s).table_index == index) return s;
    return 0;
}

}  // namespace

void read_fourier_options(const std::vector<std::string>& lines, float& distance, int& fcal, int& status,
                          int* lines_read) {
    fourier_options_state& o = fourier_options_module();
    distance = 0.6f;
    status = 0;
    if (lines_read) *lines_read = 0;
    const fourier_trial_drive& drive = fourier_trial_drive_module();
    if (drive.drive == 1) {
        // The trial stage drives the procedure: no line is read, and the
        // grid, level and E-map-limit defaults keep their previous values.
        const float grid = o.grid_step;
        const int level = o.level;
        const auto limits = o.emap_limits;
        set_defaults(o);
        o.grid_step = grid;
        o.level = level;
        o.emap_limits = limits;
        o.current_set = drive.set_number;
        o.set_range = {drive.set_number, drive.set_number};
        o.recycling_cycles = drive.recycling_cycles;
        return;
    }
    set_defaults(o);
    for (const std::string& raw : lines) {
        if (lines_read) ++*lines_read;
        std::string line = first_80(raw);
        std::string rest = line;
        std::string field(80, ' ');
        int rest_length = 0, field_length = 0;
        cut_first_field(rest, rest_length, field, field_length);
        std::string word = trimmed_text(field);
        lowercase_in_place(word);
        if (word.empty()) continue;

        // First group: recognised before the numbers are scanned.
        if (starts(word, "dwei") || starts(word, "dlig")) {
            std::array<float, SCAN_REAL_CAPACITY> r{};
            std::array<int, SCAN_REAL_CAPACITY> iv{};
            int n = 0, s = 0;
            scan_real_value(rest, r, iv, n, s);
            if (s == -1 || n < 2 || iv[0] == 0) {
                directive_error(o, line);
                status = -1;
                return;
            }
            if (starts(word, "dwei")) {
                o.dweight = {r[0], r[1]};
            } else {
                o.dlight_flag = 1;
                o.dlight = {r[0], r[1]};
            }
            continue;
        }
        if (starts(word, "oldr")) { o.old_recycling = 0; continue; }
        if (starts(word, "nopr")) { o.no_print = 1; continue; }
        if (starts(word, "2fof")) { o.map_coefficient_type = 0; continue; }
        if (starts(word, "eobs")) { o.map_coefficient_type = 1; continue; }
        if (starts(word, "2eoe")) { o.map_coefficient_type = 2; continue; }
        if (starts(word, "stat")) { o.statistics = 1; continue; }
        if (starts(word, "figu")) continue;
        if (starts(word, "squa")) { o.square_map = 1; continue; }
        if (starts(word, "heav")) { o.heavy = 1; continue; }
        if (starts(word, "recyed")) { o.recycling_mode = 2; continue; }
        if (starts(word, "recyfo")) { o.recycling_mode = 3; continue; }
        if (starts(word, "rand")) { o.random_flag = 1; continue; }
        if (starts(word, "layy")) { o.section_axis = 1; continue; }
        if (starts(word, "layx")) { o.section_axis = 2; continue; }
        if (starts(word, "layz")) { o.section_axis = 3; continue; }
        if (starts(word, "fcal")) { fcal = 1; continue; }
        if (starts(word, "shif")) { o.shift_flag = 1; continue; }
        if (starts(word, "edmo")) { o.edm_switch = 1; o.completion_switch = 1; continue; }
        if (starts(word, "tutt")) { o.whole_cell_state = 1; continue; }
        if (starts(word, "frag")) {
            o.fragment_unit = 41;
            const std::string name = trimmed_text(rest);
            std::ifstream test(name);
            if (name.empty() || !test.is_open()) {
                write_listing(" *** error ***  open error - code =" + fio::fmt_i(-1, 5) +
                              ".  Fragment file name is " + name);
                status = -1;
                return;
            }
            o.fragment_file = name;
            o.fragment_unit = -41;
            continue;
        }
        if (starts(word, "radi")) {
            std::string sym_field(80, ' ');
            int sl = 0;
            cut_first_field(rest, rest_length, sym_field, sl);
            std::string sym = trimmed_text(sym_field).substr(0, 2);
            lowercase_in_place(sym);
            std::array<float, SCAN_REAL_CAPACITY> r{};
            std::array<int, SCAN_REAL_CAPACITY> iv{};
            int n = 0, s = 0;
            scan_real_value(rest, r, iv, n, s);
            const int sp = species_of_symbol(sym);
            if (sp == 0) {
                write_listing(" Element " + sym + " not present in the declared content");
                directive_error(o, line);
                status = -1;
                return;
            }
            if (s == -1 || n != 1) {
                directive_error(o, line);
                status = -1;
                return;
            }
            element_list& species = current_crystal().job_species;
            species(sp).covalent_radius = r[0];
            if (static_cast<std::size_t>(sp - species.lower) < o.species_radius.size())
                o.species_radius[static_cast<std::size_t>(sp - species.lower)] = r[0];
            continue;
        }
        if (starts(word, "coor")) {
            std::string sym_field(80, ' ');
            int sl = 0;
            cut_first_field(rest, rest_length, sym_field, sl);
            std::string sym = trimmed_text(sym_field).substr(0, 2);
            lowercase_in_place(sym);
            std::array<float, SCAN_REAL_CAPACITY> r{};
            std::array<int, SCAN_REAL_CAPACITY> iv{};
            int n = 0, s = 0;
            scan_real_value(rest, r, iv, n, s);
            if (s == -1 || n < 2) {
                directive_error(o, line);
                status = -1;
                return;
            }
            // The table holds ten entries: an eleventh line is an error
            // rather than a write past the table.
            if (o.coordination_count >= FOURIER_MAX_COORDINATION) {
                write_listing(" *** error ***  more than " + std::to_string(FOURIER_MAX_COORDINATION) +
                              " coordination directives");
                directive_error(o, line);
                status = -1;
                return;
            }
            if (r[1] - r[0] <= 1.0e-4f) {
                const std::string l1 = " *** warning ***  minimum and maximum are zero or wrong";
                const std::string l2 = std::string(18, ' ') + "in directive " + trimmed_text(line);
                const std::string l3 = std::string(18, ' ') + "default values" + " for element " + sym + " will be used";
                write_listing(l1);
                write_listing(l2);
                write_listing(l3);
                o.message = (l1 + "\n" + l2 + "\n" + l3).substr(0, 256);
                show_message("ERROR", o.message, MSG_ERROR);
                status = -1;
                return;
            }
            coordination_entry& e = o.coordination[static_cast<std::size_t>(o.coordination_count)];
            e.element = sym;
            e.minimum = r[0];
            e.maximum = r[1];
            if (n >= 3) {
                const int type = static_cast<int>(r[2]);
                if (type < 0 || type > 3) {
                    write_listing(" coordination type = " + fio::fmt_i(type, 5) + "  not expected");
                    directive_error(o, line);
                    status = -1;
                    return;
                }
                e.type = type;
                o.last_coordination_type = type;
            }
            ++o.coordination_count;
            continue;
        }

        // Second group: the numbers first.
        std::array<float, SCAN_REAL_CAPACITY> r{};
        std::array<int, SCAN_REAL_CAPACITY> iv{};
        int n = 0, s = 0;
        scan_real_value(rest, r, iv, n, s);
        if (s == -1) {
            directive_error(o, line);
            status = -1;
            return;
        }
        if (starts(word, "end")) continue;
        auto fail = [&]() {
            directive_error(o, line);
            status = -1;
        };
        if (starts(word, "stopf")) {
            if (n < 1 || iv[0] < 1 || iv[0] > 10) return fail();
            o.stopf = {iv[0], iv[0]};
        } else if (starts(word, "idel")) {
            if (n < 1) return fail();
            o.idel = iv[0];
        } else if (starts(word, "isma")) {
            if (n < 1) return fail();
            o.isma = iv[0];
        } else if (starts(word, "weig")) {
            if (n < 1) return fail();
            o.weight_option = iv[0];
        } else if (starts(word, "thrw")) {
            if (n < 1 || !(r[0] > 0.0f)) return fail();
        } else if (starts(word, "thrm")) {
            if (n < 1 || !(r[0] > 0.0f) || r[0] > 1.0f) return fail();
            o.thrm = r[0];
            edm_module().keep_fraction = r[0];
        } else if (starts(word, "thre")) {
            if (n < 1 || r[0] < 0.0f) return fail();
            o.e_threshold = r[0];
        } else if (starts(word, "soft")) {
            if (n < 1 || r[0] < 0.0f) return fail();
            o.soft = r[0];
            o.soft_flag = 1;
        } else if (starts(word, "sogf") || starts(word, "sogi")) {
            if (n < 1) return fail();
            if (r[0] < 0.0f) {
                buffer_only(o, line, " The percentage must be positive ");
                status = -1;
                return;
            }
            if (starts(word, "sogf")) {
                o.sogf = r[0] / 100.0f;
                o.sogf_flag = 1;
            } else {
                o.sogi = r[0] / 100.0f;
                o.sogi_flag = 1;
            }
        } else if (starts(word, "rese")) {
            if (n < 1 || !(r[0] > 0.0f)) return fail();
            o.reset_threshold = r[0];
        } else if (starts(word, "fwhm")) {
            if (n != 1 || r[0] < 0.0f || r[0] > 1.0f) return fail();
            o.fwhm = r[0];
        } else if (starts(word, "prin")) {
            if (n != 1) return fail();
            job_print_level() = iv[0];
        } else if (starts(word, "recy")) {
            if (n != 1) return fail();
            o.recycling_cycles = iv[0];
        } else if (starts(word, "peak")) {
            if (n != 1) return fail();
            if (iv[0] <= 0) {
                wrong_directive(o, line);
                status = -1;
                return;
            }
            o.user_peaks = iv[0];
            map_peaks_module().user_peaks = iv[0];
        } else if (starts(word, "set")) {
            if (n != 1) return fail();
            if (iv[0] <= 0) {
                wrong_directive(o, line);
                status = -1;
                return;
            }
            o.current_set = iv[0];
            o.set_range = {iv[0], iv[0]};
        } else if (starts(word, "tan")) {
            o.current_set = 1001;
        } else if (starts(word, "kno")) {
            o.current_set = 1000;
        } else if (starts(word, "biso")) {
            o.biso = 1;
        } else if (starts(word, "leve")) {
            if (n != 1) return fail();
            o.level = iv[0];
        } else if (starts(word, "grid")) {
            if (n != 1) return fail();
            if (!(r[0] > 0.0f)) {
                buffer_only(o, line, " The grid spacing must be larger than zero ");
                status = -1;
                return;
            }
            o.grid_step = r[0];
        } else if (starts(word, "limi")) {
            if (n != 3) return fail();
            for (int i = 0; i < 3; ++i)
                if (r[static_cast<std::size_t>(i)] < 1.0e-6f) {
                    buffer_only(o, line, " The E-map limits must be positive ");
                    status = -1;
                    return;
                }
            for (int i = 0; i < 3; ++i) o.emap_limits[static_cast<std::size_t>(i)] = std::min(r[static_cast<std::size_t>(i)], 1.0f);
        } else if (starts(word, "map")) {
            o.map_output_unit = engine_listing().listing_unit;
        } else if (starts(word, "inte")) {
            if (n == 0) {
                o.integration_radius = 0.5f;
            } else {
                o.integration_radius = r[0];
                if (n >= 2) o.integration_mode = std::min(iv[1], 2);
            }
        } else if (starts(word, "ninv")) {
            if (n < 2) return fail();
            o.ninv = {iv[0], iv[1]};
        } else if (starts(word, "nset")) {
            if (n < 1) return fail();
            o.set_range = {iv[0], iv[0]};
        } else {
            wrong_directive(o, line);
            status = -1;
            return;
        }
    }
}

}  // namespace zarn
