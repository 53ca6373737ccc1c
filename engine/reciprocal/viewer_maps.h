// Fourier maps in the 3-D viewer: the viewer's four map actions on the
// current crystal phase, the map of the global-optimisation search, the
// synthesis they share and the hand-over of the engine's map to viewer map
// slot 1.
#pragma once

#include <optional>
#include <string_view>

#include "crystal/reflection_type_util.h"
#include "crystal/unit_cell.h"

namespace zarn {

/// The viewer's map action: status 0 done, 1 the phase has no atoms, 2 no
/// reflections (or none could be generated for an Fc map).
void compute_viewer_map(int type, int show, int& status);

/// The map of the first n reflections on the engine's grid (weights 1,
/// calculated phases; moduli mode 1: |Fc| as stored, else its root).
void synthesise_viewer_map(int type, const reflection_list& list, int n, int moduli_mode);

/// Hands the current map to viewer slot 1 with its statistics; with a level
/// the contour value is the level (0.5 maximum when clamping and the level
/// exceeds the maximum) and the viewer receives level / 1.5 for the rms.
void pass_map_to_viewer(std::string_view name, int n, float resolution, std::optional<float> level = std::nullopt,
                        bool clamp = false);

/// The global-optimisation search map.
void show_search_map(int type, float resolution, const reflection_list& list, std::string_view name,
                     std::optional<float> level = std::nullopt, int moduli_mode = 1, int clamp = 0,
                     std::optional<bool> add_f000 = std::nullopt, std::optional<float> f000 = std::nullopt,
                     const CELL_TYPE* cell = nullptr);

/// -1 (true) when viewer slot 1 holds a map, otherwise value.
int viewer_map_present_or(int value);

/// Chooses the map grid for a cell and reflection list and allocates the map,
/// unless a map exists.
void ensure_map_grid(const cell6& cell, const reflection_list& list);

}  // namespace zarn
