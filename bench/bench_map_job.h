// The map code's job settings for the benchmarks: X-ray data, no anomalous
// or known-structure data, overall B of 3 Å², and the symmetry library read
// once.
#pragma once

#include "base/errormod.h"
#include "crystal/spginfom.h"
#include "pattern/normalisation.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_symmetry.h"

namespace zarn::bench {

inline void set_up_map_job() {
    static bool done = false;
    if (done) return;
    done = true;
    static int print_level_word = 0;
    auto& h = fourier_job_hooks();
    h.radiation_type = [] { return 0; };
    h.anomalous_data = [] { return false; };
    h.known_structure = [] { return 0; };
    h.print_level = []() -> int& { return print_level_word; };
    normalisation_module().normalised = true;
    normalisation_module().b = 3.0f;
    normalisation_module().scale = 1.0f;
    register_map_symmetry_hooks();
    spginfom_state& s = spginfom_module();
    s.library_file_name = "/usr/share/ccp4/syminfo.lib";
    ERROR_TYPE error;
    read_syminfo(error);
}

}  // namespace zarn::bench
