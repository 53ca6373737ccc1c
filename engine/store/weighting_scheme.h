// The weighting-scheme list (list type 4, "weighting scheme and refinement
// conditions"): one of eighteen weighting formulas with its parameters and
// Sc factor, the defaults derived from the reflections list, and the
// weight of a reflection.
//
// Layout, 20 reals: 1-5 head; 6 10 (offset of the scheme word); 7 the
// weights-on switch (1 Fo, 2 Fo**2); 8 12 (offset of P(1)); 9 19 (offset of
// the Sc factor); 10 0; 11 scheme 1-18; 12 number of parameters n; 13-18
// P(1)..P(6); 19 the amplitude scale of scheme 16 (else 0); 20 the Sc factor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zarn {

struct weighting_scheme_state {
    int scheme = 0;
    int parameter_count = 0;
    int p1_position = 0;       // workspace position of P(1)
    int sc_position = 0;       // workspace position of the Sc factor
    int weights_on = 1;        // 1 Fo, 2 Fo**2
    int list_start = 0;
    int list_length = 0;
    int last_parameter = 0;
    int default_weights_on = 1;  // the job's default switch
    /// P(1) .. P(n), then the Sc factor (scheme 16: P(1)..P(n), the
    /// amplitude scale, then the Sc factor).
    std::array<float, 8> parameters{};
};

weighting_scheme_state& weighting_scheme_module();
void weighting_scheme_release();

/// The printed formula of scheme 1-18 (77 characters, blank-filled).
std::string weighting_formula_text(int scheme);

/// Builds the list at the free pointer from the weighting parameters and,
/// unless store_flag is 1, stores it. Scheme and count come back corrected.
bool set_weighting_scheme(int& scheme, int& count, int store_flag);
/// The defaults of a scheme from the reflections-list statistics, then as set_weighting_scheme.
bool default_weighting_scheme(int scheme, int store_flag);
/// Loads list type 4 at the free pointer into the state.
bool load_weighting_scheme();
/// The square root of the weight of a reflection; count grows for every
/// non-positive c/Sc that had to be corrected. A scheme outside 1-18 stops
/// the engine (" Weighting scheme not allowed").
float reflection_weight(float fo, float f2, float sigma, float s, int& count);
void update_weight(int mode, float q, float r, float value, float& weight, int& count, int& changed);
/// Prints the scheme to a unit (loaded 0: load the list first).
bool print_weighting_scheme(int unit, int loaded);

}  // namespace zarn
