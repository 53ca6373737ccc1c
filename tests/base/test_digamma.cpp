#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "../common/test_support.h"
#include "base/digamma.h"
#include "base/fortran_io.h"

namespace zarn {
namespace {

// Sends the reporter's lines to a file for the duration of a test.
class ReporterOutput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::fresh_temp_dir("digamma");
        unit_ = fio::free_unit();
        ASSERT_TRUE(fio::open_unit(unit_, dir_ / "report.txt", fio::open_mode::replace));
        std::int32_t in = 0;
        numeric_error_units(1, in, saved_unit_);
        numeric_error_units(3, in, unit_);
        saved_level_ = numeric_error_module().print_level;
    }
    void TearDown() override {
        std::int32_t in = 0;
        numeric_error_units(3, in, saved_unit_);
        numeric_error_module().print_level = saved_level_;
        numeric_error_module().prefix_pending = false;
        fio::close_unit(unit_);
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::string> lines() {
        fio::flush_unit(unit_);
        std::ifstream in(dir_ / "report.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    std::filesystem::path dir_;
    int unit_ = 0;
    std::int32_t saved_unit_ = 6;
    std::int32_t saved_level_ = 4;
};

TEST_F(ReporterOutput, DigammaAgainstScipy) {
    const std::vector<double> xs{1.0, 0.5, 10.0, -1.5, 2.9, 3.1, 0.75, 1e-12, -0.3, -7.25, 123.456, 1e6};
    std::ostringstream script;
    script.precision(17);
    script << "from scipy.special import digamma\n";
    for (double x : xs) script << "print(repr(float(digamma(" << x << "))))\n";
    std::istringstream out(testing::run_python(script.str()));
    for (double x : xs) {
        double expected;
        out >> expected;
        std::int32_t code = -1;
        const double got = MMPSI(x, code);
        EXPECT_EQ(code, 0) << x;
        EXPECT_NEAR(got, expected, 2e-14 * std::max(1.0, std::fabs(expected))) << x;
    }
    std::int32_t code = -1;
    EXPECT_NEAR(MMPSI(1.0, code), -0.5772156649015329, 1e-15);
    EXPECT_TRUE(lines().empty());
}

TEST_F(ReporterOutput, DigammaPolesAndLimits) {
    struct {
        double x;
        std::int32_t code;
        double value;
    } cases[] = {{0.0, 130, 1.797693e307},
                 {-1.0, 130, 1.797693e307},
                 {-2.0, 130, 1.797693e307},
                 {1e-305, 131, -1.797693e307},
                 {-1e16, 129, 0.0}};
    for (const auto& c : cases) {
        std::int32_t code = 0;
        EXPECT_EQ(MMPSI(c.x, code), c.value) << c.x;
        EXPECT_EQ(code, c.code) << c.x;
    }
    std::int32_t code = -1;
    EXPECT_DOUBLE_EQ(MMPSI(1e16, code), std::log(1e16));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::isnan(MMPSI(NAN, code)));
    EXPECT_EQ(code, 0);
    const auto l = lines();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], " *** TERMINAL ERROR          (IER = 130) FROM IMSL ROUTINE MMPSI ");
    EXPECT_EQ(l[3], " *** TERMINAL ERROR          (IER = 131) FROM IMSL ROUTINE MMPSI ");
}

TEST_F(ReporterOutput, PrintLevelPrefixAndClasses) {
    std::int32_t code = 1000;
    report_numeric_error(code, "ABCDEF");
    code = -130;
    report_numeric_error(code, " MGAMA");
    code = 130;
    report_numeric_error(code, "GAMMA ");
    code = 130;
    report_numeric_error(code, "GAMMA ");  // the prefix is printed once only
    code = 0;
    report_numeric_error(code, "OTHER ");
    auto l = lines();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], " *** UNDEFINED ERROR         (IER =  1000) FROM IMSL ROUTINE ABCDEF");
    EXPECT_EQ(l[1], " *** TERMINAL ERROR          (IER = 130) FROM IMSL ROUTINE  MGAMA=GAMMA ");
    EXPECT_EQ(l[2], " *** TERMINAL ERROR          (IER = 130) FROM IMSL ROUTINE GAMMA ");
    EXPECT_EQ(l[3], " *** UNDEFINED ERROR         (IER =     0) FROM IMSL ROUTINE OTHER ");

    code = 2;
    report_numeric_error(code, "UERSET");
    EXPECT_EQ(code, 4);
    EXPECT_EQ(numeric_error_module().print_level, 2);
    code = 40;
    report_numeric_error(code, "ANY   ");  // warning: below level 3, silent
    code = 100;
    report_numeric_error(code, "ANY   ");
    l = lines();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[4], " *** WARNING WITH FIX ERROR  (IER = 100) FROM IMSL ROUTINE ANY   ");
    code = 7;
    report_numeric_error(code, "UERSET");
    EXPECT_EQ(numeric_error_module().print_level, 4);
    code = -3;
    report_numeric_error(code, "UERSET");
    EXPECT_EQ(numeric_error_module().print_level, 4);
}

TEST(NumericErrorUnits, UnitsAndNameLength) {
    std::int32_t in = 0, out = 0;
    numeric_error_units(1, in, out);
    EXPECT_EQ(in, 5);
    std::string copy;
    std::int32_t length = -1;
    name_used_length("GAMMA   ", 8, copy, length);
    EXPECT_EQ(copy, "GAMMA   ");
    EXPECT_EQ(length, 5);
    name_used_length("   ", 3, copy, length);
    EXPECT_EQ(length, 0);
    name_used_length(std::string(200, 'x'), 200, copy, length);
    EXPECT_EQ(length, 129);
}

}  // namespace
}  // namespace zarn
