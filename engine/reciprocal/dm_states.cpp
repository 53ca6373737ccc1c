// Module accessors and release routines of the density-modification,
// recycling and MAD states that the map code shares.
#include "reciprocal/edm_state.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

recycling_state& recycling_module() {
    static recycling_state s;
    return s;
}
void recycling_release() { recycling_module() = recycling_state{}; }

edm_state& edm_module() {
    static edm_state s;
    return s;
}
void edm_release() { edm_module() = edm_state{}; }

mad_state& mad_module() {
    static mad_state s;
    return s;
}
void mad_release() { mad_module() = mad_state{}; }

}  // namespace zarn
