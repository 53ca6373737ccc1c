// The driver's side of the MAD/SAD road: the data command's anomalous
// scatterers, the `normal` command's choice of the two-wavelength
// preparation, and the anomalous stages of the Fourier procedure.
//
// Input: each data line "anom <symbol> f'1 f''1 f'2 f''2" names one
// anomalous scatterer (at most eight) with its dispersion terms at
// wavelength 1 (near the edge) and 2 (remote). When such lines were given
// and "<stem>.li6" exists beside the structure file, `normal` sets
// reflection parameter 24 to 1 and runs the MAD preparation.
#pragma once

#include <string>

namespace zarn {

/// Adds a scatterer from the text after "anom". False for a malformed line,
/// an unknown element or a ninth scatterer.
bool add_anomalous_scatterer(const std::string& text);
/// Forgets the scatterers (a new data command).
void clear_anomalous_scatterers();
/// The run's stem and the known-structure flag into the MAD module.
void prepare_mad_job();
/// True when the job is a two-wavelength job: the preparation ran, with
/// its status.
bool run_mad_normalisation_if_requested(int& status);
/// Installs the anomalous stages of the Fourier procedure.
void register_mad_links();

}  // namespace zarn
