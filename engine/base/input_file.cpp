#include "base/input_file.h"

#include <cerrno>
#include <cstring>

namespace zarn {

std::string input_file_problem(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return "No such file";
    if (std::filesystem::is_directory(st)) return "Is a folder";
    if (!std::filesystem::is_regular_file(st)) return "Not a regular file";
    return {};
}

bool open_input_file(std::ifstream& in, const std::filesystem::path& path, std::string& message, bool binary) {
    message.clear();
    const std::string problem = input_file_problem(path);
    if (!problem.empty()) {
        message = "Cannot open file '" + path.string() + "': " + problem;
        return false;
    }
    errno = 0;
    in.open(path, binary ? std::ios::in | std::ios::binary : std::ios::in);
    if (!in.is_open()) {
        message = "Cannot open file '" + path.string() + "': " + std::strerror(errno != 0 ? errno : EACCES);
        return false;
    }
    return true;
}

line_status read_bounded_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::istream::sentry guard(in, true);
    if (!guard) return line_status::end;
    std::streambuf* buf = in.rdbuf();
    bool any = false;
    while (true) {
        const auto c = buf->sbumpc();
        if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
            in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return any ? line_status::read : line_status::end;
        }
        any = true;
        const char ch = std::char_traits<char>::to_char_type(c);
        if (ch == '\n') return line_status::read;
        if (line.size() >= limit) {
            line.clear();
            in.setstate(std::ios::failbit);
            return line_status::too_long;
        }
        line.push_back(ch);
    }
}

}  // namespace zarn
