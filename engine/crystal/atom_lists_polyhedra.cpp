// Ideal coordination polyhedra: sites of 3 to 12 vertices around a centre.
#include <cmath>
#include <vector>

#include "crystal/atom_lists.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

/// Stores the centre (when present) and the vertices, converts with the
/// cell's fractionalisation matrix and shifts onto the centre point.
void place(atom_list& sites, const std::vector<vec3>& vertices, bool with_centre, bool fresh,
           const CELL_TYPE* cell, const std::optional<vec3>& centre) {
    const std::int32_t n = static_cast<std::int32_t>(vertices.size()) + (with_centre ? 1 : 0);
    if (fresh || sites.size() != n) {
        sites.release();
        sites.allocate(n);
    }
    std::int32_t k = 0;
    if (with_centre) {
        ++k;
        sites(k).x = sites(k).y = sites(k).z = 0.0f;
    }
    for (const vec3& v : vertices) {
        ++k;
        sites(k).x = v[0], sites(k).y = v[1], sites(k).z = v[2];
    }
    if (cell) transform_atom_coordinates(sites, cell->cell_fractionalisation_matrix());
    if (centre) translate_atoms(sites, *centre);
}

bool centre_included(const polyhedron_options& o) {
    return !(o.central_index && o.include_centre && !*o.include_centre);
}

}  // namespace

void tetrahedron_sites(atom_list& sites, float d, const polyhedron_options& o) {
    const float a = 0.94280905f * d, b = 0.47140452f * d, h = 0.33333334f * d, w = (1.6329932f * d) * 0.5f;
    const bool with_centre = centre_included(o);
    place(sites, {{a, 0, -h}, {-b, w, -h}, {-b, -w, -h}, {0, 0, d}}, with_centre, true, o.cell, o.centre);
    if (o.bonds) {
        reset_bond_list(*o.bonds, 4);
        for (std::int32_t k = 1; k <= 4; ++k) {
            if (with_centre) {
                (*o.bonds)(k).atom1 = 1;
                (*o.bonds)(k).atom2 = k + 1;
            } else {
                (*o.bonds)(k).atom1 = o.central_index.value_or(0);
                (*o.bonds)(k).atom2 = k;
            }
        }
    }
}

void octahedron_sites(atom_list& sites, float d, const polyhedron_options& o) {
    place(sites, {{d, 0, 0}, {0, d, 0}, {0, 0, d}, {-d, 0, 0}, {0, -d, 0}, {0, 0, -d}}, centre_included(o),
          true, o.cell, o.centre);
}

void square_sites(atom_list& sites, float d, const polyhedron_options& o) {
    place(sites, {{d, 0, 0}, {0, d, 0}, {-d, 0, 0}, {0, -d, 0}}, centre_included(o), true, o.cell, o.centre);
}

void cube_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre) {
    const float t = d / 1.7320508f;
    place(
        sites,
        {{t, -t, t}, {t, t, t}, {-t, t, t}, {-t, -t, t}, {t, -t, -t}, {t, t, -t}, {-t, t, -t}, {-t, -t, -t}},
        true, false, &cell, centre);
}

void triangle_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre) {
    place(sites, {{d, 0, 0}, {-0.5f * d, 0.8660254f * d, 0}, {-0.5f * d, -0.8660254f * d, 0}}, true, false,
          &cell, centre);
}

void square_antiprism_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre) {
    const float t = d / 1.7320508f, s = t * 1.4142135f;
    place(sites,
          {{t, -t, t}, {t, t, t}, {-t, t, t}, {-t, -t, t}, {s, 0, -t}, {0, s, -t}, {-s, 0, -t}, {0, -s, -t}},
          true, false, &cell, centre);
}

void trigonal_prism_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre) {
    const float c = 0.65465367f * d, r = (c + c) / 1.7320508f;
    place(sites,
          {{r, 0, c},
           {-0.5f * r, 0.8660254f * r, c},
           {-0.5f * r, -0.8660254f * r, c},
           {r, 0, -c},
           {-0.5f * r, 0.8660254f * r, -c},
           {-0.5f * r, -0.8660254f * r, -c}},
          true, false, &cell, centre);
}

void icosahedron_sites(atom_list& sites, float d, const CELL_TYPE& cell, const vec3& centre) {
    const float e = d / std::sqrt(3.6180341f), f = e * 1.618034f;
    place(sites,
          {{0, f, e},
           {0, f, -e},
           {0, -f, e},
           {0, -f, -e},
           {e, 0, f},
           {-e, 0, f},
           {e, 0, -f},
           {-e, 0, -f},
           {f, e, 0},
           {f, -e, 0},
           {-f, e, 0},
           {-f, -e, 0}},
          true, false, &cell, centre);
}

}  // namespace zarn
