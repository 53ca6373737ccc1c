#include "base/date_time.h"

#include <ctime>

#include "base/fortran_io.h"
#include "base/text_common.h"

namespace zarn {

namespace {

constexpr const char* month_names[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
constexpr const char* weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string two_digits(int v) {
    return fio::fmt_i(v, 2, 2);
}

}  // namespace

local_date_time local_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string date_time_text() {
    return date_time_text(local_now());
}

std::string date_time_text(const local_date_time& t) {
    int hour = t.hour;
    std::string word;
    const bool on_the_hour = t.minute == 0 && t.second == 0;
    if (t.hour == 0) {
        hour = 12;
        word = on_the_hour ? "Midnight" : "AM";
    } else if (t.hour < 12) {
        word = "AM";
    } else if (t.hour == 12) {
        word = on_the_hour ? "Noon" : "PM";
    } else {
        hour = t.hour - 12;
        word = "PM";
    }
    const int m = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    std::string s = weekday_name(t.day, t.month, t.year) + " " + std::to_string(t.day) + " " +
                    month_names[m - 1] + " " + fio::fmt_i(t.year, 4) + " at " + fio::fmt_i(hour, 2) + ":" +
                    two_digits(t.minute) + ":" + two_digits(t.second) + " " + word;
    return text_detail::fit(s, 42);
}

std::string clock_text() {
    return clock_text(local_now());
}

std::string clock_text(const local_date_time& t) {
    return fio::fmt_i(t.hour, 2) + ":" + two_digits(t.minute) + ":" + two_digits(t.second);
}

int day_of_week(int day, int month, int year) {
    if (month == 1 || month == 2) {
        month += 12;
        year -= 1;
    }
    const int k = year % 100, j = year / 100;
    const int h = day + (13 * (month + 1)) / 5 + k + k / 4 + j / 4 + 5 * j;
    return ((h - 1) % 7 + 7) % 7;
}

std::string weekday_name(int day, int month, int year) {
    return weekday_names[day_of_week(day, month, year)];
}

}  // namespace zarn
