// New instruction files: the writer's exact lines, their reading back under
// the instruction-file grammar, and the record filled from the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/new_project.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> file_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

NEW_PROJECT_TYPE sample_record(const fs::path& file) {
    NEW_PROJECT_TYPE r;
    r.instruction_file = file.string();
    r.structure_name = "quartz";
    r.pattern_file = "quartz.xy";
    r.pattern_file_type = 15;
    r.range_given = true;
    r.range_min = 5.0f;
    r.range_max = 60.0f;
    r.radiation = 1;
    r.wavelength = 1.9f;
    r.cell = {10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 120.0f};
    r.space_group = "P 63/m m c";
    r.cell_content = "Si3 O6";
    return r;
}

TEST(NewProject, DefaultLayoutWritesTheSettledCrystalData) {
    const fs::path dir = testing::fresh_temp_dir("new_project");
    const fs::path file = dir / "quartz1.zar";
    NEW_PROJECT_TYPE r = sample_record(file);
    ASSERT_TRUE(write_new_instruction_file(r));
    const std::vector<std::string> expected = {
        "%structure quartz",
        "%job quartz",
        "%data",
        "pattern quartz.xy",
        "filetype double",
        "range 5.000  60.000",
        "wave 1.900000",
        "neutro",
        "space P 63/m m c",
        "cell  10.000000  10.000000  10.000000  90.00000  90.00000  120.00000",
        "cont Si3 O6",
        "%continue",
    };
    EXPECT_EQ(file_lines(file), expected);

    // The file reads back as four commands under the instruction grammar.
    std::vector<COMMAND_TYPE> list;
    ERROR_TYPE status;
    read_instruction_file(file.string(), list, status);
    ASSERT_FALSE(status.error) << status.message;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].code, CMD_STRUCTURE);
    EXPECT_TRUE(list[0].first_on_command_line);
    EXPECT_EQ(command_line(list[0]), "quartz");
    EXPECT_EQ(list[1].code, CMD_JOB);
    EXPECT_EQ(list[2].code, CMD_DATA);
    EXPECT_EQ(list[2].line_count, 8);
    EXPECT_EQ(command_line(list[2], 1), "pattern quartz.xy");
    EXPECT_EQ(command_line(list[2], 8), "cont Si3 O6");
    EXPECT_EQ(list[3].code, CMD_CONTINUE);
}

TEST(NewProject, OptionalLinesFollowTheirFlags) {
    const fs::path dir = testing::fresh_temp_dir("new_project_flags");
    NEW_PROJECT_TYPE r = sample_record(dir / "a.zar");
    r.pattern_file_type = 14;
    r.range_given = false;
    r.radiation = 0;
    r.alpha = 1;
    r.synchrotron = 1;
    r.wavelength = 0.7f;
    r.cell[0] = -1.25f;
    ASSERT_TRUE(write_new_instruction_file(r));
    const auto lines = file_lines(dir / "a.zar");
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[4], "wave 0.700000");
    EXPECT_EQ(lines[5], "alpha");
    EXPECT_EQ(lines[6], "synchrotron");
    EXPECT_EQ(lines[8].substr(0, 16), "cell  -1.250000 ");
}

