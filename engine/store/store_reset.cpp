#include "store/store_reset.h"

#include "store/atomic_parameters.h"
#include "store/card_input.h"
#include "store/cell_list.h"
#include "store/counts_list.h"
#include "store/model_lists.h"
#include "store/pattern_peaks.h"
#include "store/phase_set_list.h"
#include "store/pseudo_translation_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/store_toolkit.h"
#include "store/symmetry_list.h"
#include "store/weighting_scheme.h"

namespace zarn {

void store_modules_release() {
    riflessi_release();
    cell_list_release();
    symmetry_list_release();
    reflection_list_release();
    phase_set_release();
    pseudo_translation_release();
    model_block_release();
    pattern_peak_release();
    extraction_setup_release();
    store_toolkit_release();
    weighting_scheme_release();
    atomic_parameters_release();
    card_input_release();
}

}  // namespace zarn
