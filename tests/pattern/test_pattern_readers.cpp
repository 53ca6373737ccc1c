#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/test_support.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_readers.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

using reader_fn = std::function<void(int, std::string_view, pattern_read_result&)>;

fs::path fixture(const std::string& name, const std::string& text) {
    static const fs::path dir = zarn::testing::fresh_temp_dir("readers");
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// Runs a reader on a file as the loader does: unit opened, outputs preset.
pattern_read_result run(const reader_fn& reader, const fs::path& file) {
    pattern_read_result r;
    FILE_HANDLE h;
    open_file_handle(h, file.string());
    EXPECT_TRUE(file_handle_ok(h)) << file;
    reader(file_handle_unit(h), file.string(), r);
    return r;
}

const reader_fn xy = read_xy_file;
const reader_fn counts = [](int u, std::string_view f, pattern_read_result& r) {
    read_range_counts_file(u, f, r, false);
};
const reader_fn doubles = [](int u, std::string_view f, pattern_read_result& r) {
    read_range_counts_file(u, f, r, true);
};
const reader_fn gsas = [](int u, std::string_view, pattern_read_result& r) { read_gsas_file(u, r); };
const reader_fn xdd = read_xdd_file;
const reader_fn xda = read_xda_file;
const reader_fn xrdml = read_xrdml_file;
const reader_fn uxd = read_uxd_file;
const reader_fn udf = read_udf_file;
const reader_fn cpi = read_cpi_file;

fs::path shared(const std::string& rel) {
    return zarn::testing::shared_file(fs::path("powder") / rel);
}

// ---------------------------------------------------------------------------
// Free columns
// ---------------------------------------------------------------------------

TEST(XyReader, CommentsWavelengthAndPoints) {
    auto r = run(xy, fixture("a.xy", "# t\n! c\n\n1.5406\n10.00 100\n10.02 120 11\n"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.wavelength_count, 1);
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.5406f);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_FLOAT_EQ(r.points[1].y, 120);
    EXPECT_FLOAT_EQ(r.start, 10.0f);
    EXPECT_FLOAT_EQ(r.end, 10.02f);
    EXPECT_NEAR(r.step, 0.02f, 1e-6);
}

TEST(XyReader, UnevenStepsAndExponents) {
    auto r = run(xy, fixture("b.xy", "10 1\n10.5 2\n12 3\n"));
    EXPECT_FLOAT_EQ(r.step, 1.0f);
    EXPECT_FLOAT_EQ(r.points[1].x, 10.5f);
    r = run(xy, fixture("c.xy", "2.0E+01 1.5e3\n"));
    EXPECT_FLOAT_EQ(r.points[0].x, 20.0f);
    EXPECT_FLOAT_EQ(r.points[0].y, 1500.0f);
    EXPECT_FLOAT_EQ(r.step, 0.0f);
    r = run(xy, fixture("d.xy", "10 1\n10 2\n10.1 3\n"));
    EXPECT_FALSE(r.status.error);
}

TEST(XyReader, Errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::string layout =
        "\nEach row begins with 2theta and the intensity, separated by blanks; a title or comment line "
        "begins with \"#\", \"!\" or \">\" in its first column";
    const Case cases[] = {
        {"10 1\n9.9 2\n", "Error reading column of 2theta"},
        {"#a\n#b\n10 1\n10.0;100\n", "Error reading row 2\n10.0;100"},
        {"10 1\n10.0,100\n", "Error reading row 2\n10.0,100"},
        {"10 1\n #x\n", "Error reading row 2\n #x"},
        {"10 1\n11 word\n", "Error reading row 2\n11 word"},
        // A title line without a comment mark: the message says how to mark it.
        {"PbSO4, Cu Ka\n10 1\n", "Error reading row 1\nPbSO4, Cu Ka"},
    };
    for (const auto& c : cases) {
        auto r = run(xy, fixture("e.xy", c.text));
        EXPECT_TRUE(r.status.error) << c.text;
        const std::string expected = c.message;
        EXPECT_EQ(r.status.message, expected.rfind("Error reading row", 0) == 0 ? expected + layout : expected)
            << c.text;
    }
    auto f = fixture("only.xy", "# a\n! b\n");
    auto r = run(xy, f);
    EXPECT_EQ(r.status.message, "Error reading from file " + f.string());
}

TEST(XyReader, RealXyeFileWithSlashStarCommentLine) {
    // Some .xye files begin with a "/*" comment line; it is passed over.
    auto r = run(xy, fixture("h.xye", "/* LaB6 at 0.4 A */\n4.57 950 548\n4.58 1583 709\n"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 2u);

    r = run(xy, shared("lab6/LaB6_d500_si_psd.xye"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.point_count, 17381);
    EXPECT_FLOAT_EQ(r.start, 4.57208f);
    EXPECT_FLOAT_EQ(r.end, 150.57830f);
    EXPECT_FLOAT_EQ(r.points[1].y, 1583.64004f);
    EXPECT_FLOAT_EQ(r.points[3].y, 2213.42924f);
    EXPECT_NEAR(r.step, (150.57830 - 4.57208) / 17380, 1e-5);
}

// ---------------------------------------------------------------------------
// Range line and counts
// ---------------------------------------------------------------------------

TEST(RangeCounts, RangeLimitsThePoints) {
    auto r = run(counts, fixture("a.dbw", "title\n10.0 0.25 11.25\n5 6 7\n8 9 10\n"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    ASSERT_EQ(r.point_count, 6);
    EXPECT_FLOAT_EQ(r.points[5].x, 11.25f);
    EXPECT_FLOAT_EQ(r.points[5].y, 10.0f);
    r = run(counts, fixture("b.dbw", "10.0 0.25 11.25\n5 6 7 8 9 10 11 12\n"));
    EXPECT_EQ(r.point_count, 6);
    r = run(counts, fixture("c.dbw", "10.0 0.25 11.25\n5 6\n\n7 8\n"));
    EXPECT_EQ(r.point_count, 4);
    EXPECT_FLOAT_EQ(r.end, 10.75f);
    r = run(counts, fixture("d.dbw", "10.0 0.25 11.25\n5 6 7\nword\n8 9\n"));
    EXPECT_EQ(r.point_count, 3);
    r = run(counts, fixture("e.dbw", "10.0 0.25 11.25\n5 6 7\n5 6 word\n"));
    EXPECT_EQ(r.point_count, 3);
    r = run(counts, fixture("f.dbw", "10.0 0.25 11.25\n5 6 7\n\t\n8 9\n"));
    EXPECT_EQ(r.point_count, 3);
}

TEST(RangeCounts, AlternateLinesAndLongLines) {
    auto r = run(doubles, fixture("a.dat", "1 1 6\n1 2 3\n0.1 0.1 0.1\n4 5 6\n0.2 0.2 0.2\n"));
    ASSERT_EQ(r.point_count, 6);
    EXPECT_FLOAT_EQ(r.points[3].y, 4.0f);
    std::string many = "0 1 24999\n";
    for (int i = 0; i < 25000; ++i) many += "1 ";
    r = run(counts, fixture("b.dat", many + "\n"));
    EXPECT_EQ(r.point_count, 25000);
}

TEST(RangeLine, ErrorsAndFloor) {
    struct Case {
        const char* text;
        int order;
        int count;
        const char* message;  // empty: no error
    };
    const Case cases[] = {
        {"10.0 0.02 20.0\n", 1, 501, ""},
        // The single-precision quotient 6.9999... is taken as the 7 it stands for.
        {"10 0.01 10.07\n", 1, 8, ""},
        {"8.01 0.01 84.99\n", 1, 7699, ""},
        {"10 0.03 10.1\n", 1, 4, ""},  // 3.33 steps: the floor still holds
        {"10.0 0.02 20.0 99\n", 1, 501, ""},
        {"10.0 0.02 20.0\n", 2, 0,
         "2theta min =10\n2theta max. =0.020000\n2theta step =20\nPlease insert correct 2theta min., 2theta "
         "step, 2theta max. before the countings or select the correct format of file"},
        {"10 0 20\n", 1, -1, "*"},
        {"Range 10 0.02 20\n", 1, -1,
         "It expects 2theta min., 2theta step, 2theta max. before the countings"},
        {"", 1, -1, "Error reading 2theta min., 2theta step, 2theta max. before the countings"},
    };
    for (const auto& c : cases) {
        auto f = fixture("r.txt", c.text);
        FILE_HANDLE h;
        open_file_handle(h, f.string());
        float s, st, e;
        std::int32_t n = -5;
        ERROR_TYPE err = read_2theta_range_line(file_handle_unit(h), c.order, s, st, e, n);
        SCOPED_TRACE(c.text);
        if (std::string(c.message).empty()) {
            EXPECT_FALSE(err.error) << err.message;
            EXPECT_EQ(n, c.count);
        } else {
            EXPECT_TRUE(err.error);
            if (std::string(c.message) != "*") {
                EXPECT_EQ(err.message, c.message);
            }
        }
    }
}

TEST(RangeCounts, RealDbwAndFallbackDat) {
    auto r = run(counts, shared("pbso4/xray.dbw"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.point_count, 6001);
    EXPECT_FLOAT_EQ(r.start, 10.0f);
    EXPECT_NEAR(r.end, 160.0f, 1e-3);
    EXPECT_FLOAT_EQ(r.points[0].y, 179);
    EXPECT_FLOAT_EQ(r.points[10].y, 167);
    // The free-column reader fails on a counts file; the loader then falls back.
    r = run(xy, shared("pbso4/neutron.dat"));
    EXPECT_TRUE(r.status.error);
    r = run(counts, shared("pbso4/neutron.dat"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_FLOAT_EQ(r.points[0].y, 220);
    EXPECT_FLOAT_EQ(r.start, 10.0f);
    EXPECT_FLOAT_EQ(r.step, 0.05f);
}

// A counts file written with CR-LF line ends (or tabs between the numbers)
// reads as its LF twin, through the reader and through the .dat fallback.
TEST(RangeCounts, CrLfLineEndsAndTabs) {
    for (const char* text : {"title\r\n8.01 0.01 8.05\r\n 2707 2648\r\n 2666 2639 2620\r\n",
                             "title\n8.01\t0.01\t8.05\n\t2707\t2648\n2666 2639 2620\n"}) {
        SCOPED_TRACE(text);
        const auto f = fixture("crlf.dat", text);
        for (bool loader : {false, true}) {
            pattern_read_result r;
            if (loader)
                read_pattern_file(f.string(), 14, r);
            else
                r = run(counts, f);
            ASSERT_FALSE(r.status.error) << r.status.message;
            ASSERT_EQ(r.point_count, 5);
            EXPECT_FLOAT_EQ(r.start, 8.01f);
            EXPECT_FLOAT_EQ(r.points[4].y, 2620.0f);
            EXPECT_NEAR(r.end, 8.05f, 1e-5);
        }
    }
}

// ---------------------------------------------------------------------------
// GSAS
// ---------------------------------------------------------------------------

std::string std_record(int first, int n) {
    std::string rec;
    for (int i = 0; i < n; ++i) {
        char f[16];
        std::snprintf(f, sizeof f, "  %6d", first + i);
        rec += f;
    }
    return rec + "\n";
}

TEST(GsasReader, StdEsdAndShortFiles) {
    const std::string bank = "BANK 1 25 3 CONST 1000 2 0 0 STD\n";
    auto r = run(gsas, fixture("a.gda", "title\n" + bank + std_record(1, 10) + std_record(11, 10) +
                                            std_record(21, 10)));
    ASSERT_FALSE(r.status.error || r.status.warning) << r.status.message;
    ASSERT_EQ(r.point_count, 25);
    EXPECT_FLOAT_EQ(r.points[24].y, 25);
    EXPECT_FLOAT_EQ(r.end, 10.48f);
    std::string esd;
    for (int rec = 0; rec < 5; ++rec) {
        for (int i = 1; i <= 5; ++i) {
            char f[20];
            std::snprintf(f, sizeof f, "%8d%8d", rec * 5 + i, 3);
            esd += f;
        }
        esd += "\n";
    }
    r = run(gsas, fixture("b.gda", "t\nBANK 1 25 5 CONST 1000 2 0 0 ESD\n" + esd));
    ASSERT_EQ(r.point_count, 25);
    EXPECT_FLOAT_EQ(r.points[24].y, 25);
    r = run(gsas, fixture("c.gda", "BANK 1 100 10 CONST 1000 2 0 0\n" + std_record(1, 10) +
                                       std_record(11, 10) + std_record(21, 10) + std_record(31, 10)));
    EXPECT_EQ(r.point_count, 40);
    EXPECT_FLOAT_EQ(r.end, 10.0f + 39 * 0.02f);
    // A file cut short loads what it holds and says so.
    EXPECT_FALSE(r.status.error);
    EXPECT_TRUE(r.status.warning);
    EXPECT_EQ(r.status.message, "The GSAS file ends after 40 of the 100 points of its BANK line");
    r = run(gsas, fixture("d.gda", "BANK 1 3 1 CONST 1000 2 0 0 STD\n  123     .5  \n"));
    // A field without a point is a whole number, a point is honoured, a blank field reads as 0.
    ASSERT_EQ(r.point_count, 3);
    EXPECT_FLOAT_EQ(r.points[0].y, 123.0f);
    EXPECT_FLOAT_EQ(r.points[1].y, 0.5f);
    EXPECT_FLOAT_EQ(r.points[2].y, 0.0f);
}

TEST(GsasReader, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"bank 1 3 1 CONST 1000 2 0 0\n", "It doesn't seem GSAS file"},
        {" BANK 1 3 1 CONST 1000 2 0 0\n", "It doesn't seem GSAS file"},
        {"BANK 1 3 1 const 1000 2 0 0\n",
         "Cannot read GSAS file with BINTYP=const: only constant-step banks (BINTYP CONST) are read"},
        {"BANK 1 3 1 RALF 1000 2 0 0\n",
         "Cannot read GSAS file with BINTYP=RALF: only constant-step banks (BINTYP CONST) are read"},
        // An FXYE file as GSAS-II writes it: refused for its layout, with a way out.
        {"BANK 1 3 1 CONS 1000.0 2.0 0 0 FXYE\n 1000.0 179.0 13.4\n",
         "Cannot read GSAS file with keyword TYPE=FXYE: only the STD and ESD record layouts are read.\n"
         "Write the pattern as a GSAS STD or ESD file, or as an .xye file (2theta in degrees, intensity, esd)"},
    };
    for (const auto& c : cases) {
        auto r = run(gsas, fixture("e.gda", c.text));
        EXPECT_TRUE(r.status.error);
        EXPECT_EQ(r.status.message, c.message);
    }
    // "CONS" is GSAS's short form of "CONST".
    auto r = run(gsas, fixture("f.gda", "BANK 1 3 1 CONS 1000 2 0 0 STD\n  123     .5  \n"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.point_count, 3);
}

TEST(GsasReader, RealFiles) {
    struct Case {
        const char* file;
        int n;
        float start, step, y0, y10;
    };
    const Case cases[] = {
        {"pbso4/PBSO4_xray.gda", 6001, 10.0f, 0.025f, 179, 167},
        {"lab6/NIST660CBI.gda", 8378, 15.0066f, 0.0131303f, 2364, 2444},
        {"fluorapatite/FAP.gda", 5753, 15.0f, 0.02f, 609, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = run(gsas, shared(c.file));
        ASSERT_FALSE(r.status.error || r.status.warning) << r.status.message;
        EXPECT_EQ(r.point_count, c.n);
        EXPECT_FLOAT_EQ(r.start, c.start);
        EXPECT_FLOAT_EQ(r.step, c.step);
        EXPECT_FLOAT_EQ(r.points[0].y, c.y0);
        if (c.y10 >= 0) {
            EXPECT_FLOAT_EQ(r.points[10].y, c.y10);
        }
        EXPECT_NEAR(r.end, c.start + c.step * (c.n - 1), 1e-3);
    }
}

// ---------------------------------------------------------------------------
// XDD and XDA
// ---------------------------------------------------------------------------

TEST(XddXdaReaders, HeadersRangeAndCounts) {
    const std::string counts11 = "1 2 3 4 5 6 7 8 9 10 11\n";
    auto r = run(xdd, fixture("a.xdd", "/* a\nb\nc */\n20.0 0.05 20.5\n" + counts11));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 11u);
    EXPECT_FLOAT_EQ(r.end, 20.5f);
    r = run(xdd, fixture("b.xdd", "/* a\n20.0 0.05 20.5\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"));
    // "/*" without a close runs to the end of the file: no range line.
    EXPECT_TRUE(r.status.error);
    r = run(xdd, fixture("c.xdd", "title\n20.0 0.05 20.5\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"));
    EXPECT_EQ(r.points.size(), 15u);
    EXPECT_NEAR(r.end, 20.7f, 1e-5);
    r = run(xda, fixture("a.xda", "t1\nt2\n20.0 20.5 0.05\n" + counts11));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 11u);
    EXPECT_FLOAT_EQ(r.step, 0.05f);
    auto f = fixture("b.xda", "only line\n");
    r = run(xda, f);
    EXPECT_EQ(r.status.message, "Error reading file: \n" + f.string());
}

// ---------------------------------------------------------------------------
// XRDML
// ---------------------------------------------------------------------------

TEST(XrdmlReader, TagTestAndValues) {
    int first = 0, last = 0;
    EXPECT_TRUE(xml_tag_attribute_span("<positions axis=\"2Theta\" unit=\"deg\">", "positions", first, last));
    std::vector<std::string> q;
    int n = 0;
    xml_tag_quoted_values("<positions axis=\"2Theta\" unit=\"deg\">", "positions", q, n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(q[0], "2Theta");
    EXPECT_FALSE(xml_tag_attribute_span("<a> positions", "positions", first, last));
    EXPECT_FALSE(xml_tag_attribute_span("positions axis>", "positions", first, last));
    float v = 7;
    xml_real_between_tags("<a>1.5</a>", v);
    EXPECT_FLOAT_EQ(v, 1.5f);
    xml_real_between_tags("<a>1.5", v);
    EXPECT_FLOAT_EQ(v, 1.5f);
}

TEST(XrdmlReader, FixturesAndErrors) {
    auto head = std::string(
        "<xrdMeasurements>\n<usedWavelength intended=\"K-Alpha 1\">\n<kAlpha1 "
        "unit=\"A\">1.5405980</kAlpha1>\n");
    std::string ints;
    for (int i = 0; i < 3501; ++i) ints += std::to_string(i % 7) + " ";
    auto body =
        std::string(
            "<dataPoints>\n<positions axis=\"2Theta\" unit=\"deg\">\n<startPosition>10</startPosition>\n"
            "<endPosition>80</endPosition>\n</positions>\n<intensities unit=\"counts\">") +
        ints + "</intensities>\n</dataPoints>\n";
    auto r = run(xrdml, fixture("a.xrdml", head + body));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.wavelength_count, 1);
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.540598f);
    EXPECT_EQ(r.points.size(), 3501u);
    EXPECT_NEAR(r.step, 0.02f, 1e-6);
    EXPECT_NEAR(r.end, 80.0f, 1e-3);
    // No wavelength attribute, a zero wavelength, intensities over several lines.
    r = run(xrdml, fixture("b.xrdml", "<usedWavelength>\n<k>1.54</k>\n" + body));
    EXPECT_EQ(r.wavelength_count, 0);
    r = run(xrdml, fixture("c.xrdml", "<usedWavelength a=\"b\">\n<k>0</k>\n" + body));
    EXPECT_EQ(r.wavelength_count, 0);
    r = run(xrdml,
            fixture("d.xrdml",
                    "<dataPoints>\n<intensities unit=\"counts\">1 2\n3</intensities>\n</dataPoints>\n"));
    EXPECT_TRUE(r.status.error);
    r = run(xrdml, fixture("e.xrdml", "<dataPoints>\n</dataPoints>\n<intensities>1 2</intensities>\n"));
    EXPECT_TRUE(r.status.error);
}

TEST(XrdmlReader, RealFilesBothSchemas) {
    auto r = run(xrdml, shared("readers/empyrean.xrdml"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 196u);
    EXPECT_FLOAT_EQ(r.start, 30.05f);
    EXPECT_NEAR(r.end, 41.75f, 1e-4);
    EXPECT_FLOAT_EQ(r.points[0].y, 8);
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.540598f);
    // Schema 2 keeps the counts in <counts>.
    r = run(xrdml, shared("readers/examples_xrdml21.xrdml"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 3998u);
    EXPECT_FLOAT_EQ(r.start, 15.02343028f);
    EXPECT_NEAR(r.end, 119.98691f, 1e-3);
    EXPECT_FLOAT_EQ(r.points[0].y, 10704);
    EXPECT_FLOAT_EQ(r.points[1].y, 10742);
    r = run(xrdml, shared("la_oh3/La2O3junio3.xrdml"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_FLOAT_EQ(r.start, 10.02343028f);
    EXPECT_NEAR(r.end, 89.98685073f, 1e-3);
}

// ---------------------------------------------------------------------------
// UXD, UDF, CPI
// ---------------------------------------------------------------------------

TEST(UxdReader, KeywordsAndCounts) {
    const std::string counts3 = "1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 16\n17 18 19 20 21 22 23 24\n";
    auto r = run(uxd, fixture("a.uxd",
                              "; c\n_wl1 = 1.5406\n_WL2=1.54439\n_WLRATIO=0.5\n_STEPTIME=1\n_START=5\n"
                              "\t\n_STEPSIZE=0.02\n_COUNTS\n" +
                                  counts3 + "_RANGE=2\n7 7\n"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 24u);
    EXPECT_EQ(r.wavelength_count, 2);
    EXPECT_FLOAT_EQ(r.wavelengths[1], 1.54439f);
    EXPECT_FLOAT_EQ(r.ratios[1], 0.5f);
    EXPECT_FLOAT_EQ(r.start, 5.0f);
    EXPECT_NEAR(r.end, 5.46f, 1e-5);
    r = run(uxd, fixture("b.uxd", "_START 5\n_COUNTS\n1 2\n"));
    EXPECT_TRUE(r.status.error);
    r = run(uxd, fixture("c.uxd", "\t_COUNTS\n1 2\n"));
    EXPECT_TRUE(r.status.error);
    r = run(uxd, fixture("d.uxd", "_STEPSIZE=0.5\n_COUNTS\n1 2\n"));
    EXPECT_FLOAT_EQ(r.points[1].x, 0.5f);
}

TEST(UxdReader, RealFileWithAngleCountPairs) {
    auto r = run(uxd, shared("readers/BT86_.UXD"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.wavelength_count, 3);
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.5406f);
    EXPECT_FLOAT_EQ(r.ratios[2], 0.5f);  // _WLRATIO after _WL3
    EXPECT_FLOAT_EQ(r.start, 3.0f);
    EXPECT_FLOAT_EQ(r.points[0].y, 187);
    EXPECT_FLOAT_EQ(r.points[1].x, 3.016f);
    EXPECT_FLOAT_EQ(r.end, 40.0f);
    EXPECT_FLOAT_EQ(r.points.back().y, 269);
}

TEST(UdfReader, HeaderRawScanAndSlash) {
    const std::string rows =
        "1,2,3,4,5,6,7,8\n9,10,11,12,13,14,15,16\n17,18,19,20,21,22,23,24\n25,26,27,28,29,/\n";
    auto r = run(udf, fixture("a.udf",
                              "SampleIdent,x,/\nLabdaAlpha1, 1.540598,/\nDataAngleRange, 5.0000, 80.0000,/\n"
                              "ScanStepSize, 0.020,/\nRawScan\n" +
                                  rows));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.wavelength_count, 1);
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.540598f);
    EXPECT_FLOAT_EQ(r.start, 5.0f);
    // The last line ends with "/": its counts are kept.
    EXPECT_EQ(r.points.size(), 29u);
    EXPECT_NEAR(r.end, 5.56f, 1e-5);
    r = run(udf, fixture("b.udf", "ScanStepSize,/\nRawScan\n1,2\n"));
    EXPECT_TRUE(r.status.error);
    r = run(udf, fixture("c.udf", "ScanStepSize, 1,/\nend of RawScan\n1,2\n"));
    EXPECT_FLOAT_EQ(r.points[1].x, 1.0f);
}

TEST(UdfReader, RealFile) {
    auto r = run(udf, shared("la_oh3/La2O3junio3.udf"));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.540598f);
    EXPECT_FLOAT_EQ(r.start, 10.02343f);
    EXPECT_FLOAT_EQ(r.step, 0.02626056501f);
    EXPECT_EQ(r.points.size(), 3046u);
    EXPECT_FLOAT_EQ(r.points.back().y, 425);
}

TEST(CpiReader, HeaderAndMarker) {
    std::string cnt;
    for (int i = 0; i < 501; ++i) cnt += std::to_string(i) + "\n";
    auto r = run(cpi, fixture("a.cpi", "SIETRONICS\n10.00\n20.00\n0.02\nCu\n1.5406\nx\nSCANDATA\n" + cnt));
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.points.size(), 501u);
    EXPECT_NEAR(r.end, 20.0f, 1e-4);
    EXPECT_FLOAT_EQ(r.wavelengths[0], 1.5406f);
    EXPECT_FLOAT_EQ(r.ratios[0], 1.0f);
    for (const char* bad :
         {"a\n10\nb\n0.02\nc\nword\nSCANDATA\n1\n", "a\n10\nb\n0.02\nc\n1.5\n SCANDATA\n1\n",
          "a\n10\nb\n0.02\nc\n1.5\nscandata\n1\n", "a\n10\n"}) {
        r = run(cpi, fixture("b.cpi", bad));
        EXPECT_TRUE(r.status.error) << bad;
    }
}

}  // namespace
