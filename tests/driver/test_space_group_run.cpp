// The space-group determination of a job: the Lorentz-polarisation factors
// and overlap runs of the working reflections, and whole runs of the program
// on a real pattern whose group is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "common/test_support.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "driver/data_command.h"
#include "driver/engine_reset.h"
#include "driver/space_group_install.h"
#include "driver/space_group_normalisation.h"
#include "driver/space_group_run.h"
#include "pattern/sg_candidates.h"
#include "pattern/space_group_determination.h"
#include "driver_test_support.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

class OverlapRuns : public ::testing::Test {
protected:
    void SetUp() override { reset_engine_for_new_job(); }
    void TearDown() override { reset_engine_for_new_job(); }

    // Working reflections at the given 2θ, each of the given width.
    void reflections(const std::vector<float>& two_theta, float width) {
        auto& r = riflessi_module();
        r.refl_count = static_cast<int>(two_theta.size());
        alloc_riflessi_arrays(1);
        for (int i = 1; i <= r.refl_count; ++i) {
            r.refl_two_theta(i) = two_theta[static_cast<std::size_t>(i - 1)];
            r.refl_width(i) = width;
            r.refl_multiplicity(i) = 2;
            r.refl_intensities(i, 4) = 10.0f * static_cast<float>(i);
        }
    }
};

TEST_F(OverlapRuns, RunsAreChainsWithinTheLowerReflectionsWidth) {
    struct run_case {
        const char* name;
        std::vector<float> two_theta;
        float width;
        std::vector<std::int32_t> runs;
    } cases[] = {
        {"one reflection", {30.0f}, 0.1f, {1}},
        // 0.08 = 0.8 × 0.1 still joins; the chain reaches 20.16 from 20.0.
        {"chain of three", {20.0f, 20.08f, 20.16f, 25.0f}, 0.1f, {3, 3, 3, 1}},
        {"two runs", {10.0f, 10.05f, 12.0f, 12.01f, 12.02f}, 0.1f, {2, 2, 3, 3, 3}},
        {"no width: only equal angles", {40.0f, 40.0f, 40.001f}, 0.0f, {2, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reflections(c.two_theta, c.width);
        EXPECT_EQ(prepare_reflections_for_space_group_tests(0.8f), c.runs);
    }
}

TEST_F(OverlapRuns, LorentzPolarisationFactorAndRawIntensityOfTheRadiation) {
    reflections({0.05f, 30.0f, 90.0f}, 0.1f);
    auto lp = [](float tt, float p) {
        const double t = tt * 3.14159265358979 / 180.0;
        return p / (std::sin(t / 2.0) * std::sin(t));
    };
    auto& r = riflessi_module();
    struct radiation_case {
        int radiation, synchrotron;
        bool polarised;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radiation * 10 + c.synchrotron);
        data_settings().radiation_type = c.radiation;
        data_settings().synchrotron_flag = c.synchrotron;
        prepare_reflections_for_space_group_tests(0.8f);
        // sin θ sin 2θ below 1e-5: no division.
        EXPECT_EQ(r.refl_lp(1), 1.0f);
        const double c30 = std::cos(30.0 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(r.refl_lp(2), lp(30.0f, c.polarised ? 1.0 + 0.8 * c30 * c30 : 1.0), 1e-3 * r.refl_lp(2));
        // cos 2θ = 0 at 90°: the polarisation term vanishes either way.
        EXPECT_NEAR(r.refl_lp(3), lp(90.0f, 1.0f), 1e-4);
        // The raw intensity m × I × Lp.
        for (int k = 1; k <= 3; ++k)
            EXPECT_FLOAT_EQ(r.refl_f(k), 2.0f * 10.0f * static_cast<float>(k) * r.refl_lp(k)) << k;
    }
}


TEST(SecondLineImages, APeakHoldingTheKalpha2LineOfAnotherReflectionIsNoLoneObservation) {
    // Cu Kα1/Kα2: reflection 0 at 56.725° has its second line at 56.877°,
    // where reflection 1 (56.854°, absent in the true group) sits alone among
    // the first lines. Reflection 2 at 30° is seen alone with its own second
    // line inside its peak; reflection 3 at 80° lies beside the weak second
    // line of reflection 4, which has less than a quarter of its strength.
    const float ratio = 1.5443f / 1.5405f;
    EXPECT_NEAR(second_line_two_theta(56.725f, ratio), 56.877f, 0.002f);
    EXPECT_EQ(second_line_two_theta(179.0f, ratio), 0.0f);  // beyond 180°
    const float image4 = second_line_two_theta(79.7f, ratio);
    const std::vector<float> two_theta = {56.725f, 56.854f, 30.0f, image4 + 0.01f, 79.7f};
    const std::vector<float> raw = {1000.0f, 50.0f, 800.0f, 900.0f, 100.0f};
    std::vector<absence_peak> peaks = {
        {56.725f, 900.0f, 0.10f}, {56.870f, 450.0f, 0.10f}, {30.0f, 800.0f, 0.12f}, {image4, 700.0f, 0.12f}};
    std::vector<absence_peak> copy = peaks;
    const std::vector<float> dropped = drop_second_line_images(peaks, two_theta, raw, ratio, 0.5f);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], 56.870f);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0].two_theta, 56.725f);
    EXPECT_EQ(peaks[1].two_theta, 30.0f);
    EXPECT_EQ(peaks[2].two_theta, image4);
    // A stronger second line beside the first one takes that peak too.
    std::vector<float> strong = raw;
    strong[4] = 600.0f;
    std::vector<absence_peak> again = copy;
    EXPECT_EQ(drop_second_line_images(again, two_theta, strong, ratio, 0.5f).size(), 2u);
    // One wavelength: nothing is taken.
    again = copy;
    EXPECT_TRUE(drop_second_line_images(again, two_theta, raw, 0.0f, 0.0f).empty());
    EXPECT_EQ(again.size(), copy.size());
}

