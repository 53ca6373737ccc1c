// What the map step and the model step of the Fourier recycling share
// beyond their public interface (completion_recycling.h).
#pragma once

#include <string>

namespace zarn {

/// A front end is attached (the information rows and progress are shown).
bool recycling_gui_present();
/// Row `row` of the run-information table, when a front end is attached.
void recycling_info_row(const std::string& text, int row, int pump);
/// |Fc| and phases of work_reflections from work_atoms.
void recycling_structure_factors();
/// The reflections the model optimisation uses, never more than the list holds.
int recycling_reflections_used();
/// The map grid for the current cell and the working reflections, allocated anew.
void recycling_allocate_grid();
/// The known-structure match row ("Found:n/m dist: d") of the information table.
void recycling_match_row(int row, int pump);

}  // namespace zarn
