// The Fourier maps of the front end's Fourier dialog: an Fo, 2Fo - Fc,
// Fo - Fc or Fc map of the current structure on the absolute scale, its
// statistics, its display in the viewer, its peaks and the new peaks offered
// as atoms.
#pragma once

#include "crystal/atom_basic.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

/// The six values the front end sends (each of 4 bytes).
struct FourierMapRequest {
    int map_type = 1;     // 1 Fo, 2 2Fo - Fc, 3 Fo - Fc, 4 Fc
    int peaks_to_add = 5;
    int weighting = 0;    // 1: figure-of-merit weights
    int order = 0;        // 0 as stored, 1 ascending Fo, 2 ascending weight
    float percentage = 100.0f;
    int show = 0;         // 1: show the map in the viewer
};

/// The map of the request; status 0, -1 when the peak search's store is too
/// small or no new peak was found, 1 when the user kept none.
void fourier_map(int map_type, int peaks_to_add, int weighting, int order, float percentage, int show,
                 int& status);

/// The coincidence radius of a peak and a symmetry image of an old atom (A).
inline constexpr float peak_coincidence_radius = 0.6f;

/// Compares the peaks of the last map peak search with the old atoms under
/// symmetry, lists them, adds up to peaks_to_add new ones to the model,
/// offers them in the front end's peak-list dialog and keeps those chosen.
/// status: -1 no new peak, 1 none kept, else unchanged.
void add_new_fourier_peaks(const atom_list& old_atoms, const CELL_TYPE& cell, const SPACEG_TYPE& group,
                           int peaks_to_add, int& status);

}  // namespace zarn
