#include "base/errormod.h"

#include <algorithm>

#include "base/engine_channel.h"

namespace zarn {

namespace {

std::string_view trim_trailing_blanks(std::string_view s) {
    const auto last = s.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

// Stores a report text, cut at the record's fixed length. Trailing blanks are
// dropped: a blank-padded text and its trimmed form mean the same message.
std::string fit_message(std::string_view text) {
    return std::string(trim_trailing_blanks(text.substr(0, std::min(text.size(), ERROR_MESSAGE_LENGTH))));
}

}  // namespace

void clear_error(ERROR_TYPE& e) {
    e.error = false;
    e.warning = false;
    e.message.clear();
}

void set_error(ERROR_TYPE& e, std::string_view message, std::int32_t code) {
    e.warning = false;
    e.error = true;
    e.message = fit_message(message);
    e.code = code;
}

void set_warning(ERROR_TYPE& e, std::string_view message, std::int32_t code) {
    if (e.error) return;
    e.warning = true;
    e.message = fit_message(message);
    e.code = code;
}

void print_error(const ERROR_TYPE& e) {
    const std::string_view title = e.warning ? "WARNING   " : "ERROR     ";
    show_message(title, e.message, MSG_WARNING);
}

void append_error_text(ERROR_TYPE& e, std::string_view text) {
    std::string joined(trim_trailing_blanks(e.message));
    joined += trim_trailing_blanks(text);
    e.message = fit_message(joined);
}

void error_to_warning(ERROR_TYPE& e) {
    if (!e.error) return;
    e.error = false;
    e.warning = true;
}

void warning_to_error(ERROR_TYPE& e) {
    if (!e.warning) return;
    e.error = true;
    e.warning = false;
}

std::string error_message_text(const ERROR_TYPE& e) {
    return std::string(trim_trailing_blanks(e.message));
}

}  // namespace zarn
