// Action states of the main window, the user's Stop/Skip/Cycle requests, the
// call-backs kept from an earlier front end, and the console farewell.
#pragma once

#include <optional>
#include <string_view>

#include "base/user_request.h"  // take_user_request

namespace zarn {

/// Values of the main window's EnabledActions enumeration.
enum enabled_actions : int {
    InitAction = 0,
    PatternAction,
    StructureAction,
    PatternAndStructureAction,
    DialogOpenAction,
    RunAction,
    RunSkipAction,
    NextAction,
    PhaseAction,
    SaveAction,
    RestoreAction,
    IntervalsAction,
    VarnoAction,
    VarnoBackgroundAction,
    ProfileAction,
    CycleAction,
    PeaksAction
};

/// Passes an action state to the main window (only with a window attached).
void enable_gui_actions(int state, std::optional<int> on = std::nullopt);
/// Translates a procedure phase name ("pattern", "run+skip", ...) into action states.
void set_menu_state(std::string_view name, std::optional<int> on = std::nullopt);

// Call-backs of an earlier front end: each only leaves a note on the error stream.
void toolbar_set_state(std::string_view item, int state);
void wmenu_set_state(std::string_view item, int state);
/// Clears the once-a-job notes of the two calls above (the job reset calls it).
void gui_actions_release();
void WaitCursorOn();
void WaitCursorOff();
void set_message(std::string_view text);
void c_manage_console(std::string_view text, int code);
void SetToggleVal(std::string_view text, int code);
void open_file_selector(std::string_view text);
void aprisannelwinDM(std::string_view text);
void cell_and_spg_dlg();
void kob_get_style();
void put_info_pr();
/// Does nothing (a drawing call of the old interface).
void empty_drawing_call(int code);

/// With 1: " Thanks for using <program> <version>" and " Bye" on the error stream.
void print_farewell(int value);

}  // namespace zarn
