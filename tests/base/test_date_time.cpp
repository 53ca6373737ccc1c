#include <gtest/gtest.h>

#include "base/date_time.h"

using namespace zarn;

namespace {
std::string trimmed(const std::string& s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);
}
}  // namespace

TEST(DateTime, LongAndShortForms) {
    struct c {
        local_date_time t;
        const char* text;
    };
    const c cases[] = {
        {{2024, 8, 8, 15, 7, 9}, "Thu 8 August 2024 at  3:07:09 PM"},
        {{2025, 12, 31, 12, 0, 0}, "Wed 31 December 2025 at 12:00:00 Noon"},
        {{2025, 12, 31, 12, 0, 1}, "Wed 31 December 2025 at 12:00:01 PM"},
        {{2024, 1, 1, 0, 0, 0}, "Mon 1 January 2024 at 12:00:00 Midnight"},
        {{2024, 1, 1, 0, 30, 15}, "Mon 1 January 2024 at 12:30:15 AM"},
        {{2024, 1, 1, 9, 5, 7}, "Mon 1 January 2024 at  9:05:07 AM"},
    };
    for (const auto& k : cases) {
        const std::string s = date_time_text(k.t);
        EXPECT_EQ(s.size(), 42u);
        EXPECT_EQ(trimmed(s), k.text);
    }
    // The longest text fills all 42 characters.
    EXPECT_EQ(trimmed(date_time_text({2024, 9, 30, 0, 0, 0})).size(), 42u);
    EXPECT_EQ(clock_text({2024, 1, 1, 9, 5, 7}), " 9:05:07");
    EXPECT_EQ(clock_text({2024, 1, 1, 15, 7, 9}), "15:07:09");
    EXPECT_EQ(clock_text().size(), 8u);
    EXPECT_EQ(date_time_text().size(), 42u);
}

TEST(DateTime, WeekdaysAgreeWithTheCalendar) {
    EXPECT_EQ(day_of_week(29, 2, 2024), 4);
    EXPECT_EQ(day_of_week(1, 3, 2000), 3);
    EXPECT_EQ(day_of_week(1, 1, 1900), 1);
    EXPECT_EQ(weekday_name(8, 8, 2024), "Thu");
    // Independent truth: the C library's calendar over a range of dates.
    for (int y : {1999, 2000, 2023, 2024, 2100}) {
        for (int m = 1; m <= 12; ++m) {
            std::tm tm{};
            tm.tm_year = y - 1900;
            tm.tm_mon = m - 1;
            tm.tm_mday = 13;
            tm.tm_hour = 12;
            std::mktime(&tm);
            EXPECT_EQ(day_of_week(13, m, y), tm.tm_wday) << y << "-" << m;
        }
    }
}
