#include "reciprocal/fourier_stages.h"

#include "base/engine_channel.h"

namespace zarn {

fourier_stage_hooks_type& fourier_stage_hooks() {
    static fourier_stage_hooks_type h;
    return h;
}

bool stage_not_available(const std::string& stage) {
    const std::string text = stage + " is not available in this build";
    show_message("ERROR", text, MSG_ERROR);
    return false;
}

}  // namespace zarn
