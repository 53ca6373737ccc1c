// Start-up: loading the support data, and the palette of plot styles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/errormod.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/plotstyle_class.h"
#include "driver/support_files.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

std::string folder_of(const fs::path& p) {
    return p.string() + "/";
}

TEST(SupportFiles, LoadsElementTableAndSymmetryLibrary) {
    elements_release();
    spginfom_release();
    ERROR_TYPE status;
    load_support_files(folder_of(testing::support_dir()), status);
    ASSERT_FALSE(status.error) << status.message;
    EXPECT_GT(elements_module().element_table_count, 90);
    EXPECT_TRUE(spginfom_module().loaded);
    EXPECT_EQ(spginfom_module().library_file_name, folder_of(testing::support_dir()) + "syminfo.lib");
}

TEST(SupportFiles, StopsAtTheFirstMissingFile) {
    const fs::path dir = testing::fresh_temp_dir("support_files");
    fs::copy_file(testing::support_dir() / "AtomProperties.xen", dir / "AtomProperties.xen");
    elements_release();
    spginfom_release();
    ERROR_TYPE status;
    load_support_files(folder_of(dir), status);
    ASSERT_TRUE(status.error);
    EXPECT_EQ(status.message, "File " + folder_of(dir) + "syminfo.lib does not exist.");
    EXPECT_GT(elements_module().element_table_count, 90);  // the element table came first
    EXPECT_FALSE(spginfom_module().loaded);

    // Without the element table nothing else is loaded.
    const fs::path only_lib = testing::fresh_temp_dir("support_files_lib");
    fs::copy_file(testing::support_dir() / "syminfo.lib", only_lib / "syminfo.lib");
    elements_release();
    load_support_files(folder_of(only_lib), status);
    ASSERT_TRUE(status.error);
    EXPECT_FALSE(spginfom_module().loaded);
}

TEST(SupportFiles, EmptyOrForeignFilesStopTheLoading) {
    struct damaged {
        const char* file;
        const char* text;
        const char* message;  // after the folder
    } cases[] = {
        {"syminfo.lib", "", "syminfo.lib holds 0 of the 230 space groups"},
        {"syminfo.lib", "not a symmetry library\n", "syminfo.lib holds 0 of the 230 space groups"},
        {"AtomProperties.xen", "", "AtomProperties.xen holds no element"},
        {"AtomProperties.xen", "garbage here\n", "AtomProperties.xen holds no element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.text);
        const fs::path dir = testing::fresh_temp_dir("support_damaged");
        for (const char* f : {"syminfo.lib", "AtomProperties.xen"}) fs::copy_file(testing::support_dir() / f, dir / f);
        {
            std::ofstream out(dir / c.file, std::ios::trunc);
            out << c.text;
        }
        elements_release();
        spginfom_release();
        ERROR_TYPE status;
        load_support_files(folder_of(dir), status);
        ASSERT_TRUE(status.error);
        EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
        EXPECT_FALSE(spginfom_module().loaded);
        fs::remove_all(dir);
    }
    // Leave the real tables loaded for the tests that follow.
    ERROR_TYPE status;
    load_support_files(folder_of(testing::support_dir()), status);
    EXPECT_FALSE(status.error);
}

TEST(PlotStyles, PaletteHandsOutStylesInTurn) {
    STYLE_CLASS palette;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next_plot_style(palette).values, default_phase_style().values);
    EXPECT_EQ(palette.counter, 0);

    std::vector<STYLE_TYPE> list(3);
    for (int i = 0; i < 3; ++i) list[static_cast<std::size_t>(i)].values[0] = i + 1;
    style_list_fill(palette, list);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(next_plot_style(palette).values[0]);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 1, 2}));
    EXPECT_EQ(next_plot_style(palette, 7).values[0], 1);
    EXPECT_EQ(next_plot_style(palette, 6).values[0], 3);
    EXPECT_EQ(palette.counter, 5);  // an index leaves the counter alone

    style_list_fill(palette, {list[1], list[2]});  // the turn restarts
    EXPECT_EQ(next_plot_style(palette).values[0], 2);

    style_list_init(palette, 2);  // same size: records kept
    EXPECT_EQ(palette.styles[0].values[0], 2);
    style_list_init(palette, 4);
    EXPECT_EQ(style_list_size(palette), 4);
    EXPECT_EQ(palette.styles[0].values, STYLE_TYPE{}.values);
    style_list_init(palette, 0);
    EXPECT_EQ(style_list_size(palette), 0);
    style_list_init(palette, -1);
    EXPECT_EQ(style_list_size(palette), 0);
}

}  // namespace
}  // namespace zarn
