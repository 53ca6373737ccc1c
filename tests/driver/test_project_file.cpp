// Project file: save and load of every section, the header layout, and the
// handling of damaged and foreign files (the job must stay as it was).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/model_util_extra.h"
#include "directspace/sa_conditions.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/engine_setup.h"
#include "driver/project_file.h"
#include "pattern/datasetmod.h"
#include "pattern/peak_util.h"
#include "pattern/plausible_cells.h"
#include "store/list_store.h"
#include "pattern/sg_candidates.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

struct shown_message {
    std::string title;
    std::string text;
};
std::vector<shown_message> g_messages;

int capture_message(std::string_view title, std::string_view text, int) {
    g_messages.push_back({std::string(title), std::string(text)});
    return ANSWER_NONE;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return u;
}

void put_le32(std::string& b, std::size_t at, std::uint32_t u) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xff);
}

// Offsets of the records of a framed file: (offset of the leading length, payload length).
std::vector<std::pair<std::size_t, std::size_t>> record_frames(const std::string& b) {
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    std::size_t at = 0;
    while (at + 4 <= b.size()) {
        const std::size_t n = le32(b, at);
        frames.emplace_back(at, n);
        at += n + 8;
    }
    return frames;
}

// A job with something in every section; `tag` makes two jobs distinguishable.
void fill_job(const std::string& tag, int points) {
    auto& d = driver_module();
    for (int i = 1; i <= RUN_FILE_SLOTS; ++i) set_run_file_name(i, tag + RUN_FILE_EXTENSIONS[i - 1]);
    d.structure_name = tag;
    d.job_title = "title of " + tag;
    data_settings().known_structure_flag = 1;

    auto& phases = crystal_phase_module().phases;
    phases.release();
    CRYSTAL_PHASE_T phase;
    phase.phase_set_name("phase " + tag);
    phase.content_text = "Si O2";
    phase.plot_style.values[1] = 42;
    phase_array_append(phases, phase);

    auto& datasets = engine_datasets();
    clear_datasets(datasets);
    DATASET_TYPE ds;
    std::vector<float> x, y;
    for (int i = 0; i < points; ++i) {
        x.push_back(5.0f + 0.02f * static_cast<float>(i));
        y.push_back(100.0f + static_cast<float>(i % 7));
    }
    set_dataset_pattern(ds, x, y, points, "pattern-" + tag, 1);
    const float waves[2] = {1.5406f, 1.5444f};
    set_dataset_wavelengths(ds, 2, waves);
    append_dataset(datasets, ds);

    SA_CONDITIONS_TYPE sa;
    sa.bytes[0] = static_cast<unsigned char>(tag.size());
    sa.bytes[172] = 7;
    sa_conditions_module().sa_conditions = sa;

    auto& models = engine_structure_models();
    models.release();
    const float values[3] = {0.25f, 2.0f, static_cast<float>(tag.size())};
    model_array_append(models, nullptr, values);

    auto& peaks = peak_util_module().peak_list;
    peaks.allocate(2);
    peaks(1).two_theta = 10.5f;
    peaks(2).two_theta = 21.25f + static_cast<float>(tag.size());
    peaks(2).mark = -999;

    auto& cells = plausible_cells_module().cells;
    cells.allocate(1);
    for (int w = 0; w < 6; ++w)
        cells(1).set_real_word(w, w < 3 ? 5.0f + static_cast<float>(tag.size()) : 90.0f);

    auto& sg = sg_candidates_module();
    sg = sg_candidates_state{};
    sg.sg_candidates.allocate(1);
    sg.sg_candidates(1).bytes[0] = 14;
    sg.sg_refl_hkl = {1, 0, 0, 1, 2, 1};
    sg.sg_refl_overlap = {0, 1};
    sg.sg_refl_weight = {3.5f, static_cast<float>(tag.size())};
}

// The telling values of the job, for comparing before and after a load.
struct job_digest {
    std::string run1, structure, title, phase_name, pattern_name;
    int known = 0, phases = 0, datasets = 0, points = 0, models = 0, peaks = 0, cells = 0, candidates = 0;
    float peak2 = 0, cell_a = 0, weight2 = 0;
    unsigned char sa0 = 0;
    bool operator==(const job_digest&) const = default;
};

