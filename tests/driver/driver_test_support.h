// Helpers of the driver tests: running the real program and writing small
// instruction files.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/frontend_bridge.h"
#include "base/user_request.h"
#include "common/test_support.h"
#include "driver/engine_driver.h"

namespace zarn::testing {

/// Keeps the run's settings that outlive a job (the driver's run module, the
/// window's presence and requests, the front-end bridge) and puts them back
/// when the scope ends, also when an assertion leaves the test early. The job
/// reset does not touch these, so a test that changes them holds one.
class scoped_run_settings {
public:
    scoped_run_settings() : driver_(driver_module()), request_(user_request_module()), bridge_(frontend()) {}
    ~scoped_run_settings() {
        driver_module() = driver_;
        user_request_module() = request_;
        install_frontend(bridge_);
    }
    scoped_run_settings(const scoped_run_settings&) = delete;
    scoped_run_settings& operator=(const scoped_run_settings&) = delete;

private:
    driver_state driver_;
    user_request_state request_;
    frontend_bridge bridge_;
};

struct program_result {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

/// The program the whole-job tests run: the one built beside the tests, or
/// the one the build names (ZARN_JOB_PROGRAM).
inline std::filesystem::path zarn_program() {
    const std::filesystem::path named = ZARN_JOB_PROGRAM;
    if (!named.empty()) return named;
    return std::filesystem::path(ZARN_BINARY_DIR) / "bin" / "zarn";
}

/// Runs a command line in `folder` with XDG_DATA_HOME set to `xdg` (unless
/// `xdg` is empty) and HOME to `home` (unless empty), and returns its exit
/// code and output.
inline program_result run_in(const std::filesystem::path& folder, const std::string& args,
                             const std::filesystem::path& xdg, const std::string& program = "",
                             const std::filesystem::path& home = {}) {
    // No display for the program: a run without --nogui takes the batch road.
    std::string cmd = "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    if (!xdg.empty()) cmd += "XDG_DATA_HOME='" + xdg.string() + "' ";
    if (!home.empty()) cmd += "HOME='" + home.string() + "' ";
    cmd += "'" + (program.empty() ? zarn_program().string() : program) + "' " + args + " 2>&1";
    program_result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int rc = pclose(p);
    r.exit_code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// A batch run of the PbSO4 round-robin X-ray pattern (shared data) in a
/// fresh folder: the data command names the pattern, the wavelength line
/// `wavelength`, the cell, the group `group` and the content, and with
/// `known` the published structure (its CIF copied beside the pattern);
/// `commands` follow as they stand; `files` (name, text) are written beside
/// the pattern first. The folder stays for the caller to inspect and remove.
struct pbso4_pattern_run {
    std::filesystem::path dir;
    program_result result;
    std::string listing;  // the run's pbso4.out
};

inline pbso4_pattern_run run_pbso4_pattern_job(const std::string& tag, const std::string& wavelength, bool known,
                                               const std::string& commands, const std::string& group = "P n m a",
                                               const std::map<std::string, std::string>& files = {}) {
    pbso4_pattern_run run;
    run.dir = fresh_temp_dir(tag);
    const std::filesystem::path xdg = run.dir / "xdg";
    std::filesystem::create_directories(xdg);
    const std::filesystem::path data = shared_data() / "powder" / "pbso4";
    std::filesystem::copy_file(data / "PBSO4_xray.gda", run.dir / "PBSO4_xray.gda");
    if (known) std::filesystem::copy_file(data / "PbSO4-Wyckoff.cif", run.dir / "PbSO4-Wyckoff.cif");
    for (const auto& [name, text] : files) write_file(run.dir / name, text);
    write_file(run.dir / "pbso4.zar",
               "%job PbSO4\n"
               "%data\n"
               "   pattern PBSO4_xray.gda\n"
               "   wavelength " + wavelength + "\n"
               "   cell 8.48 5.40 6.96 90.0 90.0 90.0\n"
               "   spacegroup " + group + "\n"
               "   content Pb4 S4 O16\n" +
                   std::string(known ? "   know PbSO4-Wyckoff.cif\n" : "") + commands + "%end\n");
    run.result = run_in(run.dir, "--nogui pbso4.zar", xdg);
    run.listing = read_file(run.dir / "pbso4.out");
    return run;
}

}  // namespace zarn::testing
