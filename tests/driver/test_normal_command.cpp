// The `normal` command on a real job: the PbSO4 data command sets up the
// cell, group, content and reflections; the intensities come from gemmi for
// the published structure with a known overall B.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/user_request.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/commandsmod.h"
#include "driver/data_command.h"
#include "driver/engine_driver.h"
#include "driver/instruction_stack.h"
#include "driver/normal_command.h"
#include "driver/run_info.h"
#include "driver_test_support.h"
#include "pattern/datasetmod.h"
#include "pattern/normalisation.h"
#include "reciprocal/decomposition_storage.h"
#include "reciprocal/dm_links.h"
#include "store/counts_list.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

class NormalJob : public ::testing::Test {
protected:
    void SetUp() override {
        ERROR_TYPE error;
        read_atom_properties((testing::shared_data() / "support" / "AtomProperties.xen").string(), error);
        ASSERT_FALSE(error.error) << error.message;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
        dir_ = testing::fresh_temp_dir("normaljob");
        fio::open_unit(engine_listing().listing_unit, dir_ / "job.out", fio::open_mode::replace);
        spg_data_file_path() = (testing::support_dir() / "zarn.spg").string();
        crystal_phase_release();
        current_crystal_release();
        clear_datasets(engine_datasets());
        riflessi_release();
        normalisation_release();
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
        set_show_message_handler([](std::string_view, std::string_view, int) { return 1; });
    }
    void TearDown() override {
        set_show_message_handler(nullptr);
        close_list_store(true);
        list_store_release();
        riflessi_release();
        normalisation_release();
        direct_methods_release();
        fio::close_unit(engine_listing().listing_unit);
        std::filesystem::remove_all(dir_);
    }

    int run_data() {
        const auto pattern = testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda";
        auto& list = command_list();
        list.clear();
        COMMAND_TYPE data;
        command_init(data, "data");
        for (const std::string& l : {"patt " + pattern.string(), std::string("wave 1.5405 1.5443"),
                                    std::string("cell 8.48 5.40 6.96 90 90 90"), std::string("spac p n m a"),
                                    std::string("cont Pb4 S4 O16")})
            command_add_line(data, l);
        list.push_back(data);
        instruction_stack().line_pos = 0;
        int status = 0;
        read_data_directives(4, status, 1);
        return status;
    }

    // |F|² of every reflection of the job from the published structure (sites
    // and IT92 form factors from gemmi), all atoms with B = b, divided by the
    // observed-scale factor k.
    void fill_intensities(double b, double k) {
        riflessi_state& r = riflessi_module();
        std::ostringstream py;
        // The unit-cell sites that gemmi expands (a special position once).
        py << "import gemmi, math, cmath\n"
              "st = gemmi.read_small_structure('"
           << (testing::shared_data() / "powder" / "pbso4" / "PbSO4-COD-1528837.cif").string()
           << "')\n"
              "st.cell = gemmi.UnitCell(8.48, 5.40, 6.96, 90, 90, 90)\n"
              "st.setup_cell_images()\n"
              "sites = st.get_all_unit_cell_sites()\n"
              "B = " << b << "\n"
              "for h, k, l in [";
        for (int i = 1; i <= r.refl_count; ++i)
            py << "(" << r.refl_hkl_codes(i, 1) << "," << r.refl_hkl_codes(i, 2) << "," << r.refl_hkl_codes(i, 3)
               << "),";
        py << "]:\n"
              "    s2 = 0.25 / st.cell.calculate_d([h, k, l]) ** 2\n"
              "    f = sum(x.occ * x.element.it92.calculate_sf(s2) * math.exp(-B * s2) *\n"
              "            cmath.exp(2j * math.pi * (h * x.fract.x + k * x.fract.y + l * x.fract.z)) for x in sites)\n"
              "    print(abs(f) ** 2 / " << k << ")\n";
        std::istringstream in(testing::run_python(py.str()));
        for (int i = 1; i <= r.refl_count; ++i) {
            float v = 0.0f;
            in >> v;
            r.refl_intensities(i, 4) = v;
        }
        amplitudes_from_intensities();
        ASSERT_TRUE(create_reflection_list());
    }

