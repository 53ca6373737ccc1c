// DICVOL14 and McMaille run as outside programs: small stand-ins found on
// PATH check the input file the engine wrote and answer with fixture result
// files; without them the run is skipped with a warning.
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
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "pattern/indexing/indexing_frontend.h"

namespace zarn {
namespace {

using testing::read_text;
using testing::record_shown_message;
using testing::shown_messages;

// A DICVOL result with two solutions, the weaker first, and a refined zero.
constexpr const char* dicvol_result = R"(
      T E T R A G O N A L   S Y S T E M
     DIRECT PARAMETERS :    A= 8.30012  C= 5.90120  VOLUME= 406.54
     STANDARD DEVIATIONS :   0.00100   0.00200
     REFINED ZERO-POINT SHIFT : 0.0150 deg. 2-theta
     NUMBER OF LINES : INPUT = 20  INDEXED = 18
     * FIGURES OF MERIT
       1.- M(20) =   12.3
      O R T H O R H O M B I C   S Y S T E M
     DIRECT PARAMETERS :    A= 8.48200  B= 5.39800  C= 6.95900  VOLUME= 318.62
     STANDARD DEVIATIONS :   0.00030   0.00020   0.00040
     REFINED ZERO-POINT SHIFT : -0.0040 deg. 2-theta
     NUMBER OF LINES : INPUT = 20  INDEXED = 20
     * FIGURES OF MERIT
       1.- M(20) =   45.0
)";

// A McMaille summary: a rhombohedral and a monoclinic solution, and the M(20)
// of the monoclinic one.
constexpr const char* mcmaille_result = R"(
  Best cells
  Ind  Rp  Vol  Rwp  a  b  c  alpha  beta  gamma  Bravais  Type
  IN  F.o.M. (lines, F.o.M., volume ...)
  18.7  7.25  500.10  0.1  7.5000  7.5000  7.5000  80.0000  80.0000  80.0000  R  Rhomb
  20.0  31.50  1219.60  0.1  10.3940  18.8190  6.8250  90.0000  106.4400  90.0000  P  Monoclinic
 ===========
  IN  M(20)
  1  38.20  0  0  10.3940  18.8190  6.8250  90.0000  106.4400  90.0000
 ===========
)";

class OutsideIndexers : public ::testing::Test {
protected:
    void SetUp() override {
        set_show_message_handler(record_shown_message);
        shown_messages().clear();
        dir_ = testing::fresh_temp_dir("outside_indexers");
        bin_ = dir_ / "bin";
        work_ = dir_ / "job";
        std::filesystem::create_directories(bin_);
        std::filesystem::create_directories(work_);
        indexing_frontend_release();
        indexing_frontend_module().work_folder = work_.string();
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        set_show_message_handler(nullptr);
        indexing_frontend_release();
        std::filesystem::remove_all(dir_);
    }
    // A stand-in program: a shell script that runs in the job's folder.
    void fake(const std::string& name, const std::string& body) {
        const auto p = bin_ / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        ::chmod(p.c_str(), 0755);
    }
    void fixture(const std::string& name, const char* text) { std::ofstream(dir_ / name) << text; }

    std::filesystem::path dir_, bin_, work_;
    std::string saved_path_;
    std::vector<float> two_theta_{10.5f, 16.4f, 20.9f, 23.2f, 25.8f};
};

