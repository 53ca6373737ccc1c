// Peak heights measured again from the map planes of the map scratch file
// (READPLANES): the planes are read back in chunks, the grid points within a
// sphere around every peak are gathered (completed across the cell faces),
// and each positive peak's height becomes the mean density inside its
// sphere or the height of a Gaussian fitted to the points.
#pragma once

#include <cstdint>
#include <vector>

namespace zarn {

/// Grid points of one chunk of planes of constant y (at most this many
/// values per chunk; one plane when a plane alone is larger).
inline constexpr int MAP_PLANES_CHUNK_POINTS = 69000;

/// pass: the map pass number (above 1 the sphere may shrink); count: the
/// number of peaks. Reads the planes of the map scratch file (for y, for z:
/// one record of nx integers). A short or unreadable file stops the step.
void readplanes(int pass, int count);

/// The Gaussian fit of rho(d) = h exp(-w d^2) to points (d, rho): the width
/// w after the damped Gauss-Newton steps from w = 2.
float fit_gaussian_width(float h, const std::vector<float>& distances, const std::vector<float>& densities);

}  // namespace zarn
