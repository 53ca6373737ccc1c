#include <gtest/gtest.h>

#include "base/significant_text.h"
#include "base/value_esd_text.h"
#include "common/test_support.h"

#include <sstream>

using namespace zarn;

namespace {

std::string trimmed(const std::string& s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(SignificantText, FormsTable) {
    struct c {
        double value;
        int n;
        const char* exponent;
        const char* single;
        const char* dbl;
    };
    const c cases[] = {
        {0.5, 3, " 5.00E-01", "0.500", "0.500"},
        {-0.012345, 3, "-1.23E-02", "-0.0123", "-0.0123"},
        {123.456, 5, " 1.2346E+02", "123.46", "123.46"},
        {100.0, 3, " 1.00E+02", "100", "100"},
        {1000.0, 3, " 1.00E+03", "1000", "1.00E+03"},
        {1234.5678, 3, " 1.23E+03", "1230", "1.23E+03"},
        {12345.0, 3, " 1.23E+04", "1.23E+04", "1.23E+04"},
        {-12345.0, 3, "-1.23E+04", "-12300", "-12300"},
        {9.99999, 3, " 1.00E+01", "10.0", "10.0"},
        {0.0, 4, " 0.000E+00", "0.000", "0.000"},
        {-2.5, 1, "-3.E+00", "-3", "-3"},
        {0.001, 3, " 1.00E-03", "0.00100", "0.00100"},
        {1e-10, 3, " 1.00E-10", "0.00000000", "0.00000000"},
        {3.14159265, 7, " 3.141593E+00", "3.141593", "3.141593"},
        {0.01, 2, " 1.0E-02", "0.010", "0.010"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        std::string e(64, 'x');
        exponent_text(e, k.value, k.n);
        EXPECT_EQ(trimmed(e), k.exponent);
        const std::string s = significant_text(static_cast<float>(k.value), k.n);
        EXPECT_EQ(s.size(), static_cast<std::size_t>(k.n + 8));
        EXPECT_EQ(trimmed(s), k.single);
        const std::string d = significant_text_double(k.value, k.n);
        EXPECT_EQ(d.size(), static_cast<std::size_t>(k.n + 8));
        EXPECT_EQ(trimmed(d), k.dbl);
    }
}

TEST(SignificantText, IntoCallerTextAndLimits) {
    std::string f(12, 'x');
    significant_text_into(f, 0.5, 3, 'F');
    EXPECT_EQ(f, " 0.500      ");
    significant_text_into(f, 0.5, 3, 'E');
    EXPECT_EQ(f, " 5.00E-01   ");
    EXPECT_EQ(significant_text(2000.0f, 3), "2000       ");
    EXPECT_EQ(trimmed(significant_text_double(2000.0, 3)), "2.00E+03");
    EXPECT_EQ(significant_text(1.0f, 0).size(), 8u);
    EXPECT_EQ(trimmed(significant_text_double(1.0 / 3.0, 20)), "0.33333333333333");
    std::string big(32, ' ');
    exponent_text(big, 5e50, 4);
    EXPECT_EQ(trimmed(big), " 5.000INF");
    exponent_text(big, 5e-50, 4);
    EXPECT_EQ(trimmed(big), " 5.000-INF");
    exponent_text(big, 1.5e300, 3);  // many decades of scaling stay exact enough
    EXPECT_EQ(trimmed(big), " 1.50INF");
}

TEST(ValueEsdText, CrystallographicTexts) {
    struct c {
        float v, s;
        std::optional<int> n;
        const char* text;
    };
    const c cases[] = {
        {10.12345f, 0.00043f, {}, "10.1235(4)"},
        {10.12345f, 0.00013f, {}, "10.12345(13)"},
        {-0.004321f, 0.00015f, {}, "-0.00432(15)"},
        {25.1234f, 0.0195f, {}, "25.12(2)"},
        {5.4321f, 0.96f, {}, "5.4(10)"},
        {5.4321f, 0.0996f, {}, "5.432(100)"},
        {12.3456f, 1.0f, {}, "12.3(10)"},
        {1234.56f, 1.43f, {}, "1234.6(14)"},
        {1234.56f, 3.4f, {}, "1235(3)"},
        {1234.56f, 14.3f, {}, "1235(14)"},
        {98765.4f, 270.0f, {}, "98765(300)"},
        {7.0f, 9.96f, {}, "7(10)"},
        {7.0f, 1.96f, {}, "7(2)"},
        {12.3456f, 0.0f, {}, "12.346       "},
        {0.5f, 0.0f, {}, "0.50000      "},
        {123456.0f, 0.0f, {}, "123460       "},
        {12.3456f, 0.0f, 3, "12.346"},
        {12.3456f, 1e-8f, {}, "12.346       "},
        {10.12345f, 1.5e-07f, {}, "10.1234503"},
    };
    for (const auto& k : cases) EXPECT_EQ(value_esd_to_text(k.v, k.s, k.n), k.text) << k.v << " " << k.s;
}

// Independent truth: Python's correctly rounded exponent formatting gives the
// same digits and exponent as the engine's own digit generator.
TEST(SignificantText, ExponentFormAgreesWithPython) {
    const std::string out = zarn::testing::run_python(R"(
import random
random.seed(20241216)
for i in range(600):
    x = random.choice([-1, 1]) * 10 ** random.uniform(-35, 35)
    n = random.randint(1, 7)
    print(repr(x), n, ('%.' + str(n - 1) + 'E') % x)
)");
    std::istringstream in(out);
    double x;
    int n, checked = 0;
    std::string expect;
    while (in >> x >> n >> expect) {
        // Python writes "1.23E+04"; the engine puts the sign (or a blank) in front
        // and keeps the point after a single digit ("3.E+00").
        if (expect[0] != '-') expect = " " + expect;
        if (n == 1) expect.insert(expect.find('E'), ".");
        std::string e(32, ' ');
        exponent_text(e, x, n);
        EXPECT_EQ(trimmed(e), expect) << x << " n=" << n;
        ++checked;
    }
    EXPECT_EQ(checked, 600);
}
