// The driver's small services: messages, requests and action states through
// a recording front end, the run-information table, run-file names, banners,
// the descending sort and the map grid sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "base/errormod.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/numlib_util.h"
#include "driver/command_dispatcher.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/file_dispatcher.h"
#include "base/frontend_bridge.h"
#include "driver/gui_actions.h"
#include "driver/list_choice.h"
#include "driver/listing.h"
#include "driver/map_grid.h"
#include "driver/run_files.h"
#include "driver/run_info.h"
#include "driver/run_status.h"
#include "base/shell_sort_index.h"
#include "structure/structure_formats.h"
#include "driver/support_files.h"
#include "driver_test_support.h"
#include "pattern/datasetmod.h"
#include "pattern/peak_util.h"
#include "reciprocal/recycling_state.h"
#include "store/riflessi.h"

namespace fs = std::filesystem;
using namespace zarn;
using namespace zarn::testing;

namespace {

// A front end that records what the engine asks of it.
struct recorder {
    std::vector<std::string> calls;
    int answer = 2;
};
recorder& rec() {
    static recorder r;
    return r;
}

frontend_bridge recording_bridge() {
    frontend_bridge b;
    b.showMessage = [](std::string_view t, std::string_view m, int k) {
        rec().calls.push_back("box " + std::string(t) + "|" + std::string(m) + "|" + std::to_string(k));
        return rec().answer;
    };
    b.setInfoTableText = [](std::string_view text, int row, int pump) {
        rec().calls.push_back("row " + std::to_string(row) + " " + std::string(text) + " " +
                              std::to_string(pump));
    };
    b.removeInfoTableRow = [](int row, int) { rec().calls.push_back("remove " + std::to_string(row)); };
    b.clearInfoTable = [](int) { rec().calls.push_back("clear"); };
    b.setEnabledActionsFromEngine = [](int state, int on) {
        rec().calls.push_back("actions " + std::to_string(state) + " " + std::to_string(on));
    };
    b.setProgress = [](int v, int m, int) {
        rec().calls.push_back("progress " + std::to_string(v) + "/" + std::to_string(m));
    };
    b.setProgressVisible = [](int on, int) { rec().calls.push_back("visible " + std::to_string(on)); };
    b.setStatusText = [](std::string_view t) { rec().calls.push_back("status " + std::string(t)); };
    b.chooseFromStringList = [](std::string_view title, std::string_view prompt, int rows, int columns, int,
                                int& choice) {
        // The dialog fetches what it shows back from the engine.
        char buf[80];
        std::string seen = "choose " + std::string(title) + "|" + std::string(prompt) + "|";
        for (int c = 1; c <= columns; ++c) {
            get_list_item(c, buf);
            seen += std::string(buf) + ";";
        }
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= columns; ++c) {
                get_list_cell(r, c, buf);
                seen += std::string(buf) + ";";
            }
        rec().calls.push_back(seen);
        choice = rec().answer;
    };
    return b;
}

class Services : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fresh_temp_dir("services");
        install_message_routine();
        ASSERT_TRUE(
            fio::open_unit(engine_listing().listing_unit, dir / "listing.out", fio::open_mode::replace));
        run_settings.emplace();
        rec() = recorder{};
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        run_settings.reset();
        fs::remove_all(dir);
    }
    std::string listing() {
        fio::flush_unit(engine_listing().listing_unit);
        return read_file(dir / "listing.out");
    }
    void window_run(bool automatic = false) {
        install_frontend(recording_bridge());
        driver_module().window_flag = 1;
        user_request_module().gui_present = 1;
        driver_module().automatic_flag = automatic ? 1 : 0;
    }
    void batch_run() {
        install_frontend(recording_bridge());
        rec().calls.clear();
        driver_module().window_flag = 0;
        user_request_module().gui_present = 0;
        driver_module().automatic_flag = 0;
    }
    fs::path dir;
    std::optional<scoped_run_settings> run_settings;
};

