#include "store/riflessi.h"

namespace zarn {

riflessi_state& riflessi_module() {
    static riflessi_state state;
    return state;
}

void riflessi_release() {
    riflessi_module() = riflessi_state{};
}

}  // namespace zarn
