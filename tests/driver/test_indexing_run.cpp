// The built-in indexer launched by the indexing command, the settings
// records of an indexing run, and the refusal of an outside program whose
// input file cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/user_request.h"
#include "common/crystal_tables.h"
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "driver_test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/cell_choice.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/indexing_run.h"
#include "driver/instruction_stack.h"
#include "driver/engine_reset.h"
#include "driver/engine_setup.h"
#include "pattern/datasetmod.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_util.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

using testing::read_text;
using testing::record_shown_message;
using testing::shown_messages;

/// PbSO4 lines (P n m a) computed by gemmi for Cu K-alpha 1.
std::vector<float> pbso4_lines() {
    const std::string out = testing::run_python(R"PY(
import gemmi, math
uc=gemmi.UnitCell(8.482,5.398,6.959,90,90,90); ops=gemmi.SpaceGroup('P n m a').operations()
v=set()
for h in range(0,12):
 for k in range(0,9):
  for l in range(0,10):
   if (h,k,l)==(0,0,0) or ops.is_systematically_absent([h,k,l]): continue
   d=uc.calculate_d([h,k,l]); x=1.54056/(2*d)
   if x<1: v.add(round(2*math.degrees(math.asin(x)),5))
out=[]
for t in sorted(v):
 if t>=60: break
 if out and t-out[-1]<=0.05: continue
 out.append(t)
print(' '.join(str(t) for t in out))
)PY");
    std::istringstream in(out);
    std::vector<float> tt;
    for (float t; in >> t;) tt.push_back(t);
    return tt;
}

class IndexingRun : public ::testing::Test {
protected:
    // The run ends with a stop reason and other run settings that the job
    // reset keeps: they are put back after each test.
    testing::scoped_run_settings run_settings_;
    static void SetUpTestSuite() { zarn::testing::load_support_tables(); }
    void SetUp() override {
        register_engine_hooks();  // as the program's start-up does
        reset_engine_for_new_job();  // nothing of an earlier job's settings
        set_show_message_handler(record_shown_message);
        shown_messages().clear();
        dir_ = testing::fresh_temp_dir("indexingrun");
        fio::open_unit(engine_listing().listing_unit, dir_ / "run.out", fio::open_mode::replace);
        spg_data_file_path() = (testing::test_data().parent_path().parent_path() / "support" / "zarn.spg").string();
        indexing_frontend_release();
        indexing_frontend_module().work_folder = dir_.string();
        crystal_phase_release();
        current_crystal_release();
        clear_datasets(engine_datasets());
        auto& d = data_settings();
        d.pattern_2theta_min = 10.0f;
        d.pattern_2theta_max = 60.0f;
        d.space_group_search_stage = 0;
        user_request_module().gui_present = 0;
        driver_module().automatic_flag = 0;
        driver_module().stop_reason = 0;
        riflessi_module().working_wavelength = 1.54056f;
        set_run_file_name(4, (dir_ / "job.zar").string());
        const auto tt = pbso4_lines();
        peak_array& list = peak_util_module().peak_list;
        list.allocate(static_cast<std::int32_t>(tt.size()));
        for (std::size_t i = 0; i < tt.size(); ++i) set_peak_2theta(list[i], tt[i], 1.54056f);
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        set_show_message_handler(nullptr);
        indexing_frontend_module().work_folder.clear();
        peak_util_release();
        std::filesystem::remove_all(dir_);
    }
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
    std::filesystem::path dir_;
};

