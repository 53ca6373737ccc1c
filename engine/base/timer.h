// Timers (module TIMER) and the nested CPU-time stack.
//
// TIMER_TYPE is a stopwatch with CPU and wall-clock marks and totals. Its
// operations are virtual so that a derived timer can replace any of them;
// calls among them go through the virtual table. The wall clock is a 64-bit
// monotonic clock, so an interval never comes out negative.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarn {

/// CPU time of the process in seconds.
double cpu_clock_seconds();
/// Monotonic wall-clock reading in seconds.
double wall_clock_seconds();

class TIMER_TYPE {
public:
    double cpu_mark = 0.0;    // CPU reading of the last start; after a stop, that interval
    double wall_mark = 0.0;   // wall reading of the last start; after a stop, that interval
    double cpu_total = 0.0;   // CPU seconds over all stopped intervals
    double wall_total = 0.0;  // elapsed seconds over all stopped intervals
    int count = 0;            // stops since the last reset
    bool measure_elapsed = false;
    bool running_means = false;  // prints show the mean per interval
    std::optional<std::string> name;

    TIMER_TYPE() = default;
    TIMER_TYPE(const TIMER_TYPE&) = default;
    TIMER_TYPE& operator=(const TIMER_TYPE&) = default;
    virtual ~TIMER_TYPE() = default;

    /// Clears marks, totals and count (flags and name stay); sets the name when given.
    virtual void timer_reset(std::optional<std::string_view> new_name = std::nullopt);
    /// Sets the name when given, the elapsed flag (true when absent), and resets
    /// unless `reset` is given and false.
    virtual void timer_init(std::optional<std::string_view> new_name = std::nullopt,
                            std::optional<bool> elapsed = std::nullopt,
                            std::optional<bool> reset = std::nullopt);
    virtual void timer_set_name(std::string_view new_name);
    virtual void timer_set_elapsed_flag(std::optional<bool> flag = std::nullopt);
    virtual void timer_set_running();
    /// CPU seconds of the last stopped interval.
    virtual double timer_last_cpu() const;
    /// CPU seconds including the interval still running.
    virtual double timer_running_cpu() const;
    virtual double timer_mean_cpu() const;
    virtual double timer_mean_elapsed() const;
    virtual void timer_start();
    virtual void timer_stop();
    /// The CPU line and, when elapsed time is measured, the elapsed line.
    virtual void timer_print(int unit) const;
    /// " <name padded to width> (elapsed time): 0h 2m 10.000s " or " Elapsed time: ...".
    virtual void timer_print_elapsed(int unit, int width) const;
    /// " <name padded to width> (cpu time):     0h 2m 5.250s " or " CPU time:     ...".
    virtual void timer_print_cpu(int unit, int width) const;
};

/// An empty line, " Summary of times" and the CPU and elapsed lines of every
/// timer, names padded to the longest name.
void print_timer_summary(std::span<const TIMER_TYPE> timers, int unit);

/// True (and the timer restarted fresh) when more than `seconds` of wall
/// clock have passed since the timer's wall mark.
bool timer_interval_passed(TIMER_TYPE& timer, float seconds);

/// "1h 2m 3.500s " (or "1h 2m 4s " with whole seconds).
std::string format_duration(float seconds, std::optional<bool> whole_seconds = std::nullopt);
std::string format_duration_dp(double seconds, std::optional<bool> whole_seconds = std::nullopt);

/// The engine's nested CPU-time stack of ten entries.
struct cputime_state {
    static constexpr int capacity = 10;
    float cputime_stack[capacity] = {};
    int cputime_depth = 0;
    int cputime_last = 0;   // whole seconds of the last inner interval
    int cputime_outer = 0;  // whole seconds of the last outermost interval
};
cputime_state& cputime_module();

/// Empties the CPU-time stack and clears its results; called at the start of
/// every run, so that intervals a failed run left open cannot pile up.
void cputime_reset();

/// Pushes the CPU clock; an eleventh nested push stops with "CPUTIME0".
void CPUTIME0(std::string_view label = {});
/// Whole CPU seconds since the matching CPUTIME0; stops with "CPUTIME" when
/// the stack is empty.
int CPUTIME(std::string_view label = {});

}  // namespace zarn
