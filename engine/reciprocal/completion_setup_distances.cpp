// Atoms of a model that sit too close to an atom listed before them.
#include <algorithm>
#include <limits>
#include <string>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/molecular_geometry.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_setup.h"

namespace zarn {

void check_critical_distances(const atom_list& atoms, std::span<std::int32_t> flags,
                              std::optional<float> minimum_distance, int print) {
    std::fill(flags.begin(), flags.end(), 0);
    const current_crystal_state& c = current_crystal();
    const mat3f g = metric_tensor_from_parameters(c.current_cell);
    const SPACEG_TYPE& group = c.current_space_group;
    const int operators = std::clamp(group.n_operators, 1, static_cast<int>(group.operators.size()));
    const std::int32_t n = atoms.size();
    bool header_written = false;
    for (std::int32_t i = 1; i <= n; ++i) {
        const vec3 pi{atoms(i).x, atoms(i).y, atoms(i).z};
        for (std::int32_t j = i + 1; j <= n; ++j) {
            const vec3 pj{atoms(j).x, atoms(j).y, atoms(j).z};
            float d = std::numeric_limits<float>::max();
            for (int k = 0; k < operators; ++k)
                d = std::min(d, min_image_distance(pi, apply_symmetry_operator(pj, group.operators[static_cast<std::size_t>(k)]), g));
            const float limit = minimum_distance ? *minimum_distance
                                                 : 0.3f * (atom_element_radius(atoms(i)) + atom_element_radius(atoms(j)));
            if (!(d < limit)) continue;
            if (print == 1) {
                if (!header_written) write_listing(" CRITICAL DISTANCES ");
                header_written = true;
                write_listing("   " + trimmed_text(atoms(i).label) + "-" + trimmed_text(atoms(j).label) + "=" +
                              fio::fmt_f(d, 8, 3) + " < DMIN = " + fio::fmt_f(limit, 8, 3));
            }
            if (static_cast<std::size_t>(j - 1) < flags.size()) flags[static_cast<std::size_t>(j - 1)] = 1;
        }
    }
}

}  // namespace zarn
