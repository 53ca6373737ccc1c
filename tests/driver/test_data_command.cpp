// The data command: directive table, consistency checks, loading of a
// pattern, cell-content summary and the job start from a data file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/riflessi.h"
#include "base/engine_channel.h"
#include "base/user_request.h"
#include "base/fortran_io.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "driver/engine_reset.h"
#include "reciprocal/mad_state.h"
#include "driver/stage_hooks.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/indexing_run.h"
#include "driver/instruction_stack.h"
#include "driver/reflection_generation.h"
#include "driver/run_files.h"
#include "pattern/datasetmod.h"
#include "pattern/peak_util.h"
#include "pattern/peaks/peak_search.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

std::vector<std::string>& data_command_messages() {
    static std::vector<std::string> m;
    return m;
}

int capture_message(std::string_view title, std::string_view text, int kind) {
    data_command_messages().push_back(std::string(title) + "|" + std::string(text));
    return kind == MSG_YES_NO_DEFAULT_NO ? 0 : (kind == MSG_YES_NO || kind == MSG_OK_CANCEL ? 1 : 0);
}

/// A small X-ray pattern in the free-column layout: a wavelength line, then
/// 2θ from 10 to 60 degrees in steps of 0.05 with two peaks on a flat base.
std::filesystem::path pattern_file(const std::filesystem::path& dir, bool with_wavelength = true) {
    const auto path = dir / (with_wavelength ? "small.xy" : "nowave.xy");
    std::ofstream out(path);
    if (with_wavelength) out << "1.5406\n";
    for (int i = 0; i <= 1000; ++i) {
        const double t = 10.0 + 0.05 * i;
        const double y = 100.0 + 900.0 * std::exp(-std::pow((t - 20.0) / 0.1, 2)) +
                         400.0 * std::exp(-std::pow((t - 35.0) / 0.1, 2));
        out << t << " " << y << "\n";
    }
    return path;
}

/// The atom properties and the space-group library, as the support files give them.
void load_tables() {
    testing::load_support_tables();
}

class DataCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { load_tables(); }
    void SetUp() override {
        install_stage_hooks();
        set_show_message_handler(capture_message);
        data_command_messages().clear();
        dir_ = testing::fresh_temp_dir("datacmd");
        listing_ = dir_ / "listing.out";
        fio::open_unit(engine_listing().listing_unit, listing_, fio::open_mode::replace);
        spg_data_file_path() =
            (testing::test_data().parent_path().parent_path() / "support" / "zarn.spg").string();
        reset_engine_for_new_job();
        driver_module().structure_name = "struct";
        data_settings().space_group_search_stage = 0;
        user_request_module().gui_present = 0;
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        set_show_message_handler(nullptr);
        std::filesystem::remove_all(dir_);
    }

    /// Runs the directives of one data command (followed by `after` commands).
    int run(const std::vector<std::string>& lines, const std::vector<std::string>& after = {}) {
        auto& list = command_list();
        list.clear();
        COMMAND_TYPE data;
        command_init(data, "data");
        for (const auto& l : lines) command_add_line(data, l);
        list.push_back(data);
        for (const auto& word : after) {
            COMMAND_TYPE c;
            command_init(c, word);
            list.push_back(c);
        }
        instruction_stack().line_pos = 0;
        data_command_messages().clear();
        int status = 0;
        read_data_directives(4, status, 1);
        return status;
    }

    std::string listing() {
        fio::flush_unit(engine_listing().listing_unit);
        std::ifstream in(listing_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
    std::filesystem::path listing_;
};

TEST_F(DataCommand, ErrorsOfTheDirectiveTable) {
    struct row {
        std::vector<std::string> lines;
        std::string message;
    };
    const std::vector<row> rows = {
        {{"CELL 1 2 3"}, "ERROR|Error in DATA directive : CELL 1 2 3"},
        {{"cell 1 2 3 90 90 x"}, "ERROR|Error in DATA directive : cell 1 2 3 90 90 x"},
        {{"xyzzy 3"}, "ERROR|Wrong directive in DATA modulus: xyzzy 3"},
        {{"pat foo.xy"}, "ERROR|Wrong directive in DATA modulus: pat foo.xy"},
        {{"alph", "hist 4"},
         "ERROR|Error in DATA directive: (histogram bar number can be 3 or 5 or 7)hist 4"},
        {{"smoo 2 5"}, "ERROR|Error in DATA directive smoo 2 5: poly. degree must be <- 2*inter. smoothing"},
        {{"fwhm 1.5"}, "ERROR|Error in DATA directive : fwhm 1.5"},
        {{"rhom -0.1"}, "ERROR|Error in DATA directive : rhom -0.1"},
        {{"step -0.02"}, "ERROR|Error in DATA directive : step -0.02"},
        {{"spac P"}, "ERROR|Error in DATA directive : spac P"},
        {{"patt"}, "ERROR|Error in DATA directive : patt"},
        {{"neut", "isot o 5.8 1"}, "ERROR|Error in DATA directive : isot o 5.8 1"},
        {{"rang 10"}, "ERROR|Error in DATA directive : rang 10"},
        {{"wave"}, "ERROR|Error in DATA directive : wave"},
        {{"shif 5 0 0"}, "ERROR|Error in DATA directive : shif 5 0 0"},
        {{"cont Qq7"}, "ERROR|Error in DATA directive : cont Qq7"},
        // Consistency checks after the last line.
        {{"neut", "sync"}, "ERROR|Ambiguous radiation (neutron/syncrothron)"},
        {{"broo", "elec"}, "ERROR|Ambiguous radiation (neutron/syncrothron)"},
        {{"hist 5"},
         "ERROR|Alpha2 stripping request is not in input while the number of bars of the histogram for the "
         "alpha2 "
         "correction is given"},
        {{"cont Pb4 S4 O16", "isot pb 9.4"},
         "ERROR|The ISOTOPE directive must be used with the NEUTRON directive"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lines.front());
        EXPECT_EQ(run(r.lines), -1);
        ASSERT_FALSE(data_command_messages().empty());
        EXPECT_EQ(data_command_messages().back(), r.message);
        EXPECT_EQ(dataset_count(engine_datasets()), 0);
    }
}

TEST_F(DataCommand, OriginShiftErrorWritesTheListingTextFirst) {
    EXPECT_EQ(run({"shif 5 0 0"}), -1);
    EXPECT_NE(listing().find(" origin shift components must be integral multiples of 1/24 "),
              std::string::npos);
}

TEST_F(DataCommand, SettingsOfTheDirectives) {
    const std::string patt = "patt " + pattern_file(dir_).string();
    auto& d = data_settings();
    // A line per setting; each run starts from the initial values.
    EXPECT_EQ(run({patt, "wave 1.5405 1.5443 0.45"}), 0);
    EXPECT_EQ(d.work.wavelength_count, 2);
    EXPECT_FLOAT_EQ(d.work.wavelengths[1], 1.5443f);
    EXPECT_FLOAT_EQ(d.wavelength_ratios[1], 0.45f);
    EXPECT_EQ(dataset_count(engine_datasets()), 1);
    EXPECT_FLOAT_EQ(engine_datasets().back().wavelengths[0], 1.5405f);

    EXPECT_EQ(run({patt, "wavelength 1.5405 1.5443"}), 0);
    EXPECT_EQ(d.work.wavelength_count, 2);
    EXPECT_FLOAT_EQ(d.wavelength_ratios[1], 0.5f);
    EXPECT_EQ(run({patt, "wave 0.7"}), 0);
    EXPECT_EQ(d.work.wavelength_count, 1);
    EXPECT_FLOAT_EQ(riflessi_module().working_wavelength, 0.7f);

    EXPECT_EQ(run({patt, "smoo 3 6", "fwhm 1", "rhom 0.5", "shif 2 3 0", "zero 0.01", "thco 2", "prin 3",
                   "gaus", "2-th", "nogh", "equi", "alph", "hist 7", "step 0.01"}),
              0);
    EXPECT_EQ(d.work.smoothing_half_width, 3);
    EXPECT_EQ(d.work.smoothing_degree, 6);
    EXPECT_FLOAT_EQ(riflessi_module().overlap_width_factor, 1.0f);
    EXPECT_FLOAT_EQ(d.rho_max, 0.5f);
    EXPECT_EQ(d.origin_shift, (std::array<int, 3>{2, 3, 0}));
    EXPECT_FLOAT_EQ(d.zero_shift, 0.01f);
    EXPECT_FLOAT_EQ(d.thcorr_value, 2.0f);
    EXPECT_EQ(d.print_level, 3);
    EXPECT_EQ(d.peak_profile_kind, 2);
    EXPECT_EQ(d.peak_position_kind, 2);
    EXPECT_EQ(d.nogh_flag, 1);
    EXPECT_EQ(d.equipartition_flag, 1);
    EXPECT_EQ(d.alpha2_stripping_request, 1);
    EXPECT_EQ(d.histogram_bars, 7);

    EXPECT_EQ(run({patt, "smoo"}), 0);
    EXPECT_EQ(d.work.smoothing_half_width, 5);
    EXPECT_EQ(d.work.smoothing_degree, 3);
    // A half width beyond the integer range is read as the largest one; the
    // degree check does not overflow on it.
    EXPECT_EQ(run({patt, "smoo 6555555555555555555"}), 0);
    EXPECT_EQ(d.work.smoothing_degree, 3);

    EXPECT_EQ(run({patt, "rang 15 40 99", "scal 500"}), 0);
    EXPECT_TRUE(d.range_given);
    const DATASET_TYPE& set = engine_datasets().back();
    EXPECT_GE(set.two_theta.front(), 15.0f - 1e-4f);
    EXPECT_LE(set.two_theta.back(), 40.0f + 1e-4f);
    float top = 0.0f;
    for (float c : set.counts) top = std::max(top, c);
    EXPECT_NEAR(top, 500.0f, 0.01f);
    // The working pattern follows the cut data set; columns 1 and 7 equal.
    EXPECT_EQ(data_modules().pattern_point_count, dataset_point_count(set));
    EXPECT_FLOAT_EQ(d.pattern_2theta_min, set.two_theta.front());
    EXPECT_FLOAT_EQ(counts_at(1, 7), counts_at(1, 1));
}

TEST_F(DataCommand, RangeThatSelectsNothingKeepsThePatternAndSaysSo) {
    const std::string patt = "patt " + pattern_file(dir_).string();
    ASSERT_EQ(run({patt}), 0);
    const int whole = dataset_point_count(engine_datasets().back());
    struct row {
        const char* range;
        const char* warning;
    } rows[] = {
        {"rang 40 15", "WARNING|The 2theta range 40.00 to 15.00 is inverted: the whole pattern is used"},
        {"rang 400 500",
         "WARNING|The 2theta range 400.00 to 500.00 holds no point of the pattern: the whole pattern is used"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range);
        EXPECT_EQ(run({patt, r.range}), 0);
        EXPECT_EQ(dataset_point_count(engine_datasets().back()), whole);
        EXPECT_NE(std::find(data_command_messages().begin(), data_command_messages().end(), r.warning), data_command_messages().end());
    }
}

TEST_F(DataCommand, FormatFollowsTheLastFileOrPatternLine) {
    auto& d = data_settings();
    struct row {
        std::vector<std::string> lines;
        int format;
    };
    // The pattern file does not exist: the directives are read, the loading fails.
    const std::vector<row> rows = {
        {{"PATTERN " + (dir_ / "a.xye").string()}, 6},
        {{"file xy", "patt " + (dir_ / "a.pow").string()}, 14},
        {{"patt " + (dir_ / "a.pow").string(), "file xy"}, 3},
        {{"patt " + (dir_ / "a.pow").string(), "filetype gsas"}, 4},
        {{"patt " + (dir_ / "a.pow").string(), "file junk"}, 14},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lines.front());
        EXPECT_NE(run(r.lines), 0);
        EXPECT_EQ(d.pattern_format, r.format);
    }
}

