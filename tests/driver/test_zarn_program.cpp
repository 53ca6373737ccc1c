// The batch program as a user runs it: instruction files, exit statuses,
// listing, log and console lines, and the file dispatcher on each file kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "driver_test_support.h"

namespace fs = std::filesystem;
using namespace zarn::testing;

namespace {

class ZarnProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(zarn_program())) << "build the zarn target first: " << zarn_program();
        dir = fresh_temp_dir(std::string("prog_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir / "xdg";
        fs::create_directories(xdg);
    }
    void TearDown() override { fs::remove_all(dir); }

    program_result run(const std::string& args) { return run_in(dir, args, xdg); }
    std::string listing(const std::string& name) { return read_file(dir / name); }
    std::string log() { return read_file(xdg / "zarn" / "zarn.log"); }

    fs::path dir, xdg;
};

TEST_F(ZarnProgram, VersionAndHelp) {
    auto v = run("--version");
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_NE(v.output.find("zarn Version " ZARN_VERSION), std::string::npos) << v.output;
    auto h = run("--help");
    EXPECT_EQ(h.exit_code, 0);
    for (const char* text :
         {"Input file, optionally", "Output file, optionally", "Run the program without graphics",
          "Run the program in automatic mode", "Run the program in test mode"})
        EXPECT_NE(h.output.find(text), std::string::npos) << text;
}

TEST_F(ZarnProgram, CommandLineErrors) {
    auto three = run("--nogui a.zar b.out c");
    EXPECT_EQ(three.exit_code, 1);
    EXPECT_NE(three.output.find("Several 'name' arguments specified."), std::string::npos);
    auto unknown = run("--bogus");
    EXPECT_EQ(unknown.exit_code, 1);
}