struct asked_question {
    std::string title, text;
    int kind = 0;
};
std::vector<asked_question>& questions() {
    static std::vector<asked_question> q;
    return q;
}
int answer_given = 0;

class SpaceGroupInstall : public ::testing::Test {
protected:
    void SetUp() override {
        reset_engine_for_new_job();
        ERROR_TYPE error;
        spginfom_state& s = spginfom_module();
        if (!s.loaded) {
            s.library_file_name = "/usr/share/ccp4/syminfo.lib";
            read_syminfo(error);
            ASSERT_FALSE(error.error) << error.message;
        }
        spg_data_file_path() = (testing::support_dir() / "zarn.spg").string();
        dir = testing::fresh_temp_dir("sginstall");
        fio::open_unit(engine_listing().listing_unit, dir / "job.out", fio::open_mode::replace);
        questions().clear();
        set_show_message_handler([](std::string_view title, std::string_view text, int kind) {
            questions().push_back({std::string(title), std::string(text), kind});
            return answer_given;
        });
    }
    void TearDown() override {
        set_show_message_handler(nullptr);
        fio::close_unit(engine_listing().listing_unit);
        reset_engine_for_new_job();
        fs::remove_all(dir);
    }
    std::string listing() {
        fio::close_unit(engine_listing().listing_unit);
        return testing::read_file(dir / "job.out");
    }
    static std::string symbol() {
        const std::string& s = current_crystal().current_space_group.hm_symbol;
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    fs::path dir;
};

TEST_F(SpaceGroupInstall, ANonStandardSettingIsOfferedItsStandardSetting) {
    // Pbnm is the cab setting of Pnma: a = c, b = a, c = b of the standard cell.
    const cell6 pbnm{6.958f, 8.480f, 5.398f, 90.0f, 90.0f, 90.0f};
    for (int answer : {ANSWER_OK_YES, ANSWER_NONE}) {
        SCOPED_TRACE(answer);
        questions().clear();
        answer_given = answer;
        install_job_cell(pbnm);
        const SPACEG_TYPE g = make_space_group_by_symbol("P b n m");
        ASSERT_FALSE(spg_is_undefined(g));
        ASSERT_TRUE(spg_is_nonstandard_setting(g));
        install_chosen_space_group(g, SG_INSTALL_FULL);
        ASSERT_EQ(questions().size(), 1u);
        EXPECT_EQ(questions()[0].title, "Warning");
        EXPECT_EQ(questions()[0].text, "Do you want to transform to standard setting P n m a");
        EXPECT_EQ(questions()[0].kind, MSG_YES_NO_DEFAULT_NO);
        const cell6 c = job_cell();
        if (answer == ANSWER_OK_YES) {
            EXPECT_EQ(symbol(), "P n m a");
            EXPECT_NEAR(c[0], 8.480f, 1e-3f);
            EXPECT_NEAR(c[1], 5.398f, 1e-3f);
            EXPECT_NEAR(c[2], 6.958f, 1e-3f);
        } else {
            // Without the user the group stays in its own setting.
            EXPECT_EQ(symbol(), "P b n m");
            EXPECT_EQ(c, pbnm);
        }
        EXPECT_EQ(job_phase().space_group.hm_symbol, current_crystal().current_space_group.hm_symbol);
    }
    EXPECT_NE(listing().find(" The following spacegroup has been selected: P b n m"), std::string::npos);
}

TEST_F(SpaceGroupInstall, StandardGroupsAndQuietInstallationsAskNothing) {
    install_job_cell({8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f});
    install_chosen_space_group(make_space_group_by_symbol("P n m a"), SG_INSTALL_FULL);
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(symbol(), "P n m a");
    // The symbol travels with the operators into the symmetry list, where
    // the map limits look the group up by it.
    const auto area_symbol = [] {
        const auto& w = symmetry_area().sg_symbol_words;
        return std::string(w.begin(), w.begin() + 7);
    };
    EXPECT_EQ(area_symbol(), "p n m a");
    install_chosen_space_group(make_space_group_by_symbol("P b n m"), SG_INSTALL_QUIET);
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(symbol(), "P b n m");
    EXPECT_EQ(area_symbol(), "p b n m");
    const std::string out = listing();
    EXPECT_NE(out.find("selected: P n m a"), std::string::npos) << out;
    EXPECT_EQ(out.find("selected: P b n m"), std::string::npos) << out;
}

TEST_F(SpaceGroupInstall, SettingAGroupByName) {
    install_job_cell({8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f});
    int changed = 0;
    ERROR_TYPE status;
    set_space_group_by_name("P n m a      ", changed, status);
    EXPECT_FALSE(status.error);
    EXPECT_EQ(changed, -1);
    EXPECT_EQ(symbol(), "P n m a");
    // The same group again, and the same operators under another name.
    for (const char* same : {"P n m a", "P 21/n 21/m 21/a"}) {
        set_space_group_by_name(same, changed, status);
        EXPECT_FALSE(status.error) << same;
        EXPECT_EQ(changed, 0) << same;
        EXPECT_EQ(symbol(), "P n m a") << same;
    }
    // Another setting has other operators.
    set_space_group_by_name("P b n m", changed, status);
    EXPECT_EQ(changed, -1);
    EXPECT_EQ(symbol(), "P b n m");
    // An unknown name changes nothing and names itself without its blanks.
    set_space_group_by_name("X 9 9   ", changed, status);
    EXPECT_TRUE(status.error);
    EXPECT_EQ(status.message, "Unknown space group name: X 9 9");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(symbol(), "P b n m");
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(job_cell()[0], 8.48f);
}

// What the space-group list window saw, and its answer.
int sg_window_answer = 0;
int sg_window_phase_reflections = -1;
int sg_window_rows = -1;

void sg_window_stand_in(const SPACE_GROUP_LIST_ROW*, int n, int& choice) {
    sg_window_rows = n;
    sg_window_phase_reflections = reflection_list_size(crystal_phase_module().phases[0].reflections);
    choice = sg_window_answer;
}

TEST_F(SpaceGroupInstall, TheSpaceGroupListShowsTheDeterminationsReflections) {
    // Phase 1 holds three reflections, the determination ranked two. While
    // the list is open phase 1 shows those two; closing it puts the three
    // back, and an unknown symbol leaves the two and installs nothing.
    install_job_cell({8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f});
    install_chosen_space_group(make_space_group_by_symbol("P m m m"), SG_INSTALL_QUIET);
    auto list_of = [](int n) {
        reflection_list l;
        reflection_list_allocate(l, n);
        for (int i = 0; i < n; ++i) l[static_cast<std::size_t>(i)].h = i + 1;
        return l;
    };
    const std::vector<sg_candidate_fields> fields = {
        {62, "P n m a    ", "P n - a             ", 0.5f, 0, 1, 1, 1.0f, 1, false},
        {0, "Q 9 9      ", "P - - -             ", 0.2f, 0, 1, 1, 1.0f, 2, false},
    };
    const frontend_bridge kept = frontend();
    frontend_bridge b = kept;
    b.chooseSpaceGroup = sg_window_stand_in;
    install_frontend(b);
    struct list_case {
        int answer;
        int after;
        bool error;
    } cases[] = {{0, 3, false}, {2, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        job_phase().phase_set_reflections(list_of(3));
        reflection_list_assign(space_group_determination_module().sg_reflections, list_of(2));
        auto& cand = sg_candidates_module().sg_candidates;
        cand.allocate(static_cast<std::int32_t>(fields.size()));
        for (std::size_t i = 0; i < fields.size(); ++i) cand[i] = candidate_record(fields[i]);
        sg_window_answer = c.answer;
        sg_window_rows = -1;
        choose_space_group_from_list();
        EXPECT_EQ(sg_window_rows, 2);
        EXPECT_EQ(sg_window_phase_reflections, 2);
        EXPECT_EQ(reflection_list_size(job_phase().reflections), c.after);
        EXPECT_EQ(symbol(), "P m m m");
    }
    install_frontend(kept);
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].text, "Unknown space group name: Q 9 9");
}