TEST_F(DataCommand, DefaultPatternNameAndMissingWavelength) {
    auto& d = data_settings();
    driver_module().structure_name = (dir_ / "nowave").string();
    pattern_file(dir_, false);
    std::filesystem::rename(dir_ / "nowave.xy", dir_ / "nowave.pow");
    // A data command without lines loads the structure name with ".pow".
    const int status = run({});
    EXPECT_EQ(d.pattern_file_name, (dir_ / "nowave.pow").string());
    EXPECT_EQ(d.pattern_format, 14);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(data_command_messages().back(), "ERROR|No wavelength supplied");
}

TEST_F(DataCommand, LaterIndexingCommandAsksForPeaksAndFindIsIgnored) {
    auto& d = data_settings();
    const std::string patt = "patt " + pattern_file(dir_).string();
    EXPECT_EQ(run({patt, "find"}, {"dicvol", "end"}), 0) << (data_command_messages().empty() ? "" : data_command_messages().back());
    EXPECT_EQ(d.peak_search_request, 1);
    EXPECT_EQ(d.space_group_mode, -1);
    EXPECT_EQ(run({patt, "find"}, {"end"}), -1);
    EXPECT_EQ(data_command_messages().back(), "ERROR|No cell content supplied");
    EXPECT_EQ(run({patt, "find", "cont Pb4 S4 O16"}, {"end"}), 0);
    EXPECT_EQ(d.space_group_mode, 1);
    EXPECT_EQ(d.peak_search_request, 0);
}

