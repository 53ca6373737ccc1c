// Helpers of the driver tests: running the real program and writing small
// instruction files.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/test_support.h"

namespace zarn::testing {

struct program_result {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

/// The program built beside the tests.
inline std::filesystem::path zarn_program() {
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

}  // namespace zarn::testing
