// The engine's listing channel and message routine, as seen from the lower layers.
//
// The driver owns the run (listing file, log, front-end bridge); the base and
// crystal layers only need to write to the listing and to show a message.
// This header is the one place where they meet: the driver installs its
// message routine at start-up, and everybody calls show_message().
#pragma once

#include <string>
#include <string_view>

namespace zarn {

/// Message kinds of show_message().
enum message_kind : int {
    MSG_INFORMATION = 1,
    MSG_OK_CANCEL = 2,
    MSG_OK_CANCEL_2 = 3,
    MSG_YES_NO = 4,
    MSG_YES_NO_DEFAULT_NO = 5,
    MSG_WARNING = 7,
    MSG_ERROR = 8,
    MSG_FATAL = 9,
};

/// Answers of show_message().
enum message_answer : int { ANSWER_NONE = 0, ANSWER_OK_YES = 1, ANSWER_CANCEL_NO = 2 };

using show_message_handler = int (*)(std::string_view title, std::string_view message, int kind);

/// Installs the driver's message routine; nullptr restores the default one,
/// which writes title and message to the listing and answers as a batch run
/// does (1, or 0 for kind 5).
void set_show_message_handler(show_message_handler handler);

/// The engine's message routine: records the message in the listing and, in a
/// window run, asks the front end. Returns the button pressed (message_answer).
int show_message(std::string_view title, std::string_view message, int kind);

/// The driver's shared listing state: unit of the listing (6, the standard
/// output, at load), how much the stages list, and the text position used by
/// the banner and end-of-run line writers.
struct listing_state {
    int listing_unit = 6;
    int listing_detail_level = 0;
    int text_position[2] = {0, 0};
};

/// The single instance of the listing state.
listing_state& engine_listing();

/// Writes one line to the engine's listing unit.
void write_listing(std::string_view line);

}  // namespace zarn
