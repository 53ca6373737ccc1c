#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/fortran_io.h"
#include "common/test_support.h"
#include "pattern/datasetmod.h"

namespace {

using namespace zarn;
namespace fs = std::filesystem;

DATASET_TYPE ramp(int n) {
    DATASET_TYPE ds;
    std::vector<float> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = 10.0f + 0.5f * i;
        y[static_cast<std::size_t>(i)] = 2.0f * i + 1.0f;
    }
    set_dataset_pattern(ds, x, y, n, "ramp.xy", 1);
    return ds;
}

std::vector<std::string> printed(const DATASET_TYPE& ds, bool close) {
    auto dir = zarn::testing::fresh_temp_dir("box");
    const fs::path f = dir / "box.lst";
    EXPECT_TRUE(fio::open_unit(77, f, fio::open_mode::replace));
    dataset_print_info(ds, 77, close);
    fio::close_unit(77);
    std::ifstream in(f);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(DataSet, PatternInformationBox) {
    const std::string pad(16, ' ');
    const std::string stars = pad + std::string(52, '*');
    auto lines = printed(DATASET_TYPE{}, true);
    const std::vector<std::string> expected = {
        "",
        stars,
        pad + "*              Pattern information                 *",
        pad + "*                                                  *",
        pad + "*          2-Theta min    =   0.0000               *",
        pad + "*          2-Theta max    =   0.0000               *",
        pad + "*          Step           =   0.0000               *",
        pad + "*          Ncounts        =        0               *",
        pad + "*                                                  *",
        stars,
    };
    EXPECT_EQ(lines, expected);

    DATASET_TYPE ds = ramp(5);
    ds.step = 0.5f;
    const float w[2] = {1.54056f, 1.54439f};
    set_dataset_wavelengths(ds, 2, w);
    lines = printed(ds, false);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[4], pad + "*          2-Theta min    =  10.0000               *");
    EXPECT_EQ(lines[7], pad + "*          Wavel.,ratio   =   1.540560  1.000000   *");
    EXPECT_EQ(lines[8], pad + "*                             1.544390  0.500000   *");
    for (const auto& l : lines) {
        if (!l.empty()) {
            EXPECT_EQ(l.size(), 68u) << l;
        }
    }
    ds.data_kind = 2;
    EXPECT_EQ(printed(ds, true).size(), 3u);
}

TEST(DataSet, WavelengthsAndFirstDataSet) {
    DATASET_TYPE ds;
    const float w[3] = {1.5f, 1.6f, 1.7f};
    set_dataset_wavelengths(ds, 3, w);
    EXPECT_EQ(ds.ratios, (std::vector<float>{1.0f, 0.5f, 0.0f}));
    set_dataset_wavelengths(ds, 0, w);
    EXPECT_EQ(ds.wavelength_count, 3);
    clear_datasets(engine_datasets());
    EXPECT_EQ(first_dataset_wavelength_count(), 1);
    EXPECT_EQ(first_dataset_radiation(), 0);
    EXPECT_EQ(first_dataset_wavelengths(), (std::vector<float>{1.54056f, 1.5444274f}));
    append_dataset(engine_datasets(), ds);
    EXPECT_FLOAT_EQ(first_dataset_wavelength(), 1.5f);
    clear_datasets(engine_datasets());
}

TEST(DataSet, RangesWindowsAndScaling) {
    DATASET_TYPE ds = ramp(10);  // 10.0 .. 14.5
    dataset_range_from_2theta(ds, 5.0f, 100.0f);
    EXPECT_EQ(ds.first, 1);
    EXPECT_EQ(ds.last, 10);
    dataset_range_from_2theta(ds, 10.7f, 12.2f);
    EXPECT_EQ(ds.first, 3);  // 11.0
    EXPECT_EQ(ds.last, 5);   // 12.0
    EXPECT_FLOAT_EQ(dataset_range_start_2theta(ds), 11.0f);
    dataset_resize_calc(ds);
    EXPECT_EQ(dataset_calc_point_count(ds), 3);

    DATASET_TYPE c = ramp(10);
    dataset_cut_to_2theta_window(c);
    EXPECT_EQ(dataset_point_count(c), 10);
    dataset_cut_to_2theta_window(c, 11.2f, 13.0f);
    EXPECT_EQ(dataset_point_count(c), 4);  // 11.5 .. 13.0
    EXPECT_FLOAT_EQ(c.two_theta_min, 11.5f);
    EXPECT_FLOAT_EQ(c.two_theta_max, 13.0f);
    EXPECT_EQ(c.last, 4);
    dataset_cut_to_2theta_window(c, 50.0f, 60.0f);
    EXPECT_EQ(dataset_point_count(c), 4);

    DATASET_TYPE s = ramp(5);  // counts 1, 3, 5, 7, 9
    dataset_scale_counts(s);
    EXPECT_FLOAT_EQ(s.counts[4], 1000.0f);
    EXPECT_NEAR(s.counts[0] / s.counts[1], 1.0f / 3.0f, 1e-6);
    DATASET_TYPE z = ramp(3);
    z.counts = {0, 0, 0};
    dataset_scale_counts(z);
    EXPECT_EQ(z.counts, (std::vector<float>{0, 0, 0}));

    DATASET_TYPE k = ramp(4);
    k.zero_shift = 0.1f;
    dataset_apply_corrections(k);
    EXPECT_FLOAT_EQ(k.corrected_two_theta[0], 9.8f);
    EXPECT_NEAR(dataset_d_min(ramp(2)), 1.54056 / (2 * std::sin(10.5 * M_PI / 360)), 1e-4);
}

