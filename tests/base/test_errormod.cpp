#include <gtest/gtest.h>

#include <string>

#include "base/engine_channel.h"
#include "base/errormod.h"

namespace zarn {
namespace {

struct shown_message {
    std::string title, message;
    int kind = 0;
    int calls = 0;
};
shown_message last_shown;

int capture_message(std::string_view title, std::string_view message, int kind) {
    last_shown.title = std::string(title);
    last_shown.message = std::string(message);
    last_shown.kind = kind;
    ++last_shown.calls;
    return ANSWER_OK_YES;
}

TEST(ErrorType, TransitionsBetweenClearErrorAndWarning) {
    ERROR_TYPE e;
    EXPECT_FALSE(e.error);
    EXPECT_FALSE(e.warning);
    EXPECT_EQ(e.code, 0);

    set_warning(e, "first warning", 7);
    EXPECT_TRUE(e.warning);
    EXPECT_FALSE(e.error);
    EXPECT_EQ(e.code, 7);

    // An error replaces a warning: flag, message and code.
    set_error(e, "bad cell", 1003);
    EXPECT_TRUE(e.error);
    EXPECT_FALSE(e.warning);
    EXPECT_EQ(error_message_text(e), "bad cell");
    EXPECT_EQ(e.code, 1003);

    // A warning never overrides a pending error.
    set_warning(e, "later warning", 5);
    EXPECT_TRUE(e.error);
    EXPECT_FALSE(e.warning);
    EXPECT_EQ(error_message_text(e), "bad cell");
    EXPECT_EQ(e.code, 1003);

    error_to_warning(e);
    EXPECT_FALSE(e.error);
    EXPECT_TRUE(e.warning);
    EXPECT_EQ(error_message_text(e), "bad cell");
    error_to_warning(e);  // no error pending: nothing
    EXPECT_TRUE(e.warning);

    warning_to_error(e);
    EXPECT_TRUE(e.error);
    EXPECT_FALSE(e.warning);

    // clear keeps the code.
    clear_error(e);
    EXPECT_FALSE(e.error);
    EXPECT_FALSE(e.warning);
    EXPECT_EQ(error_message_text(e), "");
    EXPECT_EQ(e.code, 1003);

    warning_to_error(e);  // clear record: nothing
    EXPECT_FALSE(e.error);

    // set_error without message or code: blank message, code 0.
    set_error(e);
    EXPECT_TRUE(e.error);
    EXPECT_EQ(error_message_text(e), "");
    EXPECT_EQ(e.code, 0);
}

TEST(ErrorType, AppendTrimsAndCutsAtTheFixedLength) {
    ERROR_TYPE e;
    append_error_text(e, "  lead kept  ");
    EXPECT_EQ(e.message, "  lead kept");
    EXPECT_FALSE(e.error);
    EXPECT_FALSE(e.warning);

    set_error(e, "Atoms: C1 ", 4);
    append_error_text(e, ", N2");
    EXPECT_EQ(error_message_text(e), "Atoms: C1, N2");
    EXPECT_EQ(e.code, 4);

    set_error(e, std::string(495, 'x'));
    append_error_text(e, "abcdefghij");
    EXPECT_EQ(e.message.size(), ERROR_MESSAGE_LENGTH);
    EXPECT_EQ(e.message.substr(495), "abcde");

    set_error(e, std::string(600, 'y'));
    EXPECT_EQ(e.message.size(), ERROR_MESSAGE_LENGTH);
}

TEST(ErrorType, PrintErrorShowsTitleAndWarningKind) {
    set_show_message_handler(capture_message);
    ERROR_TYPE e;
    print_error(e);  // no flag: still "ERROR"
    EXPECT_EQ(last_shown.title, "ERROR     ");
    EXPECT_EQ(last_shown.kind, MSG_WARNING);

    set_warning(e, "check the wavelength");
    print_error(e);
    EXPECT_EQ(last_shown.title, "WARNING   ");
    EXPECT_EQ(last_shown.message, "check the wavelength");
    EXPECT_EQ(last_shown.kind, MSG_WARNING);

    set_error(e, "file not found");
    print_error(e);
    EXPECT_EQ(last_shown.title, "ERROR     ");
    EXPECT_EQ(last_shown.kind, MSG_WARNING);
    EXPECT_TRUE(e.error);  // printing changes nothing
    set_show_message_handler(nullptr);
}

}  // namespace
}  // namespace zarn
