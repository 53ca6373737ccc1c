// The Patterson deconvolution of `pemvo` and the release of the Patterson code.
#pragma once

namespace zarn {

/// The Patterson half of pemvo, run after the phasing half has built the
/// phasing table. status 0; -1 after a faulty directive, a missing reference
/// file of a known structure or a failed Harker search; -2 without Patterson peaks.
void run_patterson_deconvolution(int& first_pivot, int& last_pivot, int& status);
/// The same for the pemvo hook (status 0 or -1).
void patterson_driver(int& status);

/// The results of the trials: the figure rows of the kept sets, the
/// combined figure cFom of sets 1..n_sets (columns 1, 2 and 4 scaled to
/// their range over the trials, a third each) written into their column 5,
/// the sets ranked by it into the figure table (sets with at least half the
/// phases undetermined shown with zero figures and "(**)") and the ranking
/// stored in the phase-set list. Returns the number of sets so marked, or
/// -1 when the ranking could not be stored.
int rank_patterson_trials(int n_sets, int n_phased, bool known_structure);

}  // namespace zarn
