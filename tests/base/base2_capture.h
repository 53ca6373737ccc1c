// Captures the lines that engine routines write to a numbered output unit.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/fortran_io.h"
#include "common/test_support.h"

namespace zarn::testing {

/// Opens `unit` on a temporary file, runs `write`, closes the unit and
/// returns the lines written.
inline std::vector<std::string> capture_unit(int unit, const std::function<void()>& write) {
    static int serial = 0;
    const auto dir = fresh_temp_dir("capture" + std::to_string(++serial));
    const auto path = dir / "unit.txt";
    fio::open_unit(unit, path, fio::open_mode::replace);
    write();
    fio::close_unit(unit);
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove_all(dir);
    return lines;
}

}  // namespace zarn::testing