TEST_F(DataCommand, NoContentWithSolutionCommandsIsAnError) {
    const std::string patt = "patt " + pattern_file(dir_).string();
    EXPECT_EQ(run({patt, "cell 5 5 5 90 90 90", "spac p m -3 m"}, {"extraction", "normal", "end"}), -1);
    EXPECT_EQ(data_command_messages().back(), "ERROR|No cell content supplied");
}

TEST_F(DataCommand, CellSpaceGroupAndContentGiveTheSummaryAndReflections) {
    auto& d = data_settings();
    const std::string patt = "patt " + pattern_file(dir_).string();
    ASSERT_EQ(
        run({patt, "wave 1.5405 1.5443", "cell 8.48 5.40 6.96 90 90 90", "spac p n m a", "cont Pb4 S4 O16"}),
        0)
        << (data_command_messages().empty() ? "" : data_command_messages().back());
    EXPECT_EQ(d.cell_given, 1);
    EXPECT_EQ(d.space_group_mode, 0);
    const cell6 c = job_cell();
    EXPECT_FLOAT_EQ(c[0], 8.48f);
    EXPECT_FLOAT_EQ(c[2], 6.96f);
    EXPECT_EQ(job_phase().space_group.number, 62);
    // Reflections of Pnma between 10 and 60 degrees.
    auto& r = riflessi_module();
    EXPECT_GT(r.refl_count, 10);
    EXPECT_EQ(r.refl_count, static_cast<int>(r.refl_two_theta.data.size()));
    for (int i = 1; i <= r.refl_count; ++i) {
        EXPECT_GE(r.refl_two_theta(i), 10.0f - 1e-3f);
        EXPECT_LE(r.refl_two_theta(i), 60.0f + 1e-3f);
        EXPECT_FLOAT_EQ(r.refl_intensities(i, 4), 0.0001f);
    }
    // 24 atoms in 8 operators: 3 per asymmetric unit; E count 4*3+100.5 -> 112, +50 centric.
    int status = 0;
    print_cell_content_summary(4, status);
    EXPECT_FLOAT_EQ(d.atoms_per_asymmetric_unit, 3.0f);
    EXPECT_EQ(d.largest_e_count, 162 + 100 / 2);
    const std::string text = listing();
    EXPECT_NE(text.find("                   Number of atoms in asymmetric unit = 3.00"), std::string::npos);
    EXPECT_NE(text.find("                          Volume of the cell = 318.71"), std::string::npos);
    EXPECT_NE(text.find("                          Volume per atom = 13.28"), std::string::npos);
    EXPECT_NE(text.find("Generated reflections information"), std::string::npos);
}