// The stand-in stages of a determination: the extraction does nothing and
// the survey notes that it ran, then ends the step.
int sg_surveys_run = 0;
void sg_extraction_stand_in(int, int, int& stop, int& status) {
    stop = 0;
    status = 0;
}
void sg_survey_stand_in(std::vector<absence_survey_reflection>&, std::vector<pseudo_translation_candidate>&,
                        int& status) {
    ++sg_surveys_run;
    status = -1;
}

TEST_F(SpaceGroupInstall, TheCellsOwnClassDecidesTheTriclinicBranch) {
    // Whatever group was installed before, a monoclinic cell gets the
    // absence survey and a triclinic one is ranked P 1 without it.
    struct branch_case {
        const char* before;
        cell6 cell;
        int surveys;
        int status;
    } cases[] = {
        {"P 1", {5.0f, 6.0f, 7.0f, 90.0f, 100.0f, 90.0f}, 1, -1},
        {"P 1 21/c 1", {5.0f, 6.0f, 7.0f, 95.0f, 100.0f, 90.0f}, 0, 0},
    };
    auto& hooks = space_group_hooks();
    const auto kept_extraction = hooks.extract_intensities;
    const auto kept_survey = hooks.absence_survey;
    hooks.extract_intensities = sg_extraction_stand_in;
    hooks.absence_survey = sg_survey_stand_in;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        install_job_cell(c.cell);
        install_chosen_space_group(make_space_group_by_symbol(c.before), SG_INSTALL_QUIET);
        data_settings().pattern_2theta_min = 5.0f;
        data_settings().pattern_2theta_max = 40.0f;
        data_modules().pattern_point_count = 0;  // no pattern of an earlier job
        sg_surveys_run = 0;
        int stop = 0, status = 0;
        determine_space_group(4, stop, status);
        EXPECT_EQ(sg_surveys_run, c.surveys);
        EXPECT_EQ(status, c.status);
    }
    hooks.extract_intensities = kept_extraction;
    hooks.absence_survey = kept_survey;
    EXPECT_EQ(symbol(), "P -1");  // the first triclinic candidate
}

