// The Cartesian frame of the direct-space model search (b along y, c in the
// y-z plane), the metric tensors of the engine's current cell and the 3 x 3
// products the model code uses with them. Matrices are stored by columns.
#pragma once

#include "crystal/atom_basic.h"
#include "crystal/molecular_geometry.h"

namespace zarn {

struct search_frame_state {
    /// Cartesian = M fractional, b along y and c in the y-z plane.
    mat3f search_orthogonalisation_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    /// Its inverse.
    mat3f search_fractionalisation_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    /// G of the current cell (a^2, b^2, c^2; ab cos gamma, ac cos beta, bc cos alpha).
    mat3f cell_metric_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    /// a*, b*, c* and cos alpha*, cos beta*, cos gamma* of the last reciprocal_metric_and_volume.
    std::array<float, 6> reciprocal_parameters{};
};

search_frame_state& search_frame_module();
void search_frame_release();

/// Flag 0 sets the search's orthogonalisation matrix, any other flag its
/// fractionalisation matrix, from a, b, c (A) and alpha, beta, gamma
/// (degrees). False, with the matrix unchanged, for a cell without a frame
/// (an edge not positive, or angles that leave no volume).
bool cell_conversion_matrix(float a, float b, float c, float alpha, float beta, float gamma, int flag);
/// The reciprocal metric G* and the volume of the current cell (zeros for a cell without volume).
void reciprocal_metric_and_volume(mat3f& reciprocal_metric, float& volume);
/// The metric tensor of the current cell into the module's cell_metric_matrix.
void current_cell_metric();
/// The same service under the search frame's name.
inline void current_cell_metric_matrix() {
    current_cell_metric();
}
/// result = M v and C = A B, matrices by columns.
vec3 matrix_times_vector(const mat3f& m, const vec3& v);
mat3f matrix_times_matrix(const mat3f& a, const mat3f& b);

}  // namespace zarn
