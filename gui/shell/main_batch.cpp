// zarn: program entry (batch form).
//
// zarn [--nogui] [--auto] [--test] [file1] [file2]
// Runs the engine on file1 (an instruction, powder-data, structure or
// project file) with file2 as the listing, without graphics.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/engine_driver.h"

namespace fs = std::filesystem;

namespace {

const char* const kDescription = "Program for structure solution process from powder diffraction data:";

std::string help_text(const std::string& program) {
    return "Usage: " + program + " [options] [file1] [file2]\n" + kDescription +
           "\n\n"
           "Options:\n"
           "  -h, --help     Displays help on commandline options.\n"
           "  -v, --version  Displays version information.\n"
           "  --nogui        Run the program without graphics\n"
           "  --auto         Run the program in automatic mode\n"
           "  --test         Run the program in test mode\n"
           "\n"
           "Arguments:\n"
           "  [file1]        Input file, optionally\n"
           "  [file2]        Output file, optionally\n";
}

fs::path program_path(const char* argv0) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return p;
    return fs::absolute(argv0, ec);
}

std::string version_report(const fs::path& exe) {
    std::string created = "unknown";
    std::error_code ec;
    auto t = fs::last_write_time(exe, ec);
    if (!ec) {
        auto sys = std::chrono::file_clock::to_sys(t);
        std::time_t tt = std::chrono::system_clock::to_time_t(sys);
        char buf[64];
        if (std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", std::localtime(&tt))) created = buf;
    }
#if defined(__clang__)
    const std::string compiler = "clang++";
#elif defined(__GNUC__)
    const std::string compiler = "g++";
#else
    const std::string compiler = "c++";
#endif
#if defined(__x86_64__)
    const std::string arch = "x86_64";
#elif defined(__aarch64__)
    const std::string arch = "arm64";
#else
    const std::string arch = "unknown";
#endif
    return std::string("zarn Version ") + ZARN_VERSION + "\nCreated on " + created + "\nCompiled on " + arch +
           " (RELEASE, " + compiler + ", " + compiler + ")\nBatch engine without graphical user interface\n";
}

// The support folder: share/zarn beside the program's folder, then zarndir
// inside it. Empty with `message` saying why when neither holds the files.
std::string find_support_folder(const fs::path& exe, std::string& message) {
    const std::vector<std::string> required = {"syminfo.lib", "AtomProperties.xen", "zarn.spg"};
    const fs::path dir = exe.parent_path();
    const std::vector<std::string> candidates = {dir.parent_path().string() + "/share/zarn/",
                                                 dir.string() + "/zarndir/"};
    message.clear();
    std::error_code ec;
    for (const auto& c : candidates) {
        if (!fs::is_directory(c, ec)) continue;
        message.clear();
        for (const auto& f : required) {
            if (!fs::exists(c + f, ec)) {
                if (!message.empty()) message += "\n";
                message += "Program file not found: " + c + f;
            }
        }
        if (message.empty()) return fs::absolute(c, ec).lexically_normal().string();
    }
    if (message.empty()) message = "Folder not found: " + candidates.front();
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path exe = program_path(argv[0]);
    const std::string program = exe.filename().string();
    zarn::run_options options;
    options.reserved_real = -1.0f;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version" || a == "-v") {
            std::cout << version_report(exe);
            return 0;
        }
        if (a == "--help" || a == "-h" || a == "-?") {
            std::cout << help_text(program);
            return 0;
        }
        if (a == "--nogui") {
            options.no_graphics = 1;
        } else if (a == "--auto") {
            options.automatic_mode = 1;
        } else if (a == "--test") {
            // Test mode runs instruction files through the main window; without
            // one it has nothing to add to an automatic batch run.
            options.automatic_mode = 1;
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "Unknown option '" << a.substr(a.find_first_not_of('-')) << "'.\n\n"
                      << help_text(program);
            return 1;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() > 2) {
        std::cerr << "Several 'name' arguments specified.\n\n" << help_text(program);
        return 1;
    }
    std::string input, output;
    std::error_code ec;
    if (!positional.empty()) {
        if (fs::is_directory(positional[0], ec)) {
            // A folder names the work folder of test mode only.
        } else {
            input = positional[0];
            if (positional.size() == 2) output = fs::absolute(positional[1], ec).string();
        }
    }
    // Work in the input file's folder, so that the run's files are written beside it.
    if (!input.empty()) {
        fs::path abs = fs::absolute(input, ec);
        fs::path folder = abs.parent_path();
        if (!folder.empty()) {
            fs::current_path(folder, ec);
            if (!ec) input = abs.filename().string();
        }
    }
    std::string message;
    const std::string support = find_support_folder(exe, message);
    // No graphical front end in this build: every run takes the no-graphics road.
    options.no_graphics = 1;
    if (support.empty()) {
        std::cerr << "Problem Occurred: " << message << "\n";
        return 1;
    }
    const int status = zarn::engine_batch_entry(options, input, output, support);
    return status != 0 ? 1 : 0;
}
