// The cell-content report of the listing and the species-list section of
// the project file.
#include <cmath>
#include <cstring>

#include "base/fortran_io.h"
#include "base/number_text.h"
#include "base/text_common.h"
#include "base/text_util.h"
#include "crystal/elements.h"

namespace zarn {

namespace {

const char* const radiation_names[3] = {"X-ray", "Neutron", "Electron"};

/// Reference of the five-term electron parametrisation (61 characters).
constexpr const char* electron_reference = "(I. Lobato and D. Van Dyck, Acta Cryst. (2014). A70, 636-649)";

/// Far more species than any element table holds.
constexpr std::int32_t max_stored_species = 100000;

std::string name12(const ELEMENT_TYPE& e) {
    return text_detail::fit(e.name_text(), 12);
}
std::string sym4(const ELEMENT_TYPE& e) {
    return text_detail::fit(e.symbol_text(), 4);
}

}  // namespace

void write_content_table(const element_list& list, int unit, int type) {
    if (list.empty()) return;
    bool neutron = type == 1;
    fio::write_line(unit, "");
    if (neutron)
        fio::write_line(unit, fio::format("(15X,A)", {"Unit cell content and scattering factor constants"}));
    else
        fio::write_line(unit, fio::format("(30X,A)", {"Unit cell content"}));
    fio::write_line(unit, "");
    std::string header = "Atom      Symbol   Number in cell   Atomic number   Weight   Radius";
    if (neutron) header += "        f'";
    fio::write_line(unit, fio::format("(12X,A)", {header}));
    for (const ELEMENT_TYPE& e : list.entries) {
        int count = text_detail::nint(e.cell_count);
        if (neutron)
            fio::write_line(unit, fio::format("(10X,A,2X,A,I13,I16,3X,F9.3,F9.3,3X,F10.5)",
                                              {name12(e), sym4(e), count, e.atomic_number, e.atomic_weight,
                                               e.covalent_radius, e.active_c}));
        else
            fio::write_line(unit, fio::format("(10X,A,2X,A,I13,I16,3X,F9.3,F9.3)",
                                              {name12(e), sym4(e), count, e.atomic_number, e.atomic_weight,
                                               e.covalent_radius}));
    }
}

void write_scattering_constants(const element_list& list, int unit, int type, float wavelength) {
    if (list.empty() || (type != 0 && type != 2)) return;
    fio::write_line(unit, "");
    fio::write_line(
        unit, fio::format("(25X,A)", {std::string(radiation_names[type]) + " scattering factor constants"}));
    if (type == 0) {
        fio::write_line(unit, fio::format("(20X,A)", {"f = sum (  a(i) * exp(-b(i)*s2)  )  i=1,4 + c "}));
        fio::write_line(unit, fio::format("(22X,A)", {"(International Tables Vol C Table 6.1.1.4)"}));
        fio::write_line(unit, "");
        fio::write_line(unit,
                        fio::format("(10X,A)", {"a(1)      b(1)      a(2)      b(2)      a(3)      b(3)      "
                                                "a(4)      b(4)      c"}));
        for (const ELEMENT_TYPE& e : list.entries)
            fio::write_line(
                unit, fio::format("(1X,A,9F10.5)",
                                  {sym4(e), e.active_a[0], e.active_b[0], e.active_a[1], e.active_b[1],
                                   e.active_a[2], e.active_b[2], e.active_a[3], e.active_b[3], e.active_c}));
        fio::write_line(unit, "");
        fio::write_line(unit, " X-ray dispersion coefficients for lambda = " + real_to_text(wavelength, 6) +
                                  " ang => " + real_to_text(kev_from_wavelength(wavelength), 6) + " kev");
        fio::write_line(unit, " (NIST Standard Reference Database 126)");
        fio::write_line(unit, "          f'         f''     mu/r (cm^2/g)");
        for (const ELEMENT_TYPE& e : list.entries)
            fio::write_line(unit,
                            fio::format("(1X,A,3F10.5)", {sym4(e), e.f_prime, e.f_double_prime, e.mu_rho}));
    } else {
        fio::write_line(unit,
                        fio::format("(25X,A)", {"f = sum ( a(i) * (2 + b(i)*s2) / (1 + b(i)*s2)) i=1,5"}));
        fio::write_line(unit, fio::format("(20X,A)", {electron_reference}));
        fio::write_line(unit, "");
        fio::write_line(unit,
                        fio::format("(15X,A)", {"a(1)                a(2)                a(3)                "
                                                "a(4)                a(5)"}));
        fio::write_line(unit,
                        fio::format("(15X,A)", {"b(1)                b(2)                b(3)                "
                                                "b(4)                b(5)"}));
        for (const ELEMENT_TYPE& e : list.entries) {
            const double* c = e.electron_coefficients;
            fio::write_line(unit, fio::format("(1X,A,5E20.10)", {sym4(e), c[0], c[1], c[2], c[3], c[4]}));
            fio::write_line(unit, fio::format("(5X,5E20.10)", {c[5], c[6], c[7], c[8], c[9]}));
        }
    }
}

void report_cell_content(const element_list& list, int unit, int type, float wavelength) {
    if (list.empty()) return;
    write_content_table(list, unit, type);
    write_scattering_constants(list, unit, type, wavelength);
}

// ---------------------------------------------------------------------------
// Project-file section
// ---------------------------------------------------------------------------

void write_cell_content_binary(fio::record_writer& unit, const element_list& list, std::string_view text) {
    std::int32_t n = element_count(list);
    unit.put(n);
    unit.end_record();
    if (n > 0) {
        unit.put_bytes(list.entries.data(), sizeof(ELEMENT_TYPE) * static_cast<std::size_t>(n));
        unit.end_record();
    }
    write_text_record(unit, text);
}

void read_cell_content_binary(fio::record_reader& unit, element_list& list, std::string& text,
                              ERROR_TYPE& error) {
    list.release();
    text.clear();
    error = ERROR_TYPE{};
    std::int32_t n = 0;
    if (!unit.next_record() || !unit.get(n)) {
        set_error(error, "Error on reading cell content");
        return;
    }
    if (n > max_stored_species) {
        // A count no species list can reach: a damaged file, not an allocation to attempt.
        set_error(error, "Error on reading cell content");
        return;
    }
    if (n > 0) {
        resize_element_list(list, n);
        std::vector<ELEMENT_TYPE> image(static_cast<std::size_t>(n));
        if (!unit.next_record() || !unit.get_bytes(image.data(), sizeof(ELEMENT_TYPE) * image.size())) {
            set_error(error, "Error on reading cell content");
            return;
        }
        list.entries = std::move(image);
    }
    read_text_record(unit, text);
}

}  // namespace zarn
