// Indexing from the instruction file: the result files of the outside
// programs, their launch (fake programs on PATH), the cell list and the
// choice of a cell in a batch run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "base/fortran_io.h"
#include "common/crystal_tables.h"
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/cell_choice.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver/reflection_generation.h"
#include "pattern/datasetmod.h"
#include "pattern/indexing/indexing_frontend.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

using testing::read_text;
using testing::record_shown_message;
using testing::shown_messages;

std::filesystem::path fixture(const std::string& name) {
    return testing::test_data() / "indexing" / name;
}

TEST(IndexingResults, DicvolOrderedFile) {
    cell_list cells;
    int count = 0;
    read_dicvol_output(fixture("dicvol_out.ord").string(), 12, cells, 1, count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(cells.size(), 2u);
    const plausible_cell& o = cells[0];
    EXPECT_EQ(cell_code(o), "OR");
    EXPECT_EQ(cell_symmetry(o), "Ortho");
    EXPECT_FLOAT_EQ(o.real_word(0), 8.479f);
    EXPECT_FLOAT_EQ(o.real_word(3), 90.0f);
    EXPECT_FLOAT_EQ(o.real_word(CELL_WORD_SIGMA + 2), 0.0015f);
    EXPECT_FLOAT_EQ(o.real_word(CELL_WORD_VOLUME), 318.42f);
    EXPECT_FLOAT_EQ(o.real_word(CELL_WORD_M20), 12.3f);
    EXPECT_FLOAT_EQ(o.real_word(CELL_WORD_ZERO_SHIFT), -0.0123f);
    EXPECT_EQ(cell_int_word(o, CELL_WORD_UNINDEXED), 3);
    EXPECT_EQ(cell_int_word(o, CELL_WORD_PROGRAM), 2);
    const plausible_cell& m = cells[1];
    EXPECT_EQ(cell_code(m), "MO");
    EXPECT_FLOAT_EQ(m.real_word(4), 90.12f);
    EXPECT_FLOAT_EQ(m.real_word(5), 90.0f);
    EXPECT_EQ(cell_int_word(m, CELL_WORD_UNINDEXED), 0);
    // Without zero refinement no refined zero is taken.
    read_dicvol_output(fixture("dicvol_out.ord").string(), 12, cells, 0, count);
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_ZERO_SHIFT), 0.0f);
    // A missing file gives no cells.
    read_dicvol_output("/nonexistent/dicvol_out.ord", 12, cells, 1, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(cells.empty());
}

TEST(IndexingResults, McMailleSummaryFile) {
    cell_list cells;
    int count = 0;
    read_mcmaille_output(fixture("mcmaille.imp").string(), cells, count, 20);
    // The fourth line has a volume that is not a number and is skipped.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(cell_code(cells[0]), "OR");
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_FOM_MCM), 7.25f);
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_VOLUME), 318.5f);
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_UNINDEXED), 2);  // 20 - int(18.7)
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_M20), 33.3f);
    EXPECT_EQ(cell_code(cells[1]), "CU");
    EXPECT_FLOAT_EQ(cells[1].real_word(CELL_WORD_M20), -1.0f);  // 2e-5 away from the M(20) line's cell
    EXPECT_EQ(cell_code(cells[2]), "MO");
    EXPECT_EQ(cell_symmetry(cells[2]), "Mono");
    for (const auto& c : cells) EXPECT_EQ(cell_int_word(c, CELL_WORD_PROGRAM), 3);
}