job_digest digest() {
    job_digest g;
    const auto& d = driver_module();
    g.run1 = run_file_name(1);
    g.structure = d.structure_name;
    g.title = d.job_title;
    g.known = data_settings().known_structure_flag;
    const auto& phases = crystal_phase_module().phases;
    g.phases = phases.size();
    if (g.phases > 0) g.phase_name = phases(1).name;
    const auto& datasets = engine_datasets();
    g.datasets = static_cast<int>(datasets.size());
    if (!datasets.empty()) {
        g.points = dataset_point_count(datasets.front());
        g.pattern_name = datasets.front().pattern_name;
    }
    g.sa0 = sa_conditions_module().sa_conditions.bytes[0];
    g.models = engine_structure_models().size();
    const auto& peaks = peak_util_module().peak_list;
    g.peaks = peaks.size();
    if (g.peaks >= 2) g.peak2 = peaks(2).two_theta;
    const auto& cells = plausible_cells_module().cells;
    g.cells = cells.size();
    if (g.cells > 0) g.cell_a = cells(1).real_word(0);
    const auto& sg = sg_candidates_module();
    g.candidates = sg.sg_candidates.size();
    if (sg.sg_refl_weight.size() >= 2) g.weight2 = sg.sg_refl_weight[1];
    return g;
}

class ProjectFile : public ::testing::Test {
protected:
    void SetUp() override {
        register_engine_hooks();  // as the program's start-up does
        dir_ = testing::fresh_temp_dir("project_file");
        set_show_message_handler(&capture_message);
        g_messages.clear();
    }
    void TearDown() override {
        set_show_message_handler(nullptr);
        list_store_release();  // loading a project reopens its structure file
        crystal_phase_release();
        clear_datasets(engine_datasets());
        engine_structure_models().release();
        peak_util_release();
        plausible_cells_release();
        sg_candidates_release();
        sa_conditions_module() = sa_conditions_state{};
        data_settings().known_structure_flag = 0;
    }
    // A saved project of the job "saved" and, in memory, the different job "previous".
    std::string saved_project() {
        fill_job("saved", 40);
        const fs::path p = dir_ / "saved.zarn";
        EXPECT_EQ(save_project(p.string()), 0);
        fill_job("prev", 12);
        return read_bytes(p);
    }
    fs::path dir_;
};

TEST_F(ProjectFile, SaveThenLoadRestoresEverySection) {
    fill_job("saved", 40);
    const job_digest saved = digest();
    const DATASET_TYPE ds_saved = engine_datasets().front();
    const fs::path p = dir_ / "job.zarn";
    ASSERT_EQ(save_project(p.string()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "job.zarn.part"));

    fill_job("other", 9);
    ASSERT_NE(digest(), saved);
    ASSERT_EQ(load_project(p.string()), PROJECT_LOADED);
    EXPECT_TRUE(g_messages.empty());

    job_digest loaded = digest();
    // The run-file names come back in the project's folder.
    EXPECT_EQ(loaded.run1, (dir_ / "saved.bin").string());
    loaded.run1 = saved.run1;
    EXPECT_EQ(loaded, saved);

    const DATASET_TYPE& ds = engine_datasets().front();
    EXPECT_EQ(ds.two_theta, ds_saved.two_theta);
    EXPECT_EQ(ds.counts, ds_saved.counts);
    EXPECT_EQ(ds.wavelengths, ds_saved.wavelengths);
    EXPECT_EQ(ds.style.values, ds_saved.style.values);
    EXPECT_EQ(crystal_phase_module().phases(1).plot_style.values[1], 42);
    EXPECT_EQ(crystal_phase_module().phases(1).content_text.substr(0, 5), "Si O2");
    EXPECT_EQ(sa_conditions_module().sa_conditions.n_export(), 7);
    EXPECT_EQ(peak_util_module().peak_list(2).mark, -999);
    EXPECT_EQ(sg_candidates_module().sg_refl_hkl, (std::vector<std::int32_t>{1, 0, 0, 1, 2, 1}));
    EXPECT_EQ(sg_candidates_module().sg_candidates(1).bytes[0], 14);

    // Saving the loaded job again gives the same bytes (apart from the names
    // that now carry the project's folder).
    fs::path p2 = dir_ / "again.zarn";
    for (int i = 1; i <= RUN_FILE_SLOTS; ++i)
        set_run_file_name(i, std::string("saved") + RUN_FILE_EXTENSIONS[i - 1]);
    ASSERT_EQ(save_project(p2.string()), 0);
    EXPECT_EQ(read_bytes(p2), read_bytes(p));
}

