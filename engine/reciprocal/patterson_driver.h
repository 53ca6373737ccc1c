// The Patterson deconvolution of `pemvo` and the release of the Patterson code.
#pragma once

namespace zarn {

/// The Patterson half of pemvo, run after the phasing half has built the
/// phasing table. status 0; -1 after a faulty directive, a missing reference
/// file of a known structure or a failed Harker search; -2 without Patterson peaks.
void run_patterson_deconvolution(int& first_pivot, int& last_pivot, int& status);
/// The same for the pemvo hook (status 0 or -1).
void patterson_driver(int& status);

}  // namespace zarn