// An indexed-line count that no integer holds makes the line no cell line
// (it used to be converted to an integer regardless).
TEST(IndexingResults, McMailleCountOutOfRangeSkipsTheLine) {
    const auto dir = testing::fresh_temp_dir("mcmaille_range");
    const auto file = dir / "mcmaille.imp";
    std::ofstream(file) << "    IN  F.o.M.   VOLUME  -   a  b  c  alpha  beta  gamma  -  system\n"
                           "   1e30   7.25   318.50  x  8.48  5.398  6.959  90  90  90  x  Ortho\n"
                           "   nan    7.25   318.50  x  8.48  5.398  6.959  90  90  90  x  Ortho\n"
                           "  -3e9    7.25   318.50  x  8.48  5.398  6.959  90  90  90  x  Ortho\n"
                           "   17     5.10   160.20  x  5.431  5.431  5.431  90  90  90  x  Cubic\n"
                           " ==\n";
    cell_list cells;
    int count = 0;
    read_mcmaille_output(file.string(), cells, count, 20);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(cell_code(cells[0]), "CU");
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_UNINDEXED), 3);
    std::filesystem::remove_all(dir);
}

TEST(IndexingResults, CellListTable) {
    plausible_cell_list list;
    plausible_cell c;
    const float cell[6] = {8.48f, 5.398f, 6.959f, 90, 90, 90};
    for (int k = 0; k < 6; ++k) c.set_real_word(k, cell[k]);
    c.set_real_word(CELL_WORD_VOLUME, 318.5f);
    c.set_real_word(CELL_WORD_FOM_MCM, 7.25f);
    set_cell_int_word(c, CELL_WORD_UNINDEXED, 2);
    set_cell_int_word(c, CELL_WORD_PROGRAM, 3);
    set_cell_code(c, "OR");
    set_cell_symmetry(c, "Ortho");
    append_cells(list, {c});
    const auto dir = testing::fresh_temp_dir("celllist");
    const auto file = dir / "cells.txt";
    const int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, file, fio::open_mode::replace));
    print_cell_list(list, unit, "List of plausible cell parameters:");
    fio::close_unit(unit);
    const std::string text = read_text(file);
    const std::string row =
        "    1     M      8.4800    5.3980    6.9590   90.00   90.00   90.00    318.50       -        -     "
        "7.25     2 Ortho";
    EXPECT_NE(text.find(row), std::string::npos) << text;
    EXPECT_NE(text.find("   n.    prog      a         b"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(IndexingResults, DicvolInputFile) {
    const auto dir = testing::fresh_temp_dir("dicvolinp");
    INDEXING_SETTINGS_TYPE s = indexing_defaults("dicvol", 1.5406f);
    s.zero_mode = 2;
    s.zero_point = 0.05f;
    write_dicvol_file((dir / "dicvol_inp").string(), {10.5f, 20.25f, 30.0f}, "pbso4", 1.5406f, &s);
    std::ifstream in(dir / "dicvol_inp");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "pbso4");
    EXPECT_EQ(lines[1], "3   2   1   1   1   1   1   0");
    EXPECT_EQ(lines[2], " 30.00 30.00 30.00 0.00 4000.00 90.00 125.00");
    EXPECT_EQ(lines[3], "1.540600    0.00    0.00    0.00");
    EXPECT_EQ(lines[4], "0.020 10.0000 0 0.0500 1 0");
    EXPECT_EQ(lines[7], "30.000000");
    std::filesystem::remove_all(dir);
}

TEST(IndexingResults, McMailleInputFileByGridMode) {
    const auto dir = testing::fresh_temp_dir("mcminp");
    std::vector<float> tt, h;
    for (int i = 0; i < 30; ++i) tt.push_back(10.0f + i), h.push_back(100.0f + i);
    auto lines_of = [&](int mode) {
        INDEXING_SETTINGS_TYPE s = indexing_defaults("mcmaille", 1.5406f);
        s.search_mode = mode;
        write_mcmaille_file((dir / "mcmaille.dat").string(), tt, h, "pbso4", 1.5406f, &s);
        std::ifstream in(dir / "mcmaille.dat");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    };
    // Black box (the default -3): title, wavelength line, comment, 20 pairs.
    auto l = lines_of(-3);
    ASSERT_EQ(l.size(), 23u);
    EXPECT_EQ(l[1], "   1.54060    0.0000  -3");
    EXPECT_EQ(l[2], "! Couples of 2-theta and intensities");
    EXPECT_EQ(l[3], "10.000000 100.000000");
    // Grid mode 2: lines 3 to 7 all present; 1 omits line 7; 0 omits line 6.
    l = lines_of(2);
    ASSERT_EQ(l.size(), 28u);
    EXPECT_EQ(l[2], "   1   1   1   1   1   0");
    EXPECT_EQ(l[3], "0.250 0");
    EXPECT_EQ(l[4], " 2.00 30.00 20.00 4000.00 0.10 0.20 0.40");
    EXPECT_EQ(l[5], " 0.01 0.01");
    EXPECT_EQ(l[6], " -10000 10");
    EXPECT_EQ(lines_of(1).size(), 27u);
    l = lines_of(0);
    ASSERT_EQ(l.size(), 27u);
    EXPECT_EQ(l[5], " -10000 10");
    std::filesystem::remove_all(dir);
}

/// A batch job with a pattern range, a cell list and fake indexing programs.
class IndexingLaunch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zarn::testing::load_support_tables(); }
    void SetUp() override {
        set_show_message_handler(record_shown_message);
        shown_messages().clear();
        dir_ = testing::fresh_temp_dir("indexlaunch");
        bin_ = dir_ / "bin";
        std::filesystem::create_directories(bin_);
        fio::open_unit(engine_listing().listing_unit, dir_ / "run.out", fio::open_mode::replace);
        spg_data_file_path() =
            (testing::test_data().parent_path().parent_path() / "support" / "zarn.spg").string();
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        indexing_frontend_release();
        auto& m = indexing_frontend_module();
        m.program_paths = {"", ""};
        m.work_folder = dir_.string();
        crystal_phase_release();
        current_crystal_release();
        clear_datasets(engine_datasets());
        auto& d = data_settings();
        d.pattern_2theta_min = 10.0f;
        d.pattern_2theta_max = 50.0f;
        d.space_group_search_stage = 0;
        user_request_module().gui_present = 0;
        driver_module().automatic_flag = 0;
        set_run_file_name(4, (dir_ / "job.zar").string());
        driver_module().stop_reason = 0;
        // Enough lines for an indexing command to run its program.
        peak_array& peaks = peak_util_module().peak_list;
        resize_peak_list(peaks, MIN_INDEXING_LINES, false);
        for (int i = 0; i < MIN_INDEXING_LINES; ++i) {
            set_peak_2theta(peaks[static_cast<std::size_t>(i)], 12.0f + 4.0f * static_cast<float>(i), 1.54056f);
            peaks[static_cast<std::size_t>(i)].refine_flag = 0;
        }
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        fio::close_unit(engine_listing().listing_unit);
        set_show_message_handler(nullptr);
        std::filesystem::remove_all(dir_);
    }
    /// A fake program that copies a fixture to the result file in its working folder.
    void fake(const std::string& name, const std::string& fixture_name, const std::string& result) {
        const auto path = bin_ / name;
        std::ofstream(path) << "#!/bin/sh\ncat > " << name << ".stdin\ncp '" << fixture(fixture_name).string()
                            << "' " << result << "\n";
        ::chmod(path.c_str(), 0755);
    }
    void only_fakes_on_path() { setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1); }
    std::string listing() {
        fio::flush_unit(engine_listing().listing_unit);
        return read_text(dir_ / "run.out");
    }
    void commands(const std::vector<std::string>& words) {
        auto& list = command_list();
        list.clear();
        for (const auto& w : words) {
            COMMAND_TYPE c;
            command_init(c, w);
            list.push_back(c);
        }
    }

    std::filesystem::path dir_, bin_;
    std::string old_path_;
};