TEST(DataSet, ProjectSectionRoundTrip) {
    dataset_list list;
    DATASET_TYPE a = ramp(20);
    const float w[2] = {1.54056f, 1.54439f};
    set_dataset_wavelengths(a, 2, w);
    a.step = 0.5f;
    a.radiation_kind = 1;
    a.synchrotron = true;
    a.background_settings.kind = 3;
    a.background_settings.automatic = false;
    a.background_settings.max_2theta = 19.5f;
    set_dataset_range(a, 2, 19);
    a.background_curve.assign(18, 4.0f);
    a.background_curve_present = true;
    a.calculated.assign(18, 2.0f);
    a.background_points = {{10.0f, 1.0f}, {15.0f, 2.0f}};
    a.background_coefficients = {1, 2, 3};
    a.reference_2theta = 14.75f;
    a.style.values[8] = 0;
    append_dataset(list, a);
    DATASET_TYPE b;  // no points, one wavelength
    const float w1[1] = {0.8f};
    set_dataset_wavelengths(b, 1, w1);
    b.data_kind = 2;
    append_dataset(list, b);

    auto dir = zarn::testing::fresh_temp_dir("section");
    const fs::path f = dir / "s.bin";
    {
        fio::record_writer out;
        ASSERT_TRUE(out.open(f));
        ASSERT_TRUE(write_datasets_section(list, out));
        ASSERT_TRUE(out.close());
    }
    dataset_list back;
    fio::record_reader in;
    ASSERT_TRUE(in.open(f));
    ERROR_TYPE e;
    ASSERT_TRUE(read_datasets_section(back, in, e)) << e.message;
    ASSERT_EQ(back.size(), 2u);
    const DATASET_TYPE& r = back[0];
    EXPECT_EQ(r.two_theta, a.two_theta);
    EXPECT_EQ(r.counts, a.counts);
    EXPECT_EQ(r.wavelengths, a.wavelengths);
    EXPECT_EQ(r.ratios, a.ratios);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.last, 19);
    EXPECT_EQ(r.pattern_name, "ramp.xy");
    EXPECT_EQ(r.radiation_kind, 1);
    EXPECT_TRUE(r.synchrotron);
    EXPECT_EQ(r.background_settings.kind, 3);
    EXPECT_FALSE(r.background_settings.automatic);
    EXPECT_FLOAT_EQ(r.background_settings.max_2theta, 19.5f);
    EXPECT_EQ(r.background_curve, a.background_curve);
    EXPECT_EQ(r.calculated, a.calculated);
    ASSERT_EQ(r.background_points.size(), 2u);
    EXPECT_FLOAT_EQ(r.background_points[1].y, 2.0f);
    EXPECT_EQ(r.background_coefficients, a.background_coefficients);
    EXPECT_FLOAT_EQ(r.reference_2theta, 14.75f);
    EXPECT_EQ(r.style.values, a.style.values);
    EXPECT_EQ(back[1].data_kind, 2);
    EXPECT_EQ(dataset_point_count(back[1]), 0);
    EXPECT_FLOAT_EQ(back[1].wavelengths[0], 0.8f);
}

TEST(DataSet, BrokenSectionsReportAndStaySafe) {
    auto dir = zarn::testing::fresh_temp_dir("broken");
    struct Case {
        std::vector<std::vector<std::int32_t>> records;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Error on reading datasets"},
        {{{1}}, "Error on reading diffraction data"},
        {{{1}, {1, 2000000000, 0}}, "Error on reading diffraction data"},  // huge count, short record
        {{{1}, {1, -5, 0}}, "Error on reading diffraction data"},
        {{{1}, {1, 0, 3}, {0}}, "Error on reading diffraction data"},
    };
    for (const auto& c : cases) {
        const fs::path f = dir / "b.bin";
        {
            fio::record_writer out;
            ASSERT_TRUE(out.open(f));
            for (const auto& rec : c.records) {
                out.put(std::span<const std::int32_t>(rec));
                out.end_record();
            }
            out.close();
        }
        dataset_list back;
        fio::record_reader in;
        ASSERT_TRUE(in.open(f));
        ERROR_TYPE e;
        EXPECT_FALSE(read_datasets_section(back, in, e));
        EXPECT_EQ(e.message, c.message);
    }
}

}  // namespace
