#include "pattern/fileutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include "base/fortran_io.h"
#include "base/input_file.h"
#include "base/point_type.h"
#include "base/text_case.h"
#include "base/text_trim.h"

namespace zarn {

namespace {

// One open file of this module's table. Text files opened for writing are
// kept by the output layer; the entry then only marks the unit busy.
struct unit_entry {
    std::unique_ptr<std::fstream> stream;
    std::filesystem::path path;
    bool write = false;
    bool binary = false;
    bool on_output_layer = false;
    bool line_too_long = false;          // a read met a line beyond MAX_INPUT_LINE_LENGTH
    const FILE_HANDLE* owner = nullptr;  // the handle that opened it
};

std::map<int, unit_entry>& unit_table() {
    static std::map<int, unit_entry> table;
    return table;
}

std::string_view rtrim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return s.substr(0, n);
}

std::string pad_to(std::string s, std::size_t width) {
    if (s.size() > width) s.resize(width);
    s.append(width - s.size(), ' ');
    return s;
}

bool unit_busy(int u) {
    return unit_table().count(u) != 0 || fio::unit_is_open(u);
}

}  // namespace

FILE_HANDLE::~FILE_HANDLE() {
    finalize_file_handle(*this);
}

int find_free_unit() {
    for (int u = 1; u <= 99; ++u) {
        if (u == 5 || u == 6 || u == 9) continue;
        if (!unit_busy(u)) return u;
    }
    return 0;
}

void open_file_handle(FILE_HANDLE& h, std::string_view name, std::string_view mode) {
    h.unit = find_free_unit();
    h.message.clear();
    if (h.unit == 0) {
        // Every unit is in use: fail without touching any open file.
        h.iostat = 24;
        h.message = "No free unit to open " + std::string(rtrim(name));
        return;
    }
    const bool write = mode.find('w') != std::string_view::npos;
    const bool binary = mode.find('b') != std::string_view::npos;
    const std::filesystem::path path{std::string(rtrim(name))};

    unit_entry e;
    e.path = path;
    e.write = write;
    e.binary = binary;
    if (write && !binary) {
        std::string msg;
        if (!fio::open_unit(h.unit, path, fio::open_mode::replace, &msg)) {
            h.iostat = errno != 0 ? errno : 2;
            h.message = pad_to(msg.empty() ? "Cannot create " + path.string() : msg, 200);
            return;
        }
        e.on_output_layer = true;
    } else {
        // Only a regular file is read: a FIFO or a device could hang or never end.
        if (!write) {
            const std::string problem = input_file_problem(path);
            if (!problem.empty()) {
                h.iostat = 2;
                h.message = pad_to("Cannot open file '" + path.string() + "': " + problem, 200);
                return;
            }
        }
        auto flags = write ? (std::ios::out | std::ios::trunc) : std::ios::in;
        if (binary) flags |= std::ios::binary;
        e.stream = std::make_unique<std::fstream>(path, flags);
        if (!e.stream->is_open()) {
            h.iostat = errno != 0 ? errno : 13;
            h.message = pad_to("Cannot open file '" + path.string() + "': " + std::strerror(h.iostat), 200);
            return;
        }
    }
    e.owner = &h;
    unit_table()[h.unit] = std::move(e);
    h.iostat = 0;
    h.owns_file = true;
}

void close_file_handle(FILE_HANDLE& h) {
    h.iostat = 0;
    if (!h.owns_file) return;
    auto& t = unit_table();
    auto it = t.find(h.unit);
    // The unit may have been closed by its user and handed to another handle
    // since: only the handle's own file is closed.
    if (it != t.end() && it->second.owner == &h) {
        if (it->second.on_output_layer) {
            fio::close_unit(h.unit);
        } else if (it->second.stream) {
            it->second.stream->close();
            if (it->second.stream->fail()) h.iostat = 5;
        }
        t.erase(it);
    }
    h.owns_file = false;
}

bool file_handle_ok(const FILE_HANDLE& h) {
    return h.iostat == 0;
}
bool file_handle_failed(const FILE_HANDLE& h) {
    return h.iostat != 0;
}
int file_handle_unit(const FILE_HANDLE& h) {
    return h.unit;
}
int file_handle_iostat(const FILE_HANDLE& h) {
    return h.iostat;
}
std::string file_handle_message(const FILE_HANDLE& h) {
    return pad_to(h.message, 200);
}

void rewind_file_handle(FILE_HANDLE& h) {
    std::istream* in = unit_input(file_handle_unit(h));
    if (in) {
        in->clear();
        in->seekg(0);
    }
}

void finalize_file_handle(FILE_HANDLE& h) {
    if (h.owns_file) close_file_handle(h);
}

void close_file_unit(int unit) {
    auto& t = unit_table();
    auto it = t.find(unit);
    if (it != t.end()) {
        if (it->second.on_output_layer) fio::close_unit(unit);
        t.erase(it);
    } else {
        fio::close_unit(unit);
    }
}

bool unit_line_too_long(int unit) {
    auto& t = unit_table();
    auto it = t.find(unit);
    return it != t.end() && it->second.line_too_long;
}

std::istream* unit_input(int unit) {
    auto& t = unit_table();
    auto it = t.find(unit);
    if (it == t.end() || it->second.write || !it->second.stream) return nullptr;
    return it->second.stream.get();
}

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

std::string file_extension(std::string_view name) {
    std::string_view t = rtrim(name);
    auto dot = t.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= t.size()) return " ";
    return std::string(t.substr(dot + 1));
}

bool file_name_has_dot(std::string_view name) {
    return name.find('.') != std::string_view::npos;
}

