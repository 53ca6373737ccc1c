#include "driver/run_status.h"

#include "base/date_time.h"
#include "base/engine_channel.h"
#include "driver/engine_driver.h"

namespace zarn {

void print_end_time(std::string& text) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    std::string out = "At " + clock_text() + " " + text.substr(0, n);
    text = out.substr(0, 80);
}

void show_warning(std::string_view text) {
    if (driver_module().window_flag == 0) return;
    show_message("Warning", text, MSG_WARNING);
}

}  // namespace zarn
