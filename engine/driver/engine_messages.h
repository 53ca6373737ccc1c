// The engine's message routine (installed as show_message), the pauses of a
// window run and the notice of a new instruction file.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zarn {

struct message_state {
    std::string message_buffer;  // last message, at most 240 characters
    std::string title_buffer;    // last title, at most 80 characters
};
message_state& message_module();

/// The driver's message routine: a framed box in the listing, a message box
/// in a window run that is not automatic, and the answer (see show_message).
int driver_show_message(std::string_view title, std::string_view message, int kind);

/// Installs driver_show_message as the engine's show_message.
void install_message_routine();

/// The text of a failure caught at an engine boundary: the whole report of an
/// engine stop (with its stop line), or the text of any other exception.
std::string failure_text(const std::exception& e);

/// Reports a failure caught at an engine boundary: each line to the listing,
/// then the whole text through the message routine (kind 9).
void report_step_failure(std::string_view text);

/// Runs `step`; whatever it throws is reported as a failed step
/// (report_step_failure) and gives false. Nothing escapes.
bool run_guarded(const std::function<void()>& step);

/// Name of the instruction file written for changed crystal data: the
/// instruction file without its extension, "1" and ".zar".
std::string new_input_file_name();

/// Writes a new instruction file for the current job's crystal data (named
/// by new_input_file_name) and tells the user; true when it was written.
bool create_new_input_file();

/// In a window run that is not automatic: waits until the user presses Next.
void wait_for_next_step();
/// In a window run that is not automatic: shows or hides the Next tool bar.
void toggle_step_control(int on);

}  // namespace zarn
