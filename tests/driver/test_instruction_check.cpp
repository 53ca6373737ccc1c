// The check of an instruction file: job header, ordering rules, completion of
// the solution chain with continue and alltrials, and the instruction stack.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "base/fortran_io.h"
#include "driver/commandsmod.h"
#include "driver/engine_driver.h"
#include "driver/engine_messages.h"
#include "driver/instruction_check.h"
#include "driver/instruction_stack.h"
#include "driver_test_support.h"
#include "store/list_store.h"

namespace fs = std::filesystem;
using namespace zarn;
using namespace zarn::testing;

namespace {

class Check : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fresh_temp_dir("check");
        old = fs::current_path();
        fs::current_path(dir);
        install_message_routine();
        ASSERT_TRUE(
            fio::open_unit(engine_listing().listing_unit, dir / "listing.out", fio::open_mode::replace));
        driver_module().window_flag = 0;
        user_request_module().gui_present = 0;
        driver_module().automatic_flag = 0;
    }
    void TearDown() override {
        fio::close_unit(engine_listing().listing_unit);
        list_store_release();  // a checked run opens the job's structure file
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // Checks the text as the file "job.zar"; returns the status.
    int check(const std::string& text, int* kind = nullptr) {
        write_file(dir / "job.zar", text);
        int data_kind = 0, initialised = 0, status = 0;
        run_options options;
        options.no_graphics = 1;
        const std::string name = (dir / "job.zar").string();
        check_instruction_file(data_kind, initialised, options, status, &name);
        if (kind) *kind = data_kind;
        return status;
    }
    std::vector<int> codes() {
        std::vector<int> v;
        for (const auto& c : command_list()) v.push_back(c.code);
        return v;
    }
    std::string listing() {
        fio::flush_unit(engine_listing().listing_unit);
        return read_file(dir / "listing.out");
    }
    fs::path dir, old;
};

TEST_F(Check, ContinueIsCompletedFromTheDecidingCommand) {
    struct continue_case {
        const char* name;
        const char* text;
        std::vector<int> expected;
    } cases[] = {
        {"data", "%data\n%continue\n", {4, 5, 6, 8, 9, 10, 11, 12}},
        {"reflections", "%data\n refl x.hkl\n%continue\n", {4, 6, 8, 9, 10, 11, 12}},
        {"after extraction and save",
         "%data\n%extraction\n%save\n%continue\n",
         {4, 5, 34, 6, 8, 9, 10, 11, 12}},
        {"after patterson", "%data\n%normal\n%patterson\n%continue\n", {4, 6, 22, 8, 9, 10, 11, 12}},
        {"rietveld without varno", "%data\n%rietveld\n%continue\n", {4, 24, 12}},
        {"rietveld with pawley", "%data\n%rietveld\n pawley\n%continue\n", {4, 24, 6, 8, 9, 10, 11, 12}},
        {"first command", "%continue\n", {12}},
        {"after end", "%data\n%end\n%continue\n", {4, 12, 13}},
        {"lebail head", "%data\n%lebail\n%continue\n", {4, 46, 6, 8, 9, 10, 11, 12}},
        {"only first continue", "%data\n%continue\n%continue\n", {4, 5, 6, 8, 9, 10, 11, 12, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.text), 0);
        EXPECT_EQ(codes(), c.expected);
    }
}

TEST_F(Check, AllTrialsGetsTheStepsItNeeds) {
    EXPECT_EQ(check("%data\n%alltrials\n"), 0);
    EXPECT_EQ(codes(), (std::vector<int>{4, 5, 6, 8, 9, 36}));
    EXPECT_EQ(check("%data\n%alltrials\n%alltrials\n"), 0);
    EXPECT_EQ(codes(), (std::vector<int>{4, 5, 6, 8, 9, 36, 5, 6, 8, 9, 36}));
    EXPECT_EQ(check("%data\n%alltrials\n%normal\n%alltrials\n"), 0);
    EXPECT_EQ(codes(), (std::vector<int>{4, 5, 6, 8, 9, 36, 6, 8, 9, 36}));
}

TEST_F(Check, ChainHead) {
    struct head_case {
        const char* text;
        int head;
    } cases[] = {
        {"%rietveld\n%extraction\n%alltrials\n", CMD_EXTRACTION},
        {"%rietveld\n%alltrials\n", CMD_RIETVELD},
        {"%lebail\n%pawley\n%alltrials\n", CMD_LEBAIL},
        {"%pawley\n%alltrials\n", CMD_PAWLEY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check(c.text), 0);
        EXPECT_EQ(instruction_check_module().solution_chain[0], c.head);
    }
}

TEST_F(Check, OrderingRules) {
    EXPECT_EQ(check("%data\n%patterson\n%normal\n"), -1);
    EXPECT_NE(listing().find("%patterson command should be at most after %normal command"),
              std::string::npos);
    // The failed check leaves the stack empty.
    EXPECT_EQ(instruction_stack().entry_total, 0);

    EXPECT_EQ(check("%dicvol\n%data\n%kalvor\n%load p.zarn\n%mcmaille\n"), 0);
    EXPECT_EQ(codes(), (std::vector<int>{4, 23, 35, 41}));
    EXPECT_NE(listing().find("%dicvol has been ignored."), std::string::npos);

    EXPECT_EQ(check("%crystal\n%fragment\n%calculate_xpd\n%load\n%cflip\n"), 0);
    EXPECT_EQ(codes(), (std::vector<int>{43}));
    EXPECT_NE(listing().find("Error on reading command %fragment."), std::string::npos);
    EXPECT_NE(listing().find("Expected a file name or key."), std::string::npos);
}

