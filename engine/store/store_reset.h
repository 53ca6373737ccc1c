// The engine-wide reset of the store layer's module state for a new job.
#pragma once

namespace zarn {

/// Releases every module of the store layer except the list store's file
/// (closed by the run entries): working reflection arrays, cell and
/// symmetry lists, reflections list state, phase sets and snapshots,
/// pseudo-translation block, atom block and its copies, pattern peaks,
/// extraction set-up, and the toolkit's entry table, weighting scheme,
/// atomic-parameters and card-input state.
void store_modules_release();

}  // namespace zarn
