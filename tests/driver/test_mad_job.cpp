// A two-wavelength (MAD) job of PbSO4 through the engine's own hooks: the
// normalisation of the substructure data, direct methods on them, and the
// fourier command, whose E-map gives Pb, whose anomalous branch phases from
// it and takes over the remote wavelength, and which ends ok.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "driver/data_command.h"
#include "driver/engine_setup.h"
#include "driver/fourier_links.h"
#include "driver/mad_links.h"
#include "driver/run_files.h"
#include "reciprocal/dm_test_support.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_procedure.h"
#include "reciprocal/invariants.h"
#include "reciprocal/mad_driver.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/phasing.h"
#include "reciprocal/recycling_state.h"
#include "store/model_lists.h"

namespace zarn {
namespace {

class MadJob : public testing::DirectMethodsJob {
protected:
    void SetUp() override {
        DirectMethodsJob::SetUp();
        register_engine_hooks();
        testing::install_fake_driver();
        // The map code reads the data command's two-wavelength flag (the
        // fake driver answers single-wavelength data).
        register_map_code_links();
        recycling_release();
        fourier_options_release();
        fourier_procedure_release();
        const std::filesystem::path script =
            testing::test_data().parent_path().parent_path() / "scripts" / "make-mad-fixture.py";
        const std::string cif = testing::shared_file("powder/pbso4/PbSO4-Wyckoff.cif").string();
        const std::string stem = (dir_ / "pbso4").string();
        std::istringstream out(testing::run_python(
            "import runpy, sys\nsys.argv = ['make-mad-fixture', '" + cif + "', '" + stem + "', '--dmin', '1.0']\n"
            "runpy.run_path('" + script.string() + "', run_name='__main__')\n"));
        std::vector<double> v;
        for (double x; out >> x;) v.push_back(x);
        ASSERT_EQ(v.size(), 5u);
        set_structure_file_names(stem);
        register_map_symmetry_hooks();
        ASSERT_NO_FATAL_FAILURE(install_crystal(testing::pbso4()));
        mad_release();
        mad_state& m = mad_module();
        m.wavelength_count = 2;
        m.anomalous_species_count = 1;
        m.anomalous_keys[0] = element_index_of_symbol("Pb");
        m.dispersion_terms[0][0] = static_cast<float>(v[1]);
        m.dispersion_terms[0][5] = static_cast<float>(v[2]);
        m.dispersion_terms[0][1] = static_cast<float>(v[3]);
        m.dispersion_terms[0][6] = static_cast<float>(v[4]);
        data_settings().radiation_type = 0;
        data_settings().known_structure_flag = 0;
        data_settings().anomalous_flag = true;
        prepare_mad_job();
    }
    void TearDown() override {
        mad_release();
        data_settings().anomalous_flag = false;
        DirectMethodsJob::TearDown();
    }
};

TEST_F(MadJob, PbSO4EndsWithPbLabelled) {
    int status = -1;
    ::testing::internal::CaptureStdout();
    normalize_mad_data(0, status);
    ASSERT_EQ(status, 0) << ::testing::internal::GetCapturedStdout();
    compute_invariants(status);
    ASSERT_EQ(status, 0) << ::testing::internal::GetCapturedStdout();
    assign_phases(status);
    ASSERT_EQ(status, 0) << ::testing::internal::GetCapturedStdout();
    int output = 0;
    fourier_ls_procedure({}, status, 0, output);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string tail = out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    ASSERT_EQ(status, 0) << tail;
    EXPECT_EQ(out.find("The model holds no atom of the anomalous scatterers"), std::string::npos);
    // The remote wavelength was taken over: the job is single-wavelength now.
    EXPECT_FALSE(data_settings().anomalous_flag);
    EXPECT_GT(mad_module().reflections.size(), 0u);
    // The E-map report of the substructure lists its first peak as Pb, and
    // the phasing from that substructure ran on it.
    const std::size_t pb = out.find("    1)   Pb");
    ASSERT_NE(pb, std::string::npos) << tail;
    EXPECT_NE(out.find(" Uguali numero = ", pb), std::string::npos) << tail;
}

}  // namespace
}  // namespace zarn