TEST_F(IndexingLaunch, ProgramsAppendTheirCellsInTurn) {
    fake("dicvol14", "dicvol_out.ord", "dicvol_out.ord");
    fake("mcmaille", "mcmaille.imp", "mcmaille.imp");
    only_fakes_on_path();
    launch_indexing_program(2);
    auto& cells = indexing_cell_list();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_M20), 45.0f);  // sorted by M20, largest first
    EXPECT_TRUE(std::filesystem::exists(dir_ / "dicvol_inp"));
    // DICVOL14 runs in the work folder and is told its two file names on standard input.
    EXPECT_EQ(read_text(dir_ / "dicvol14.stdin"), "dicvol_inp\ndicvol_out\n");
    launch_indexing_program(3);
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_PROGRAM), 2);
    EXPECT_EQ(cell_int_word(cells[4], CELL_WORD_PROGRAM), 3);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "mcmaille.dat"));
    // The summary file holds the whole list accumulated so far.
    const std::string summary = read_text(dir_ / "job_cell.out");
    EXPECT_NE(summary.find("    5     M"), std::string::npos);
    EXPECT_NE(listing().find("McMaille"), std::string::npos);
}

TEST_F(IndexingLaunch, MissingProgramIsSkippedWithAWarning) {
    fake("mcmaille", "mcmaille.imp", "mcmaille.imp");
    only_fakes_on_path();
    launch_indexing_program(2);
    EXPECT_TRUE(indexing_cell_list().empty());
    ASSERT_FALSE(shown_messages().empty());
    EXPECT_EQ(shown_messages().back(), "WARNING|Can't find dicvol14 program in PATH");
    launch_indexing_program(3);
    EXPECT_EQ(indexing_cell_list().size(), 3);
}

