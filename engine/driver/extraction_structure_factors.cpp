#include "driver/extraction_structure_factors.h"

#include <cmath>

#include "base/text_fields.h"
#include "crystal/atom_basic_ops.h"
#include "crystal/current_crystal.h"
#include "crystal/reflection_type_util.h"
#include "crystal/structure_factors.h"
#include "driver/data_command.h"
#include "driver/known_structure_factors.h"
#include "pattern/extraction/extraction_state.h"
#include "store/riflessi.h"

namespace zarn {

bool extraction_structure_amplitudes(const std::string& file, std::vector<float>& amplitudes) {
    const extraction_state& ex = extraction_module();
    const riflessi_state& rf = riflessi_module();
    const int n = std::min(ex.n_reflections, rf.refl_count);
    const std::string name = trimmed_text(file);
    atom_list atoms;
    if (!read_model_file_atoms(name, atoms)) return false;
    const double lambda = ex.wavelength > 0.0f ? ex.wavelength : DATA_DEFAULT_WAVELENGTH;
    reflection_list list;
    resize_array_discard(list, std::max(n, 0));
    for (int i = 1; i <= n; ++i) {
        REFLECTION_TYPE& r = list[static_cast<std::size_t>(i - 1)];
        r.h = rf.refl_hkl_codes(i, 1);
        r.k = rf.refl_hkl_codes(i, 2);
        r.l = rf.refl_hkl_codes(i, 3);
        const double s = std::sin(static_cast<double>(ex.reflection_2theta[static_cast<std::size_t>(i - 1)]) *
                                  0.008726646259971648) / lambda;
        r.stol2 = static_cast<float>(s * s);
    }
    const current_crystal_state& c = current_crystal();
    link_atoms_to_elements(atoms, c.job_species);
    structure_factors_of_model(list, atoms, c.current_space_group, c.job_species, data_settings().radiation_type,
                               false);
    amplitudes.assign(static_cast<std::size_t>(std::max(ex.n_reflections, 0)), 0.0f);
    for (int i = 1; i <= n; ++i)
        amplitudes[static_cast<std::size_t>(i - 1)] = std::fabs(list[static_cast<std::size_t>(i - 1)].f_calc);
    return true;
}

}  // namespace zarn
