// Helpers shared by the fuzz targets: the folder for their work files, the
// files they hand to the readers, and a quiet engine.
//
// Work files go to a folder of their own under $ZARN_FUZZ_WORK (scripts/fuzz-run
// points it into the build folder), else under the temporary folder; the
// folder is removed when the target ends normally and kept beside the crash
// artifacts otherwise. No target writes into the current folder.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/engine_setup.h"

namespace zarn::fuzz {

namespace detail {

inline std::filesystem::path& private_dir() {
    static std::filesystem::path dir;
    return dir;
}

inline void remove_private_dir() {
    std::error_code ec;
    if (!private_dir().empty()) std::filesystem::remove_all(private_dir(), ec);
}

inline int quiet_message(std::string_view, std::string_view, int) {
    return 1;
}

}  // namespace detail

/// The folder for this process's work files (created on first use).
inline const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d;
        std::error_code ec;
        if (const char* env = std::getenv("ZARN_FUZZ_WORK"); env && *env)
            d = std::filesystem::path(env) / ("p" + std::to_string(::getpid()));
        else
            d = std::filesystem::temp_directory_path(ec) / ("zarn_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d, ec);
        detail::private_dir() = d;
        std::atexit(detail::remove_private_dir);
        return d;
    }();
    return dir;
}

/// Writes the bytes to the work file `name` and returns its path ("" when it
/// cannot be written).
inline std::string write_work_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = (work_dir() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

inline std::string write_work_file(const std::string& name, std::string_view text) {
    return write_work_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

/// Removes a work file.
inline void remove_work_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

/// Messages answered without a front end, and the listing sent nowhere.
inline void quiet_engine() {
    // As the program does at start: every hook registered before any reader runs.
    static const bool hooks_registered = (register_engine_hooks(), true);
    (void)hooks_registered;
    set_show_message_handler(&detail::quiet_message);
    static const bool listing_closed = fio::open_unit(6, "/dev/null", fio::open_mode::replace);
    (void)listing_closed;
}

/// The element table and the symmetry library from the support folder given
/// at build time, once per process; a missing file ends the target.
inline void load_support_tables() {
#ifdef ZARN_SUPPORT_DIR
    static const bool loaded = [] {
        ERROR_TYPE error;
        read_atom_properties(std::string(ZARN_SUPPORT_DIR) + "/AtomProperties.xen", error);
        if (!error.error) check_syminfo_exists(std::string(ZARN_SUPPORT_DIR) + "/syminfo.lib", error);
        if (!error.error) read_syminfo(error);
        if (error.error) {
            std::fprintf(stderr, "fuzz: support files not found in %s\n", ZARN_SUPPORT_DIR);
            std::abort();
        }
        return true;
    }();
    (void)loaded;
#endif
}

/// The public data folder given at build time (for targets that need a real
/// support file as a base).
inline std::filesystem::path shared_data() {
#ifdef ZARN_SHARED_DATA
    return ZARN_SHARED_DATA;
#else
    return {};
#endif
}

}  // namespace zarn::fuzz
