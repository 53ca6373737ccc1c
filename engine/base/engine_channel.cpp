#include "base/engine_channel.h"

#include "base/fortran_io.h"

namespace zarn {
namespace {

int default_show_message(std::string_view title, std::string_view message, int kind) {
    write_listing(title);
    write_listing(message);
    return kind == MSG_YES_NO_DEFAULT_NO ? ANSWER_NONE : ANSWER_OK_YES;
}

show_message_handler& current_handler() {
    static show_message_handler handler = default_show_message;
    return handler;
}

}  // namespace

void set_show_message_handler(show_message_handler handler) {
    current_handler() = handler ? handler : default_show_message;
}

int show_message(std::string_view title, std::string_view message, int kind) {
    return current_handler()(title, message, kind);
}

listing_state& engine_listing() {
    static listing_state state;
    return state;
}

void write_listing(std::string_view line) {
    fio::write_line(engine_listing().listing_unit, line);
}

}  // namespace zarn
