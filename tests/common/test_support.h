// Helpers shared by the test executables.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <cstdint>
#include <unistd.h>

namespace zarn::testing {

/// The public data sets (real powder patterns, tables) beside the project,
/// as configured (ZARN_SHARED_DATA). A test that needs them fails, never
/// skips, when they are missing.
inline std::filesystem::path shared_data() {
    const std::filesystem::path dir = ZARN_SHARED_DATA;
    if (!std::filesystem::is_directory(dir))
        throw std::runtime_error("public data folder not found: " + dir.string() +
                                 " (configure with -DZARN_SHARED_DATA=<folder>)");
    return dir;
}
/// A file of the public data sets (a path relative to their folder); the
/// test fails when it is missing.
inline std::filesystem::path shared_file(const std::filesystem::path& relative) {
    const std::filesystem::path file = shared_data() / relative;
    if (!std::filesystem::is_regular_file(file))
        throw std::runtime_error("public data file not found: " + file.string());
    return file;
}
/// The project's own fixtures (tests/data).
inline std::filesystem::path test_data() { return ZARN_TEST_DATA; }
/// The support folder assembled by the build (syminfo.lib, AtomProperties.xen, zarn.spg).
inline std::filesystem::path support_dir() { return ZARN_SUPPORT_DIR; }
/// Debian's python3, which has the test oracles (gemmi, spglib, numpy, scipy).
inline std::string python3() { return ZARN_PYTHON3; }

/// Runs a shell command and returns its standard output; throws when it
/// cannot be started or exits non-zero, so a missing oracle fails loudly.
inline std::string run_capture(const std::string& command) {
    std::array<char, 4096> buf{};
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command);
    return out;
}

/// Runs a Python script (given as text) with Debian's python3 and returns its output.
inline std::string run_python(const std::string& script) {
    auto dir = std::filesystem::temp_directory_path();
    auto file = dir / ("zarn_oracle_" + std::to_string(::getpid()) + "_" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(&script)) + ".py");
    {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "w"), std::fclose);
        if (!f) throw std::runtime_error("cannot write " + file.string());
        std::fputs(script.c_str(), f.get());
    }
    std::string out = run_capture(python3() + " " + file.string());
    std::filesystem::remove(file);
    return out;
}

/// A fresh empty folder under the system temporary folder.
inline std::filesystem::path fresh_temp_dir(const std::string& tag) {
    auto d = std::filesystem::temp_directory_path() /
             ("zarn_test_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

}  // namespace zarn::testing
