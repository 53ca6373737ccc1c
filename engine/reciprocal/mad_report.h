// Listings of the two-wavelength data: the reading statistics of both
// wavelengths and, against the known structure's E with and without the
// dispersion terms, the comparison tables in blocks of 100 reflections.
#pragma once

namespace zarn {

/// Means and counts of R and F at both wavelengths, the number of
/// reflections and the resolution of the data kept.
void write_mad_reading_statistics();
/// The five correlation tables and the per-reflection table (the model's E
/// from total_structure_factors; zeros without a model file).
void write_mad_comparison_tables();

}  // namespace zarn
