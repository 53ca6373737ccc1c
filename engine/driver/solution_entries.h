// Engine entries of the structure-solution dialogs: whether crystal phase 1
// is ready for a direct-space search, and the defaults of the Fourier dialog.
#pragma once

namespace zarn {

struct FourierMapRequest;

/// 1 when crystal phase 1 is missing or lacks a cell or a known space group; 0 when ready.
extern "C" int phase_needs_symmetry_info();
/// 1 when crystal phase 1 is missing or holds no atoms; 0 otherwise.
extern "C" int phase_needs_model();
/// Atoms in the working model, and the number of Fourier peaks worth adding:
/// the atoms the cell content expects per asymmetric unit minus those of the
/// model, per operator, at least 5 (hydrogen left out for X-rays).
extern "C" void get_fourier_defaults(int* atom_count_out, int* peaks);
/// The Fourier dialog's synthesis on the working model: the map of the
/// request's kind, its peaks, and the new ones the user keeps as atoms.
/// status 0 ok, -1 when no map or no new peak could be had, 1 when the user
/// kept no peak.
extern "C" void run_fourier_map(const FourierMapRequest* request, int* status);

}  // namespace zarn
