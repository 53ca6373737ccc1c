#include "driver/reflection_generation.h"

#include <algorithm>
#include <cmath>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "base/text_trim.h"
#include "crystal/unit_cell.h"
#include "store/data_modules.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/known_structure_factors.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

std::string box_line(std::string_view inner) {
    std::string s = std::string(16, ' ') + "*" + std::string(inner);
    return s;
}

// A point of the pattern carries the profiles of at most this many
// reflections that the decomposition can still share out.
constexpr double REFLECTIONS_PER_PATTERN_POINT = 10.0;

// Expected number of symmetry-unique reflections with 1/d up to s_max: the
// lattice points in the sphere (4π/3 s³ V) shared out over the operators,
// the centring and, in an acentric group, Friedel's pairs.
double expected_reflection_count(const cell6& cell, const SPACEG_TYPE& group, double s_max) {
    const double volume = cell_volume_from_parameters(cell);
    const double per_class =
        std::max(group.n_operators, 1) * (group.centric_code == 0 ? 2.0 : 1.0);
    return 4.18879 * s_max * s_max * s_max * volume / per_class;
}

// A cell far too large for the pattern (hundreds of Å) would give millions
// of reflections that no decomposition can separate: the list is refused
// before it is generated. False (shown) when the cell is refused.
bool reflection_count_fits_pattern(float lambda, float two_theta_max, const SPACEG_TYPE& group) {
    const std::int32_t points = data_modules().pattern_point_count;
    if (points <= 0 || lambda <= 0.0f || !(two_theta_max > 0.0f)) return true;
    const double s_max = 2.0 * std::sin(std::min(two_theta_max, 180.0f) * 0.5 * DEG_TO_RAD) / lambda;
    const double expected = expected_reflection_count(job_cell(), group, s_max);
    const double room = REFLECTIONS_PER_PATTERN_POINT * points;
    if (expected <= room) return true;
    show_message("ERROR",
                 "The cell gives about " + std::to_string(static_cast<long long>(expected)) +
                     " reflections up to 2theta " + trimmed_both(fio::fmt_f(two_theta_max, 8, 2)) +
                     ", more than the pattern's " + std::to_string(points) + " points can hold (" +
                     std::to_string(static_cast<long long>(room)) + "): check the cell",
                 MSG_ERROR);
    return false;
}

}  // namespace

void generate_reflection_list(std::span<const float> wavelengths, int& status, bool print) {
    auto& r = riflessi_module();
    auto& d = data_settings();
    const float lambda = wavelengths.empty() ? DATA_DEFAULT_WAVELENGTH : wavelengths[0];
    const float d_max = d_from_two_theta(d.pattern_2theta_max, lambda);
    const float d_min = d_from_two_theta(d.pattern_2theta_min, lambda);
    auto rho = [](float dd) {
        return (dd > 0.0f && std::isfinite(dd)) ? 1.0f / ((2.0f * dd) * (2.0f * dd)) : 0.0f;
    };
    r.list_rho_max = rho(d_max);
    r.list_rho_min = rho(d_min);
    status = 0;

    CRYSTAL_PHASE_T& phase = job_phase();
    reflection_list list;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> index_max{};
    const SPACEG_TYPE& group = current_crystal().current_space_group;
    if (!spg_is_undefined(group) && !reflection_count_fits_pattern(lambda, d.pattern_2theta_max, group)) {
        alloc_riflessi_arrays(2);
        r.refl_count = 0;
        status = -1;
        return;
    }
    if (!spg_is_undefined(group))
        generate_reflections(d.pattern_2theta_min, d.pattern_2theta_max, job_cell(), group, wavelengths, list,
                             n, index_max);
    alloc_riflessi_arrays(2);
    r.refl_count = std::max(n, 0);
    if (n <= 0) return;
    current_crystal().hkl_max = index_max;
    alloc_riflessi_arrays(1);
    attach_job_known_structure(list, n, group, lambda, status);
    // Reflection-list parameter 10: the list carries known-structure phases.
    set_refl_param(10, d.known_structure_flag > 0 ? 1 : 0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const REFLECTION_TYPE& x = list[static_cast<std::size_t>(i - 1)];
        r.refl_hkl_codes(i, 1) = x.h;
        r.refl_hkl_codes(i, 2) = x.k;
        r.refl_hkl_codes(i, 3) = x.l;
        r.refl_hkl_codes(i, 4) = 1;
        r.refl_hkl_codes(i, 5) = x.phase_ref * 32 + x.phase_code;
        r.refl_hkl_copy(1, i) = x.h;
        r.refl_hkl_copy(2, i) = x.k;
        r.refl_hkl_copy(3, i) = x.l;
        r.refl_two_theta(i) = x.two_theta[0];
        r.refl_multiplicity(i) = x.multiplicity;
        r.refl_intensities(i, 4) = 0.0001f;
    }
    if (n > REFLECTION_REPORT_LIMIT && status == 0) status = 1;
    if (print) {
        const int u = engine_listing().listing_unit;
        const std::string blank50(50, ' ');
        fio::write_line(u, box_line(std::string(7, ' ') + "Generated reflections information" +
                                    std::string(10, ' ') + "*"));
        fio::write_line(u, box_line(blank50 + "*"));
        auto value_line = [&](std::string_view label, float v) {
            fio::write_line(u, box_line(std::string(9, ' ') + std::string(label) + fio::fmt_f(v, 8, 5) +
                                        std::string(15, ' ') + "*"));
        };
        value_line("rho min         = ", r.list_rho_min);
        value_line("rho max         = ", r.list_rho_max);
        value_line("d (resolution)  = ", d_from_two_theta(d.pattern_2theta_max, lambda));
        fio::write_line(u, box_line(std::string(9, ' ') + "reflections nr. = " + fio::fmt_i(n, 8) +
                                    std::string(15, ' ') + "*"));
        fio::write_line(u, box_line(std::string(9, ' ') + "h k l (max)     = " + fio::fmt_i(index_max[0], 4) +
                                    fio::fmt_i(index_max[1], 4) + fio::fmt_i(index_max[2], 4) +
                                    std::string(11, ' ') + "*"));
        fio::write_line(u, std::string(16, ' ') + std::string(52, '*'));
    }
    phase.phase_set_reflections(list);
    // The known structure becomes the first phase's model: the reference of
    // the comparison with the known structure.
    if (d.known_structure_flag > 0)
        phase.phase_compute_model_factors(known_structure_module().atoms, d.radiation_type, d.anomalous_flag);
    reflection_list_assign(current_crystal().current_reflections, list);
}

}  // namespace zarn
