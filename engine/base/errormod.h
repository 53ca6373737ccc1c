// The engine's status record: how an operation tells its caller that it
// failed, or that something deserves a warning, together with a message.
//
// A reporting operation fills the record; the caller tests `error` and
// `warning`, shows the message with print_error() or passes the record up,
// and carries on after a warning. A routine that receives a record as output
// resets it on entry, so a record without a flag means success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn {

/// Longest message a status record keeps; longer texts are cut.
inline constexpr std::size_t ERROR_MESSAGE_LENGTH = 500;

/// Status record. At most one of the two flags is set. `message` holds at
/// most ERROR_MESSAGE_LENGTH characters (a blank message is empty); `code` is
/// a number the reporter may attach, stored and copied but never interpreted.
struct ERROR_TYPE {
    bool error = false;
    bool warning = false;
    std::string message;
    std::int32_t code = 0;
};

/// Both flags false, message blank; `code` is left as it was.
void clear_error(ERROR_TYPE& e);
/// Reports an error: warning cleared, error set, message and code replaced
/// (a missing message gives a blank one, a missing code 0).
void set_error(ERROR_TYPE& e, std::string_view message = {}, std::int32_t code = 0);
/// Reports a warning unless an error is pending (then nothing changes).
void set_warning(ERROR_TYPE& e, std::string_view message, std::int32_t code = 0);
/// Shows the message through the engine's message routine under the title
/// "WARNING" (warning pending) or "ERROR" (otherwise), message kind 7.
void print_error(const ERROR_TYPE& e);
/// Appends text (its trailing blanks removed) to the message (its trailing
/// blanks removed); cut at ERROR_MESSAGE_LENGTH. Flags and code unchanged.
void append_error_text(ERROR_TYPE& e, std::string_view text);
/// A pending error becomes a warning; otherwise nothing.
void error_to_warning(ERROR_TYPE& e);
/// A pending warning becomes an error; otherwise nothing.
void warning_to_error(ERROR_TYPE& e);
/// The message without trailing blanks (empty for a blank message).
std::string error_message_text(const ERROR_TYPE& e);

}  // namespace zarn