TEST_F(SpaceGroupInstall, TheKalpha2StrippingTheCellChoiceSuspendedIsAskedForAgain) {
    // The cell choice after indexing clears the stripping request and marks
    // it suspended; a determination that offers its list asks for the
    // stripping again, a silent one (the indexing's scoring) does not.
    struct strip_case {
        int quiet, suspended, request_after;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {0, 0, 0}};
    auto& hooks = space_group_hooks();
    const auto kept_extraction = hooks.extract_intensities;
    hooks.extract_intensities = sg_extraction_stand_in;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quiet * 10 + c.suspended);
        // A triclinic cell: ranked P 1 without the survey.
        install_job_cell({5.0f, 6.0f, 7.0f, 95.0f, 100.0f, 90.0f});
        data_settings().pattern_2theta_min = 5.0f;
        data_settings().pattern_2theta_max = 40.0f;
        data_settings().alpha2_stripping_request = 0;
        data_settings().alpha2_request_saved = c.suspended;
        space_group_determination_module().sg_quiet_level = c.quiet;
        int stop = 0, status = 0;
        determine_space_group(4, stop, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(data_settings().alpha2_stripping_request, c.request_after);
    }
    space_group_determination_module().sg_quiet_level = 0;
    hooks.extract_intensities = kept_extraction;
}

TEST_F(SpaceGroupInstall, TheSurveyRefusesAJobWithoutGroupContentOrReflections) {
    // Each case misses one thing the Wilson plot needs; the survey ends with
    // status -1, its reason on the listing, and hands nothing on.
    struct survey_case {
        const char* name;
        bool group, content, reflections;
        const char* line;
    } cases[] = {
        {"no group", false, true, true, " *** error *** no space group symbol supplied"},
        {"no content", true, false, true, " *** error *** no cell content supplied"},
        {"no reflections", true, true, false, " *** error *** no reflections supplied"},
    };
    ERROR_TYPE error;
    read_atom_properties((testing::shared_data() / "support" / "AtomProperties.xen").string(), error);
    ASSERT_FALSE(error.error) << error.message;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_engine_for_new_job();
        fio::open_unit(engine_listing().listing_unit, dir / "job.out", fio::open_mode::replace);
        install_job_cell({8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f});
        if (c.group) install_chosen_space_group(make_space_group_by_symbol("P m m m"), SG_INSTALL_QUIET);
        if (c.content) {
            int st = 0;
            cell_content_from_formula("Pb4 S4 O16", st, &current_crystal().job_species);
            ASSERT_EQ(st, 0);
        }
        auto& r = riflessi_module();
        r.refl_count = c.reflections ? 2 : 0;
        alloc_riflessi_arrays(1);
        for (int i = 1; i <= r.refl_count; ++i) {
            r.refl_hkl_codes(i, 1) = i;
            r.refl_hkl_codes(i, 4) = 1;
            r.refl_multiplicity(i) = 2;
            r.refl_intensities(i, 4) = 10.0f;
            r.refl_two_theta(i) = 10.0f * static_cast<float>(i);
        }
        std::vector<absence_survey_reflection> survey{{}};
        std::vector<pseudo_translation_candidate> pseudo{{}};
        int status = 0;
        normalize_for_space_group_tests(survey, pseudo, status);
        EXPECT_EQ(status, -1);
        EXPECT_TRUE(survey.empty());
        EXPECT_TRUE(pseudo.empty());
        EXPECT_NE(listing().find(c.line), std::string::npos);
    }
}

