#include <gtest/gtest.h>

#include "base/engine_stop.h"
#include "base/timer.h"
#include "base2_capture.h"

using namespace zarn;
using zarn::testing::capture_unit;

TEST(Timer, DurationTexts) {
    EXPECT_EQ(format_duration(0.0f), "0h 0m 0.000s ");
    EXPECT_EQ(format_duration(59.9996f), "0h 0m 60.000s ");
    EXPECT_EQ(format_duration(3600.0f), "1h 0m 0.000s ");
    EXPECT_EQ(format_duration(-90.0f), "0h -1m -30.000s ");
    EXPECT_EQ(format_duration(3723.5f), "1h 2m 3.500s ");
    EXPECT_EQ(format_duration(3723.5f, true), "1h 2m 4s ");
    EXPECT_EQ(format_duration(3723.5f, false), "1h 2m 3.500s ");
    EXPECT_EQ(format_duration_dp(125.25), "0h 2m 5.250s ");
    EXPECT_EQ(format_duration_dp(36000.0 * 3 + 61.0), "30h 1m 1.000s ");
}

TEST(Timer, ResetInitAndMeans) {
    TIMER_TYPE t;
    EXPECT_EQ(t.timer_mean_cpu(), 0.0);
    EXPECT_EQ(t.timer_mean_elapsed(), 0.0);
    t.timer_init("Phasing");
    EXPECT_TRUE(t.measure_elapsed);
    EXPECT_EQ(*t.name, "Phasing");
    t.timer_set_running();
    t.cpu_total = 4.0;
    t.wall_total = 6.0;
    t.count = 2;
    EXPECT_DOUBLE_EQ(t.timer_mean_cpu(), 2.0);
    EXPECT_DOUBLE_EQ(t.timer_mean_elapsed(), 3.0);
    t.timer_reset();
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.cpu_total, 0.0);
    EXPECT_TRUE(t.measure_elapsed);
    EXPECT_TRUE(t.running_means);
    EXPECT_EQ(*t.name, "Phasing");
    t.timer_init(std::nullopt, false, false);
    EXPECT_FALSE(t.measure_elapsed);

    t.timer_init("Work");
    t.timer_start();
    volatile double x = 0;
    for (int i = 0; i < 2000000; ++i) x = x + 1e-9 * i;
    t.timer_stop();
    EXPECT_EQ(t.count, 1);
    EXPECT_GE(t.wall_mark, 0.0);
    EXPECT_GE(t.cpu_total, 0.0);
    EXPECT_DOUBLE_EQ(t.timer_last_cpu(), t.cpu_mark);
}

namespace {
// A derived timer whose mean is replaced: the prints must use it.
struct fixed_mean_timer : TIMER_TYPE {
    double timer_mean_cpu() const override { return 61.5; }
};
}  // namespace

TEST(Timer, PrintedLinesAndSummary) {
    const int unit = 32;
    TIMER_TYPE a, b;
    a.timer_init("Total");
    a.cpu_total = 125.25;
    a.wall_total = 130.0;
    b.timer_init("Phasing", false);
    auto lines = capture_unit(unit, [&] {
        std::vector<TIMER_TYPE> timers = {a, b};
        print_timer_summary(timers, unit);
    });
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], " Summary of times");
    EXPECT_EQ(lines[2], " Total   (cpu time):     0h 2m 5.250s ");
    EXPECT_EQ(lines[3], " Total   (elapsed time): 0h 2m 10.000s ");
    EXPECT_EQ(lines[5], " Phasing (elapsed time): 0h 0m 0.000s ");

    lines = capture_unit(unit, [&] { b.timer_print(unit); });
    ASSERT_EQ(lines.size(), 1u);  // no elapsed line without measure_elapsed
    EXPECT_EQ(lines[0], " Phasing (cpu time):     0h 0m 0.000s ");

    TIMER_TYPE anon;
    anon.timer_init();
    lines = capture_unit(unit, [&] { anon.timer_print(unit); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " CPU time:     0h 0m 0.000s ");
    EXPECT_EQ(lines[1], " Elapsed time: 0h 0m 0.000s ");

    anon.timer_set_name("   ");
    lines = capture_unit(unit, [&] { anon.timer_print(unit); });
    EXPECT_EQ(lines[0], "  (cpu time):     0h 0m 0.000s ");
    EXPECT_EQ(lines[1], " Elapsed time: 0h 0m 0.000s ");

    fixed_mean_timer f;
    f.timer_init("F");
    f.timer_set_running();
    lines = capture_unit(unit, [&] { f.timer_print_cpu(unit, 3); });
    EXPECT_EQ(lines[0], " F   (cpu time):     0h 1m 1.500s ");
}

TEST(Timer, IntervalPassed) {
    TIMER_TYPE t;
    t.timer_init();
    t.timer_start();
    EXPECT_FALSE(timer_interval_passed(t, 1000.0f));
    t.wall_mark -= 10.0;  // as if started ten seconds ago
    t.count = 3;
    EXPECT_TRUE(timer_interval_passed(t, 5.0f));
    EXPECT_EQ(t.count, 0);
    EXPECT_FALSE(timer_interval_passed(t, 5.0f));
}

TEST(Timer, CpuTimeStackNestsAndResets) {
    cputime_reset();
    for (int i = 0; i < 10; ++i) CPUTIME0("level");
    EXPECT_THROW(CPUTIME0("eleventh"), EngineStop);
    EXPECT_EQ(cputime_module().cputime_depth, 10);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(CPUTIME("inner"), 0);
    EXPECT_EQ(cputime_module().cputime_last, 0);
    EXPECT_EQ(CPUTIME("outer"), 0);
    EXPECT_EQ(cputime_module().cputime_depth, 0);
    try {
        CPUTIME("unmatched");
        FAIL() << "an empty stack must stop";
    } catch (const EngineStop& e) {
        EXPECT_STREQ(e.what(), "CPUTIME");
    }
    // A run that failed with intervals still open leaves them behind; the run
    // start empties the stack.
    for (int i = 0; i < 10; ++i) CPUTIME0();
    cputime_reset();
    EXPECT_EQ(cputime_module().cputime_depth, 0);
    EXPECT_NO_THROW(CPUTIME0());
    cputime_reset();
}