TEST_F(DataCommand, IsotopesAndContentAreInstalledWithThePattern) {
    const std::string patt = "patt " + pattern_file(dir_).string();
    // An isotope symbol that the content does not hold fails in the loading,
    // which still finishes: the pattern is loaded.
    EXPECT_EQ(run({patt, "neut", "cont Pb4 S4 O16", "isot se 7.97"}), -1);
    EXPECT_EQ(data_command_messages().back(), "ERROR|Atom type se   not expected. Check isotope directive");
    EXPECT_EQ(dataset_count(engine_datasets()), 1);
    EXPECT_EQ(engine_datasets().back().radiation_kind, 1);
    // A known symbol sets its neutron scattering length.
    EXPECT_EQ(run({patt, "neut", "cont Pb4 S4 O16", "isot s 9.0"}), 0);
    const element_list& species = current_crystal().job_species;
    bool found = false;
    for (int p = species.lower; p <= species.upper(); ++p)
        if (species(p).symbol_text() == "S") {
            found = true;
            EXPECT_FLOAT_EQ(species(p).neutron_b, 9.0f);
        }
    EXPECT_TRUE(found);
}

TEST_F(DataCommand, StructureSummaryWithoutDataSet) {
    const auto file = dir_ / "summary.txt";
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, file, fio::open_mode::replace));
    write_structure_summary(unit);
    fio::close_unit(unit);
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, " Wavelength =  1.540560");
}

TEST_F(DataCommand, KnownStructureLineNamesTheFile) {
    const std::string patt = "patt " + pattern_file(dir_).string();
    auto& d = data_settings();
    EXPECT_EQ(run({patt, "know /data/pbso4.res"}), 0);
    EXPECT_EQ(d.known_structure_flag, 1);
    EXPECT_EQ(run_file_name(3), "/data/pbso4.res");
    // A structure file of a kind this build cannot read (a model file or a
    // CIF it can): the list that needs it fails
    // the step once, and the structure is given up.
    EXPECT_EQ(run({patt, "know", "cell 5 5 5 90 90 90", "spac p m -3 m"}), -1);
    EXPECT_EQ(data_command_messages().back(), "ERROR|Matching the known structure /data/pbso4.res is not available in this build");
    EXPECT_EQ(d.known_structure_flag, 0);
    int status = -5;
    generate_reflection_list(engine_datasets().back().wavelengths, status, false);
    EXPECT_EQ(status, 0);
}

TEST_F(DataCommand, AnomalousScatterersOfATwoWavelengthJob) {
    const std::string patt = "patt " + pattern_file(dir_).string();
    const mad_state& m = mad_module();
    EXPECT_EQ(run({patt, "anom Pb -17.45 3.94 -7.17 4.50", "anom se -8 4 -1 0.5"}), 0);
    EXPECT_TRUE(data_settings().anomalous_flag);
    ASSERT_EQ(m.anomalous_species_count, 2);
    EXPECT_EQ(m.wavelength_count, 2);
    EXPECT_EQ(m.anomalous_keys[0], element_index_of_symbol("Pb"));
    EXPECT_FLOAT_EQ(m.dispersion_terms[0][0], -17.45f);  // f′ at wavelength 1
    EXPECT_FLOAT_EQ(m.dispersion_terms[0][5], 3.94f);    // f″ at wavelength 1
    EXPECT_FLOAT_EQ(m.dispersion_terms[0][1], -7.17f);
    EXPECT_FLOAT_EQ(m.dispersion_terms[0][6], 4.50f);
    // A new data command starts without scatterers; a bare anom line adds none.
    EXPECT_EQ(run({patt, "anom"}), 0);
    EXPECT_EQ(m.anomalous_species_count, 0);
    for (const std::string bad : {"anom Pb -17 4 -7", "anom Qq -1 1 -1 1", "anom Pb -17 4 -7 x", "anom Pb 1 2 3 4 5"}) {
        EXPECT_EQ(run({patt, bad}), -1) << bad;
        EXPECT_EQ(data_command_messages().back(), "ERROR|Error in DATA directive : " + bad);
    }
    std::vector<std::string> nine{patt};
    for (int i = 0; i < 9; ++i) nine.push_back("anom Fe -5 3 -1 3");
    EXPECT_EQ(run(nine), -1);
}