TEST_F(Services, MessageAnswersByRunKind) {
    batch_run();
    for (int kind : {1, 2, 3, 4, 7, 8, 9}) EXPECT_EQ(show_message("T", "m", kind), 1) << kind;
    EXPECT_EQ(show_message("T", "m", 5), 0);
    EXPECT_TRUE(rec().calls.empty());

    window_run(true);  // automatic: no boxes either
    EXPECT_EQ(show_message("T", "m", 4), 1);
    EXPECT_EQ(show_message("T", "m", 5), 0);
    EXPECT_TRUE(rec().calls.empty());

    window_run();
    rec().answer = 2;
    EXPECT_EQ(show_message("Question", "Go on?", 4), 2);
    ASSERT_EQ(rec().calls.size(), 1u);
    EXPECT_EQ(rec().calls[0], "box Question|Go on?|4");
    // Kind 9: the box gets the text as passed; the listing gets the farewell tail.
    show_message("ERROR", "broken", 9);
    EXPECT_EQ(rec().calls.back(), "box ERROR|broken|9");
    const std::string out = listing();
    EXPECT_NE(out.find("will be terminated!!!"), std::string::npos) << out;
    EXPECT_NE(out.find("*                                 ERROR"), std::string::npos) << out;
}

TEST_F(Services, GuardedStepsReportEveryFailureWhole) {
    batch_run();
    EXPECT_TRUE(run_guarded([] {}));
    struct failure_case {
        const char* name;
        std::function<void()> step;
        std::vector<std::string> lines;  // each one a listing line of its own
    } cases[] = {
        {"numerical library", [] { nrerror("convlv: response longer than the signal"); },
         {" nrerror: convlv: response longer than the signal\n", " program terminated by nrerror\n"}},
        {"engine stop", [] { engine_stop("LSQ allocation error"); }, {" LSQ allocation error\n"}},
        {"standard library", [] { throw std::length_error("vector::reserve"); },
         {" Unexpected failure: vector::reserve\n"}},
        {"memory", [] { throw std::bad_alloc(); }, {" Not enough memory for this step\n"}},
        {"not an exception", [] { throw 42; }, {" Unexpected failure of unknown kind\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fio::open_unit(engine_listing().listing_unit, dir / "listing.out", fio::open_mode::replace);
        EXPECT_FALSE(run_guarded(c.step));
        const std::string out = listing();
        for (const auto& l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << out;
        EXPECT_NE(out.find("will be terminated!!!"), std::string::npos) << out;
    }
}

TEST_F(Services, LongMessagesAreCutInTheListingOnly) {
    window_run();
    const std::string long_text(300, 'x');
    show_message("T", long_text, 1);
    EXPECT_EQ(message_module().message_buffer.size(), 240u);
    EXPECT_EQ(rec().calls.back(), "box T|" + long_text + "|1");
}

TEST_F(Services, UserRequests) {
    batch_run();
    user_request_module().user_request = 1;
    EXPECT_EQ(take_user_request(), 0);
    EXPECT_EQ(user_request_module().user_request, 1);
    window_run();
    user_request_module().user_request = 2;
    EXPECT_EQ(take_user_request(), 2);
    EXPECT_EQ(take_user_request(), 0);
    user_request_module().user_request = 5;
    EXPECT_EQ(take_user_request(), 0);
    EXPECT_EQ(user_request_module().user_request, 0);
    on_main_window_close();
    EXPECT_EQ(driver_module().stop_reason, 1);
    EXPECT_EQ(take_user_request(), 1);
}

TEST_F(Services, MenuStates) {
    window_run();
    set_menu_state("pattern");
    set_menu_state("pattern", 0);
    set_menu_state("run+skip");
    set_menu_state("peaks");  // without the flag: nothing
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"actions 1 1", "actions 1 0", "actions 6 1"}));
    batch_run();
    set_menu_state("pattern");
    enable_gui_actions(PhaseAction);
    EXPECT_TRUE(rec().calls.empty());
}

TEST_F(Services, InformationTableRows) {
    window_run();
    clear_info_rows();
    put_info_row("Title", 0);
    put_info_row("Cycles:", 12, std::nullopt, 0);
    put_info_row("R:", std::nullopt, 0.12345f, 0, 2);
    put_info_row("ignored", -1);
    EXPECT_EQ(last_info_row(), 3);
    reset_info_rows();
    put_info_row("Next:", 0);
    clear_info_rows(std::nullopt, 2, 4);
    EXPECT_EQ(last_info_row(), 1);
    EXPECT_EQ(rec().calls,
              (std::vector<std::string>{"clear", "row 1 Title 1", "row 2 Cycles:12 1", "row 3 R:0.12 1",
                                        "row 2 Next: 1", "remove 4", "remove 3", "remove 2"}));
    rec().calls.clear();
    show_progress(std::nullopt, 50);
    set_progress();
    set_progress();
    hide_progress(1);
    set_status_line("busy  ");
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"visible 1", "progress 1/50", "progress 2/50",
                                                     "visible 0", "status busy"}));
    // In a batch run nothing reaches the front end and the rows stay as they were.
    batch_run();
    put_info_row("x", 0);
    put_trial_info_rows(30, 500, 1.25f, -0.5f);
    EXPECT_TRUE(rec().calls.empty());
    EXPECT_EQ(last_info_row(), 1);
}