TEST_F(SpaceGroupInstall, TheSurveyListsTheEStatisticsAndStoresE) {
    // A working list of the PbSO4 cell in P m m m with acentric (Wilson)
    // intensities: the survey lists the E statistics with its selection of
    // the largest E values, and the reflections list of the store carries
    // the E values the working arrays hold.
    ERROR_TYPE error;
    read_atom_properties((testing::shared_data() / "support" / "AtomProperties.xen").string(), error);
    ASSERT_FALSE(error.error) << error.message;
    list_store_release();
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t mode = 1;
    allocate_workspace(mode);
    int st = 0;
    open_fresh_list_store(dir / "job.bin", st);
    ASSERT_EQ(st, 0);
    install_job_cell({8.48f, 5.398f, 6.958f, 90.0f, 90.0f, 90.0f});
    install_chosen_space_group(make_space_group_by_symbol("P m m m"), SG_INSTALL_QUIET);
    cell_content_from_formula("Pb4 S4 O16", st, &current_crystal().job_species);
    ASSERT_EQ(st, 0);
    std::vector<std::array<int, 3>> hkl;
    for (int h = 0; h <= 8; ++h)
        for (int k = 0; k <= 5; ++k)
            for (int l = 0; l <= 6; ++l) {
                const double s2 = h * h / (8.48 * 8.48) + k * k / (5.398 * 5.398) + l * l / (6.958 * 6.958);
                if (h + k + l > 0 && s2 <= 1.0) hkl.push_back({h, k, l});  // d ≥ 1 Å
            }
    auto& r = riflessi_module();
    r.refl_count = static_cast<int>(hkl.size());
    alloc_riflessi_arrays(1);
    std::uint32_t seed = 12345u;
    for (int i = 1; i <= r.refl_count; ++i) {
        const auto& x = hkl[static_cast<std::size_t>(i - 1)];
        const double s2 = x[0] * x[0] / (8.48 * 8.48) + x[1] * x[1] / (5.398 * 5.398) + x[2] * x[2] / (6.958 * 6.958);
        seed = seed * 1664525u + 1013904223u;
        const double u = (static_cast<double>(seed >> 8) + 0.5) / 16777216.0;
        for (int j = 0; j < 3; ++j) r.refl_hkl_codes(i, j + 1) = x[static_cast<std::size_t>(j)];
        r.refl_hkl_codes(i, 4) = 1;
        r.refl_multiplicity(i) = 8;
        r.refl_intensities(i, 4) = static_cast<float>(-std::log(u) * 1.0e4 * std::exp(-2.0 * s2));
        r.refl_two_theta(i) = static_cast<float>(2.0 * std::asin(0.7703 * std::sqrt(s2)) * 57.29578);
        r.refl_width(i) = 0.01f;
    }
    std::vector<absence_survey_reflection> survey;
    std::vector<pseudo_translation_candidate> pseudo;
    int status = 0;
    normalize_for_space_group_tests(survey, pseudo, status);
    ASSERT_EQ(status, 0) << listing();
    ASSERT_EQ(static_cast<int>(survey.size()), r.refl_count);
    std::vector<float> e(static_cast<std::size_t>(r.refl_count));
    for (int i = 1; i <= r.refl_count; ++i) e[static_cast<std::size_t>(i - 1)] = r.refl_e(i);
    EXPECT_GT(*std::max_element(e.begin(), e.end()), 1.5f);
    // Read back from the store into cleared working arrays.
    for (int i = 1; i <= r.refl_count; ++i) r.refl_e(i) = 0.0f;
    ASSERT_TRUE(reflection_list_to_arrays());
    for (int i = 1; i <= r.refl_count; ++i) EXPECT_NEAR(r.refl_e(i), e[static_cast<std::size_t>(i - 1)], 1e-4f) << i;
    const std::string out = listing();
    EXPECT_NE(out.find("***   final statistics section   ***"), std::string::npos) << out;
    close_list_store(true);
    list_store_release();
}

class SpaceGroupRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(testing::zarn_program())) << testing::zarn_program();
        dir = testing::fresh_temp_dir(std::string("sgrun_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir / "xdg";
        fs::create_directories(xdg);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir, xdg;
};

TEST_F(SpaceGroupRun, RealPatternsRankTheirExtinctionSymbolAndInstallTheFirstCandidate) {
    // Every real pattern whose group is published ranks that group's
    // extinction symbol first and installs the first candidate, the group of
    // that symbol the CSD holds most often: PbSO4 (P n m a; the CSD ranks
    // P n 21 a above it), fluorapatite and La(OH)3 (P 63/m), LaB6 (P m -3 m)
    // and cimetidine (P 1 21/a 1). PbSO4 runs three times, with the cell and
    // copper wavelengths of these tests, of the example job and of the
    // International Tables, so that a scale off by 0.005 % cannot change the
    // ranking: the second (Kα2) lines of its strong reflections fall on
    // reflections P n m a makes absent.
    struct pattern_case {
        const char* name;
        fs::path file;
        std::string wave, cell, content, extra;
        std::string symbol;     // the first extinction group as the ranking lists it
        std::string installed;  // the group installed
        std::string row;        // the start of the first row of the candidate list
    } cases[] = {
        {"PbSO4", testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda", "1.5405 1.5443 0.5",
         "8.4824 5.4000 6.9620 90 90 90", "Pb4 S4 O16", "", "     P n _ a            ", "P n 21 a",
         "  P n 21 a    P n - a  "},
        {"PbSO4, the example's cell", testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda",
         "1.5405 1.5443 0.5", "8.48 5.40 6.96 90 90 90", "Pb4 S4 O16", "", "     P n _ a            ", "P n 21 a",
         "  P n 21 a    P n - a  "},
        {"PbSO4, Cu Ka1 1.54056", testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda",
         "1.54056 1.54439 0.5", "8.48 5.40 6.96 90 90 90", "Pb4 S4 O16", "", "     P n _ a            ", "P n 21 a",
         "  P n 21 a    P n - a  "},
        {"fluorapatite", testing::shared_data() / "powder" / "fluorapatite" / "FAP.gda", "1.5405 1.5443 0.5",
         "9.3717 9.3717 6.8859 90 90 120", "Ca10 P6 O24 F2", "", "     P 63 _ _           ", "P 63/m",
         "  P 63/m      P 63 - -  "},
        // Only the peaks that stand clear decide which reflections are seen
        // alone: the weak h00 lines with h odd are not.
        {"LaB6", testing::shared_data() / "powder" / "lab6" / "NIST660CBI.gda", "1.5405 1.5443 0.5",
         "4.15683 4.15683 4.15683 90 90 90", "La1 B6", "", "     P _ _ _            ", "P m -3 m",
         "  P m -3 m    P - - -  "},
        // La alone is in P 63/m m c (hhl with l odd has only the oxygens):
        // P - - c comes second.
        {"La(OH)3", testing::shared_data() / "powder" / "la_oh3" / "La2O3junio3.xy", "1.540598 1.544426 0.5",
         "6.523 6.523 3.856 90 90 120", "La2 O6", "", "     P 63 _ _           ", "P 63/m",
         "  P 63/m      P 63 - -  "},
        {"cimetidine", testing::shared_data() / "powder" / "cimetidine" / "cime.dat", "1.52904",
         "10.394 18.819 6.825 90 106.44 90", "C40 H64 N24 S4", " sync\n", "     P 1 21/a 1         ",
         "P 1 21/a 1", "  P 21/a      P 1 21/a 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pattern = "job" + c.file.extension().string();
        fs::copy_file(c.file, dir / pattern, fs::copy_options::overwrite_existing);
        fs::remove(dir / "job_sgl.inp");
        // A file of the user's with the name of a scratch file stays as it is.
        testing::write_file(dir / "sgl.inp", "mine\n");
        // A cell and a content, no group: the data step determines it.
        testing::write_file(dir / "job.zar", "%data\n pattern " + pattern + "\n wave " + c.wave + "\n cell " + c.cell +
                                                 "\n cont " + c.content + "\n" + c.extra + " find\n%end\n");
        const auto r = testing::run_in(dir, "--nogui job.zar", xdg);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::string out = testing::read_file(dir / "job.out");
        EXPECT_NE(out.find("ends ok"), std::string::npos);
        EXPECT_EQ(out.find("The cell does not fit the pattern"), std::string::npos);
        EXPECT_NE(out.find("**   Space Group Determination Routine   **"), std::string::npos);
        // The well-resolved lines are taken as sure reflections and listed in
        // the scratch file beside the structure file.
        EXPECT_EQ(testing::read_file(dir / "sgl.inp"), "mine\n");
        ASSERT_TRUE(fs::exists(dir / "job_sgl.inp"));
        int sure = 0;
        std::istringstream(testing::read_file(dir / "job_sgl.inp")) >> sure;
        EXPECT_GT(sure, 5);
        const auto at = out.find(" Extinction Group         Fig.Mer    \n");
        ASSERT_NE(at, std::string::npos) << out;
        const auto first = out.find('\n', at) + 1;
        EXPECT_EQ(out.substr(first, 24), c.symbol) << out.substr(at, 400);
        const auto list = out.find("List of plausible space groups");
        ASSERT_NE(list, std::string::npos);
        const auto first_row = out.find("=\n  ", out.find("Chiral", list));
        ASSERT_NE(first_row, std::string::npos);
        EXPECT_EQ(out.substr(first_row + 2, c.row.size()), c.row) << out.substr(list, 600);
        EXPECT_NE(out.find(" The following spacegroup has been selected: " + c.installed + "\n"), std::string::npos)
            << out.substr(list, 600);
    }
}

TEST_F(SpaceGroupRun, ASimulatedPatternOfThePublishedStructureRanksItsSymbolFirst) {
    // PbSO4 as published (P n m a): gemmi's |F|² with the powder multiplicity
    // and the Lorentz-polarisation factor, Gaussian lines of 0.08° on a flat
    // background, 5,000 points at one wavelength.
    const std::string made = testing::run_python(
        "import gemmi, math\n"
        "st = gemmi.read_small_structure('" + (testing::shared_data() / "powder/pbso4/PbSO4-Wyckoff.cif").string() +
        "')\n"
        "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
        "sg = gemmi.SpaceGroup('P n m a')\n"
        "ops = sg.operations()\n"
        "lam = 1.5406\n"
        "x = [10.0 + 0.012 * i for i in range(5000)]\n"
        "y = [0.0] * len(x)\n"
        "sig = 0.08 / 2.3548\n"
        "dmin = lam / (2 * math.sin(math.radians(35.5)))\n"
        "for h in gemmi.make_miller_array(st.cell, sg, dmin, 0, True):\n"
        "    h = [int(v) for v in h]\n"
        "    seen = set()\n"
        "    for op in ops:\n"
        "        r = tuple(op.apply_to_hkl(h)); seen.add(r); seen.add(tuple(-v for v in r))\n"
        "    th = math.asin(lam / (2 * st.cell.calculate_d(h)))\n"
        "    lp = (1 + math.cos(2 * th) ** 2) / (math.sin(th) ** 2 * math.cos(th))\n"
        "    i = len(seen) * abs(calc.calculate_sf_from_small_structure(st, h)) ** 2 * lp\n"
        "    tt = math.degrees(2 * th)\n"
        "    for k in range(max(0, int((tt - 0.3 - 10.0) / 0.012)), min(len(x), int((tt + 0.3 - 10.0) / 0.012) + 1)):\n"
        "        y[k] += i * math.exp(-0.5 * ((x[k] - tt) / sig) ** 2)\n"
        "top = max(y)\n"
        "with open('" + (dir / "sim.xy").string() + "', 'w') as f:\n"
        "    for a, b in zip(x, y):\n"
        "        f.write('%9.3f %12.2f\\n' % (a, 100 + 20000 * b / top))\n"
        "print(len(x))\n");
    ASSERT_EQ(made, "5000\n");
    testing::write_file(dir / "job.zar", "%data\n pattern sim.xy\n wave 1.5406\n cell 8.48 5.398 6.958 90 90 90\n"
                                         " cont Pb4 S4 O16\n find\n%end\n");
    const auto r = testing::run_in(dir, "--nogui job.zar", xdg);
    const std::string out = testing::read_file(dir / "job.out");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto at = out.find(" Extinction Group         Fig.Mer    \n");
    ASSERT_NE(at, std::string::npos) << out;
    const auto first = out.find('\n', at) + 1;
    EXPECT_EQ(out.substr(first, 24), "     P n _ a            ") << out.substr(at, 400);
}

TEST_F(SpaceGroupRun, ASimulatedRhombohedralPatternRanksTheRhombohedralLatticeFirst) {
    // Random atoms in R -3 on hexagonal axes, gemmi's |F|² with the powder
    // multiplicity and the Lorentz-polarisation factor. In the working group
    // P 6/m m m the obverse and reverse lattices tie; both rank far above
    // every primitive symbol, and R -3 is installed.
    const std::string made = testing::run_python(
        "import gemmi, math, random\n"
        "random.seed(3)\n"
        "st = gemmi.SmallStructure()\n"
        "st.cell = gemmi.UnitCell(10.2, 10.2, 13.7, 90, 90, 120)\n"
        "st.spacegroup_hm = 'R -3'\n"
        "for i, el in enumerate(['Fe', 'O', 'O', 'O', 'C', 'C']):\n"
        "    s = gemmi.SmallStructure.Site()\n"
        "    s.label = el + str(i); s.type_symbol = el; s.element = gemmi.Element(el)\n"
        "    s.fract = gemmi.Fractional(random.random(), random.random(), random.random())\n"
        "    s.occ = 1.0; s.u_iso = 0.01\n"
        "    st.add_site(s)\n"
        "st.setup_cell_images()\n"
        "sg = gemmi.SpaceGroup('R -3')\n"
        "ops = sg.operations()\n"
        "calc = gemmi.StructureFactorCalculatorX(st.cell)\n"
        "lam = 1.5406\n"
        "x = [8.0 + 0.01 * i for i in range(7000)]\n"
        "y = [0.0] * len(x)\n"
        "sig = 0.07 / 2.3548\n"
        "dmin = lam / (2 * math.sin(math.radians(39.0)))\n"
        "for h in gemmi.make_miller_array(st.cell, sg, dmin, 0, True):\n"
        "    h = [int(v) for v in h]\n"
        "    seen = set()\n"
        "    for op in ops:\n"
        "        r = tuple(op.apply_to_hkl(h)); seen.add(r); seen.add(tuple(-v for v in r))\n"
        "    th = math.asin(lam / (2 * st.cell.calculate_d(h)))\n"
        "    lp = (1 + math.cos(2 * th) ** 2) / (math.sin(th) ** 2 * math.cos(th))\n"
        "    i = len(seen) * abs(calc.calculate_sf_from_small_structure(st, h)) ** 2 * lp\n"
        "    tt = math.degrees(2 * th)\n"
        "    for k in range(max(0, int((tt - 0.3 - 8.0) / 0.01)), min(len(x), int((tt + 0.3 - 8.0) / 0.01) + 1)):\n"
        "        y[k] += i * math.exp(-0.5 * ((x[k] - tt) / sig) ** 2)\n"
        "top = max(y)\n"
        "with open('" + (dir / "sim.xy").string() + "', 'w') as f:\n"
        "    for a, b in zip(x, y):\n"
        "        f.write('%9.3f %12.2f\\n' % (a, 100 + 20000 * b / top))\n"
        "print(len(x))\n");
    ASSERT_EQ(made, "7000\n");
    testing::write_file(dir / "job.zar", "%data\n pattern sim.xy\n wave 1.5406\n cell 10.2 10.2 13.7 90 90 120\n"
                                         " cont Fe18 O54 C36\n find\n%end\n");
    const auto r = testing::run_in(dir, "--nogui job.zar", xdg);
    const std::string out = testing::read_file(dir / "job.out");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto at = out.find(" Extinction Group         Fig.Mer    \n");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream groups(out.substr(out.find('\n', at) + 1));
    std::vector<std::pair<std::string, float>> ranked;
    for (std::string line; std::getline(groups, line) && line.size() > 24;)
        ranked.push_back({line.substr(0, 24), std::stof(line.substr(24))});
    ASSERT_GE(ranked.size(), 3u) << out.substr(at, 600);
    const std::string obverse = "     R (obv) _ _        ", reverse = "     R (rev) _ _        ";
    EXPECT_TRUE((ranked[0].first == obverse && ranked[1].first == reverse) ||
                (ranked[0].first == reverse && ranked[1].first == obverse))
        << out.substr(at, 600);
    EXPECT_EQ(ranked[0].second, ranked[1].second);
    EXPECT_LT(ranked[2].second, 0.5f * ranked[0].second) << out.substr(at, 600);
    EXPECT_NE(out.find(" The following spacegroup has been selected: R -3"), std::string::npos);
}

TEST_F(SpaceGroupRun, ACellThatDoesNotFitThePatternIsSaidToBeWrong) {
    // PbSO4 (orthorhombic) given a hexagonal cell: the determination runs to
    // its end, and the listing warns that the cell does not fit the pattern.
    fs::copy_file(testing::shared_data() / "powder" / "pbso4" / "PBSO4_xray.gda", dir / "job.gda");
    testing::write_file(dir / "job.zar", "%data\n pattern job.gda\n wave 1.5405 1.5443 0.5\n"
                                         " cell 8.48 8.48 6.96 90 90 120\n cont Pb4 S4 O16\n find\n%end\n");
    const auto r = testing::run_in(dir, "--nogui job.zar", xdg);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string out = testing::read_file(dir / "job.out");
    EXPECT_NE(out.find("WARNING"), std::string::npos) << out;
    const auto warned = out.find("The cell does not fit the pattern");
    ASSERT_NE(warned, std::string::npos) << out;
    EXPECT_LT(warned, out.find("List of plausible space groups"));
}

}  // namespace
}  // namespace zarn