TEST_F(IndexingLaunch, ProgramFromTheSettingIsPreferred) {
    fake("my_dicvol", "dicvol_out.ord", "dicvol_out.ord");
    setenv("PATH", "/usr/bin:/bin", 1);
    indexing_frontend_module().program_paths[0] = (bin_ / "my_dicvol").string();
    launch_indexing_program(2);
    EXPECT_EQ(indexing_cell_list().size(), 2);
}

TEST_F(IndexingLaunch, NoCellsEndsTheRunInError) {
    only_fakes_on_path();
    commands({"data", "dicvol", "end"});
    instruction_stack().entry_pos = 2;
    int status = 0, stop = 0;
    run_indexing_command(command_list()[1], status, stop);
    EXPECT_EQ(status, -1);
    EXPECT_NE(shown_messages().back().find(" No plausible cells have been found. "), std::string::npos);
    EXPECT_NE(shown_messages().back().find(" ends in error"), std::string::npos);
}

TEST_F(IndexingLaunch, BatchRunStopsAfterTheListWhenEndFollows) {
    fake("dicvol14", "dicvol_out.ord", "dicvol_out.ord");
    fake("mcmaille", "mcmaille.imp", "mcmaille.imp");
    only_fakes_on_path();
    commands({"data", "dicvol", "mcmaille", "end"});
    int status = 0, stop = 0;
    // The first launch is not followed by the cell choice.
    instruction_stack().entry_pos = 2;
    run_indexing_command(command_list()[1], status, stop);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(listing().find("List of plausible cell parameters:"), std::string::npos);
    instruction_stack().entry_pos = 3;
    run_indexing_command(command_list()[2], status, stop);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(driver_module().stop_reason, 2);
    const std::string text = listing();
    EXPECT_NE(text.find("List of plausible cell parameters:"), std::string::npos);
    EXPECT_EQ(text.find("The following cell has been selected: "), std::string::npos);
    // Cell 1 (the DICVOL monoclinic cell with M20 45) was previewed in its holohedry.
    EXPECT_FLOAT_EQ(job_cell()[0], 8.48f);
    EXPECT_EQ(job_phase().space_group.number, 10);  // P 2/m
    EXPECT_GT(riflessi_module().refl_count, 0);
}