    int run_normal(const std::vector<std::string>& directives) {
        COMMAND_TYPE c;
        command_init(c, "normal");
        for (const auto& l : directives) command_add_line(c, l);
        int status = 0;
        run_normal_command(c, status);
        return status;
    }

    std::filesystem::path dir_;
};

TEST_F(NormalJob, WilsonPlotAndCentricStatisticsOfPbso4) {
    ASSERT_EQ(run_data(), 0);
    ASSERT_GT(riflessi_module().refl_count, 100);
    fill_intensities(1.5, 4.0);
    ASSERT_EQ(run_normal({}), 0);
    const normalisation_state& nm = normalisation_module();
    EXPECT_TRUE(nm.normalised);
    EXPECT_TRUE(nm.wilson_fitted);
    EXPECT_NEAR(nm.b, 1.5, 0.6);
    EXPECT_NEAR(nm.scale, 4.0, 1.2);
    EXPECT_TRUE(nm.centric_statistics);  // Pnma
    EXPECT_GT(nm.to_phase, 0);
    ASSERT_FALSE(nm.phased.empty());
    for (std::size_t i = 1; i < nm.phased.size(); ++i) ASSERT_GE(nm.phased[i - 1].e, nm.phased[i].e);

    // The phasing arrays hold the reflections to phase in descending E, and
    // the list's parameters their counts.
    const riflessi_state& ph = riflessi_module();
    for (int i = 1; i <= nm.to_phase; ++i) {
        EXPECT_FLOAT_EQ(ph.phasing_e(i), nm.phased[static_cast<std::size_t>(i - 1)].e) << i;
        EXPECT_EQ(ph.refl_hkl_copy(1, i), nm.phased[static_cast<std::size_t>(i - 1)].h) << i;
    }
    EXPECT_EQ(refl_param(3), nm.to_phase);
    EXPECT_EQ(refl_param(4), nm.smallest);

    // The list carries the E values: their weighted mean square is 1.
    const int n = riflessi_module().refl_count;
    riflessi_release();
    riflessi_module().refl_count = n;
    list_store().ws_next_free = 1;
    ASSERT_TRUE(reflection_list_to_arrays());
    const riflessi_state& r = riflessi_module();
    double w = 0.0, s = 0.0;
    for (int i = 1; i <= r.refl_count; ++i) {
        const double wt = r.refl_multiplicity(i) / 2;
        w += wt;
        s += wt * r.refl_e(i) * r.refl_e(i);
    }
    EXPECT_NEAR(s / w, 1.0, 0.02);
}

TEST_F(NormalJob, GivenTemperatureFactorAndErrors) {
    // No reflections list yet: a clear error, not "not available".
    ASSERT_EQ(run_data(), 0);
    riflessi_module().refl_count = riflessi_module().refl_count;  // the list is not stored
    EXPECT_EQ(run_normal({}), -1);

    fill_intensities(2.0, 1.0);
    EXPECT_EQ(run_normal({"wrongword 3"}), -1);
    EXPECT_EQ(run_normal({"npla 31"}), -1);
    ASSERT_EQ(run_normal({"bfac 2.0", "NREFLECTIONS 40"}), 0);
    const normalisation_state& nm = normalisation_module();
    EXPECT_FALSE(nm.wilson_fitted);
    EXPECT_FLOAT_EQ(nm.b, 2.0f);
    EXPECT_LE(nm.to_phase, 40);
}

namespace {
std::vector<std::string>& error_messages() {
    static std::vector<std::string> m;
    return m;
}
}  // namespace

