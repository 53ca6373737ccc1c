// One cycle of the electron density modification: a weighted E-map from the
// current phases, truncation to its highest points and inversion into new
// amplitudes and phases, normalisation of the calculated moduli, Bessel
// weights from the agreement of observed and calculated |E|, and the kept
// weights cut to a number that grows each cycle; on a stage's last cycle the
// phase errors against the reference phases when the job has them.
#pragma once

namespace zarn {

/// map: a grid of the map grid's shape. stage_end: reflections of the
/// current stage; refl_in_play: reflections of the synthesis (becomes the
/// whole set). Works on the density modification's arrays (edm_state) and
/// the recycling state's model_phase_deg, fom_m and coef_weight.
void edm_cycle_step(float* map, int stage_end, int& refl_in_play);

}  // namespace zarn
