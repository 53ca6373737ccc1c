#include "base/user_request.h"

namespace zarn {

user_request_state& user_request_module() {
    static user_request_state state;
    return state;
}

int take_user_request() {
    user_request_state& s = user_request_module();
    if (s.gui_present <= 0) return REQUEST_NONE;
    int r = s.user_request;
    s.user_request = REQUEST_NONE;
    return (r >= REQUEST_STOP && r <= REQUEST_NEXT_CYCLE) ? r : REQUEST_NONE;
}

}  // namespace zarn
