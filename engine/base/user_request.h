// The front end's Stop, Skip and Cycle requests, as the engine polls them.
//
// The window leaves a request word for the running engine procedure; long
// engine loops (the least-squares engines among them) take it between steps.
// The word and the GUI-present flag belong to the engine driver's run state;
// they live here, in the lowest layer, because the base layer's minimisers
// poll them.
#pragma once

namespace zarn {

/// Request codes of the user request word.
enum user_request_code : int {
    REQUEST_NONE = 0,
    REQUEST_STOP = 1,
    REQUEST_SKIP = 2,
    REQUEST_NEXT_CYCLE = 3,
};

/// The run state the poll reads: `gui_present` is positive while a front end
/// is attached; `user_request` is the word the window writes.
struct user_request_state {
    int gui_present = 0;
    int user_request = 0;
};

/// The single instance of the request state.
user_request_state& user_request_module();

/// Returns the pending request (1 stop, 2 skip, 3 next cycle; any other
/// stored value counts as 0) and clears it. In a batch run (GUI-present flag
/// not positive) it returns 0 without reading or clearing the word.
int take_user_request();

}  // namespace zarn
