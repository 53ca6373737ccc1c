#include "base/timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/number_text.h"
#include "base/text_common.h"
#include "base/text_fields.h"

namespace zarn {

double cpu_clock_seconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double wall_clock_seconds() {
    using namespace std::chrono;
    // 64-bit ticks of a monotonic clock: no wrap-around within any run.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TIMER_TYPE::timer_reset(std::optional<std::string_view> new_name) {
    cpu_mark = wall_mark = cpu_total = wall_total = 0.0;
    count = 0;
    if (new_name) timer_set_name(*new_name);
}

void TIMER_TYPE::timer_init(std::optional<std::string_view> new_name, std::optional<bool> elapsed,
                            std::optional<bool> reset) {
    if (new_name) timer_set_name(*new_name);
    timer_set_elapsed_flag(elapsed.value_or(true));
    if (!reset || *reset) timer_reset();
}

void TIMER_TYPE::timer_set_name(std::string_view new_name) {
    name = std::string(new_name);
}

void TIMER_TYPE::timer_set_elapsed_flag(std::optional<bool> flag) {
    measure_elapsed = flag.value_or(true);
}

void TIMER_TYPE::timer_set_running() {
    running_means = true;
}

double TIMER_TYPE::timer_last_cpu() const {
    return cpu_mark;
}

double TIMER_TYPE::timer_running_cpu() const {
    return cpu_clock_seconds() + cpu_total - cpu_mark;
}

double TIMER_TYPE::timer_mean_cpu() const {
    return count <= 0 ? 0.0 : cpu_total / count;
}

double TIMER_TYPE::timer_mean_elapsed() const {
    return count <= 0 ? 0.0 : wall_total / count;
}

void TIMER_TYPE::timer_start() {
    cpu_mark = cpu_clock_seconds();
    if (measure_elapsed) wall_mark = wall_clock_seconds();
}

void TIMER_TYPE::timer_stop() {
    ++count;
    cpu_mark = cpu_clock_seconds() - cpu_mark;
    cpu_total += cpu_mark;
    if (measure_elapsed) {
        wall_mark = wall_clock_seconds() - wall_mark;
        wall_total += wall_mark;
    }
}

void TIMER_TYPE::timer_print(int unit) const {
    timer_print_cpu(unit, 0);
    if (measure_elapsed) timer_print_elapsed(unit, 0);
}

namespace {

std::string label_with_width(const std::string& n, int width) {
    return width > 0 ? text_detail::fit(trimmed_text(n), width) : trimmed_text(n);
}

}  // namespace

void TIMER_TYPE::timer_print_elapsed(int unit, int width) const {
    std::string line = " ";
    if (!name || text_detail::nonblank_length(*name) == 0)
        line += "Elapsed time: ";
    else
        line += label_with_width(*name, width) + " (elapsed time): ";
    line += format_duration_dp(running_means ? timer_mean_elapsed() : wall_total);
    fio::write_line(unit, line);
}

void TIMER_TYPE::timer_print_cpu(int unit, int width) const {
    std::string line = " ";
    if (!name)
        line += "CPU time:     ";
    else
        line += label_with_width(*name, width) + " (cpu time):     ";
    line += format_duration_dp(running_means ? timer_mean_cpu() : cpu_total);
    fio::write_line(unit, line);
}

void print_timer_summary(std::span<const TIMER_TYPE> timers, int unit) {
    int w = 0;
    for (const auto& t : timers)
        if (t.name) w = std::max(w, static_cast<int>(t.name->size()));
    fio::write_line(unit, "");
    fio::write_line(unit, " Summary of times");
    for (const auto& t : timers) {
        t.timer_print_cpu(unit, w);
        t.timer_print_elapsed(unit, w);
    }
}

bool timer_interval_passed(TIMER_TYPE& timer, float seconds) {
    TIMER_TYPE fresh;
    fresh.measure_elapsed = true;
    fresh.timer_start();
    if (fresh.wall_mark - timer.wall_mark > static_cast<double>(seconds)) {
        timer = fresh;
        return true;
    }
    return false;
}

namespace {

std::string duration_text(int h, float r, std::optional<bool> whole) {
    const int m = static_cast<int>(r / 60.0f);
    const float s = r - 60.0f * static_cast<float>(m);
    const std::string sec = whole.value_or(false) ? int_to_text(text_detail::nint(s)) : real_to_text(s, 3);
    return int_to_text(h) + "h " + int_to_text(m) + "m " + sec + "s ";
}

int truncated_hours(double h) {
    if (!(h == h)) return 0;
    return static_cast<int>(std::clamp(std::trunc(h), -2147483648.0, 2147483647.0));
}

}  // namespace

std::string format_duration(float seconds, std::optional<bool> whole_seconds) {
    const int h = truncated_hours(seconds / 3600.0f);
    const float r = seconds - 3600.0f * static_cast<float>(h);
    return duration_text(h, r, whole_seconds);
}

std::string format_duration_dp(double seconds, std::optional<bool> whole_seconds) {
    const int h = truncated_hours(seconds / 3600.0);
    const float r = static_cast<float>(seconds - static_cast<double>(3600.0f * static_cast<float>(h)));
    return duration_text(h, r, whole_seconds);
}

cputime_state& cputime_module() {
    static cputime_state state;
    return state;
}

void cputime_reset() {
    cputime_module() = cputime_state{};
}

void CPUTIME0(std::string_view) {
    const float now = static_cast<float>(cpu_clock_seconds());
    cputime_state& st = cputime_module();
    if (st.cputime_depth >= cputime_state::capacity) engine_stop("CPUTIME0");
    st.cputime_stack[st.cputime_depth++] = now;
}

int CPUTIME(std::string_view) {
    cputime_state& st = cputime_module();
    if (st.cputime_depth == 0) engine_stop("CPUTIME");
    const float t = static_cast<float>(cpu_clock_seconds()) - st.cputime_stack[st.cputime_depth - 1];
    const int n = text_detail::nint(t);
    if (st.cputime_depth == 1)
        st.cputime_outer = n;
    else
        st.cputime_last = n;
    --st.cputime_depth;
    return n;
}

}  // namespace zarn