TEST_F(ZarnProgram, SuccessfulRunWritesHeaderStartAndEndLines) {
    write_file(dir / "quartz.zar",
               "! a comment line\n"
               "%job   Quartz test run\n"
               "%window\n"
               "%cflip   ! does nothing\n"
               "%initialize\n"
               "%end\n");
    auto r = run("--nogui quartz.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(" starts on: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("zarn0.1 ends ok"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" will go on without graphics."), std::string::npos);
    EXPECT_NE(r.output.find("         quartz.out"), std::string::npos);
    EXPECT_EQ(r.output.find("check output file"), std::string::npos);

    const std::string out = listing("quartz.out");
    // Job-title box, centred between two borders of 78 '+'.
    const std::string border = " " + std::string(78, '+');
    EXPECT_EQ(out.rfind(border + "\n\n", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("\n                               Quartz test run\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" zarn0.1 runs on: quartz\n"), std::string::npos);
    EXPECT_NE(out.find(" Used  commands & directives:\n\n           %cflip          default\n"),
              std::string::npos)
        << out;
    // The job-header commands are consumed by the check.
    EXPECT_EQ(out.find("%job"), std::string::npos);
    EXPECT_EQ(out.find("%window"), std::string::npos);
    EXPECT_NE(out.find("    30    direct access structure file     quartz.bin\n"), std::string::npos);
    EXPECT_NE(out.find("      Direct access structure file has been initialized"), std::string::npos);
    EXPECT_NE(out.find("zarn0.1 ends ok"), std::string::npos);
    EXPECT_NE(out.find("(cpu time)"), std::string::npos);
    // The line above is printed only for a structure file that holds the store.
    ASSERT_TRUE(fs::exists(dir / "quartz.bin"));
    EXPECT_GT(fs::file_size(dir / "quartz.bin"), 0u);
    EXPECT_TRUE(fs::exists(xdg / "zarn" / "zarn.log"));
}

TEST_F(ZarnProgram, WithoutNoguiTheRunStillHasNoWindow) {
    write_file(dir / "a.zar", "%window\n%end\n");
    auto r = run("a.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(" will go on without graphics."), std::string::npos);
    EXPECT_NE(r.output.find("ends ok"), std::string::npos);
}

TEST_F(ZarnProgram, StructureCommandNamesTheRunFiles) {
    write_file(dir / "job.zar", "%structure  my.quartz\n%end\n");
    auto r = run("--nogui job.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "my.quartz.bin"));
    EXPECT_TRUE(fs::exists(dir / "job.out"));
}

TEST_F(ZarnProgram, SecondPositionalNamesTheListing) {
    write_file(dir / "a.zar", "%end\n");
    auto r = run("--nogui a.zar other.lst");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "other.lst"));
    EXPECT_FALSE(fs::exists(dir / "a.out"));
}

TEST_F(ZarnProgram, InputWithoutExtensionGetsZar) {
    write_file(dir / "plain.zar", "%end\n");
    auto r = run("--nogui plain");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "plain.out"));
}

TEST_F(ZarnProgram, RunsInTheInputFilesFolder) {
    fs::create_directories(dir / "sub.dir");
    write_file(dir / "sub.dir" / "deep.zar", "%end\n");
    auto r = run("--nogui sub.dir/deep.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "sub.dir" / "deep.out"));
    EXPECT_TRUE(fs::exists(dir / "sub.dir" / "deep.bin"));
}

// Names with letters beyond ASCII are kept as bytes from the command line
// and the instruction file to the files: the pattern is found, and the
// listing and the structure file carry the job's name. A Latin-1 name
// inside the instruction file names its file byte for byte too.
TEST_F(ZarnProgram, NonAsciiNamesAreKeptAsBytes) {
    const std::string pattern = "1.5406\n10.00 100\n10.02 120\n10.04 130\n10.06 125\n";
    struct Case {
        std::string stem, pattern_name;
    };
    for (const Case& c : {Case{"pbs\xc3\xb6" "4", "pbs\xc3\xb6" "4_\xc3\xa9t\xc3\xa9.xy"},
                          Case{"latin", "pbs\xf6" "4_\xe9t\xe9.xy"}}) {
        SCOPED_TRACE(c.pattern_name);
        write_file(dir / c.pattern_name, pattern);
        write_file(dir / (c.stem + ".zar"), "%job " + c.stem + "\n%data\n   pattern " + c.pattern_name + "\n%end\n");
        auto r = run("--nogui '" + c.stem + ".zar'");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        const std::string text = listing(c.stem + ".out");
        EXPECT_NE(text.find(c.pattern_name), std::string::npos) << text;
        EXPECT_EQ(text.find("ends in error"), std::string::npos) << text;
        EXPECT_TRUE(fs::exists(dir / (c.stem + ".bin")));
    }
}

// Failing instruction files: the message in the listing, the console end line,
// and a non-zero exit status.
struct failing_case {
    const char* name;
    const char* text;
    const char* listing_text;
};

TEST_F(ZarnProgram, FailingInstructionFilesEndInError) {
    const failing_case cases[] = {
        {"wrong_command", "%data\n%indexing now\n%end\n", "Wrong command on line:"},
        {"blank_after_prefix", "% data\n", "Wrong command on line:"},
        {"directive_first", "wave 1.54\n%data\n", "no command specified for directive wave 1.54"},
        {"patterson_first", "%data\n%patterson\n%normal\n",
         "%patterson command should be at most after %normal"},
        {"extraction_without_pattern", "%extraction\n%end\n", "No counts supplied"},
        {"load_fails", "%load missing.zarn\n%end\n", "The project file missing.zarn could not be loaded"},
        {"save_fails", "%save no_such_folder/x.zarn\n%end\n", "could not be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / (std::string(c.name) + ".zar"), c.text);
        auto r = run(std::string("--nogui ") + c.name + ".zar");
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(r.output.find("ends in error: check output file or zarn.log !!!"), std::string::npos)
            << r.output;
        const std::string out = listing(std::string(c.name) + ".out");
        EXPECT_NE(out.find(c.listing_text), std::string::npos) << out;
        EXPECT_NE(out.find("ends in error"), std::string::npos);
    }
}

TEST_F(ZarnProgram, ContinueFirstBecomesEndAndEndSavesTheProject) {
    write_file(dir / "cont.zar", "%continue\n%save x.zarn\n%cflip\n");
    auto r = run("--nogui cont.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "x.zarn"));
    EXPECT_NE(listing("cont.out").find("           %end            default\n"), std::string::npos);
}

TEST_F(ZarnProgram, SavedProjectLoadsInALaterRun) {
    write_file(dir / "first.zar", "%structure first\n%save p.zarn\n%end\n");
    ASSERT_EQ(run("--nogui first.zar").exit_code, 0);
    ASSERT_TRUE(fs::exists(dir / "p.zarn"));
    write_file(dir / "second.zar", "%load p.zarn\n%end\n");
    auto r = run("--nogui second.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output << listing("second.out");
    // The project file itself is dispatched as a project.
    EXPECT_EQ(run("--nogui p.zarn").exit_code, 0);
}

TEST_F(ZarnProgram, FolderArgumentIsNotAnInput) {
    fs::create_directories(dir / "work");
    auto r = run("--nogui work");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(log().find("ends ok"), std::string::npos);
}

TEST_F(ZarnProgram, WarningsDoNotStopTheRun) {
    // A short "%" line and a dicvol before any data command are warnings: the
    // run goes on and ends ok. Both warnings are written to the listing.
    write_file(dir / "warn.zar", "%en\n%dicvol\n%crystal\n%cflip\n%end\n");
    auto r = run("--nogui warn.zar");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string out = listing("warn.out");
    EXPECT_NE(out.find("Line %en will be ignored"), std::string::npos) << out;
    EXPECT_NE(out.find("%dicvol has been ignored."), std::string::npos) << out;
    EXPECT_NE(out.find("%dicvol must follow %data."), std::string::npos);
    EXPECT_NE(out.find("Error on reading command %crystal."), std::string::npos);
    EXPECT_NE(out.find("Expected a file name or key."), std::string::npos);
    EXPECT_EQ(out.find("           %dicvol"), std::string::npos);
}

TEST_F(ZarnProgram, MoreThanHundredCommandsIsAClearError) {
    std::string text;
    for (int i = 0; i < 101; ++i) text += "%cflip\n";
    write_file(dir / "many.zar", text);
    auto r = run("--nogui many.zar");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(listing("many.out").find("at most 100 commands"), std::string::npos);

    std::string hundred;
    for (int i = 0; i < 99; ++i) hundred += "%cflip\n";
    hundred += "%end\n";
    write_file(dir / "hundred.zar", hundred);
    EXPECT_EQ(run("--nogui hundred.zar").exit_code, 0);
}

TEST_F(ZarnProgram, TooManyDirectiveLinesIsAClearError) {
    std::string text = "%cflip\n";
    for (int i = 0; i < 101; ++i) text += "line " + std::to_string(i) + "\n";
    text += "%end\n";
    write_file(dir / "lines.zar", text);
    auto r = run("--nogui lines.zar");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(listing("lines.out").find("more than 100 directive lines"), std::string::npos);
}

TEST_F(ZarnProgram, MissingInputFile) {
    auto r = run("--nogui absent.zar");
    EXPECT_EQ(r.exit_code, 1);
    const std::string l = log();
    EXPECT_NE(l.find("Cannot open: absent.zar"), std::string::npos) << l;
    // Status -2: the end line carries no time stamp.
    EXPECT_NE(l.find("\n  zarn0.1 ends in error"), std::string::npos) << l;
}

TEST_F(ZarnProgram, BlankInputEndsOkInTheLog) {
    auto r = run("--nogui");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(log().find("zarn0.1 ends ok"), std::string::npos);
}

TEST_F(ZarnProgram, LogThatCannotBeOpened) {
    write_file(dir / "not_a_folder", "x");
    write_file(dir / "a.zar", "%end\n");
    auto r = run_in(dir, "--nogui a.zar", dir / "not_a_folder");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.output.find("Program cannot start"), std::string::npos) << r.output;
    // The message names the folder it tried.
    EXPECT_NE(r.output.find((dir / "not_a_folder" / "zarn").string()), std::string::npos) << r.output;
}

TEST_F(ZarnProgram, RelativeXdgDataHomeIsIgnored) {
    write_file(dir / "a.zar", "%end\n");
    const fs::path home = dir / "home";
    fs::create_directories(home);
    auto r = run_in(dir, "--nogui a.zar", "relative/data", "", home);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(dir / "relative"));
    EXPECT_NE(read_file(home / ".local" / "share" / "zarn" / "zarn.log").find("ends ok"), std::string::npos);
}

TEST_F(ZarnProgram, LogRecordsStartEndAndErrors) {
    write_file(dir / "good.zar", "%cflip\n%end\n");
    ASSERT_EQ(run("--nogui good.zar").exit_code, 0);
    std::string l = log();
    EXPECT_NE(l.find(" starts on: "), std::string::npos) << l;
    EXPECT_NE(l.find("input file: good.zar   listing: good.out"), std::string::npos) << l;
    EXPECT_NE(l.find("zarn0.1 ends ok"), std::string::npos) << l;

    write_file(dir / "bad.zar", "%data\n cell 1 2\n%end\n");
    ASSERT_EQ(run("--nogui bad.zar").exit_code, 1);
    l = log();
    EXPECT_NE(l.find("input file: bad.zar"), std::string::npos) << l;
    EXPECT_NE(l.find(" ERROR: Error in DATA directive : cell 1 2"), std::string::npos) << l;
    EXPECT_NE(l.find("zarn0.1 ends in error"), std::string::npos) << l;
    EXPECT_EQ(l.find("good.zar"), std::string::npos) << "each run starts its own log";
}

TEST_F(ZarnProgram, MissingSupportFolder) {
    // A copy of the program with no share/zarn beside it.
    fs::create_directories(dir / "bin");
    fs::copy_file(zarn_program(), dir / "bin" / "zarn");
    write_file(dir / "a.zar", "%end\n");
    auto r = run_in(dir, "--nogui a.zar", xdg, (dir / "bin" / "zarn").string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Problem Occurred"), std::string::npos) << r.output;
    // An incomplete support folder names the missing file.
    fs::create_directories(dir / "share" / "zarn");
    fs::copy_file(support_dir() / "syminfo.lib", dir / "share" / "zarn" / "syminfo.lib");
    fs::copy_file(support_dir() / "AtomProperties.xen", dir / "share" / "zarn" / "AtomProperties.xen");
    r = run_in(dir, "--nogui a.zar", xdg, (dir / "bin" / "zarn").string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Program file not found: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("zarn.spg"), std::string::npos);
}

TEST_F(ZarnProgram, DamagedSupportFilesStopTheRunAtStart) {
    fs::create_directories(dir / "bin");
    fs::copy_file(zarn_program(), dir / "bin" / "zarn");
    write_file(dir / "a.zar", "%cflip\n%end\n");
    struct damaged {
        const char* file;
        const char* message;
    } cases[] = {
        {"syminfo.lib", "syminfo.lib holds 0 of the 230 space groups"},
        {"AtomProperties.xen", "AtomProperties.xen holds no element"},
        {"zarn.spg", "zarn.spg is damaged: group 1 is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir / "share");
        fs::create_directories(dir / "share" / "zarn");
        for (const char* f : {"syminfo.lib", "AtomProperties.xen", "zarn.spg"})
            fs::copy_file(support_dir() / f, dir / "share" / "zarn" / f);
        write_file(dir / "share" / "zarn" / c.file, "");
        auto r = run_in(dir, "--nogui a.zar", xdg, (dir / "bin" / "zarn").string());
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
}

TEST_F(ZarnProgram, FileDispatcherByKind) {
    // Unreadable structure files end in error naming them (a CIF without a
    // structure, formats without a reader here), as does a damaged project.
    struct kind_case {
        const char* file;
        const char* listing;
        const char* text;
    } cases[] = {
        {"model.cif", "model.out", "Structure file model.cif"},
        {"calc.log", "calc.out", "Structure file calc.log"},
        {"run.out", "run_1.out", "Structure file run.out"},
        {"saved.ZARN", "saved.out", "The project file saved.ZARN could not be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, "1 2\n");
        auto r = run(std::string("--nogui ") + c.file);
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(listing(c.listing).find(c.text), std::string::npos) << r.output;
    }
}

TEST_F(ZarnProgram, PowderDataFileStartsAJob) {
    const fs::path pattern = shared_file("powder/la_oh3/La2O3junio3.xy");
    ASSERT_TRUE(fs::exists(pattern));
    fs::copy_file(pattern, dir / "la2o3.xy");
    auto r = run("--nogui la2o3.xy");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("ends ok"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "la2o3.out"));
    // A file of a data kind that cannot be read ends in error.
    write_file(dir / "broken.xy", "not a pattern\n");
    EXPECT_EQ(run("--nogui broken.xy").exit_code, 1);
}

TEST_F(ZarnProgram, ImpossibleCellsAreDirectiveErrors) {
    // A cell whose volume overflows used to reach the reflection generation
    // and abort the process.
    const fs::path pattern = shared_data() / "powder" / "lab6" / "NIST660CBI.gda";
    ASSERT_TRUE(fs::exists(pattern));
    fs::copy_file(pattern, dir / "lab6.gda");
    for (const char* cell : {"1e30 1e30 1e30 90 90 90", "5 5 5 120 120 120", "4.15 4.15 4.15 0 90 90"}) {
        SCOPED_TRACE(cell);
        write_file(dir / "cell.zar", std::string("%data\n pattern lab6.gda\n wave 1.5406\n cell ") + cell +
                                         "\n%end\n");
        auto r = run("--nogui cell.zar");
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(listing("cell.out").find(std::string("Error in DATA directive : cell ") + cell),
                  std::string::npos)
            << listing("cell.out");
    }
}

TEST_F(ZarnProgram, CellWithoutSpaceGroupGetsTheHolohedryOfItsMetric) {
    // A rhombohedral and an a-unique monoclinic metric have no holohedry among
    // the higher groups: their reflections are those of P -1, as gemmi counts
    // them over the pattern's 2θ range.
    const fs::path pattern = shared_data() / "powder" / "lab6" / "NIST660CBI.gda";
    ASSERT_TRUE(fs::exists(pattern));
    fs::copy_file(pattern, dir / "lab6.gda");
    for (const char* cell : {"5 5 5 80 80 80", "5 6 7 80 90 90"}) {
        SCOPED_TRACE(cell);
        write_file(dir / "holo.zar", std::string("%data\n pattern lab6.gda\n wave 1.5406\n cell ") + cell +
                                         "\n%end\n");
        auto r = run("--nogui holo.zar");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::string out = listing("holo.out");
        const auto at = out.find("reflections nr. =");
        ASSERT_NE(at, std::string::npos) << out;
        const int count = std::stoi(out.substr(at + 17, 12));
        std::string args = cell;
        std::replace(args.begin(), args.end(), ' ', ',');
        // The pattern runs from 15.0066 degrees in 8378 steps of 0.0131303.
        const std::string expected = run_python(
            "import gemmi, math\n"
            "d = lambda t: 1.5406 / (2 * math.sin(math.radians(t / 2)))\n"
            "hkl = gemmi.make_miller_array(gemmi.UnitCell(" + args + "), gemmi.SpaceGroup('P -1'),\n"
            "                              d(15.0066 + 8377 * 0.0131303), d(15.0066))\n"
            "print(len(hkl))\n");
        EXPECT_EQ(count, std::stoi(expected)) << out;
    }
}

TEST_F(ZarnProgram, ARunNeverWritesOverItsInput) {
    write_file(dir / "first.zar", "%structure p\n%save p.zarn\n%end\n");
    ASSERT_EQ(run("--nogui first.zar").exit_code, 0);
    const std::string project = read_file(dir / "p.zarn");
    ASSERT_FALSE(project.empty());
    write_file(dir / "job.zar", "%cflip\n%save job.zar\n%end\n");
    write_file(dir / "x.bin", "%cflip\n%end\n");
    fs::copy_file(shared_data() / "powder" / "lab6" / "NIST660CBI.gda", dir / "lab6.gda");
    write_file(dir / "pat.zar", "%data\n pattern lab6.gda\n wave 1.5406\n cell 4.1568 4.1568 4.1568 90 90 90\n"
                                "%save lab6.gda\n%end\n");
    write_file(dir / "st.zar", "%structure st\n%save st.bin\n%end\n");
    struct input_case {
        const char* args;
        const char* input;
        const char* message;
    } cases[] = {
        {"--nogui p.zarn p.zarn", "p.zarn", "The listing file"},
        {"--nogui first.zar first.zar", "first.zar", "The listing file"},
        {"--nogui job.zar", "job.zar", "The project file job.zar would replace the input file"},
        {"--nogui x.bin", "x.bin", "The structure file x.bin is the input file"},
        {"--nogui pat.zar", "lab6.gda", "The project file lab6.gda would replace the pattern file"},
        {"--nogui st.zar", "st.zar", "The project file st.bin would replace the structure file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string before = read_file(dir / c.input);
        auto r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_EQ(read_file(dir / c.input), before);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
}

TEST_F(ZarnProgram, DataAndProjectRunsKeepAnEarlierListing) {
    write_file(dir / "first.zar", "%structure p\n%save p.zarn\n%end\n");
    ASSERT_EQ(run("--nogui first.zar").exit_code, 0);
    fs::copy_file(shared_data() / "powder" / "la_oh3" / "La2O3junio3.xy", dir / "la.xy");
    for (const char* input : {"p.zarn", "la.xy"}) {
        SCOPED_TRACE(input);
        const std::string stem = fs::path(input).stem().string();
        write_file(dir / (stem + ".out"), "the listing of an earlier run\n");
        auto r = run(std::string("--nogui ") + input);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(listing(stem + ".out"), "the listing of an earlier run\n");
        EXPECT_NE(listing(stem + "_1.out").find("ends ok"), std::string::npos);
        EXPECT_NE(r.output.find("         " + stem + "_1.out"), std::string::npos) << r.output;
    }
    // An instruction file's own listing is the one it rewrites.
    ASSERT_EQ(run("--nogui first.zar").exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "first_1.out"));
}

TEST_F(ZarnProgram, StagesThatAreNotBuiltEndTheDataStepInError) {
    fs::copy_file(shared_data() / "powder" / "lab6" / "NIST660CBI.gda", dir / "lab6.gda");
    write_file(dir / "present.pks", "0.5 100\n");
    const std::string head = "%data\n pattern lab6.gda\n wave 1.5406\n";
    const std::string cell = " cell 4.1568 4.1568 4.1568 90 90 90\n";
    struct stage_case {
        const char* name;
        std::string lines;
        const char* message;
    } cases[] = {
        
        {"known with a cell", cell + " spac P m -3 m\n know lab6.res\n",
         "Matching the known structure lab6.res is not available in this build"},
        {"known alone", " know lab6.res\n", "Matching the known structure lab6.res is not available in this build"},
        {"missing peak file", " exte missing.pks\n", "Cannot open: missing.pks"},
        {"peak file without a usable value", " exte present.pks\n", "No valid peaks found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "stage.zar", head + c.lines + "%end\n");
        auto r = run("--nogui stage.zar");
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_NE(log().find(std::string(" ERROR: ") + c.message), std::string::npos) << log();
        EXPECT_NE(listing("stage.out").find("ends in error"), std::string::npos);
    }
}

TEST_F(ZarnProgram, AListingThatCannotBeWrittenEndsTheRunInError) {
    // /dev/full stands for a full disk: the open succeeds, the writes fail.
    write_file(dir / "a.zar", "%cflip\n%end\n");
    auto r = run("--nogui a.zar /dev/full");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("Cannot write file /dev/full: No space left on device"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("ends in error"), std::string::npos) << r.output;
    EXPECT_NE(log().find("ends in error"), std::string::npos) << log();
}

TEST_F(ZarnProgram, LongDataFileNameWritesItsOwnListing) {
    // Names of 16 characters or more live on the heap: the listing name must
    // survive the renaming of the run files.
    const fs::path pattern = shared_data() / "powder" / "lab6" / "LaB6_d500_si_psd.xye";
    ASSERT_TRUE(fs::exists(pattern));
    fs::copy_file(pattern, dir / "LaB6_d500_si_psd.xye");
    auto r = run("--nogui LaB6_d500_si_psd.xye");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string out = listing("LaB6_d500_si_psd.out");
    EXPECT_NE(out.find("ends ok"), std::string::npos) << out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "xdg" || name.rfind("LaB6_d500_si_psd.", 0) == 0) << name;
    }
}

}  // namespace
