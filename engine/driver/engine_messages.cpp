#include "driver/engine_messages.h"

#include <filesystem>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/listing_box.h"
#include "base/text_fields.h"
#include "driver/engine_driver.h"
#include "base/frontend_bridge.h"
#include "driver/new_project.h"
#include "pattern/fileutil.h"

namespace zarn {
namespace {

bool interactive() {
    const auto& d = driver_module();
    return d.window_flag == 1 && d.automatic_flag == 0;
}

}  // namespace

message_state& message_module() {
    static message_state s;
    return s;
}

int driver_show_message(std::string_view title, std::string_view message, int kind) {
    auto& m = message_module();
    const auto& d = driver_module();
    std::string msg = trimmed_text(message);
    std::string ttl = trimmed_text(title);
    m.message_buffer = msg.empty() ? std::string(" ") : msg.substr(0, 240);
    m.title_buffer = ttl.empty() ? std::string(" ") : ttl.substr(0, 80);
    if (kind == 9) {
        std::string tail = "\n" + d.program_title + " will be terminated!!!";
        m.message_buffer = (trimmed_text(m.message_buffer) + tail).substr(0, 256);
    }
    print_message_box(engine_listing().listing_unit, m.title_buffer, m.message_buffer, 74);
    // Errors (an error kind, or a status record printed as "ERROR") also go
    // to the log, which the console points to at the end.
    if ((kind >= MSG_ERROR || ttl == "ERROR") && !listing_is_log()) {
        std::string_view rest = msg;
        std::string lead = " " + ttl + ": ";
        while (true) {
            const auto nl = rest.find('\n');
            write_log(lead + std::string(rest.substr(0, nl)));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
            lead = std::string(ttl.size() + 3, ' ');
        }
    }
    if (d.window_flag < 1 || d.automatic_flag != 0 || !frontend().showMessage) return kind == 5 ? 0 : 1;
    return frontend().showMessage(ttl, msg, kind);
}

void install_message_routine() {
    set_show_message_handler(driver_show_message);
}

std::string failure_text(const std::exception& e) {
    if (const auto* stop = dynamic_cast<const EngineStop*>(&e)) return stop->report();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "Not enough memory for this step";
    return std::string("Unexpected failure: ") + e.what();
}

void report_step_failure(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        write_listing(" " + std::string(rest.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    show_message("ERROR", text, MSG_FATAL);
}

bool run_guarded(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        report_step_failure(failure_text(e));
    } catch (...) {
        report_step_failure("Unexpected failure of unknown kind");
    }
    return false;
}

std::string new_input_file_name() {
    // The run's own stem: dots in folder names never cut it.
    const std::filesystem::path p(trimmed_text(run_file_name(4)));
    return (p.parent_path() / p.stem()).string() + "1" + ".zar";
}

bool create_new_input_file() {
    const std::string name = new_input_file_name();
    const std::string message =
        ("Input file " + name + " with new " + "crystal data will be created").substr(0, 240);
    driver_show_message("Info", message, 1);
    return write_new_instruction_file(fill_project_record(name));
}

void wait_for_next_step() {
    if (!interactive()) return;
    if (frontend().waitForNext) frontend().waitForNext();
    process_events_if_gui();
}

void toggle_step_control(int on) {
    if (!interactive()) return;
    if (frontend().showNextToolBar) frontend().showNextToolBar(on);
}

}  // namespace zarn