TEST_F(ProjectFile, HeaderRecordsHaveTheirFixedLayout) {
    fill_job("hdr", 5);
    driver_module().job_title = "A title";
    const fs::path p = dir_ / "hdr.zarn";
    ASSERT_EQ(save_project(p.string()), 0);
    const std::string b = read_bytes(p);
    ASSERT_GT(b.size(), 1806u);
    EXPECT_EQ(le32(b, 0), 1786u);
    EXPECT_EQ(b.substr(4, 7), "hdr.bin");
    EXPECT_EQ(b.substr(4 + 7, 249), std::string(249, ' '));
    EXPECT_EQ(b.substr(4 + 5 * 256, 3), "hdr");
    EXPECT_EQ(b.substr(4 + 6 * 256, 7), "A title");
    EXPECT_EQ(le32(b, 4 + 1786), 1786u);
    EXPECT_EQ(le32(b, 1794), 4u);
    EXPECT_EQ(le32(b, 1798), 1u);  // known-structure flag
    EXPECT_EQ(le32(b, 1802), 4u);
}

TEST_F(ProjectFile, BlankNameSavesUnderTheStructureName) {
    fill_job("stem", 5);
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(save_project("   "), 0);
    EXPECT_EQ(save_project_from_gui("", 0), 0);
    fs::current_path(old);
    EXPECT_TRUE(fs::exists(dir_ / "stem.zarn"));
    EXPECT_EQ(project_save_name(""), "stem.zarn");
}

TEST_F(ProjectFile, GuiEntryTakesExactlyTheGivenCharacters) {
    fill_job("gui", 5);
    const std::string name = (dir_ / "gui.zarn").string();
    const std::string chars = name + "GARBAGE";
    ASSERT_EQ(save_project_from_gui(chars.data(), static_cast<int>(name.size())), 0);
    EXPECT_TRUE(fs::exists(name));
    fill_job("prev", 3);
    EXPECT_EQ(load_project_from_gui(chars.data(), static_cast<int>(name.size())), PROJECT_LOADED);
    EXPECT_EQ(driver_module().structure_name, "gui");
}

TEST_F(ProjectFile, MissingFileReturnsOneAndShowsNothing) {
    fill_job("prev", 3);
    const job_digest before = digest();
    EXPECT_EQ(load_project((dir_ / "nothing.zarn").string()), PROJECT_CANNOT_OPEN);
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(digest(), before);
}

TEST_F(ProjectFile, FailedSaveKeepsTheOldFileAndReports) {
    // The target is a folder: the temporary file is written, but it cannot
    // replace the target.
    fill_job("fail", 3);
    const fs::path target = dir_ / "busy.zarn";
    fs::create_directories(target / "inside");
    EXPECT_EQ(save_project(target.string()), 2);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_FALSE(fs::exists(dir_ / "busy.zarn.part"));
    EXPECT_EQ(save_project((dir_ / "no" / "such" / "folder.zarn").string()), 1);

    // A good project stays intact when a later save under its name fails.
    const fs::path good = dir_ / "good.zarn";
    ASSERT_EQ(save_project(good.string()), 0);
    const std::string bytes = read_bytes(good);
    fs::create_directories(dir_ / "good.zarn.part" / "x");  // the temporary name is taken
    EXPECT_NE(save_project(good.string()), 0);
    EXPECT_EQ(read_bytes(good), bytes);
}