TEST_F(OutsideIndexers, DicvolAnswersAreReadSortedByM20) {
    fixture("ord.txt", dicvol_result);
    // The stand-in reads the two file names typed on its input, refuses to
    // answer without its input file, and leaves the ordered result.
    fake("dicvol14", "read inp; read out\n[ -f \"$inp\" ] || exit 1\necho \"$inp $out\" > names\ncp '" +
                         (dir_ / "ord.txt").string() + "' \"$out.ord\"\n");
    // A stale result of an earlier run must never be read.
    std::ofstream(work_ / "dicvol_out.ord") << "stale\n";
    INDEXING_SETTINGS_TYPE s = indexing_defaults("dicvol", 1.54056f);
    cell_list cells;
    int status = -5;
    run_dicvol(s, two_theta_, "PbSO4 job", 1.54056f, cells, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text(work_ / "names"), "dicvol_inp dicvol_out\n");
    const std::string input = read_text(work_ / "dicvol_inp");
    EXPECT_EQ(input.substr(0, input.find('\n')), "PbSO4 job");
    EXPECT_NE(input.find("\n5   2   1   1   1   1   1   0\n"), std::string::npos);
    ASSERT_EQ(cells.size(), 2u);
    // The larger M20 first.
    EXPECT_EQ(cell_code(cells[0]), "OR");
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_M20), 45.0f);
    EXPECT_FLOAT_EQ(cells[0].real_word(0), 8.482f);
    EXPECT_FLOAT_EQ(cells[0].real_word(2), 6.959f);
    EXPECT_FLOAT_EQ(cells[0].real_word(3), 90.0f);
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_VOLUME), 318.62f);
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_ZERO_SHIFT), -0.004f);
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_UNINDEXED), 0);
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_PROGRAM), 2);
    EXPECT_EQ(cell_code(cells[1]), "TE");
    EXPECT_FLOAT_EQ(cells[1].real_word(1), 8.30012f);  // b completed from a
    EXPECT_FLOAT_EQ(cells[1].real_word(CELL_WORD_SIGMA), 0.001f);
    EXPECT_EQ(cell_int_word(cells[1], CELL_WORD_UNINDEXED), 2);
    EXPECT_TRUE(shown_messages().empty());
    // Nothing was written to the process's own folder.
    EXPECT_FALSE(std::filesystem::exists("dicvol_inp"));
}

TEST_F(OutsideIndexers, McmailleAnswersKeepFileOrderAndTakeTheirM20) {
    fixture("imp.txt", mcmaille_result);
    fake("mcmaille", "[ \"$1\" = mcmaille ] && [ -f mcmaille.dat ] || exit 1\nls *.hkl > hkl 2>/dev/null\ncp '" +
                         (dir_ / "imp.txt").string() + "' mcmaille.imp\n");
    // A reflection file already in the job's folder is left as it is; the
    // others come from the support folder.
    std::filesystem::create_directories(dir_ / "support");
    for (const char* name : {"cub.hkl", "tet.hkl"}) std::ofstream(dir_ / "support" / name) << "support\n";
    indexing_frontend_module().support_folder = (dir_ / "support").string();
    std::ofstream(work_ / "cub.hkl") << "user's\n";
    INDEXING_SETTINGS_TYPE s = indexing_defaults("mcmaille", 1.54056f);
    cell_list cells;
    int status = -5;
    run_mcmaille(s, two_theta_, {100, 80, 60, 40, 20}, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_text(work_ / "hkl"), "cub.hkl\ntet.hkl\n");
    EXPECT_EQ(read_text(work_ / "cub.hkl"), "user's\n");
    EXPECT_EQ(read_text(work_ / "tet.hkl"), "support\n");
    // Black-box mode: title, wavelength line, comment and the peak pairs.
    const std::string input = read_text(work_ / "mcmaille.dat");
    EXPECT_EQ(input.substr(0, input.find("! Couples")), "job\n   1.54056    0.0000  -3\n");
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cell_code(cells[0]), "HE");
    EXPECT_EQ(cell_symmetry(cells[0]), "Rhomb");
    EXPECT_FLOAT_EQ(cells[0].real_word(CELL_WORD_FOM_MCM), 7.25f);
    EXPECT_EQ(cell_int_word(cells[0], CELL_WORD_UNINDEXED), 2);  // 20 lines used, 18.7 indexed
    EXPECT_LT(cells[0].real_word(CELL_WORD_M20), 0.0f);
    EXPECT_EQ(cell_code(cells[1]), "MO");
    EXPECT_EQ(cell_symmetry(cells[1]), "Mono");
    EXPECT_FLOAT_EQ(cells[1].real_word(CELL_WORD_M20), 38.2f);
    EXPECT_FLOAT_EQ(cells[1].real_word(4), 106.44f);
    EXPECT_EQ(cell_int_word(cells[1], CELL_WORD_PROGRAM), 3);
}

