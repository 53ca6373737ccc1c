// Dates and times of the local wall clock as texts for listings and files.
#pragma once

#include <string>

namespace zarn {

/// A local date and time of the wall clock.
struct local_date_time {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

/// The local date and time now.
local_date_time local_now();

/// 42 characters: "Thu 8 August 2024 at  3:07:09 PM", blank-padded; noon and
/// midnight exactly are written "12:00:00 Noon" and "12:00:00 Midnight".
std::string date_time_text();
std::string date_time_text(const local_date_time& t);

/// 8 characters on the 24-hour clock, " 9:05:07".
std::string clock_text();
std::string clock_text(const local_date_time& t);

/// 0 (Sunday) to 6 (Saturday), by Zeller's congruence.
int day_of_week(int day, int month, int year);
/// "Sun" .. "Sat".
std::string weekday_name(int day, int month, int year);

}  // namespace zarn
