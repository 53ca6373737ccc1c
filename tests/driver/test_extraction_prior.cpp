// Prior information fed back into the extraction: a simulated pattern whose
// reflections with h even are strong (a pseudo-translation a/2) makes the
// normalisation offer the pseudo-translation; the batch run accepts it, and
// the queued extractions read the generated "pseudo" line and run on the
// intervals of the first extraction.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/test_support.h"
#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace {

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Orthorhombic 11.2 × 6.1 × 5.3 Å at 1.5406 Å, 8-78° 2θ: Wilson-distributed
// |F|² with those of h odd 16 times weaker, Gaussian peaks, flat background,
// Gaussian noise.
void write_pseudo_translated_pattern(const fs::path& file) {
    const double a = 11.2, b = 6.1, c = 5.3, lam = 1.5406;
    struct peak {
        double two_theta, intensity;
    };
    std::vector<peak> peaks;
    std::mt19937 rng(3);
    std::exponential_distribution<double> wilson(1.0);
    for (int h = 0; h < 12; ++h)
        for (int k = 0; k < 7; ++k)
            for (int l = 0; l < 6; ++l) {
                if (h + k + l == 0) continue;
                const double s = 0.5 * std::sqrt(h * h / (a * a) + k * k / (b * b) + l * l / (c * c));
                if (s * lam >= 1.0) continue;
                const double tt = 2.0 * std::asin(s * lam) * 57.29577951308232;
                if (tt < 8.0 || tt > 78.0) continue;
                const int m = (h ? 2 : 1) * (k ? 2 : 1) * (l ? 2 : 1);
                const double f2 = wilson(rng) * (h % 2 == 0 ? 1.0 : 0.06) * std::exp(-4.0 * s * s);
                const double th = tt * 0.008726646259971648, c2 = std::cos(2.0 * th);
                const double lp = (1.0 + 0.8 * c2 * c2) / (std::sin(th) * std::sin(2.0 * th));
                peaks.push_back({tt, 400.0 * m * lp * f2});
            }
    std::normal_distribution<double> unit(0.0, 1.0);
    std::ofstream out(file);
    for (int i = 0; i <= 3500; ++i) {
        const double x = 8.0 + 0.02 * i;
        double v = 120.0;
        for (const peak& p : peaks) {
            const double H = std::sqrt(0.006 + 0.004 * std::tan(p.two_theta * 0.008726646259971648));
            const double d = x - p.two_theta;
            if (std::fabs(d) < 8.0 * H) v += p.intensity * 0.9394 / H * std::exp(-2.7725887 * d * d / (H * H));
        }
        out << x << ' ' << std::max(1.0, v + std::sqrt(v) * unit(rng)) << '\n';
    }
}

TEST(ExtractionPrior, AcceptedPseudoTranslationRunsTheQueuedExtractions) {
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    const fs::path dir = fresh_temp_dir("extr_prior_pseudo");
    fs::create_directories(dir / "xdg");
    write_pseudo_translated_pattern(dir / "pt.xy");
    write_file(dir / "pt.zar",
               "%job PT\n%data\n   pattern pt.xy\n   wavelength 1.5406\n"
               "   cell 11.2 6.1 5.3 90.0 90.0 90.0\n   spacegroup P 2 2 2\n   content C16 N8 O8\n"
               "%extraction\n%normal\n   yesp\n%end\n");
    const auto r = run_in(dir, "--nogui pt.zar", dir / "xdg");
    const std::string out = read_file(dir / "pt.out");
    ASSERT_EQ(r.exit_code, 0) << r.output << out;
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    EXPECT_EQ(out.find("not available"), std::string::npos) << out;
    // h = 2n is found and accepted twice: three extractions in all, the two
    // queued ones on the intervals of the first (no standard peak again), the
    // second pass with its listing box.
    EXPECT_NE(out.find("h = 2n"), std::string::npos);
    EXPECT_EQ(occurrences(out, "  Full pattern  "), 3) << out;
    EXPECT_EQ(occurrences(out, "Standard peak from"), 1);
    EXPECT_EQ(occurrences(out, "pseudotranslational symmetry has been used as"), 1);
    // Every extraction fits the pattern.
    std::size_t at = 0;
    for (int run = 0; run < 3; ++run) {
        at = out.find("  Full pattern  ", at + 1);
        ASSERT_NE(at, std::string::npos);
        const float rp = std::stof(out.substr(at + 16, 10));
        EXPECT_LT(rp, 8.0f) << "extraction " << run + 1;
    }
    fs::remove_all(dir);
}

}  // namespace