TEST_F(OutsideIndexers, MissingProgramsAreSkippedWithAWarning) {
    ::setenv("PATH", bin_.string().c_str(), 1);
    cell_list cells;
    int status = 0;
    run_dicvol(indexing_defaults("dicvol"), two_theta_, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(cells.empty());
    run_mcmaille(indexing_defaults("mcmaille"), two_theta_, {}, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(cells.empty());
    ASSERT_EQ(shown_messages().size(), 2u);
    EXPECT_EQ(shown_messages()[0], "WARNING|Can't find dicvol14 program in PATH");
    EXPECT_EQ(shown_messages()[1], "WARNING|Can't find mcmaille program in PATH");
    // A program set by path that is not executable is not run either.
    fake("mcmaille", "touch ran\n");
    ::chmod((bin_ / "mcmaille").c_str(), 0644);
    indexing_frontend_module().program_paths[1] = (bin_ / "mcmaille").string();
    run_mcmaille(indexing_defaults("mcmaille"), two_theta_, {}, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(std::filesystem::exists(work_ / "ran"));
}

TEST_F(OutsideIndexers, AProgramThatNeverEndsIsStoppedByTheLimitOrTheStop) {
    // A program that never ends: the time limit kills it, and so does the
    // window's Stop; no cells are read and the warning says why.
    fake("dicvol14", "exec sleep 60\n");
    fake("mcmaille", "exec sleep 60\n");
    indexing_frontend_module().program_time_limit = 0.3f;
    cell_list cells;
    int status = 0;
    run_dicvol(indexing_defaults("dicvol"), two_theta_, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 4);
    EXPECT_TRUE(cells.empty());
    ASSERT_FALSE(shown_messages().empty());
    EXPECT_NE(shown_messages().back().find("dicvol14 program ran longer than 0.3 s and was stopped"), std::string::npos)
        << shown_messages().back();
    indexing_frontend_module().program_time_limit = 0.0f;  // no limit: the Stop alone ends it
    user_request_module().user_request = REQUEST_STOP;
    run_mcmaille(indexing_defaults("mcmaille"), two_theta_, {}, "job", 1.54056f, cells, status);
    user_request_module().user_request = REQUEST_NONE;
    EXPECT_EQ(status, 4);
    EXPECT_NE(shown_messages().back().find("mcmaille program was stopped at the user's request"), std::string::npos)
        << shown_messages().back();
}

TEST_F(OutsideIndexers, AProgramThatCrashesOrCannotStartGivesNoCellsAndSaysSo) {
    // A crash after writing a result: the half-written file is not read, the
    // status is not 0 and the warning names the program.
    fixture("ord.txt", dicvol_result);
    fake("dicvol14", "cp '" + (dir_ / "ord.txt").string() + "' dicvol_out.ord\nkill -SEGV $$\n");
    cell_list cells;
    int status = 0;
    run_dicvol(indexing_defaults("dicvol"), two_theta_, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(cells.empty());
    ASSERT_FALSE(shown_messages().empty());
    EXPECT_EQ(shown_messages().back(), "WARNING|The dicvol14 program ended abnormally (it crashed); its cells are not read.");
    // A file that is no program cannot be started.
    indexing_frontend_module().program_paths[1] = (bin_ / "mcmaille").string();
    std::ofstream(bin_ / "mcmaille") << "\x7f""ELF not really\n";
    ::chmod((bin_ / "mcmaille").c_str(), 0755);
    run_mcmaille(indexing_defaults("mcmaille"), two_theta_, {}, "job", 1.54056f, cells, status);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(shown_messages().back(), "WARNING|The mcmaille program could not be started; its cells are not read.");
}

}  // namespace
}  // namespace zarn
