// Peak files: the peak list saved as 2θ or d lists and loaded back, with the
// working range, Bragg's law and the file's errors deciding what is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "common/shown_messages.h"
#include "common/test_support.h"
#include "pattern/indexing/indexing_frontend.h"
#include "pattern/peak_files.h"
#include "pattern/peak_util.h"
#include "store/data_modules.h"

namespace zarn {
namespace {

using testing::read_text;
using testing::record_shown_message;
using testing::shown_messages;

std::vector<float> positions() {
    std::vector<float> t;
    for (const auto& p : peak_util_module().peak_list) t.push_back(p.two_theta);
    return t;
}

class PeakFiles : public ::testing::Test {
protected:
    void SetUp() override {
        set_show_message_handler(record_shown_message);
        shown_messages().clear();
        dir_ = testing::fresh_temp_dir("peak_files");
        indexing_frontend_release();
        auto& v = indexing_frontend_module().view;
        v.wavelength = 1.54056f;
        v.two_theta_min = 10.0f;
        v.two_theta_max = 60.0f;
        v.structure_name = "job";
        data_modules().pattern_point_count = 0;  // no pattern: positions only
        peak_array& list = peak_util_module().peak_list;
        list.allocate(3);
        for (int i = 0; i < 3; ++i) set_peak_2theta(list[static_cast<std::size_t>(i)], 20.0f + 5.5f * i, 1.54056f);
    }
    void TearDown() override {
        set_show_message_handler(nullptr);
        peak_util_release();
        indexing_frontend_release();
        std::filesystem::remove_all(dir_);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(PeakFiles, SavedListsLoadBackAsTheSamePeaks) {
    write_peak_file(file("tt.pea"), PEAK_FILE_2THETA);
    EXPECT_EQ(read_text(file("tt.pea")), "#2theta values\n20.000000\n25.500000\n31.000000\n");
    write_peak_file(file("d.pea"), PEAK_FILE_D);
    EXPECT_EQ(read_text(file("d.pea")).rfind("#d values\n", 0), 0u);
    const std::vector<float> saved = positions();
    for (const auto& [name, kind] : {std::pair{"tt.pea", PEAK_FILE_2THETA}, std::pair{"d.pea", PEAK_FILE_D}}) {
        SCOPED_TRACE(name);
        peak_util_module().peak_list.release();
        int status = -1;
        read_peak_file(file(name), kind, status);
        EXPECT_EQ(status, 0);
        const auto loaded = positions();
        ASSERT_EQ(loaded.size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_NEAR(loaded[i], saved[i], 1e-4);
        EXPECT_NEAR(peak_util_module().peak_list[0].d_spacing, 1.54056 / (2 * std::sin(10.0 * M_PI / 180)), 1e-4);
    }
    // The McMaille form: no search lines, the peak pairs after the comment.
    write_peak_file(file("mcm.dat"), PEAK_FILE_MCMAILLE);
    const std::string mcm = read_text(file("mcm.dat"));
    EXPECT_EQ(mcm.substr(0, mcm.find("! Couples")), "job\n   1.54056    0.0000  -3\n");
    // An empty list writes nothing.
    peak_util_module().peak_list.release();
    write_peak_file(file("none.pea"), PEAK_FILE_2THETA);
    EXPECT_FALSE(std::filesystem::exists(file("none.pea")));
}

TEST_F(PeakFiles, RangeOrderAndDuplicatesDecideWhatIsKept) {
    // The range limits themselves, a d below λ/2 and a repeated value are
    // dropped; the rest comes in increasing 2θ; only a line's first number counts.
    std::ofstream(file("mixed.txt")) << "! comment\n40.0 100.0\n60.0\n10.0\n30.0\n40.0\n25.0 7\n";
    int status = -1;
    read_peak_file(file("mixed.txt"), PEAK_FILE_2THETA, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(positions(), (std::vector<float>{25.0f, 30.0f, 40.0f}));
    std::ofstream(file("small_d.txt")) << "0.7\n";
    read_peak_file(file("small_d.txt"), PEAK_FILE_D, status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(positions().empty());
    EXPECT_EQ(shown_messages().back().find("No valid peaks found!") != std::string::npos, true) << shown_messages().back();
}

TEST_F(PeakFiles, UnreadableFilesKeepTheList) {
    const std::vector<float> before = positions();
    struct bad_case {
        const char* name;
        const char* text;  // nullptr: no file
        int status;
        const char* message;
    } cases[] = {
        {"missing.pea", nullptr, 1, "Cannot open: "},
        {"blank.pea", "20.0\n\n30.0\n", 1, "Error reading line 2"},
        {"words.pea", "twenty\n", 1, "Error reading line 1"},
        {"comments.pea", "#2theta values\n! nothing\n", 2, "No peaks found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text != nullptr) std::ofstream(file(c.name)) << c.text;
        shown_messages().clear();
        int status = 0;
        read_peak_file(file(c.name), PEAK_FILE_2THETA, status);
        EXPECT_EQ(status, c.status);
        ASSERT_FALSE(shown_messages().empty());
        EXPECT_NE(shown_messages().back().find(c.message), std::string::npos) << shown_messages().back();
        EXPECT_EQ(positions(), before);
    }
}

}  // namespace
}  // namespace zarn
