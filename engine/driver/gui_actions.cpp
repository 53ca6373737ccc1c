#include "driver/gui_actions.h"
#include "base/text_trim.h"
#include "base/user_request.h"

#include <string>

#include "base/fortran_io.h"
#include "driver/engine_driver.h"
#include "base/frontend_bridge.h"

namespace zarn {
namespace {

bool gui() {
    return user_request_module().gui_present > 0;
}

void note(std::string_view text) {
    fio::write_line(0, text);
}

void menus(std::initializer_list<const char*> names, int value) {
    for (const char* n : names) wmenu_set_state(n, value);
}

void toolbar_group(std::string_view group, int value) {
    if (group == "file") {
        for (const char* n : {"Quit", "New Project", "Load", "Old project"}) toolbar_set_state(n, value);
    } else if (group == "pattern") {
        for (const char* n :
             {"selectionmode", "zoommode", "NoArea", "Reset View", "Zoom_left", "Zoom_right", "legendTog"})
            toolbar_set_state(n, value);
    } else if (group == "procedure") {
        for (const char* n : {"Stop", "Skip"}) toolbar_set_state(n, value);
    }
}

struct placeholder_flags {
    bool toolbar_noted = false;
    bool wmenu_noted = false;
};
placeholder_flags& flags() {
    static placeholder_flags f;
    return f;
}

}  // namespace

void enable_gui_actions(int state, std::optional<int> on) {
    if (!gui()) return;
    if (frontend().setEnabledActionsFromEngine) frontend().setEnabledActionsFromEngine(state, on.value_or(1));
}

void set_menu_state(std::string_view name_in, std::optional<int> on_in) {
    if (!gui()) return;
    const std::string name = trimmed_both(name_in);
    const int on = on_in.value_or(1);
    if (name == "pattern") {
        enable_gui_actions(PatternAction, on);
    } else if (name == "structure") {
        enable_gui_actions(StructureAction, on);
    } else if (name == "run") {
        enable_gui_actions(RunAction, on);
    } else if (name == "run+skip") {
        enable_gui_actions(RunSkipAction, on);
    } else if (name == "indexwin") {
        menus({"File", "Solve", "Refine", "Range", "Indexing", "Space Group"}, on);
        toolbar_group("file", on);
    } else if (name == "window") {
        menus({"File"}, 0);
        set_menu_state("view_pattern");
        menus({"View"}, 1);
        menus({"Solve", "Refine"}, 0);
        menus({"Info"}, 1);
        toolbar_group("file", 0);
        toolbar_set_state("display structure", 1);
        toolbar_group("procedure", 0);
    } else if (name == "window_pattern") {
        menus({"File", "Pattern"}, 0);
        toolbar_group("pattern", 1);
        menus({"Solve", "Refine"}, 0);
        menus({"Info"}, 1);
        toolbar_group("file", 0);
        toolbar_set_state("display structure", 0);
        toolbar_group("procedure", 0);
    } else if (name == "view_pattern") {
        menus({"Pattern"}, 1);
        menus({"Range", "Intervals", "Background"}, 0);
        toolbar_group("pattern", 1);
    } else if (name == "rietveld") {
        set_menu_state("window");
        toolbar_set_state("pointmode", 1);
        menus({"Background"}, 1);
    } else if (name == "indexing") {
        menus({"Indexing"}, on);
    } else if (name == "peaks") {
        if (!on_in) return;
        toolbar_set_state("pointmode", on);
        toolbar_set_state("peaksmode", on);
        menus({"Modify Peaks", "Background"}, on);
    } else {
        note("CODE NOT FOUND " + name);
    }
}

void toolbar_set_state(std::string_view, int) {
    if (flags().toolbar_noted) return;
    note("FIX multiple calls to toolbar_set_state(str,code)");
    flags().toolbar_noted = true;
}

void wmenu_set_state(std::string_view, int) {
    if (flags().wmenu_noted) return;
    note("FIX multiple calls to wmenu_set_state(str,code)");
    flags().wmenu_noted = true;
}

void gui_actions_release() {
    flags() = placeholder_flags{};
}

void WaitCursorOn() {
    note("FIX WaitCursorOn()");
}
void WaitCursorOff() {
    note("FIX WaitCursorOff()");
}
void set_message(std::string_view) {
    note("FIX set_message(str)");
}
void c_manage_console(std::string_view, int) {
    note("FIX c_manage_console(str,code)");
}
void SetToggleVal(std::string_view, int) {
    note("FIX SetToggleVal(str,code)");
}
void open_file_selector(std::string_view) {
    note("FIX open_file_selector(str)");
}
void aprisannelwinDM(std::string_view) {
    note("FIX aprisannelwinDM(str)");
}
void cell_and_spg_dlg() {
    note("FIX subroutine cell_and_spg_dlg(cellnew, spacecharnew, kreturn)");
}
void kob_get_style() {
    note("FIX kob_get_style(cols, colcell, vfact, bmat)");
}
void put_info_pr() {
    note("FIX put_info_pr(pear,pvoi,tch,typefun,i,1)");
}
void empty_drawing_call(int) {}

void print_farewell(int value) {
    if (value != 1) return;
    const auto& d = driver_module();
    note(" Thanks for using " + d.program_name + " " + d.program_version);
    note(" Bye");
}

}  // namespace zarn