TEST_F(IndexingRun, KalvorCellsJoinTheListAndTheRunGoesOnWithTheFirst) {
    commands({"data", "kalvor", "end"});
    // A file of the user's that bears a work file's plain name is left alone.
    std::ofstream(dir_ / "kalvor.out") << "mine\n";
    std::vector<std::string> lines{"VOL=600.000,"};
    command_init(command_list()[1], "kalvor", &lines);
    instruction_stack().entry_pos = 2;
    int status = 0, stop = 0;
    run_indexing_command(command_list()[1], status, stop);
    EXPECT_EQ(status, 0);
    const auto& cells = indexing_cell_list();
    ASSERT_GE(cells.size(), 1);
    std::array<float, 3> edges{cells[0].real_word(0), cells[0].real_word(1), cells[0].real_word(2)};
    std::sort(edges.begin(), edges.end());
    EXPECT_NEAR(edges[0], 5.398, 1e-3);
    EXPECT_NEAR(edges[1], 6.959, 1e-3);
    EXPECT_NEAR(edges[2], 8.482, 1e-3);
    EXPECT_EQ(cell_code(cells[0]), "OR");
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_PROGRAM), 1);
    const std::string text = listing();
    EXPECT_NE(text.find("KALVOR routine"), std::string::npos);
    EXPECT_NE(text.find("List of plausible cell parameters:"), std::string::npos);
    // Peaks without a pattern: no cell's determination gets intensities, so
    // the cells are listed in M20 order.
    EXPECT_NE(text.find("   Cells sorted according to M20 "), std::string::npos);
    EXPECT_EQ(text.find("not available in this build"), std::string::npos);
    // The work files stay in the job's folder, named from the run's stem; the
    // keyword card reached the core.
    EXPECT_NE(read_text(dir_ / "job.new").find("VOL=600.000,"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "job_kalvor.out"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "job_condens.out"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "job_cell.out"));
    EXPECT_EQ(read_text(dir_ / "kalvor.out"), "mine\n");
    EXPECT_NE(text.find("look into the job_condens.out file."), std::string::npos);
}

TEST_F(IndexingRun, TooFewLinesEndTheRunInErrorWithoutCells) {
    // Two, three or five lines fit many cells with high figures: no program runs.
    for (const int n : {2, 3, MIN_INDEXING_LINES - 1}) {
        SCOPED_TRACE(n);
        resize_peak_list(peak_util_module().peak_list, n, true);
        commands({"data", "kalvor", "end"});
        instruction_stack().entry_pos = 2;
        shown_messages().clear();
        int status = 0, stop = 0;
        run_indexing_command(command_list()[1], status, stop);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(indexing_cell_list().size(), 0);
        ASSERT_FALSE(shown_messages().empty());
        EXPECT_NE(shown_messages().back().find("Too few lines for indexing: " + std::to_string(n) + " peaks"),
                  std::string::npos)
            << shown_messages().back();
        EXPECT_NE(shown_messages().back().find("ends in error"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "job.new"));
}

TEST_F(IndexingRun, ChosenProgramsReplaceOnlyTheirStoredRecords) {
    commands({"data", "end"});
    auto& idx = indexing_frontend_module();
    std::array<INDEXING_SETTINGS_TYPE, 3> s = idx.stored;
    s[0].volume_max = 1234.0f;
    s[2].volume_max = 777.0f;
    // nothing chosen: no record changes and the instruction list stays
    run_indexing(s, {0, 0, 0});
    EXPECT_NE(idx.stored[0].volume_max, 1234.0f);
    EXPECT_EQ(command_list().size(), 2u);
    // The dialog's entry hands over the stored and the default records.
    std::array<unsigned char, 276> defaults{}, current{};
    idx.stored[1].lines_used = 17;
    open_indexing_settings(defaults.data(), current.data());
    INDEXING_SETTINGS_TYPE d1, c1;
    std::memcpy(&d1, defaults.data() + 92, 92);
    std::memcpy(&c1, current.data() + 92, 92);
    EXPECT_EQ(d1.lines_used, 20);
    EXPECT_EQ(c1.lines_used, 17);
    EXPECT_TRUE(is_indexing_command(0) == false);
    commands({"data", "kalvor", "dicvol", "mcmaille", "extraction"});
    EXPECT_TRUE(is_indexing_command(2));
    EXPECT_TRUE(is_indexing_command(4));
    EXPECT_FALSE(is_indexing_command(5));
    EXPECT_FALSE(is_indexing_command(6));
    EXPECT_EQ(indexing_program_of_command(24), 0);
}

TEST_F(IndexingRun, OutsideProgramWithoutInputFileIsSkipped) {
    const auto bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    const auto prog = bin / "dicvol14";
    std::ofstream(prog) << "#!/bin/sh\ntouch ran\n";
    ::chmod(prog.c_str(), 0755);
    auto& idx = indexing_frontend_module();
    idx.program_paths[0] = prog.string();
    idx.work_folder = (dir_ / "no" / "such" / "folder").string();
    cell_list found;
    int status = 0;
    run_dicvol(idx.stored[1], {10.0f, 20.0f}, "job", 1.54056f, found, status);
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(found.empty());
    ASSERT_FALSE(shown_messages().empty());
    EXPECT_NE(shown_messages().back().find("Cannot create the DICVOL14 input file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no" / "such" / "folder" / "ran"));
    idx.program_paths[0].clear();
}

}  // namespace
}  // namespace zarn