// Damaged files of the header and the first four sections: status 2, the
// message under the title ERROR, and the job exactly as it was.
TEST_F(ProjectFile, DamagedFilesLeaveTheJobUntouched) {
    const std::string good = saved_project();
    const auto frames = record_frames(good);
    ASSERT_GE(frames.size(), 12u);
    const std::size_t peak_record = frames.size() - 6;  // count record of the peak section

    struct damaged {
        std::string what;
        std::string bytes;
    };
    std::vector<damaged> cases;
    cases.push_back({"empty file", ""});
    cases.push_back({"foreign text file", "%structure quartz\n%job quartz\n%data\npattern q.xy\n"});
    cases.push_back({"header only", good.substr(0, frames[2].first)});
    cases.push_back({"cut inside the header", good.substr(0, 900)});
    cases.push_back({"cut inside a length field", good.substr(0, frames[3].first + 2)});
    for (std::size_t k = 2; k < peak_record; ++k) {
        cases.push_back({"cut before record " + std::to_string(k), good.substr(0, frames[k].first)});
        cases.push_back({"cut inside record " + std::to_string(k),
                         good.substr(0, frames[k].first + 4 + frames[k].second / 2)});
    }
    {
        std::string b = good;  // header record of a different length
        put_le32(b, 0, 1785);
        cases.push_back({"wrong header length", b});
    }
    {
        std::string b = good;  // phase count far beyond the file
        put_le32(b, frames[2].first + 4, 0x7fffffff);
        cases.push_back({"huge phase count", b});
    }
    {
        std::string b = good;
        put_le32(b, frames[2].first + 4, 0xffffffff);
        cases.push_back({"negative phase count", b});
    }
    {
        std::string b = good;  // a record length that runs past the file
        put_le32(b, frames[3].first, 0x7ffffff0);
        cases.push_back({"huge record length", b});
    }
    {
        std::string b = good;  // trailing length that does not match the leading one
        put_le32(b, frames[4].first + 4 + frames[4].second, frames[4].second + 1);
        cases.push_back({"broken frame", b});
    }

    const job_digest before = digest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = dir_ / "damaged.zarn";
        write_bytes(p, c.bytes);
        g_messages.clear();
        EXPECT_EQ(load_project(p.string()), PROJECT_UNREADABLE);
        EXPECT_EQ(digest(), before);
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].title.substr(0, 5), "ERROR");
        EXPECT_NE(g_messages[0].text.find(" from project file " + p.string()), std::string::npos);
        EXPECT_EQ(g_messages[0].text.rfind("Error on reading ", 0), 0u) << g_messages[0].text;
    }
}

TEST_F(ProjectFile, HeaderFailureNamesTheGeneralInformation) {
    const fs::path p = dir_ / "foreign.zarn";
    write_bytes(p, "not a project at all");
    EXPECT_EQ(load_project(p.string()), PROJECT_UNREADABLE);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].text, "Error on reading general information from project file " + p.string());
}

// Damage in the last three sections is a warning: the job is loaded, the
// failing section and those after it keep their previous values.
TEST_F(ProjectFile, DamagedOptionalSectionsAreWarnings) {
    const std::string good = saved_project();
    const auto frames = record_frames(good);
    const std::size_t peak_record = frames.size() - 6;
    const std::size_t cell_record = frames.size() - 4;

    struct damaged {
        std::string what;
        std::string bytes;
        int sections_taken;  // of peaks, cells, candidates
        std::string message;
    };
    std::vector<damaged> cases;
    cases.push_back({"cut inside the peaks", good.substr(0, frames[peak_record + 1].first + 10), 0,
                     "Error on reading peak positions"});
    {
        std::string b = good;  // the peak count disagrees with the peak record
        put_le32(b, frames[peak_record].first + 4, 3);
        cases.push_back({"wrong peak count", b, 0, "Error on reading peak positions"});
    }
    {
        std::string b = good;
        put_le32(b, frames[peak_record].first + 4, 0x7fffffff);
        cases.push_back({"huge peak count", b, 0, "Error on reading peak positions"});
    }
    cases.push_back({"cells missing", good.substr(0, frames[cell_record].first), 1, "Error on reading cell"});
    cases.push_back(
        {"cut inside the candidates", good.substr(0, good.size() - 100), 2, "Error on reading space group"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_job("prev", 12);
        const job_digest before = digest();
        const fs::path p = dir_ / "partial.zarn";
        write_bytes(p, c.bytes);
        g_messages.clear();
        EXPECT_EQ(load_project(p.string()), PROJECT_LOADED);
        const job_digest after = digest();
        EXPECT_EQ(after.structure, "saved");
        EXPECT_EQ(after.points, 40);
        EXPECT_EQ(after.peak2, c.sections_taken >= 1 ? 21.25f + 5.0f : before.peak2);
        EXPECT_EQ(after.cell_a, c.sections_taken >= 2 ? 10.0f : before.cell_a);
        EXPECT_EQ(after.weight2, before.weight2);
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].title.substr(0, 7), "WARNING");
        EXPECT_EQ(g_messages[0].text, c.message + " from project file " + p.string());
    }
}

