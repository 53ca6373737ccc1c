// Small line helpers shared by the pattern readers: thin wrappers over the
// engine's number parser and text services, so that each reader reads as
// its layout is described.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/getnum.h"
#include "base/text_clean.h"

namespace zarn::reader_support {

/// Every number of the line (as getnum_to_arrays reads them) into `numbers`;
/// `stopped` is true when the reading ended at a word that is not a number.
inline int line_numbers(std::string_view line, std::vector<float>& numbers, bool& stopped) {
    std::vector<float> v;
    int count = 0;
    getnum_to_arrays(line, &v, nullptr, count);
    stopped = getnum_module().getnum_status != 0;
    if (count < 0) count = 0;
    v.resize(static_cast<std::size_t>(count));
    numbers = std::move(v);
    return count;
}

/// The text without trailing blanks.
inline std::string_view trimmed(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

/// "Error reading file: " + line feed + the trimmed file name.
inline std::string error_reading_file(std::string_view file_name) {
    return "Error reading file: \n" + std::string(trimmed(file_name));
}

}  // namespace zarn::reader_support
