#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/engine_channel.h"
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "pattern/cif_frm.h"
#include "pattern/datasetmod.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_readers.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

fs::path fixture(const std::string& name, const std::string& text) {
    static const fs::path dir = zarn::testing::fresh_temp_dir("loading");
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

fs::path shared(const std::string& rel) {
    return zarn::testing::shared_file(fs::path("powder") / rel);
}

TEST(TypeCodes, KeywordsAndExtensions) {
    EXPECT_EQ(format_keyword_type("xy"), 3);
    EXPECT_EQ(format_keyword_type("XY   "), 3);
    EXPECT_EQ(format_keyword_type(" XY"), 0);
    EXPECT_EQ(format_keyword_type("COUNT"), 0);
    EXPECT_EQ(format_keyword_type("XYE"), 0);
    EXPECT_EQ(format_keyword_type("double"), 15);
    EXPECT_EQ(format_keyword_type("Gsas"), 4);
    EXPECT_EQ(format_keyword_type("CIF"), 5);
    EXPECT_EQ(format_keyword_type("COUNTS"), 2);
    const std::pair<const char*, int> ext[] = {
        {"a.XrdMl", 13}, {"a.xrdml", 13}, {"a.xy", 3},   {"a.xye", 6},  {"a", 0},      {"a.", 0},
        {"a.raw", 0},    {"a.rtv", 5},    {"a.gda", 4},  {"a.txt", 14}, {"a.POW", 14}, {"a.uxd", 7},
        {"a.cpi", 8},    {"a.xdd", 9},    {"a.dbw", 10}, {"a.xda", 11}, {"a.udf", 12}, {"d.x/file", 0},
    };
    for (auto [name, code] : ext) EXPECT_EQ(data_file_type(name), code) << name;
}

TEST(ReadPatternFile, OpenAndTypeFailures) {
    pattern_read_result r;
    read_pattern_file("/nonexistent/file.raw", 0, r);
    ASSERT_TRUE(r.status.error);
    EXPECT_EQ(r.status.message.rfind("Cannot open /nonexistent/file.raw\n Message: ", 0), 0u)
        << r.status.message;
    auto f = fixture("p.raw", "1 2\n");
    read_pattern_file(f.string(), data_file_type(f.string()), r);
    EXPECT_EQ(r.status.message, "Unknown File Type.\nFile: " + f.string());
}

struct RealCase {
    const char* file;
    int n;
    float first, last, y0;
    float wavelength;  // 0: the file gives none
};

TEST(LoadDataFile, RealFilesByExtension) {
    const RealCase cases[] = {
        {"pbso4/PBSO4_xray.gda", 6001, 10.0f, 160.0f, 179, 0},
        {"pbso4/xray.dat", 6001, 10.0f, 160.0f, 179, 0},  // free columns fail, then range and counts
        {"pbso4/xray.dbw", 6001, 10.0f, 160.0f, 179, 0},
        // 7699 counts: the range line 8.01 0.01 84.99 implies every one of them.
        {"cimetidine/cime.dat", 7699, 8.01f, 84.99f, 2707, 0},
        {"lab6/LaB6_d500_si_psd.xye", 17381, 4.57208f, 150.5783f, 950.18403f, 0},
        {"readers/empyrean.xrdml", 196, 30.05f, 41.75f, 8, 1.540598f},
        {"readers/examples_xrdml21.xrdml", 3998, 15.02343f, 119.98691f, 10704, 1.540598f},
        {"readers/BT86_.UXD", -1, 3.0f, 40.0f, 187, 1.5406f},
        {"la_oh3/La2O3junio3.udf", 3046, 10.02343f, -1, 3819, 1.540598f},
        {"readers/PSI_DMC.dat", 3200, 2.948f, 2.948f + 3199 * 0.05f, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DATASET_TYPE ds;
        ASSERT_EQ(load_data_file(ds, shared(c.file).string(), false), 0);
        if (c.n > 0) {
            EXPECT_EQ(dataset_point_count(ds), c.n);
        }
        EXPECT_NEAR(ds.two_theta_min, c.first, 1e-4);
        if (c.last > 0) {
            EXPECT_NEAR(ds.two_theta_max, c.last, 2e-3);
        }
        if (c.y0 >= 0) {
            EXPECT_FLOAT_EQ(ds.counts[0], c.y0);
        }
        EXPECT_EQ(ds.first, 1);
        EXPECT_EQ(ds.last, dataset_point_count(ds));
        EXPECT_EQ(ds.corrected_two_theta, ds.two_theta);
        EXPECT_EQ(ds.pattern_name, shared(c.file).string());
        if (c.wavelength > 0) {
            ASSERT_GE(ds.wavelength_count, 1);
            EXPECT_FLOAT_EQ(ds.wavelengths[0], c.wavelength);
        } else {
            EXPECT_EQ(ds.wavelength_count, 0);
        }
    }
}

TEST(LoadDataFile, UnreadableRealFileLeavesDataSetUntouched) {
    // A detector line begins the data of this layout: the range is refused.
    DATASET_TYPE ds;
    ds.pattern_name = "kept";
    EXPECT_EQ(load_data_file(ds, shared("readers/D1A5.dat").string(), false), 1);
    EXPECT_EQ(ds.pattern_name, "kept");
    EXPECT_EQ(dataset_point_count(ds), 0);
}

// A file of the DOUBLE layout (lines of counts, each followed by a line of
// their standard deviations) read without that keyword: the values are read
// as counts, as asked, but the listing says what they look like.
TEST(LoadDataFile, EsdLinesReadAsCountsGiveAWarning) {
    const std::string text =
        "8.00 0.01 8.09\n 2707 2648 2666 2639 2620\n 52.0 51.5 51.6 51.4 51.2\n"
        " 2726 2619 2691 2631 2685\n 52 51 52 51 52\n";
    const auto f = fixture("esd.dat", text);
    set_show_message_handler(zarn::testing::record_shown_message);
    zarn::testing::shown_messages().clear();
    DATASET_TYPE ds;
    EXPECT_EQ(load_data_file(ds, f.string(), false), 0);
    set_show_message_handler(nullptr);
    ASSERT_EQ(zarn::testing::shown_messages().size(), 1u);
    EXPECT_EQ(zarn::testing::shown_messages()[0].rfind("WARNING", 0), 0u);
    EXPECT_NE(zarn::testing::shown_messages()[0].find("DOUBLE"), std::string::npos);
    EXPECT_EQ(dataset_point_count(ds), 10);

    pattern_read_result r;
    read_pattern_file(f.string(), 15, r);
    EXPECT_FALSE(r.status.error || r.status.warning) << r.status.message;
    ASSERT_EQ(r.point_count, 10);
    EXPECT_FLOAT_EQ(r.points[5].y, 2726.0f);
    // Ordinary counts files, one value a line or many, give no warning.
    for (const std::string& ordinary : {std::string("8 0.01 8.03\n100\n120\n130\n110\n"),
                                        std::string("8 0.01 8.05\n2707 2648 2666\n2639 2620 2726\n")}) {
        read_pattern_file(fixture("plain.dat", ordinary).string(), 2, r);
        EXPECT_FALSE(r.status.error || r.status.warning) << r.status.message;
    }
    // The esd layout with one value a line.
    read_pattern_file(fixture("one.dat", "8 0.01 8.01\n100\n10\n121\n11\n").string(), 2, r);
    EXPECT_TRUE(r.status.warning);
    for (const char* real : {"pbso4/xray.dbw", "cimetidine/cime.dat", "readers/PSI_DMC.dat"}) {
        read_pattern_file(shared(real).string(), data_file_type(real), r);
        EXPECT_FALSE(r.status.error || r.status.warning) << real << r.status.message;
    }
}

wavelength_choice neutron_choice() {
    wavelength_choice c;
    c.accepted = true;
    c.radiation = 3;
    c.count = 1;
    c.wavelengths = {1.909f, 0.0f};
    return c;
}
wavelength_choice synchrotron_choice() {
    wavelength_choice c;
    c.accepted = true;
    c.radiation = 2;
    c.count = 2;
    c.wavelengths = {0.8f, 0.81f};
    c.ratios = {1.0f, 0.3f};
    return c;
}
wavelength_choice cancelled_choice() {
    wavelength_choice c = synchrotron_choice();
    c.accepted = false;
    return c;
}

TEST(LoadDataFile, WavelengthSources) {
    auto f = fixture("w.xy", "10 1\n11 2\n");
    set_choose_wavelength_handler(neutron_choice);
    DATASET_TYPE ds;
    ASSERT_EQ(load_data_file(ds, f.string(), true), 0);
    EXPECT_EQ(ds.radiation_kind, 1);
    EXPECT_FLOAT_EQ(ds.wavelengths[0], 1.909f);
    set_choose_wavelength_handler(synchrotron_choice);
    DATASET_TYPE s;
    ASSERT_EQ(load_data_file(s, f.string(), true), 0);
    EXPECT_TRUE(s.synchrotron);
    EXPECT_EQ(s.radiation_kind, 0);
    EXPECT_EQ(s.wavelength_count, 2);
    EXPECT_FLOAT_EQ(s.ratios[1], 0.3f);
    // A cancelled dialog's values are not taken: the file's (none) stay.
    set_choose_wavelength_handler(cancelled_choice);
    DATASET_TYPE c;
    ASSERT_EQ(load_data_file(c, f.string(), true), 0);
    EXPECT_FALSE(c.synchrotron);
    EXPECT_EQ(c.wavelength_count, 0);
    // Batch (no asking): no wavelength. A data set with one keeps it.
    DATASET_TYPE b;
    ASSERT_EQ(load_data_file(b, f.string(), false), 0);
    EXPECT_EQ(b.wavelength_count, 0);
    DATASET_TYPE k;
    const float w[1] = {0.7f};
    set_dataset_wavelengths(k, 1, w);
    ASSERT_EQ(load_data_file(k, fixture("w2.xy", "1.5406\n10 1\n").string(), true), 0);
    EXPECT_FLOAT_EQ(k.wavelengths[0], 0.7f);
    set_choose_wavelength_handler(nullptr);
}

const char* pd_block =
    "data_a\n_diffrn_radiation_wavelength 1.5406\nloop_\n_pd_meas_2theta_scan\n_pd_meas_counts_total\n"
    "10.00 5\n10.02 6\n10.05 7\n";

TEST(PowderCif, ColumnsRangesAndBlocks) {
    DATASET_TYPE ds;
    ASSERT_EQ(load_data_file(ds, fixture("a.cif", pd_block).string(), false), 0);
    EXPECT_EQ(dataset_point_count(ds), 3);
    EXPECT_FLOAT_EQ(ds.two_theta[2], 10.05f);
    EXPECT_NEAR(ds.step, 0.025f, 1e-6);
    EXPECT_FLOAT_EQ(ds.wavelengths[0], 1.5406f);

    pattern_read_result r;
    read_pattern_file(fixture("b.cif", std::string(pd_block) + "_pd_meas_2theta_range_inc 0.02\n").string(),
                      5, r);
    EXPECT_FLOAT_EQ(r.step, 0.02f);

    std::string ints =
        "data_c\n_pd_meas_2theta_range_min 5\n_pd_meas_2theta_range_inc "
        "0.01\nloop_\n_pd_meas_intensity_total\n";
    for (int i = 0; i < 1000; ++i) ints += "1\n";
    read_pattern_file(fixture("c.cif", ints).string(), 5, r);
    ASSERT_FALSE(r.status.error) << r.status.message;
    EXPECT_EQ(r.point_count, 1000);
    EXPECT_NEAR(r.end, 14.99f, 1e-4);

    std::string no_inc = ints;
    no_inc.erase(no_inc.find("_pd_meas_2theta_range_inc"),
                 std::string("_pd_meas_2theta_range_inc 0.01\n").size());
    read_pattern_file(fixture("d.cif", no_inc).string(), 5, r);
    EXPECT_EQ(r.status.message, "Undefined range in pdCIF file");

    read_pattern_file(
        fixture("e.cif", "data_e\nloop_\n_pd_meas_2theta_scan\n_pd_meas_counts_total\n10 5\n11 ?\n").string(),
        5, r);
    EXPECT_EQ(r.status.message, "Cannot find intensity measurements in pdCIF file");

    // A pattern block followed by a block without pattern items.
    read_pattern_file(fixture("f.cif", std::string(pd_block) + "data_b\n_cell_length_a 5\n").string(), 5, r);
    EXPECT_FALSE(r.status.error);
    EXPECT_EQ(r.point_count, 3);
    EXPECT_EQ(r.wavelength_count, 0);
}

// Some programs end the pattern of an .rtv file with a filler point of
// weight zero, "1(1000)": it is not a measurement and is not loaded.
TEST(PowderCif, TrailingFillerPointIsDropped) {
    const std::string head =
        "data_r\nloop_\n_pd_meas_2theta_scan\n_pd_meas_intensity_total\n"
        "10.00 100(10)\n10.02 121(11)\n10.04 144(12)\n";
    DATASET_TYPE ds;
    ASSERT_EQ(load_data_file(ds, fixture("filler.rtv", head + "10.06 1(1000)\n").string(), false), 0);
    EXPECT_EQ(dataset_point_count(ds), 3);
    EXPECT_FLOAT_EQ(ds.two_theta_max, 10.04f);
    EXPECT_FLOAT_EQ(ds.counts.back(), 144.0f);
    // A last point measured as the others were stays, so does a weak net
    // intensity whose uncertainty is that of its neighbours.
    pattern_read_result r;
    for (const char* last : {"10.06 169(13)\n", "10.06 0.2(12)\n", "10.06 1\n"}) {
        read_pattern_file(fixture("kept.rtv", head + last).string(), 5, r);
        ASSERT_FALSE(r.status.error) << r.status.message;
        EXPECT_EQ(r.point_count, 4) << last;
    }
    // The uncertainty is in units of the last digit.
    cif_item_table items;
    init_cif_items(items);
    FILE_HANDLE h;
    open_file_handle(h, fixture("su.cif", "data_s\nloop_\n_pd_meas_intensity_total\n2.345(12)\n1(1000)\n1.5e2(3)\n7\n")
                            .string());
    bool more = false;
    std::string name;
    ERROR_TYPE st;
    read_cif_block(items, file_handle_unit(h), more, name, st);
    const CIFWORD_TYPE& it = items[static_cast<std::size_t>(cif_item_position("_pd_meas_intensity_total", items) - 1)];
    ASSERT_EQ(it.count, 4);
    EXPECT_NEAR(it.uncertainties[0], 0.012f, 1e-7);
    EXPECT_FLOAT_EQ(it.uncertainties[1], 1000.0f);
    EXPECT_FLOAT_EQ(it.uncertainties[2], 30.0f);
    EXPECT_FLOAT_EQ(it.uncertainties[3], 0.0f);
}

TEST(PowderCif, DSpacingsAreConverted) {
    const std::string text =
        "data_d\n_diffrn_radiation_wavelength 1.5406\nloop_\n_pd_proc_d_spacing\n_pd_meas_2theta_scan\n"
        "_pd_proc_intensity_net\n0.5 1 3\n1.0 2 4\n";
    pattern_read_result r;
    read_pattern_file(fixture("g.cif", text).string(), 5, r);
    EXPECT_EQ(r.x_kind, 2);
    EXPECT_FLOAT_EQ(r.points[0].x, 0.5f);
    DATASET_TYPE ds;
    ASSERT_EQ(load_data_file(ds, fixture("g2.cif", text).string(), false), 0);
    EXPECT_FLOAT_EQ(ds.two_theta[0], -999.0f);
    EXPECT_NEAR(ds.two_theta[1], 2.0 * std::asin(1.5406 / 2.0) * 180.0 / M_PI, 1e-3);  // 100.76°
}

TEST(CifBlocks, ItemsLoopsAndBlocks) {
    const std::string text =
        "data_first\n_cell_length_a 10.234(3)\n_cell_length_a 99\n_cell_length_b ?\n_cell_length_c .\n"
        "_cell_angle_alpha\n90\n_SPACE_GROUP_IT_NUMBER 62\n_unknown\n;\n_cell_angle_beta 1\n;\n"
        "loop_ _atom_site_label _other\n_atom_site_fract_x\n'Pb 1' q 0.1(2) O1\nq ? O2 q\n.\n"
        "data_second\n_cell_length_a 5\n";
    auto f = fixture("s.cif", text);
    FILE_HANDLE h;
    open_file_handle(h, f.string());
    cif_item_table items;
    init_cif_items(items);
    bool more = false;
    std::string name;
    ERROR_TYPE st;
    read_cif_block(items, file_handle_unit(h), more, name, st);
    EXPECT_TRUE(more);
    EXPECT_EQ(name, "data_first");
    auto item = [&](const char* tag) -> const CIFWORD_TYPE& {
        return items[static_cast<std::size_t>(cif_item_position(tag, items) - 1)];
    };
    EXPECT_FLOAT_EQ(item("_cell_length_a").values[0], 10.234f);
    EXPECT_FALSE(item("_cell_length_b").found);
    EXPECT_TRUE(item("_cell_length_c").found);
    EXPECT_FLOAT_EQ(item("_cell_length_c").values[0], 0.0f);
    EXPECT_FALSE(item("_cell_angle_alpha").found);
    EXPECT_FALSE(item("_cell_angle_beta").found);  // inside a skipped text field
    EXPECT_FLOAT_EQ(item("_symmetry_Int_Tables_number").values[0], 62.0f);
    const auto& label = item("_atom_site_label");
    const auto& x = item("_atom_site_fract_x");
    ASSERT_EQ(label.count, 3);
    EXPECT_EQ(label.texts[0], "Pb 1");
    EXPECT_EQ(label.texts[1], "O1");
    EXPECT_EQ(label.texts[2], "O2");
    ASSERT_EQ(x.count, 3);
    EXPECT_FLOAT_EQ(x.values[0], 0.1f);
    EXPECT_FLOAT_EQ(x.values[1], CIF_MISSING_VALUE);
    EXPECT_FLOAT_EQ(x.values[2], CIF_MISSING_VALUE);
    EXPECT_FALSE(cif_item_values_complete(x));
    read_cif_block(items, file_handle_unit(h), more, name, st);
    EXPECT_FALSE(more);
    EXPECT_EQ(name, "data_second");
    EXPECT_FLOAT_EQ(item("_cell_length_a").values[0], 5.0f);
    EXPECT_FALSE(item("_atom_site_label").found);
}

TEST(CombineDataSets, CommonRangeAndSum) {
    auto make = [](float start, float step, int n, float level) {
        DATASET_TYPE ds;
        std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n), level);
        for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = start + step * i;
        set_dataset_pattern(ds, x, y, n, "p", 1);
        ds.step = step;
        return ds;
    };
    std::vector<DATASET_TYPE> list = {make(10, 0.02f, 501, 100), make(12, 0.01f, 1001, 50), DATASET_TYPE{}};
    const float w[1] = {1.5f};
    set_dataset_wavelengths(list[0], 1, w);
    DATASET_TYPE out;
    ERROR_TYPE e;
    combine_datasets(list, out, e);
    ASSERT_FALSE(e.error);
    EXPECT_FLOAT_EQ(out.two_theta_min, 12.0f);
    EXPECT_NEAR(out.two_theta_max, 20.0f, 1e-3);
    EXPECT_NEAR(out.step, 0.01f, 1e-5);
    for (float c : out.counts) EXPECT_NEAR(c, 150.0f, 1e-2);
    EXPECT_EQ(out.pattern_name, "generated_data.xy");
    EXPECT_FLOAT_EQ(out.wavelengths[0], 1.5f);
    list.resize(1);
    combine_datasets(list, out, e);
    EXPECT_EQ(e.message, "Error combining datasets");
}

}  // namespace
