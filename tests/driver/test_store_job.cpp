// The list store in a real job: the PbSO4 data command hands its cell, group
// and map limits on through the structure file, its reflections list
// round-trips, and a batch run leaves a .bin that can be read word by word.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "base/user_request.h"
#include "common/crystal_tables.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"
#include "driver/engine_reset.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver_test_support.h"
#include "pattern/datasetmod.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {
namespace {

std::vector<std::int32_t> words_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

float as_real(std::int32_t w) {
    return std::bit_cast<float>(w);
}

// The index entry of a list type read straight from the file's words.
std::array<std::int32_t, 6> entry_of(const std::vector<std::int32_t>& w, int type) {
    std::array<std::int32_t, 6> e{};
    for (int k = 0; k < 6; ++k) e[static_cast<std::size_t>(k)] = w[static_cast<std::size_t>(1650 + 6 * type + k)];
    return e;
}

class StoreJob : public ::testing::Test {
protected:
    void SetUp() override {
        testing::load_support_tables();
        dir_ = testing::fresh_temp_dir("storejob");
        fio::open_unit(engine_listing().listing_unit, dir_ / "job.out", fio::open_mode::replace);
        spg_data_file_path() = (testing::support_dir() / "zarn.spg").string();
        reset_engine_for_new_job();
        driver_module().structure_name = "pbso4";
        data_settings().space_group_search_stage = 0;
        user_request_module().gui_present = 0;
        list_store_release();
        data_modules().workspace_words = STORE_WORKSPACE_WORDS;
        std::int32_t mode = 1;
        allocate_workspace(mode);
        int status = 0;
        open_fresh_list_store(dir_ / "pbso4.bin", status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        close_list_store(true);
        list_store_release();
        riflessi_release();
        fio::close_unit(engine_listing().listing_unit);
        std::filesystem::remove_all(dir_);
    }

    int run_data(const std::vector<std::string>& lines) {
        auto& list = command_list();
        list.clear();
        COMMAND_TYPE data;
        command_init(data, "data");
        for (const auto& l : lines) command_add_line(data, l);
        list.push_back(data);
        instruction_stack().line_pos = 0;
        int status = 0;
        read_data_directives(4, status, 1);
        return status;
    }

    std::filesystem::path dir_;
};

TEST_F(StoreJob, ThePbso4ReflectionsRoundTripThroughTheStore) {
    const auto pattern = testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda";
    ASSERT_EQ(run_data({"patt " + pattern.string(), "wave 1.5405 1.5443", "cell 8.48 5.40 6.96 90 90 90",
                        "spac p n m a", "cont Pb4 S4 O16"}),
              0);
    // The cell and the group are stored, and the cell counts as complete.
    EXPECT_GT(list_address(1), 0);
    EXPECT_GT(list_address(2), 0);
    EXPECT_GT(list_address(14), 0);
    EXPECT_TRUE(cell_is_complete());
    EXPECT_TRUE(space_group_is_set());

    riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    ASSERT_GT(n, 100);
    std::vector<std::array<int, 3>> hkl;
    std::vector<float> two_theta;
    for (int i = 1; i <= n; ++i) {
        hkl.push_back({r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2), r.refl_hkl_codes(i, 3)});
        two_theta.push_back(r.refl_two_theta(i));
        r.refl_intensities(i, 4) = 10.0f + static_cast<float>(i);
    }
    amplitudes_from_intensities();
    ASSERT_TRUE(create_reflection_list());
    close_list_store(false);

    // A later step of the run takes the list up from the file alone.
    riflessi_release();
    r.refl_count = n;
    int status = 0;
    reopen_list_store_file(dir_ / "pbso4.bin", status);
    ASSERT_EQ(status, 0);
    list_store().ws_next_free = 1;
    ASSERT_TRUE(reflection_list_to_arrays());
    std::ostringstream py;
    py << "import gemmi\nops=gemmi.SpaceGroup('P n m a').operations()\nbad=0\n";
    for (int i = 1; i <= n; ++i) {
        SCOPED_TRACE(i);
        const auto& x = hkl[static_cast<std::size_t>(i - 1)];
        ASSERT_EQ((std::array<int, 3>{r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2), r.refl_hkl_codes(i, 3)}), x);
        EXPECT_FLOAT_EQ(r.refl_two_theta(i), two_theta[static_cast<std::size_t>(i - 1)]);
        EXPECT_FLOAT_EQ(r.refl_intensities(i, 4), 10.0f + static_cast<float>(i));
        EXPECT_NEAR(r.refl_f(i), std::sqrt(10.0f + static_cast<float>(i)), 1e-4f);
        // The key decodes to the reflection.
        std::int32_t h, k, l;
        unpack_reflection_key(reflection_key(x[0], x[1], x[2]), h, k, l);
        EXPECT_EQ((std::array<int, 3>{h, k, l}), x);
        py << "bad+=ops.is_systematically_absent([" << x[0] << "," << x[1] << "," << x[2] << "])\n";
    }
    py << "print(bad)\n";
    EXPECT_EQ(std::stoi(testing::run_python(py.str())), 0);
}

TEST(StoreBatchRun, TheStructureFileCanBeReadWordByWord) {
    using namespace zarn::testing;
    ASSERT_TRUE(std::filesystem::exists(zarn_program()));
    const auto dir = fresh_temp_dir("storebatch");
    const auto xdg = dir / "xdg";
    std::filesystem::create_directories(xdg);
    std::filesystem::copy_file(shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda", dir / "PBSO4_xray.gda");
    write_file(dir / "pbso4.zar",
               "%data\n   pattern PBSO4_xray.gda\n   wavelength 1.5405 1.5443 0.5\n"
               "   cell 8.48 5.40 6.96 90.0 90.0 90.0\n   spacegroup P n m a\n   content Pb4 S4 O16\n%end\n");
    const auto r = run_in(dir, "--nogui pbso4.zar", xdg);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::vector<std::int32_t> w = words_of(dir / "pbso4.bin");
    ASSERT_GT(w.size(), 2250u);
    EXPECT_EQ(w[1607], 10000);
    EXPECT_EQ(w[1650], 10000);
    const auto cell = entry_of(w, 1);
    ASSERT_EQ(cell[0], 1);
    EXPECT_EQ(cell[5], 75);
    EXPECT_FLOAT_EQ(as_real(w[static_cast<std::size_t>(cell[2] + 5)]), 8.48f);
    EXPECT_FLOAT_EQ(as_real(w[static_cast<std::size_t>(cell[2] + 7)]), 6.96f);
    const auto sym = entry_of(w, 2);
    ASSERT_EQ(sym[0], 2);
    EXPECT_FLOAT_EQ(as_real(w[static_cast<std::size_t>(sym[2] + 5)]), 1.0f);  // P
    EXPECT_FLOAT_EQ(as_real(w[static_cast<std::size_t>(sym[2] + 6)]), 2.0f);  // centrosymmetric
    EXPECT_FLOAT_EQ(as_real(w[static_cast<std::size_t>(sym[2] + 7)]), 4.0f);  // four operators kept
    const auto limits = entry_of(w, 14);
    ASSERT_EQ(limits[0], 14);
    EXPECT_FLOAT_EQ(as_real(w[static_cast<std::size_t>(limits[2] + 19)]), 62.0f);  // library entry
    // Deleted list type 5 and nothing else in the index.
    for (int t : {3, 4, 5, 6}) EXPECT_LE(entry_of(w, t)[0], 0) << t;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarn
