// The Patterson command in a batch run on the PbSO4 round-robin X-ray
// pattern: after the extraction and the normalisation, the highest peaks of
// the |F|², |E|² and |F|·|E| Patterson maps are the Pb-Pb vectors of the
// published structure (gemmi), and the Harker peak (2x, 1/2, 2z) gives the Pb
// position modulo the permitted origins of Pnma.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/user_request.h"
#include "common/test_support.h"
#include "driver/commandsmod.h"
#include "driver/instruction_stack.h"
#include "driver/patterson_links.h"
#include "driver_test_support.h"
#include "pattern/extraction/extraction_state.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/patterson_command.h"
#include "store/counts_list.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace fs = std::filesystem;
using namespace zarn;
using namespace zarn::testing;

namespace {

struct listed_peak {
    int serial = 0, height = 0;
    double x = 0, y = 0, z = 0;
};

/// The rows under the last peak heading of the listing.
std::vector<listed_peak> last_peak_list(const std::string& out) {
    const std::string heading = "   peak  height     x      y      z     occ.";
    const auto at = out.rfind(heading);
    std::vector<listed_peak> peaks;
    if (at == std::string::npos) return peaks;
    std::istringstream in(out.substr(at));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        listed_peak p;
        // The occupancy field may be a row of asterisks: not read.
        if (!(row >> p.serial >> p.height >> p.x >> p.y >> p.z)) break;
        peaks.push_back(p);
    }
    return peaks;
}

/// The three highest non-origin peaks of a Patterson section of the listing
/// are Pb-Pb vectors of the published structure (gemmi), and its Harker peak
/// (2x, 1/2, 2z) gives Pb's x and z up to a sign and a shift of 1/2.
void expect_pb_vectors_and_position(const std::string& section) {
    const auto peaks = last_peak_list(section);
    ASSERT_GE(peaks.size(), 4u) << section;
    // The origin peak first, then the vectors by height.
    EXPECT_LT(peaks[0].x + peaks[0].y + peaks[0].z, 0.02);
    std::ostringstream py;
    py << "import gemmi, itertools\n"
          "st = gemmi.read_small_structure('"
       << (shared_data() / "powder" / "pbso4" / "PbSO4-Wyckoff.cif").string()
       << "')\n"
          "st.setup_cell_images()\n"
          "pb = [s.fract for s in st.get_all_unit_cell_sites() if s.element.name == 'Pb']\n"
          "cell = st.cell\n"
          "def dist(u, v):\n"
          "    # shortest distance of u to v under the Patterson symmetry mmm and the lattice\n"
          "    best = 9.0\n"
          "    for sx, sy, sz in itertools.product((1, -1), repeat=3):\n"
          "        d = [sx * u[0] - v[0], sy * u[1] - v[1], sz * u[2] - v[2]]\n"
          "        d = [t - round(t) for t in d]\n"
          "        best = min(best, cell.orthogonalize(gemmi.Fractional(*d)).length())\n"
          "    return best\n"
          "vectors = [(a.x - b.x, a.y - b.y, a.z - b.z) for a in pb for b in pb if a is not b]\n"
          "peaks = [";
    for (std::size_t i = 1; i < 4; ++i) py << "(" << peaks[i].x << "," << peaks[i].y << "," << peaks[i].z << "),";
    py << "]\n"
          "print(max(min(dist(p, v) for v in vectors) for p in peaks))\n"
          "x, y, z = pb[0].x, pb[0].y, pb[0].z\n"
          "print(x, z, cell.a, cell.c)\n";
    std::istringstream in(run_python(py.str()));
    double worst = 9, x = 0, z = 0, a = 0, c = 0;
    in >> worst >> x >> z >> a >> c;
    // The three highest non-origin peaks are Pb-Pb vectors.
    EXPECT_LT(worst, 0.3);
    // The Harker peak (2x, 1/2, 2z): x and z up to a sign and a shift of 1/2.
    const listed_peak* harker = nullptr;
    for (std::size_t i = 1; i < 4 && !harker; ++i) {
        const auto& p = peaks[i];
        auto general = [](double t) { return std::abs(t) > 0.05 && std::abs(t - 0.5) > 0.05; };
        if (std::abs(p.y - 0.5) < 0.05 && general(p.x) && general(p.z)) harker = &p;
    }
    ASSERT_NE(harker, nullptr) << section;
    auto off = [](double found, double published, double edge) {
        double best = 9;
        for (double sign : {1.0, -1.0})
            for (int k = -2; k <= 2; ++k) {
                const double d = published - (sign * found / 2 + 0.5 * k);
                best = std::min(best, std::abs(d - std::round(d)) * edge);
            }
        return best;
    };
    EXPECT_LT(off(harker->x, x, a), 0.15);
    EXPECT_LT(off(harker->z, z, c), 0.15);
}

/// The listing of a PbSO4 pattern job (extraction, normalisation) followed
/// by `patterson` commands with the given directive lines, one each.
std::string run_pbso4_patterson_job(const std::string& tag, const std::vector<std::string>& directives) {
    std::string commands = "%extraction\n%normal\n";
    for (const std::string& d : directives) commands += "%patterson\n   " + d + "\n";
    const auto run = run_pbso4_pattern_job(tag, "1.5405 1.5443 0.5", false, commands);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.output << run.listing;
    fs::remove_all(run.dir);
    return run.listing;
}