TEST_F(ProjectFile, StoredNamesCannotLeaveTheProjectFolder) {
    fill_job("evil", 5);
    set_run_file_name(1, "/etc/passwd");
    set_run_file_name(2, "../../outside.hkl");
    set_run_file_name(5, "..");
    driver_module().structure_name = "../up/stem";
    const fs::path p = dir_ / "evil.zarn";
    ASSERT_EQ(save_project(p.string()), 0);
    fill_job("prev", 3);
    ASSERT_EQ(load_project(p.string()), PROJECT_LOADED);
    EXPECT_EQ(run_file_name(1), (dir_ / "passwd").string());
    EXPECT_EQ(run_file_name(2), (dir_ / "outside.hkl").string());
    EXPECT_EQ(run_file_name(5), (dir_ / "stem.out").string());
    EXPECT_EQ(driver_module().structure_name, "stem");
}

// The structure file a project names is the job's list store: one that
// fails its checks (here a header check word) is refused and kept as it
// is, never formatted afresh, and the load says so; the rest loads.
TEST_F(ProjectFile, ADamagedStructureFileIsRefusedAndKept) {
    saved_project();
    const fs::path p = dir_ / "saved.zarn";
    ASSERT_EQ(load_project(p.string()), PROJECT_LOADED);
    ASSERT_TRUE(list_store_open());
    list_store_release();
    const fs::path store = dir_ / "saved.bin";
    std::string bytes = read_bytes(store);
    ASSERT_GE(bytes.size(), 4u * 2250);
    put_le32(bytes, 4 * 1607, 9999);
    write_bytes(store, bytes);
    fill_job("prev", 12);
    g_messages.clear();
    EXPECT_EQ(load_project(p.string()), PROJECT_STORE_REFUSED);
    EXPECT_FALSE(list_store_open());
    EXPECT_EQ(read_bytes(store), bytes);
    bool said = false;
    for (const shown_message& m : g_messages) said = said || m.text.find("is not a sound list store") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(driver_module().structure_name, "saved");
}

TEST_F(ProjectFile, DataSetWithoutScanTakesLimitsFromPhaseReflections) {
    fill_job("kind2", 5);
    engine_datasets().front().data_kind = 2;
    engine_datasets().front().two_theta_min = 1.0f;
    engine_datasets().front().two_theta_max = 2.0f;
    auto& refl = crystal_phase_module().phases(1).reflections;
    refl.allocate(3);
    refl(1).two_theta[0] = 30.0f;
    refl(2).two_theta[0] = 12.5f;
    refl(3).two_theta[0] = 44.0f;
    const fs::path p = dir_ / "kind2.zarn";
    ASSERT_EQ(save_project(p.string()), 0);
    ASSERT_EQ(load_project(p.string()), PROJECT_LOADED);
    EXPECT_FLOAT_EQ(engine_datasets().front().two_theta_min, 12.5f);
    EXPECT_FLOAT_EQ(engine_datasets().front().two_theta_max, 44.0f);
}

}  // namespace
}  // namespace zarn