TEST_F(DataCommand, PatternImportOfSeveralFiles) {
    const auto a = pattern_file(dir_);
    const auto b = dir_ / "second.xy";
    std::filesystem::copy_file(a, b);
    const std::string listing_name = (dir_ / "small.out").string();
    const std::vector<std::string> files = {a.string(), b.string(), a.string()};
    for (std::size_t k = 0; k < files.size(); ++k) {
        int status = -1;
        open_pattern_from_gui(files[k].data(), static_cast<int>(files[k].size()), listing_name.data(),
                              static_cast<int>(listing_name.size()), static_cast<int>(k), &status);
        EXPECT_EQ(status, 0);
    }
    // Three data sets; the job belongs to the first file.
    EXPECT_EQ(dataset_count(engine_datasets()), 3);
    EXPECT_EQ(driver_module().structure_name, "small");
    EXPECT_EQ(run_file_name(4), a.string());
    close_structure_file(true);
}

TEST(DataSummary, LargestECountRule) {
    EXPECT_EQ(derive_largest_e_count(10.0f, false, 4), 190);
    EXPECT_EQ(derive_largest_e_count(120.0f, false, 4), 499);
    EXPECT_EQ(derive_largest_e_count(100.0f, false, 4), 499);
    EXPECT_EQ(derive_largest_e_count(10.0f, true, 1), 240 + 100 / 2);
}

TEST(DataRun, TwoThetaFromQ) {
    riflessi_module().working_wavelength = 1.5406f;
    EXPECT_FLOAT_EQ(two_theta_from_q(4.0f), 2.0f * std::asin(1.0f) * 57.2957763671875f);
    const float q = 1.0f / (4.0f * 3.0f * 3.0f);  // d = 3 Å
    EXPECT_NEAR(two_theta_from_q(q), 2.0f * std::asin(1.5406f / 6.0f) * 57.29578f, 1e-3f);
}

