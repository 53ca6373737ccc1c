// The pseudo-translation as prior information for a new extraction: when to
// offer it, the generated directive line and question, and the refresh of the
// stored reflections list the queued extraction starts from.
#include <algorithm>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/normalisation.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// Nearest integer, halves away from zero.
int percent_rounded(float fraction) { return static_cast<int>(std::lround(100.0f * fraction)); }

}  // namespace

bool pseudo_prior_offer_due(float fsp, const pseudo_prior_context& context, int& below_threshold) {
    if (context.other_passes || !(fsp > 0.0f) || !context.pattern_in_store) return false;
    if (context.passes >= 2) return false;
    if (fsp <= context.threshold) {
        below_threshold = context.passes == 0 ? 0 : 1;
        if (context.passes > 0) {
            write_listing("");
            write_listing(std::string(9, ' ') + "***  Pseudotransl. symmetry =" + fio::fmt_i(percent_rounded(fsp), 4) +
                          "%" + " lower   ***");
            write_listing(std::string(9, ' ') + "***    than the threshold value =" +
                          fio::fmt_i(percent_rounded(context.threshold), 4) + "%" + "     ***");
            write_listing("");
        }
    }
    if (context.space_group_pass) return false;
    if (context.interactive) return fsp >= context.threshold;
    return below_threshold == 1;
}

std::string pseudo_prior_line(const pseudo_translation_class& c, float fsp) {
    std::string line = "pseudo ";
    for (const class_condition& q : c.conditions) {
        if (q[3] == 1 || q[3] == 0) continue;
        for (const std::int32_t v : q) line += fio::fmt_i(v, 4);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + fio::fmt_f(fsp, 8, 3);
}

std::string pseudo_prior_question(float fsp) {
    return " FSP = " + fio::fmt_i(static_cast<int>(100.0f * fsp), 3) + " %. Use this information in Varno?";
}

bool refresh_reflection_list(int pseudo_passes) {
    riflessi_state& r = riflessi_module();
    list_store().ws_next_free = 1;
    if (!reflection_list_to_arrays()) return false;
    if (pseudo_passes > 0)
        for (int i = 1; i <= r.refl_count; ++i) r.refl_f(i) = std::sqrt(std::max(0.0f, r.refl_intensities(i, 4)));
    list_store().ws_next_free = 1;
    return create_reflection_list();
}

}  // namespace zarn