bool file_extension_is(std::string_view name, std::string_view extension) {
    std::string a = file_extension(name);
    std::string_view ta = rtrim(a), tb = rtrim(extension);
    if (ta == " ") ta = "";
    if (ta.size() != tb.size()) return false;
    for (std::size_t i = 0; i < ta.size(); ++i)
        if (!chars_equal_nocase(ta[i], tb[i])) return false;
    return true;
}

std::string strip_directory(std::string_view name) {
    std::string_view t = rtrim(name);
    auto sep = t.rfind(path_separator());
    if (sep == std::string_view::npos) return std::string(t);
    if (sep + 1 >= t.size()) return " ";
    return std::string(t.substr(sep + 1));
}

std::string directory_part(std::string_view name) {
    std::string_view t = rtrim(name);
    auto sep = t.rfind(path_separator());
    if (sep == std::string_view::npos) return std::string(t.size(), ' ');
    return pad_to(std::string(t.substr(0, sep + 1)), t.size());
}

std::string strip_file_extension(std::string_view name) {
    std::string_view t = rtrim(name);
    auto dot = t.rfind('.');
    if (dot == std::string_view::npos) return std::string(t);
    if (t.size() - dot - 1 <= 4) return std::string(t.substr(0, dot));
    return std::string(t);
}

std::string file_base_name(std::string_view name) {
    return strip_file_extension(strip_directory(name));
}

std::string replace_file_extension(std::string_view name, std::string_view extension) {
    return strip_file_extension(name) + "." + std::string(rtrim(extension));
}

bool file_exists(std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path{std::string(rtrim(name))}, ec);
}

int delete_file(std::string_view name) {
    const std::filesystem::path p{std::string(rtrim(name))};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return 2;
    if (!std::filesystem::remove(p, ec)) return ec ? ec.value() : 2;
    return 0;
}

std::string home_folder() {
    const char* h = std::getenv("HOME");
    return h ? std::string(rtrim(h)) : std::string();
}

std::string working_folder() {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

int run_system_command(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string detect_line_ending(std::string_view name) {
    std::ifstream in(std::string(rtrim(name)), std::ios::binary);
    std::string blank(11, ' ');
    if (!in) return blank;
    char buf[500];
    in.read(buf, sizeof buf);
    std::string_view s(buf, static_cast<std::size_t>(in.gcount()));
    if (s.find("\r\n") != std::string_view::npos) return "STREAM_CRLF";
    if (s.find('\r') != std::string_view::npos) return pad_to("STREAM_CR", 11);
    if (s.find('\n') != std::string_view::npos) return pad_to("STREAM_LF", 11);
    return blank;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

bool read_text_line(int unit, std::string* text, bool adjust, bool clean) {
    std::istream* in = unit_input(unit);
    if (!in || !*in) return false;
    std::string line;
    // A last line without a newline is still a line. Nothing at all read
    // means end of file; so does a line beyond the bound, which the unit
    // remembers for its reader to report.
    const line_status got = read_bounded_line(*in, line);
    if (got == line_status::too_long) unit_table()[unit].line_too_long = true;
    if (got != line_status::read) return false;
    if (clean)
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
    if (adjust) line = std::string(rtrim(left_trimmed(line)));
    if (text) *text = std::move(line);
    return true;
}

int skip_records(int unit, int n, int* reached) {
    for (int i = 1; i <= n; ++i) {
        if (!read_text_line(unit)) {
            if (reached) *reached = i;
            return -1;
        }
    }
    return 0;
}

void rewind_and_skip_records(int unit, int n) {
    if (std::istream* in = unit_input(unit)) {
        in->clear();
        in->seekg(0);
    }
    skip_records(unit, n);
}

void skip_to_line_containing(int unit, std::string_view search, int& count, std::string& buffer,
                             std::size_t width, int& status) {
    const int entry = count;
    std::string line;
    while (true) {
        if (!read_text_line(unit, &line)) {
            count = entry;
            status = -1;
            return;
        }
        ++count;
        buffer = pad_to(line, width);
        if (search.size() <= width && buffer.find(search) != std::string::npos) {
            status = 0;
            return;
        }
    }
}

void read_to_line_containing(int unit, std::string_view search, int& count, std::string& line, int& status) {
    std::string text;
    while (true) {
        if (!read_text_line(unit, &text)) {
            ++count;
            status = -1;
            line = " ";
            return;
        }
        ++count;
        std::string buffer = pad_to(text, 4096);
        if (buffer.find(search) != std::string::npos) {
            status = 0;
            line = std::move(buffer);
            return;
        }
    }
}

bool skip_to_first_numeric_line(int unit) {
    std::string line;
    int before = 0;
    while (true) {
        if (!read_text_line(unit, &line, true)) return true;
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') break;
        ++before;
    }
    rewind_and_skip_records(unit, before);
    return false;
}

bool is_comment_line(std::string_view line) {
    return !line.empty() && (line[0] == '>' || line[0] == '!' || line[0] == '#');
}

bool is_comment_line(std::string_view line, const std::vector<std::string>& markers) {
    for (const auto& m : markers) {
        std::string_view t = rtrim(m);
        if (line.substr(0, t.size()) == t && line.size() >= t.size()) return true;
    }
    return false;
}

std::string text_before_marker(std::string_view text, std::string_view marker) {
    auto p = text.find(marker);
    if (p == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, p));
}

std::string strip_trailing_comment(std::string_view line, std::string_view marker) {
    auto p = line.find(marker);
    if (p == std::string_view::npos) return std::string(line);
    std::string kept(line.substr(0, p));
    fio::write_line(0, "line=" + std::string(rtrim(kept)));
    return pad_to(kept, line.size());
}

}  // namespace zarn