TEST_F(Services, DataRowsAfterAPatternIsLoaded) {
    window_run();
    DATASET_TYPE ds;
    ds.two_theta = {10.0f, 20.0f, 30.0f};
    engine_datasets().assign(1, ds);
    riflessi_module().working_wavelength = 1.54056f;
    riflessi_module().refl_count = 0;  // no reflections yet: no "Reflections nr." row
    put_data_info_rows("la.xy");
    EXPECT_EQ(rec().calls,
              (std::vector<std::string>{"row 2 Data file:la.xy 0", "row 3 2-theta min.:10.000 0",
                                        "row 4 2-theta max.:30.000 0", "row 5 Ncounts:3 0",
                                        "row 6 Resolution:2.976 0", "row 7 Wavelength:1.54056 1"}));
    engine_datasets().clear();
}

TEST_F(Services, PeakCountRowIsRewrittenInPlace) {
    auto b = recording_bridge();
    b.findInfoTableRow = [](std::string_view text) { return text == "Number of peaks:" ? 4 : 0; };
    install_frontend(b);
    driver_module().window_flag = 1;
    user_request_module().gui_present = 1;
    peak_util_release();
    put_peak_count_row();
    put_peak_count_row();
    EXPECT_EQ(rec().calls,
              (std::vector<std::string>{"row 4 Number of peaks:0 1", "row 4 Number of peaks:0 1"}));
}

TEST_F(Services, TrialRowsEveryTenthTrial) {
    window_run();
    put_trial_info_rows(25, 500, 1.0f, 1.0f);
    EXPECT_TRUE(rec().calls.empty());
    put_trial_info_rows(30, 500, 1.25f, -0.5f);
    EXPECT_EQ(rec().calls,
              (std::vector<std::string>{"row 2 Trial:30/500 0", "row 3 CFom:1.250 (max =0.000) 1"}));
}

TEST_F(Services, EndTimeAndWarnings) {
    std::string text = " zarn0.1 ends ok";
    print_end_time(text);
    ASSERT_EQ(text.size(), 3u + 8u + 1u + 16u);
    EXPECT_EQ(text.substr(0, 3), "At ");
    EXPECT_EQ(text[5], ':');
    EXPECT_EQ(text.substr(11), "  zarn0.1 ends ok");
    batch_run();
    show_warning("quiet");
    EXPECT_EQ(listing().find("quiet"), std::string::npos);
}

// The R row of the recycling cycles: phase sets recycled (A and B rows,
// the minimum from the second cycle on), the model phases of one set, and
// the final row at cycle 10; nothing in batch.
TEST_F(Services, RCycleRows) {
    recycling_state& rs = recycling_module();
    const recycling_state saved_rs = rs;
    window_run();
    rs.phase_source = 0;
    rs.recycling_r = 0.2345f;
    rs.best_r = 0.2f;
    rs.recycling_cycle = 1;
    put_r_cycle_rows(3, 1, 2);
    put_r_cycle_rows(3, 2, 1);
    rs.phase_source = 1;
    rs.recycling_r = 0.3f;
    rs.recycling_cycle = 0;
    put_r_cycle_rows(3, 0, 1);
    rs.recycling_cycle = 4;
    put_r_cycle_rows(3, 4, 1);
    // Another procedure mode keeps the row; cycle 10 gives the final row.
    rs.phase_source = 2;
    put_r_cycle_rows(3, 5, 1);
    rs.recycling_cycle = 10;
    put_r_cycle_rows(3, 10, 1);
    EXPECT_EQ(rec().calls, (std::vector<std::string>{"row 2 Set #   3     Cycle  1(B) R =  23.45% 1",
                                                     "row 2 Set #   3 Cycle  2(A) R =  23.45%   ( minimum =  20.00%) 1",
                                                     "row 2  E-map   R(F)=  30.00% 1",
                                                     "row 2  Fourier cycle #  4   R(F)=  30.00% 1",
                                                     "row 2  Fourier cycle #  4   R(F)=  30.00% 1",
                                                     "row 2   Final R =  30.00%    Cycle #   10 1"}));
    batch_run();
    put_r_cycle_rows(3, 1, 1);
    EXPECT_TRUE(rec().calls.empty());
    rs = saved_rs;
}