TEST(NewProject, SpaceLayoutKeepsFurtherCellsAsComments) {
    const fs::path dir = testing::fresh_temp_dir("new_project_space");
    NEW_PROJECT_TYPE r = sample_record(dir / "cells.zar");
    plausible_cell_list cells;
    cells.allocate(3);
    for (int i = 1; i <= 3; ++i)
        for (int w = 0; w < 6; ++w) cells(i).set_real_word(w, w < 3 ? 4.0f + static_cast<float>(i) : 90.0f);
    ASSERT_TRUE(write_new_instruction_file(r, "space", &cells));
    auto lines = file_lines(dir / "cells.zar");
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[8], "cell  5.000000  5.000000  5.000000  90.00000  90.00000  90.00000");
    EXPECT_EQ(lines[9], ">cell  6.000000  6.000000  6.000000  90.00000  90.00000  90.00000");
    EXPECT_EQ(lines[10].substr(0, 14), ">cell  7.00000");
    EXPECT_EQ(lines[11], "%continue");

    // The ">cell" lines are comments to the reader.
    std::vector<COMMAND_TYPE> list;
    ERROR_TYPE status;
    read_instruction_file((dir / "cells.zar").string(), list, status);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(command_line(list[2], list[2].line_count), lines[8]);

    // Without cells the record's own cell is written.
    plausible_cell_list empty;
    ASSERT_TRUE(write_new_instruction_file(r, "space", &empty));
    lines = file_lines(dir / "cells.zar");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], "cell  10.000000  10.000000  10.000000  90.00000  90.00000  120.00000");
}

TEST(NewProject, UnwritableFileIsNotWritten) {
    NEW_PROJECT_TYPE r = sample_record("/nonexistent-folder/x.zar");
    EXPECT_FALSE(write_new_instruction_file(r));
    // A file that opens but cannot take the text (a full disk) is not written either.
    EXPECT_FALSE(write_new_instruction_file(sample_record("/dev/full")));
}

TEST(NewProject, RecordIsFilledFromTheJob) {
    auto& d = driver_module();
    auto& s = data_settings();
    d.structure_name = "corundum";
    riflessi_module().working_wavelength = 1.2345f;
    s.pattern_file_name = "al2o3.xye";
    s.pattern_format = 15;
    s.range_given = true;
    s.project_2theta_min = 8.0f;
    s.project_2theta_max = 70.0f;
    s.radiation_type = 1;
    s.synchrotron_flag = 1;
    s.alpha2_stripping_request = 1;
    auto& phases = crystal_phase_module().phases;
    phases.release();
    CRYSTAL_PHASE_T phase;
    phase.content_text = "Al12 O18";
    phase_array_append(phases, phase);
    const std::string symbol = "r -3 c:H        ";
    std::copy(symbol.begin(), symbol.end(), current_crystal().current_symbol_cells.begin());
    current_crystal().current_cell = {4.76f, 4.76f, 12.99f, 90.0f, 90.0f, 120.0f};

    const NEW_PROJECT_TYPE r = fill_project_record("corundum1.zar");
    EXPECT_EQ(r.instruction_file, "corundum1.zar");
    EXPECT_EQ(r.structure_name, "corundum");
    EXPECT_EQ(r.pattern_file, "al2o3.xye");
    EXPECT_EQ(r.pattern_file_type, 15);
    EXPECT_TRUE(r.range_given);
    EXPECT_FLOAT_EQ(r.range_min, 8.0f);
    EXPECT_FLOAT_EQ(r.range_max, 70.0f);
    EXPECT_EQ(r.radiation, 1);
    EXPECT_EQ(r.synchrotron, 1);
    EXPECT_EQ(r.alpha, 1);
    EXPECT_FLOAT_EQ(r.wavelength, 1.2345f);
    EXPECT_EQ(r.space_group, "R -3 c:H");
    EXPECT_EQ(r.cell_content, "Al12 O18");
    EXPECT_EQ(r.cell, (std::array<float, 6>{4.76f, 4.76f, 12.99f, 90.0f, 90.0f, 120.0f}));

    // Without a content text the formula of the job's species is written.
    phases(1).content_text.clear();
    auto& species = current_crystal().job_species;
    resize_element_list(species, 2, false);
    species(1).atomic_number = 13;
    species(1).set_symbol("Al");
    species(1).cell_count = 12;
    species(2).atomic_number = 8;
    species(2).set_symbol("O");
    species(2).cell_count = 18;
    EXPECT_EQ(fill_project_record("x.zar").cell_content, "Al 12 O 18");
    current_crystal_release();
    crystal_phase_release();
}

}  // namespace
}  // namespace zarn
