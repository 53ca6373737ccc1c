#include "reciprocal/completion_state.h"

namespace zarn {

completion_state& completion_module() {
    static completion_state state;
    return state;
}

void completion_release() {
    completion_module() = completion_state{};
}

}  // namespace zarn