TEST_F(Services, RunFileNames) {
    EXPECT_EQ(run_stem("/runs/abc.zar"), "abc");
    EXPECT_EQ(run_stem("/my.dir/abc"), "abc");
    EXPECT_EQ(run_stem("my.quartz.zar"), "my.quartz");
    write_file(dir / "abc.zar",
               "! %structure not this\n> %structure nor this\n   %Str  Quartz low\n%structure other\n");
    int status = 1;
    set_run_file_names((dir / "abc.zar").string(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(driver_module().structure_name, "Quartz low");
    EXPECT_EQ(run_file_name(1), "Quartz low.bin");
    write_file(dir / "def.zar", "%structure\n%structure later\n");
    set_run_file_names((dir / "def.zar").string(), status);
    EXPECT_EQ(run_file_name(2), "def.hkl");
    set_run_file_names((dir / "none.zar").string(), status);
    EXPECT_EQ(run_file_name(3), "struct.fc");
    // Two jobs on structures that share a first name part keep their own files.
    set_run_file_name(1, "my.quartz.bin");
    std::string diff, frg;
    difference_file_names(diff, frg);
    EXPECT_EQ(diff, "my.quartz.fstar");
    EXPECT_EQ(frg, "my.quartz.frg");
    set_run_file_name(1, "my.corundum.bin");
    difference_file_names(diff, frg);
    EXPECT_EQ(diff, "my.corundum.fstar");
}

TEST_F(Services, FileKinds) {
    struct kind_case {
        const char* name;
        int kind;
    } cases[] = {{"a.cif", 1}, {"a.CIF", 1},       {"a.out", 1},  {"a.log", 1},  {"a.xy", 2},
                 {"a.txt", 2}, {"a.xrdml", 2},     {"a.zarn", 3}, {"a.ZARN", 3}, {"a.zar", 4},
                 {"plain", 4}, {"/my.cif/run", 4}, {"a.mol2", 1}};
    for (const auto& c : cases) EXPECT_EQ(input_file_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(format_from_extension("x.res"), 3);
    EXPECT_EQ(format_from_extension("x.zar"), 0);
}

TEST_F(Services, RoutineBanner) {
    driver_module().program_title = "P";
    driver_module().program_version = "1.2";
    driver_module().job_title = "Job";
    print_routine_banner("Patterson");
    const std::string out = listing();
    const std::string line_a = " P: Patterson routine";
    auto at = out.find(line_a);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // One leading blank, then the 80-character line A with the release in columns 67-78.
    EXPECT_EQ(line.substr(1 + 66, 12), "Release: 1.2");
    EXPECT_EQ(line.size(), 1u + 78u);
}

TEST_F(Services, ListChoice) {
    window_run();
    rec().answer = 3;
    int choice = 1;
    const std::string long_cell(100, 'c');
    choose_from_list("Title  ", "Pick one", 2, 2, 0, {"Run", "Cost", "ignored"},
                     {{"1", long_cell}, {"2", "0.5"}}, choice);
    EXPECT_EQ(choice, 3);
    ASSERT_EQ(rec().calls.size(), 1u);
    EXPECT_EQ(rec().calls[0], "choose Title|Pick one|Run;Cost;1;" + std::string(79, 'c') + ";2;0.5;");
    // Outside a choice the fetches give empty texts.
    char buf[80] = "x";
    get_list_cell(1, 1, buf);
    EXPECT_STREQ(buf, "");
}

TEST_F(Services, NewInputFileAndProjectNames) {
    set_run_file_name(4, "/runs/my.dir/struct.zar");
    EXPECT_EQ(new_input_file_name(), "/runs/my.dir/struct1.zar");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    driver_module().structure_name = "quartz";
    EXPECT_EQ(save_name_without_overwrite(""), "quartz.zarn");
    write_file(dir / "quartz.zarn", "old");
    write_file(dir / "quartz_1.zarn", "old");
    EXPECT_EQ(save_name_without_overwrite(""), "quartz_2.zarn");
    // After a search in a batch run the existing project is kept.
    batch_run();
    int status = 0;
    save_project_after_search(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir / "quartz.zarn"), "old");
    EXPECT_TRUE(fs::exists(dir / "quartz_2.zarn"));
    fs::current_path(old);
}

TEST(FormulaCheck, NormalisedFormulaOrReaderStatus) {
    char buf[64] = "untouched";
    const std::string bad = "Xx2O!";
    EXPECT_NE(normalize_formula_text(bad.data(), buf, static_cast<int>(bad.size()), sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    ERROR_TYPE e;
    load_support_files(support_dir().string() + "/", e);
    ASSERT_FALSE(e.error) << e.message;
    const std::string good = "h6c6";
    EXPECT_EQ(normalize_formula_text(good.data(), buf, static_cast<int>(good.size()), sizeof buf), 0);
    EXPECT_STREQ(buf, "H 6 C 6");
}

TEST(MergeMarkedPairs, InsertsAndMarks) {
    // Target ordered by decreasing a, increasing b.
    std::vector<int> target{3, 5, 1, 0, 5, 4, 0, 2, 2, 0};
    std::vector<int> source{3, 5, 4, -1, 3, 9, -1, 7, 7, 0};
    merge_marked_pairs(target, source);
    // (5,4) is marked in place; (3,9) goes before (2,2); (7,7) is not marked.
    EXPECT_EQ(target, (std::vector<int>{4, 5, 1, 0, 5, 4, -1, 3, 9, -1, 2, 2, 0}));
}

TEST(ShellSortIndex, SmallCases) {
    std::vector<float> v{1, 2, 3, 4};
    std::vector<int> ix(4);
    EXPECT_EQ(shell_sort_index(ix, v, 4), 4);
    EXPECT_EQ(v, (std::vector<float>{4, 3, 2, 1}));
    EXPECT_EQ(ix, (std::vector<int>{4, 3, 2, 1}));
    v = {2, 3, 1};
    ix.assign(3, 0);
    shell_sort_index(ix, v, 3);
    EXPECT_EQ(ix, (std::vector<int>{2, 1, 3}));
    v = {5, 5, 5};
    shell_sort_index(ix, v, 3);
    EXPECT_EQ(ix, (std::vector<int>{1, 2, 3}));
    v = {7};
    ix.assign(1, 0);
    EXPECT_EQ(shell_sort_index(ix, v, 1), 1);
    EXPECT_EQ(ix[0], 1);
}

TEST(ShellSortIndex, RandomArraysComeOutDescending) {
    std::mt19937 gen(7);
    for (int n : {2, 3, 5, 8, 9, 17, 100, 1000}) {
        std::uniform_int_distribution<int> d(0, 50);
        std::vector<float> v(n);
        for (auto& x : v) x = static_cast<float>(d(gen));
        const std::vector<float> original = v;
        std::vector<int> ix(n);
        shell_sort_index(ix, v, n);
        EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << n;
        for (int i = 0; i < n; ++i) EXPECT_EQ(original[ix[i] - 1], v[i]);
        std::vector<int> perm = ix;
        std::sort(perm.begin(), perm.end());
        for (int i = 0; i < n; ++i) EXPECT_EQ(perm[i], i + 1);
    }
}

TEST(MapGrid, SizesFactorIntoTwoThreeFive) {
    struct grid_case {
        float edge;
        int max_index;
        int axis;
        bool fine;
        int expected;
    } cases[] = {
        {10.0f, 5, 0, false, 30}, {7.0f, 0, 0, false, 24}, {7.0f, 0, 2, false, 24},
        {5.0f, 20, 2, false, 48}, {10.0f, 5, 0, true, 60},
    };
    for (const auto& c : cases) {
        std::array<float, 3> edges{1, 1, 1};
        std::array<int, 3> idx{0, 0, 0};
        edges[c.axis] = c.edge;
        idx[c.axis] = c.max_index;
        auto n = grid_sizes_for(edges, idx, 1.0f / 3.0f, c.fine);
        EXPECT_EQ(n[c.axis], c.expected) << c.edge << " " << c.max_index;
    }
    EXPECT_FALSE(grid_size_accepted(1));
    EXPECT_FALSE(grid_size_accepted(14));
    EXPECT_TRUE(grid_size_accepted(2));
}

}  // namespace