TEST_F(IndexingLaunch, BatchRunGoesOnWithCellOneAndAGivenSpaceGroup) {
    fake("mcmaille", "mcmaille.imp", "mcmaille.imp");
    only_fakes_on_path();
    commands({"data", "mcmaille", "extraction", "end"});
    command_add_line(command_list()[0], "spacegroup p n m a");
    instruction_stack().entry_pos = 2;
    int status = 0, stop = 0;
    run_indexing_command(command_list()[1], status, stop);
    EXPECT_EQ(stop, 0);
    const std::string text = listing();
    EXPECT_NE(text.find("       The following cell has been selected: "), std::string::npos);
    auto& d = data_settings();
    EXPECT_EQ(d.cell_given, 1);
    // The orthorhombic group fits the chosen orthorhombic cell: it is taken, not determined.
    EXPECT_EQ(d.space_group_mode, 0);
    EXPECT_EQ(job_phase().space_group.number, 62);
    EXPECT_NE(text.find("Generated reflections information"), std::string::npos);
    // The crystal data found are kept in a new instruction file.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "job1.zar"));
}

TEST_F(IndexingLaunch, GroupOfAnotherSystemIsIgnored) {
    fake("mcmaille", "mcmaille.imp", "mcmaille.imp");
    only_fakes_on_path();
    commands({"data", "mcmaille", "extraction", "end"});
    command_add_line(command_list()[0], "spacegroup p m -3 m");
    instruction_stack().entry_pos = 2;
    int status = 0, stop = 0;
    run_indexing_command(command_list()[1], status, stop);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(data_settings().space_group_mode, 1);
    EXPECT_EQ(data_settings().space_group_search_stage, -1);
    EXPECT_EQ(job_phase().space_group.number, 47);  // P m m m, the holohedry of the cell
}

TEST_F(IndexingLaunch, ExportOfTheCellListByExtension) {
    fake("mcmaille", "mcmaille.imp", "mcmaille.imp");
    only_fakes_on_path();
    launch_indexing_program(3);
    const std::string txt = (dir_ / "cells.txt").string();
    export_cell_list(txt.c_str(), static_cast<int>(txt.size()));
    const std::string table = read_text(txt);
    EXPECT_NE(table.find("   n.    prog"), std::string::npos);
    EXPECT_NE(table.find("    3     M"), std::string::npos);
    const std::string zar = (dir_ / "cells.ZAR").string();
    export_cell_list(zar.c_str(), static_cast<int>(zar.size()));
    const std::string instructions = read_text(zar);
    EXPECT_EQ(instructions.find("   n.    prog"), std::string::npos);
    EXPECT_NE(instructions.find("cell"), std::string::npos);
}

TEST_F(IndexingLaunch, CellListActionWithoutCellsDoesNothing) {
    auto& d = data_settings();
    d.cell_given = 0;
    cell_list_action();
    EXPECT_EQ(d.cell_given, 0);
    EXPECT_TRUE(listing().empty());
}

TEST(DataSettings, ResetKeepsRadiationAndFileName) {
    auto& d = data_settings();
    d.radiation_type = 1;
    d.pattern_file_name = "x.xye";
    d.space_group_mode = 0;
    d.pattern_format = 6;
    d.histogram_bars = 7;
    reset_data_command_settings();
    EXPECT_EQ(d.space_group_mode, -1);
    EXPECT_EQ(d.pattern_format, 14);
    EXPECT_EQ(d.histogram_bars, 3);
    EXPECT_EQ(d.radiation_type, 1);
    EXPECT_EQ(d.pattern_file_name, "x.xye");
    d.radiation_type = 0;
}

TEST(CellPreview, HolohedryByCode) {
    EXPECT_EQ(holohedry_symbol("HE"), "P 6/m m m");
    EXPECT_EQ(holohedry_symbol("TR"), "P -1");
    EXPECT_EQ(holohedry_symbol("CU"), "P m -3 m");
    EXPECT_EQ(holohedry_symbol("MO"), "P 2/m");
}

}  // namespace
}  // namespace zarn