/// The listing of each `patterson` command, in order.
std::vector<std::string> patterson_sections(const std::string& out) {
    const std::string banner = "***   patterson synthesis section    ***";
    std::vector<std::string> sections;
    for (auto at = out.find(banner); at != std::string::npos;) {
        const auto next = out.find(banner, at + banner.size());
        sections.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return sections;
}

TEST(PattersonRun, PbSO4PatternGivesThePbVectorsAndPosition) {
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    const std::string out = run_pbso4_patterson_job("patterson_pbso4", {"f*f"});
    EXPECT_NE(out.find("ends ok"), std::string::npos);
    expect_pb_vectors_and_position(out);
}

// After the normalisation the sharpened maps, |E|² and |F|·|E|, show the
// same Pb-Pb vectors and the same Pb position as the |F|² map.
TEST(PattersonRun, NormalisedCoefficientsAfterNormalGiveThePbVectors) {
    ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
    const std::string out = run_pbso4_patterson_job("patterson_pbso4_e", {"e*e", "f*e"});
    EXPECT_EQ(out.find("ends in error"), std::string::npos) << out;
    EXPECT_EQ(out.find("reflections must be normalized"), std::string::npos);
    const std::vector<std::string> sections = patterson_sections(out);
    ASSERT_EQ(sections.size(), 2u) << out;
    EXPECT_NE(sections[0].find(" /E/**2 coefficients "), std::string::npos);
    EXPECT_NE(sections[1].find(" /F/*/E/ coefficients "), std::string::npos);
    for (const std::string& s : sections) {
        SCOPED_TRACE(s.substr(0, 200));
        expect_pb_vectors_and_position(s);
    }
}

// The hand-over after `patterson inv`: an extraction (fvek, fast and the
// job's extraction directives) and the job's normalisation queued behind the
// command, the prior intensities in the reflections list, the Patterson
// counter raised; nothing a second time, nor after other prior information.
TEST(PattersonHandOver, QueuesTheExtractionAndStoresThePriorIntensities) {
    const fs::path dir = fresh_temp_dir("patterson_handover");
    list_store_release();
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t mode = 1;
    allocate_workspace(mode);
    int status = 0;
    open_fresh_list_store(dir / "job.bin", status);
    ASSERT_EQ(status, 0);
    set_show_message_handler([](std::string_view, std::string_view, int) { return 1; });
    user_request_module().gui_present = 0;
    riflessi_release();
    riflessi_state& r = riflessi_module();
    r.refl_count = 3;
    alloc_riflessi_arrays(1);
    for (int i = 1; i <= 3; ++i) {
        r.refl_hkl_codes(i, 1) = i;
        r.refl_hkl_codes(i, 4) = 1;
        r.refl_two_theta(i) = 10.0f * static_cast<float>(i);
        r.refl_multiplicity(i) = 2;
    }
    ASSERT_TRUE(create_reflection_list());
    data_modules().pattern_point_count = 10;
    data_modules().pattern_count_table.assign(70, 1.0f);
    ASSERT_TRUE(store_counts_list(10));
    auto& list = command_list();
    list.clear();
    for (const auto& [name, line] : std::vector<std::pair<std::string, std::string>>{
             {"data", "cell 8.48 5.40 6.96 90 90 90"}, {"extraction", "ncyc 5"}, {"normal", "yesp"}, {"patterson", "inv"}}) {
        COMMAND_TYPE c;
        command_init(c, name);
        command_add_line(c, line);
        list.push_back(c);
    }
    ASSERT_EQ(transfer_command_list_to_stack(), 0);
    instruction_stack().entry_pos = 4;  // the patterson command runs
    extraction_module().prior_info_counters = {};
    patterson_command_module().inverse = 1;

    hand_over_to_extraction({10.0f, 20.0f, 30.5f}, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(command_count(), 6);
    EXPECT_EQ(list[4].code, CMD_EXTRACTION);
    ASSERT_EQ(list[4].line_count, 3);
    EXPECT_EQ(command_line(list[4], 1), "fvek");
    EXPECT_EQ(command_line(list[4], 2), "fast");
    EXPECT_EQ(command_line(list[4], 3), "ncyc 5");
    EXPECT_EQ(list[5].code, CMD_NORMAL);
    EXPECT_EQ(command_line(list[5], 1), "yesp");
    EXPECT_EQ(extraction_module().prior_info_counters[PATTERSON_PRIOR_COUNTER], 1);
    for (int i = 1; i <= 3; ++i) r.refl_prior(i) = 0.0f;
    ASSERT_TRUE(reflection_list_to_arrays());
    EXPECT_FLOAT_EQ(r.refl_prior(1), 10.0f);
    EXPECT_FLOAT_EQ(r.refl_prior(3), 30.5f);

    // Once per job, and not after another kind of prior information.
    hand_over_to_extraction({1.0f, 1.0f, 1.0f}, status);
    EXPECT_EQ(command_count(), 6);
    extraction_module().prior_info_counters = {1, 0, 0, 0};
    hand_over_to_extraction({1.0f, 1.0f, 1.0f}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(command_count(), 6);
    ASSERT_TRUE(reflection_list_to_arrays());
    EXPECT_FLOAT_EQ(r.refl_prior(1), 10.0f);

    extraction_module().prior_info_counters = {};
    patterson_command_module().inverse = 0;
    list.clear();
    set_show_message_handler(nullptr);
    close_list_store(true);
    list_store_release();
    riflessi_release();
    fs::remove_all(dir);
}

}  // namespace
