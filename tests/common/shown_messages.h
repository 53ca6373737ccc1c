// The messages a test collects from show_message, and reading a file whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::testing {

/// The messages collected so far, each as "title|text".
inline std::vector<std::string>& shown_messages() {
    static std::vector<std::string> m;
    return m;
}

/// A show_message handler that collects the message and answers 0:
/// `set_show_message_handler(record_shown_message)`.
inline int record_shown_message(std::string_view title, std::string_view text, int) {
    shown_messages().push_back(std::string(title) + "|" + std::string(text));
    return 0;
}

/// The whole text of a file ("" when it cannot be read).
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zarn::testing