TEST_F(DataCommand, SetJobCellReplacesOnlyRealChanges) {
    bool changed = false;
    set_job_cell({10, 10, 10, 90, 90, 90}, changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(cell_changed_mark());  // a first cell is no change
    set_job_cell({10.00005f, 10, 10, 90, 90, 90}, changed);
    EXPECT_FALSE(changed);
    set_job_cell({10.0002f, 10, 10, 90, 90, 90}, changed);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(cell_changed_mark());
    EXPECT_EQ(data_settings().cell_given, 1);
    EXPECT_FLOAT_EQ(job_cell()[0], 10.0002f);
}

TEST_F(DataCommand, JobStartFromAPatternFile) {
    const auto src = pattern_file(dir_);
    const auto file = dir_ / "my data.xy";
    std::filesystem::rename(src, file);
    const auto out = dir_ / "my data.out";
    user_request_module().gui_present = 0;
    int status = 0;
    open_data_job(file.string(), out.string(), 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(driver_module().structure_name, "my data");
    EXPECT_EQ(run_file_name(1), "mydata.bin");
    EXPECT_EQ(run_file_name(3), "mydata.fc");
    EXPECT_EQ(run_file_name(5), out.string());
    EXPECT_EQ(data_modules().pattern_point_count, 1001);
    EXPECT_FLOAT_EQ(counts_at(1001, 7), counts_at(1001, 1));
    EXPECT_FLOAT_EQ(riflessi_module().working_wavelength, 1.5406f);
    EXPECT_EQ(job_action_code(), 1);
    // An appended pattern changes only the data-set list.
    open_data_job(file.string(), out.string(), 1, status);
    EXPECT_EQ(dataset_count(engine_datasets()), 2);
    EXPECT_EQ(data_modules().pattern_point_count, 1001);
    // A failed read leaves the job untouched.
    open_data_job((dir_ / "missing.xy").string(), out.string(), 0, status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(dataset_count(engine_datasets()), 2);
    EXPECT_EQ(driver_module().structure_name, "my data");
    close_structure_file(true);
}

TEST_F(DataCommand, SearchLineSetsTheIntervalAndTheNumberOfPeaksOfThePeakSearch) {
    // The pattern has peaks at 20° (900 over the base) and 35° (400). Fewer
    // than 20 peaks make the first search of a job search again at 0.6 %,
    // so the threshold alone changes nothing here.
    const std::string patt = "patt " + pattern_file(dir_).string();
    struct search_case {
        const char* line;
        std::vector<float> peaks;  // 2θ of the peaks found
    };
    const search_case cases[] = {
        {"sear 25 80", {35.0f}},          // upper end clipped to the pattern's 60°
        {"sear 0 0 1", {20.0f}},          // the strongest peak only
        {"sear 5 30 -1 30", {20.0f}},     // interval from the first point
        {"sear 0 0 -1 30", {20.0f, 35.0f}},
    };
    for (const search_case& c : cases) {
        peak_search_release();
        peak_util_release();
        clear_datasets(engine_datasets());
        auto& list = command_list();
        list.clear();
        COMMAND_TYPE data;
        command_init(data, "data");
        for (const std::string& l : {patt, std::string(c.line), std::string("cont Pb4 S4 O16")}) command_add_line(data, l);
        list.push_back(data);
        instruction_stack().line_pos = 0;
        int status = 0, directive_status = 0;
        run_data_directive(4, false, false, status, directive_status);
        ASSERT_EQ(directive_status, 0) << c.line << " " << (data_command_messages().empty() ? "" : data_command_messages().back());
        const PEAK_SEARCH_TYPE& s = peak_search_module().peak_search_settings;
        if (s.tth_max > 0.0f) {
            EXPECT_LE(s.tth_max, 60.0f) << c.line;
        }
        const std::vector<float> found = peak_positions(peak_util_module().peak_list);
        ASSERT_EQ(found.size(), c.peaks.size()) << c.line;
        for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.peaks[i], 0.03f) << c.line;
    }
    peak_search_release();
    peak_util_release();
}

TEST_F(DataCommand, IndexingAsksForPeaksOfAPatternWithoutAList) {
    const auto file = pattern_file(dir_);
    int status = 0;
    open_data_job(file.string(), (dir_ / "small.out").string(), 0, status);
    ASSERT_EQ(status, 0);
    // An empty list: the automatic search finds the two peaks of the pattern.
    peak_util_release();
    EXPECT_EQ(ensure_peak_list(), 2);
    const peak_array& list = peak_util_module().peak_list;
    ASSERT_EQ(peak_list_size(list), 2);
    EXPECT_NEAR(list(1).two_theta, 20.0f, 0.03f);
    EXPECT_NEAR(list(2).two_theta, 35.0f, 0.03f);
    EXPECT_EQ(data_settings().peak_search_request, 1);
    // A list that has peaks is kept as it is.
    peak_array one;
    one.allocate(1);
    set_peak_2theta(one(1), 27.0f, 1.5406f);
    peak_util_module().peak_list = one;
    EXPECT_EQ(ensure_peak_list(), 1);
    EXPECT_FLOAT_EQ(peak_util_module().peak_list(1).two_theta, 27.0f);
    peak_util_release();
    close_structure_file(true);
}

}  // namespace
}  // namespace zarn