TEST_F(Check, JobHeaderIsConsumed) {
    driver_module().automatic_flag = 0;
    int kind = 0;
    EXPECT_EQ(
        check("%job  A title\n%structure  Quartz low\n%window\n%nowindow\n%automatic\n%oldbuild\n%cflip\n",
              &kind),
        0);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(codes(), (std::vector<int>{43}));
    EXPECT_EQ(driver_module().job_title, "A title");
    EXPECT_EQ(driver_module().structure_name, "Quartz low");
    EXPECT_EQ(run_file_name(1), "Quartz low.bin");
    EXPECT_EQ(run_file_name(3), "Quartz low.fc");
    EXPECT_EQ(driver_module().automatic_flag, 1);
    // A run without graphics ignores the window command.
    EXPECT_EQ(driver_module().window_flag, 0);
    driver_module().automatic_flag = 0;
}

TEST_F(Check, StructureNameFromFileOrDirectives) {
    EXPECT_EQ(check("%cflip\n"), 0);
    EXPECT_EQ(driver_module().structure_name, "job");
    EXPECT_EQ(run_file_name(2), "job.hkl");
    int kind = 0;
    EXPECT_EQ(check("%data\n refl /some/where/myfile.hkl\n", &kind), 0);
    EXPECT_EQ(kind, 2);
    // The file's own stem still names the run.
    EXPECT_EQ(run_file_name(1), "job.bin");
    EXPECT_NE(listing().find("    34    reflection input file            job.hkl"), std::string::npos);
}

TEST_F(Check, DirectiveOrderInSannel) {
    EXPECT_EQ(check("%sannel\n bump 1\n other\n intdof 2\n"), 0);
    const auto& c = command_list()[0];
    EXPECT_EQ(command_line(c, 1), "intdof 2");
    EXPECT_EQ(command_line(c, 3), "bump 1");
}

TEST_F(Check, StackMirrorsTheList) {
    EXPECT_EQ(check("%data\n wave 1.5\n cell 5 5 5\n%cflip\n%end\n x\n"), 0);
    const auto& s = instruction_stack();
    EXPECT_EQ(s.entry_total, 3);
    EXPECT_EQ(s.entry_codes[0], 4);
    EXPECT_EQ(s.entry_line_counts[0], 2);
    EXPECT_EQ(s.entry_codes[2], 12);
    EXPECT_EQ(s.line_store[2].substr(0, 1), "x");
    EXPECT_EQ(s.entry_pos, 0);
}

// ---------------------------------------------------------------------------
// Generated commands
// ---------------------------------------------------------------------------

TEST(GeneratedCommands, CodesOfGeneratedLines) {
    EXPECT_EQ(generated_command_code("%extract      "), CMD_EXTRACTION);
    EXPECT_EQ(generated_command_code("%four"), CMD_FOURIER);
    EXPECT_EQ(generated_command_code("%invar"), CMD_INVARIANTS);
    EXPECT_EQ(generated_command_code("%load x"), CMD_LOAD);
    EXPECT_EQ(generated_command_code("%fra"), CMD_FRAGMENT);
    EXPECT_EQ(generated_command_code("%lebail"), 0);
    EXPECT_EQ(generated_command_code("%Normal"), 0);
    EXPECT_EQ(generated_command_code("%   "), 18);
}

TEST(GeneratedCommands, InsertionBeforeTheRestOfTheRun) {
    clear_instruction_stack();
    auto& s = instruction_stack();
    // Entries A (current, one line), B (one line), C (no line), then the end.
    s.entry_codes[0] = CMD_DATA;
    s.entry_line_counts[0] = 1;
    s.entry_codes[1] = CMD_CFLIP;
    s.entry_line_counts[1] = 1;
    s.entry_codes[2] = CMD_END;
    s.entry_total = 3;
    s.line_store[0] = "a-line";
    s.line_store[1] = "b-line";
    s.entry_pos = 1;
    s.line_pos = 1;
    const int p = s.line_pos;
    int pushed = 0, status = 0;
    save_generated_commands(pushed, status);
    ASSERT_EQ(status, 0);
    push_generated_line(pushed, "%extract      ", 14, status);
    push_generated_line(pushed, "x-line", 6, status);
    push_generated_line(pushed, "%normal       ", 14, status);
    push_generated_line(pushed, "y-line", 6, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(pushed, 2);
    EXPECT_EQ(load_generated_commands(pushed, p), 0);
    EXPECT_EQ(s.entry_pos, 1);
    EXPECT_EQ(s.entry_total, 5);
    EXPECT_EQ((std::vector<int>(s.entry_codes.begin(), s.entry_codes.begin() + 6)),
              (std::vector<int>{CMD_DATA, CMD_EXTRACTION, CMD_NORMAL, CMD_CFLIP, CMD_END, 0}));
    EXPECT_EQ(s.line_store[1].substr(0, 6), "x-line");
    EXPECT_EQ(s.line_store[2].substr(0, 6), "y-line");
    EXPECT_EQ(s.line_store[3].substr(0, 6), "b-line");
    command_list_from_stack();
    EXPECT_EQ(command_count(), 5);
    EXPECT_EQ(command_line(command_list()[3], 1), "b-line");
}

TEST(GeneratedCommands, Failures) {
    clear_instruction_stack();
    auto& s = instruction_stack();
    int pushed = 0, status = 0;
    push_generated_line(pushed, "%lebail", 14, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(s.entry_total, 0);
    status = 0;
    s.line_pos = 100;
    push_generated_line(pushed, "%extract", 14, status);
    push_generated_line(pushed, "one more", 8, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(s.line_pos, 100);
    // The entry table is full at 200.
    status = 0;
    s.entry_pos = STACK_ENTRIES;
    push_generated_line(pushed, "%extract", 14, status);
    EXPECT_EQ(status, -1);
    clear_instruction_stack();
}

}  // namespace