// Every failure of the step names its reason in the listing and as an error
// message, which the driver also writes to the log.
TEST_F(NormalJob, FailuresNameTheirReasonInListingAndMessage) {
    set_show_message_handler([](std::string_view title, std::string_view text, int kind) {
        if (kind >= MSG_ERROR || title == "ERROR") error_messages().emplace_back(text);
        return 1;
    });
    // Nothing set up: no cell, group, content or reflections.
    error_messages().clear();
    EXPECT_EQ(run_normal({}), -1);
    const std::vector<std::string> missing = error_messages();
    ASSERT_EQ(missing.size(), 4u);
    EXPECT_NE(missing[0].find("No cell parameters"), std::string::npos) << missing[0];
    EXPECT_NE(missing[1].find("No space group symbol"), std::string::npos) << missing[1];
    EXPECT_NE(missing[2].find("No cell content"), std::string::npos) << missing[2];
    EXPECT_NE(missing[3].find("No reflections"), std::string::npos) << missing[3];

    // A second normalisation after a pseudo-translation renormalisation.
    ASSERT_EQ(run_data(), 0);
    fill_intensities(1.5, 4.0);
    normalisation_module().pseudo_state = 1;
    error_messages().clear();
    EXPECT_EQ(run_normal({}), -1);
    ASSERT_EQ(error_messages().size(), 1u);
    EXPECT_NE(error_messages()[0].find("restart from %DATA"), std::string::npos) << error_messages()[0];
    normalisation_module().pseudo_state = 0;

    // A Wilson plot with an empty shell: the plot's lines and the message.
    riflessi_state& r = riflessi_module();
    for (int i = 1; i <= r.refl_count / 4; ++i) r.refl_multiplicity(i) = 1;  // weight 0: the first shell is empty
    ASSERT_TRUE(create_reflection_list());
    error_messages().clear();
    EXPECT_EQ(run_normal({}), -1);
    ASSERT_EQ(error_messages().size(), 1u);
    EXPECT_NE(error_messages()[0].find("Wilson plot"), std::string::npos) << error_messages()[0];

    fio::close_unit(engine_listing().listing_unit);
    const std::string out = testing::read_file(dir_ / "job.out");
    fio::open_unit(engine_listing().listing_unit, dir_ / "job.out", fio::open_mode::append);
    for (const char* line : {" *** error *** no cell parameters supplied", " *** error *** no space group symbol supplied",
                             " *** error *** no cell content supplied",
                             " *** error *** no reflections in direct access file",
                             " *** error ***  PARTIAL or PSEUDO have been used",
                             " ERROR : *** bad shell in Wilson-plot procedure ***"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

namespace {
struct wilson_chart_seen {
    int calls = 0, points = 0;
    float b = 0.0f;
    double first_x = 0.0, line_x1 = 0.0;
};
wilson_chart_seen& chart_seen() {
    static wilson_chart_seen s;
    return s;
}
}  // namespace

TEST_F(NormalJob, WindowRunShowsTheWilsonChartAndWritesTheStepSummary) {
    ASSERT_EQ(run_data(), 0);
    fill_intensities(1.5, 4.0);
    frontend_bridge bridge;
    bridge.plotWilson = [](const double* x, const double*, int n, const double* line_x, const double*, float b) {
        auto& s = chart_seen();
        ++s.calls;
        s.points = n;
        s.first_x = x[0];
        s.line_x1 = line_x[1];
        s.b = b;
    };
    chart_seen() = {};
    user_request_module().gui_present = 1;
    set_show_message_handler([](std::string_view, std::string_view, int) -> int { return ANSWER_OK_YES; });
    instruction_stack().entry_pos = 3;  // the normal command is step 3 of the job
    install_frontend(bridge);
    const int fitted = run_normal({});
    const std::string fitted_line = step_summary(3);
    // A given B: no chart, K from the mean of E², the summary names the B.
    const int given = run_normal({"bfac 3.0"});
    const std::string given_line = step_summary(3);
    install_frontend(frontend_bridge{});
    user_request_module().gui_present = 0;
    instruction_stack().entry_pos = 0;
    step_summaries_release();
    ASSERT_EQ(fitted, 0);
    ASSERT_EQ(given, 0);

    const normalisation_state& nm = normalisation_module();
    EXPECT_EQ(chart_seen().calls, 1);
    EXPECT_EQ(chart_seen().points, 26);
    EXPECT_FLOAT_EQ(chart_seen().b, normalisation_module().fitted_b);
    EXPECT_DOUBLE_EQ(chart_seen().first_x, nm.last_fit.x.front());
    EXPECT_DOUBLE_EQ(chart_seen().line_x1, nm.last_fit.x.back());
    ASSERT_EQ(fitted_line.size(), 80u);
    EXPECT_EQ(fitted_line.substr(0, 11), "B =" + fio::fmt_f(chart_seen().b, 8, 3));
    EXPECT_EQ(given_line.substr(0, 12), "B =   3.000 ");
    EXPECT_EQ(given_line.find_first_not_of(' ', 11), std::string::npos);
}

// A textured sample: the intensities of the untextured one times the
// orientation factor e^(G·cos 2φ) of the plane (0 1 0) (φ the angle between
// a reflection's normal and the plane's). The correction for that plane gives
// the untextured amplitudes back, and the Wilson plot fitted again on them
// gives the K and B of the untextured sample.
TEST_F(NormalJob, PreferredOrientationCorrectionFitsTheWilsonPlotAgain) {
    ASSERT_EQ(run_data(), 0);
    fill_intensities(1.5, 4.0);
    ASSERT_EQ(run_normal({"nopreferred"}), 0);
    const float plain_b = normalisation_module().b, plain_k = normalisation_module().scale;

    normalisation_release();
    riflessi_state& r = riflessi_module();
    const std::array<double, 6> g{1.0 / (8.48 * 8.48), 1.0 / (5.40 * 5.40), 1.0 / (6.96 * 6.96), 0.0, 0.0, 0.0};
    const float G = 1.0f;
    for (int i = 1; i <= r.refl_count; ++i) {
        const int angle = plane_pair_angle(g, {0, 1, 0}, {r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2), r.refl_hkl_codes(i, 3)});
        r.refl_intensities(i, 4) *= std::exp(G * std::cos(angle / 57.295776));
    }
    amplitudes_from_intensities();
    ASSERT_TRUE(create_reflection_list());
    ASSERT_EQ(run_normal({"plan 0 1 0 1.0"}), 0);
    const normalisation_state& nm = normalisation_module();
    EXPECT_EQ(nm.orientation.plane, (std::array<std::int32_t, 3>{0, 1, 0}));
    // The fit of the textured data is off; the fit after the correction is that
    // of the untextured sample.
    EXPECT_GT(std::fabs(nm.fitted_b - plain_b), 0.02f) << nm.fitted_b << " " << plain_b;
    EXPECT_NEAR(nm.b, plain_b, 0.003f);
    EXPECT_NEAR(nm.scale, plain_k, 0.003f * plain_k);
    EXPECT_NEAR(nm.last_fit.b, plain_b, 0.003f);
}

TEST(NormalStepSummary, RemarksFromColumnTwelve) {
    struct row {
        bool orientation, renormalised, remarks;
        std::string tail;
    };
    const std::vector<row> rows = {
        {false, false, true, ""},
        {true, false, true, "  Pref. Or. correction applied"},
        {false, true, true, "  Pseudo used to renormalize E's"},
        {true, true, true, " Pref.Or. corr. & Pseudo renorm. applied"},
        {true, true, false, ""},  // a later pseudo-translation pass: B only
    };
    for (const row& r : rows) {
        const std::string line = normal_step_summary(-0.25f, r.orientation, r.renormalised, r.remarks);
        ASSERT_EQ(line.size(), 80u);
        EXPECT_EQ(line.substr(0, 11), "B =  -0.250");
        const std::string tail = line.substr(11);
        EXPECT_EQ(tail.substr(0, tail.find_last_not_of(' ') + 1), r.tail);
    }
    // Texts of several steps stay apart; a long text is cut at column 80.
    step_summaries_release();
    put_step_summary(2, 1, "B =   1.000");
    put_step_summary(2, 75, "0123456789");
    EXPECT_EQ(step_summary(2).substr(74), "012345");
    EXPECT_EQ(step_summary(1), std::string(80, ' '));
    EXPECT_EQ(step_summary(7), std::string(80, ' '));
    step_summaries_release();
}

TEST_F(NormalJob, SystematicDecompositionSharesTheSevereDoublets) {
    ASSERT_EQ(run_data(), 0);
    fill_intensities(1.5, 4.0);
    // Two pairs of strong neighbours brought to the same 2θ.
    riflessi_state& r = riflessi_module();
    const int n = r.refl_count;
    std::vector<std::pair<float, int>> pairs;
    for (int j = 2; j + 2 < n; ++j)
        if (r.refl_two_theta(j + 1) - r.refl_two_theta(j) > 0.5f) pairs.push_back({-std::min(r.refl_f(j), r.refl_f(j + 1)), j});
    std::sort(pairs.begin(), pairs.end());
    std::vector<int> strong;
    for (const auto& [f, j] : pairs)
        if (strong.size() < 2 && (strong.empty() || std::abs(j - strong.front()) > 3)) strong.push_back(j);
    ASSERT_EQ(strong.size(), 2u);
    for (int j = 1; j <= n; ++j) r.refl_width(j) = 1e-4f;  // only equal 2θ overlaps
    for (const int j : strong) r.refl_two_theta(j + 1) = r.refl_two_theta(j);
    ASSERT_TRUE(create_reflection_list());
    std::vector<float> f0(static_cast<std::size_t>(n + 1));
    for (int j = 1; j <= n; ++j) f0[static_cast<std::size_t>(j)] = r.refl_f(j);

    // The default decomposition: the doublets, their design, E values as normalised.
    ASSERT_EQ(run_normal({"systematic"}), 0);
    const normalisation_state& nm = normalisation_module();
    const decomposition_storage_state& ds = decomposition_storage();
    EXPECT_EQ(dm_job_words().systematic_decomposition_request, 1);
    EXPECT_EQ(ds.decomposition_index, 0);
    const int d = static_cast<int>(nm.decomposition.doublets.size());
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 3) << "the fixture should give at most three doublets";
    EXPECT_EQ(ds.decomposition_count, static_cast<int>(std::pow(3, d)));
    for (const int j : strong)
        EXPECT_NE(std::find(nm.decomposition.doublets.begin(), nm.decomposition.doublets.end(),
                            std::array<int, 2>{j, j + 1}),
                  nm.decomposition.doublets.end());
    std::vector<float> totals;
    for (const auto& [a, b] : nm.decomposition.doublets) totals.push_back(nm.decomposition.group_intensity[static_cast<std::size_t>(a - 1)]);

    // Every later `syste` runs the next decomposition; row k of the full
    // design splits doublet c as its level says, the total kept.
    for (int k = 1; k <= ds.decomposition_count; ++k) {
        ASSERT_EQ(run_normal({"syste"}), 0) << k;
        EXPECT_EQ(ds.decomposition_index, k);
        riflessi_release();
        riflessi_module().refl_count = n;
        list_store().ws_next_free = 1;
        ASSERT_TRUE(reflection_list_to_arrays());
        const riflessi_state& q = riflessi_module();
        for (int c = 0; c < d; ++c) {
            const int level = ((k - 1) / static_cast<int>(std::pow(3, d - 1 - c))) % 3;
            const float share = level == 0 ? 0.5f : level == 1 ? 0.75f : 0.25f;
            const auto [a, b] = nm.decomposition.doublets[static_cast<std::size_t>(c)];
            const float ia = static_cast<float>(q.refl_multiplicity(a)) * decomposition_lp(q.refl_two_theta(a), true) *
                             q.refl_f(a) * q.refl_f(a);
            const float ib = static_cast<float>(q.refl_multiplicity(b)) * decomposition_lp(q.refl_two_theta(b), true) *
                             q.refl_f(b) * q.refl_f(b);
            EXPECT_NEAR(ia, share * totals[static_cast<std::size_t>(c)], 2e-3f * totals[static_cast<std::size_t>(c)]) << k << " " << c;
            EXPECT_NEAR(ia + ib, totals[static_cast<std::size_t>(c)], 2e-3f * totals[static_cast<std::size_t>(c)]) << k << " " << c;
        }
        // A single reflection keeps its amplitude.
        EXPECT_NEAR(q.refl_f(1), f0[1], 1e-3f * f0[1] + 1e-6f);
    }
    // After the last one the tables are released, and no decomposition is left.
    EXPECT_EQ(find_staff_array("decomposition_codes"), nullptr);
    EXPECT_EQ(run_normal({"syste"}), -1);
}

TEST_F(NormalJob, PseudoTranslationOfferQueuesANewExtraction) {
    ASSERT_EQ(run_data(), 0);
    fill_intensities(1.5, 4.0);
    // A sub-structure repeated by a/2 makes h = 2n strong.
    riflessi_state& r = riflessi_module();
    for (int i = 1; i <= r.refl_count; ++i)
        if (r.refl_hkl_codes(i, 1) % 2 == 0) r.refl_f(i) *= 2.5f;
    ASSERT_TRUE(create_reflection_list());
    // The job so far: data, extraction, normal (running); a powder pattern in
    // the store.
    if (list_address(37) <= 0) {
        data_modules().pattern_point_count = 10;
        data_modules().pattern_count_table.assign(70, 1.0f);
        ASSERT_TRUE(store_counts_list(10));
    }
    auto& list = command_list();
    COMMAND_TYPE x, n;
    command_init(x, "extraction");
    command_add_line(x, "ncyc 5");
    command_init(n, "normal");
    command_add_line(n, "yesp");
    list.push_back(x);
    list.push_back(n);
    ASSERT_EQ(transfer_command_list_to_stack(), 0);
    instruction_stack().entry_pos = 3;

    // A batch run offers it after yesp; the run is queued behind the normal
    // command and nothing else of the normalisation is done.
    ASSERT_EQ(run_normal({"yesp"}), 0);
    normalisation_state& nm = normalisation_module();
    EXPECT_EQ(nm.pseudo_passes, 1);
    EXPECT_TRUE(nm.phased.empty());
    EXPECT_EQ(nm.pseudo_state, 0);  // a second normalisation may run
    ASSERT_EQ(command_count(), 5);
    const COMMAND_TYPE& q = list[3];
    EXPECT_EQ(q.code, CMD_EXTRACTION);
    ASSERT_EQ(q.line_count, 2);
    EXPECT_EQ(command_line(q, 1).substr(0, 23), "pseudo    1   0   0   2");
    EXPECT_EQ(command_line(q, 2), "ncyc 5");
    EXPECT_EQ(list[4].code, CMD_NORMAL);
    EXPECT_EQ(command_line(list[4], 1), "yesp");
    EXPECT_EQ(instruction_stack().entry_total, 5);

    // The list was refreshed for the queued extraction: after a pass the
    // amplitudes are taken from the extracted intensities.
    for (int i = 1; i <= r.refl_count; i += 7)
        EXPECT_NEAR(r.refl_f(i) * r.refl_f(i), r.refl_intensities(i, 4), 1e-3f * (1.0f + r.refl_intensities(i, 4)));

    // The queued extraction would find the same excess again.
    for (int i = 1; i <= r.refl_count; ++i)
        if (r.refl_hkl_codes(i, 1) % 2 == 0) r.refl_f(i) *= 2.5f;
    ASSERT_TRUE(create_reflection_list());
    // The queued normalisation offers again without asking; its extraction
    // replaces the earlier pseudo line instead of repeating it.
    instruction_stack().entry_pos = 5;
    ASSERT_EQ(run_normal({"yesp"}), 0);
    EXPECT_EQ(nm.pseudo_passes, 2);
    ASSERT_EQ(command_count(), 7);
    const COMMAND_TYPE& q2 = list[5];
    ASSERT_EQ(q2.line_count, 2);
    EXPECT_EQ(command_line(q2, 1).substr(0, 23), "pseudo    1   0   0   2");
    EXPECT_EQ(command_line(q2, 2), "ncyc 5");

    // After two passes the class is only reported (the default mode).
    instruction_stack().entry_pos = 7;
    ASSERT_EQ(run_normal({}), 0);
    EXPECT_EQ(nm.pseudo_passes, 2);
    EXPECT_EQ(command_count(), 7);
    EXPECT_FALSE(nm.phased.empty());
    // A fresh extraction starts the passes again.
    clear_prior_information_passes();
    EXPECT_EQ(nm.pseudo_passes, 0);
}

}  // namespace
}  // namespace zarn
