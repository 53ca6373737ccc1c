#include "pattern/indexing/indexing_frontend.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

#include "base/bragg.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/getnum.h"
#include "base/numlib_sort.h"
#include "base/text_edit.h"
#include "base/text_trim.h"
#include "base/user_request.h"
#include "crystal/spginfom.h"
#include "pattern/indexing/indexing_peak_fit.h"
#include "pattern/indexing/kalvor.h"

extern char** environ;

namespace zarn {
namespace {

/// A fixed-point number with d decimals and no leading blanks.
std::string shortest_real(double v, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return buf;
}

std::string in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return (std::filesystem::path(folder) / name).string();
}

/// Reads a text file as lines of at most 100 characters.
bool read_lines(const std::string& file_name, std::vector<std::string>& lines) {
    std::ifstream in(file_name);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 100) line.resize(100);
        lines.push_back(line);
    }
    return true;
}

const char* const program_commands[2] = {"dicvol14", "mcmaille"};

}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

std::int32_t cell_int_word(const plausible_cell& c, int w) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(c.bytes[static_cast<std::size_t>(4 * w + i)]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

void set_cell_int_word(plausible_cell& c, int w, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        c.bytes[static_cast<std::size_t>(4 * w + i)] = static_cast<unsigned char>(u >> (8 * i));
}

std::string cell_code(const plausible_cell& c) {
    std::string s;
    for (std::size_t i = 72; i < 74; ++i)
        if (c.bytes[i] != 0) s += static_cast<char>(c.bytes[i]);
    return s;
}

void set_cell_code(plausible_cell& c, std::string_view code) {
    for (std::size_t i = 0; i < 2; ++i)
        c.bytes[72 + i] = i < code.size() ? static_cast<unsigned char>(code[i]) : 0;
}

std::string cell_symmetry(const plausible_cell& c) {
    std::string s;
    for (std::size_t i = 74; i < 94 && c.bytes[i] != 0; ++i) s += static_cast<char>(c.bytes[i]);
    return trimmed_whitespace(s);
}

void set_cell_symmetry(plausible_cell& c, std::string_view text) {
    for (std::size_t i = 0; i < 20; ++i)
        c.bytes[74 + i] = static_cast<unsigned char>(i < text.size() ? text[i] : ' ');
}

plausible_cell_list& indexing_cell_list() {
    return plausible_cells_module().cells;
}

indexing_frontend_state& indexing_frontend_module() {
    static indexing_frontend_state state = [] {
        indexing_frontend_state s;
        s.stored = {indexing_defaults("kalvor"), indexing_defaults("dicvol"), indexing_defaults("mcmaille")};
        return s;
    }();
    return state;
}

void indexing_frontend_release() {
    auto& m = indexing_frontend_module();
    const auto paths = m.program_paths;
    const auto folder = m.work_folder;
    const auto support = m.support_folder;
    const float time_limit = m.program_time_limit;
    m = indexing_frontend_state{};
    m.program_time_limit = time_limit;
    plausible_cells_release();
    kalvor_release();
    peak_fit_release();
    m.stored = {indexing_defaults("kalvor"), indexing_defaults("dicvol"), indexing_defaults("mcmaille")};
    m.program_paths = paths;
    m.work_folder = folder;
    m.support_folder = support;
}

std::string indexing_folder() {
    const auto& m = indexing_frontend_module();
    return m.work_folder.empty() ? m.view.job_folder : m.work_folder;
}

INDEXING_SETTINGS_TYPE indexing_defaults(std::string_view name, float wavelength) {
    INDEXING_SETTINGS_TYPE s;
    s.line_error = 0.02f;
    if (wavelength > 0.0f) {
        // 0.02 degrees at Cu K-alpha 1 for a line at d = 4 Å, carried to the wavelength.
        const float w = scale_angular_width(0.02f, 1.54056f, wavelength, 4.0f);
        s.line_error = (w < 0.015f) ? 0.01f : 0.02f;
    }
    const std::string n = trimmed_whitespace(name);
    if (n == "kalvor") {
        s.impurity_lines = 1;
        s.max_edge = 35.0f;
        s.lines_used = 25;
    } else if (n == "dicvol") {
        s.lines_used = 20;
    } else if (n == "mcmaille") {
        s.systems = {1, 1, 1, 1, 1, 0};
        s.volume_min = 20.0f;
        s.search_mode = -3;
        s.lines_used = 20;
    }
    return s;
}

void set_indexing_defaults(float wavelength) {
    auto& m = indexing_frontend_module();
    m.stored = {indexing_defaults("kalvor", wavelength), indexing_defaults("dicvol", wavelength),
                indexing_defaults("mcmaille", wavelength)};
}

void set_triclinic_only(INDEXING_SETTINGS_TYPE& settings) {
    settings.systems = {0, 0, 0, 0, 0, 1};
}

int indexing_program_of_command(int code) {
    switch (code) {
        case 23:
            return 1;
        case 40:
            return 2;
        case 41:
            return 3;
        default:
            return 0;
    }
}

std::string indexing_program_label(int program) {
    static const std::string labels = "Kalvor09DICVOL14McMaille";
    if (program < 1 || program > 3) return "";
    return labels.substr(8 * (program - 1), 8);
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

int cell_list_size(const plausible_cell_list& list) {
    return list.size();
}

void append_cells(plausible_cell_list& list, const cell_list& found) {
    if (found.empty()) return;
    if (!list.allocated()) list.allocate(0);
    list.values().insert(list.values().end(), found.begin(), found.end());
}

void resize_cell_list(cell_list& cells, int n) {
    if (n <= 0) {
        cells.clear();
        cells.shrink_to_fit();
        return;
    }
    cells.resize(static_cast<std::size_t>(n));
}

void clear_cell_list(plausible_cell_list& list) {
    list.release();
}

void init_cell_records(cell_list& cells, int n) {
    if (static_cast<int>(cells.size()) == n) return;
    cells.assign(static_cast<std::size_t>(std::max(n, 0)), plausible_cell{});
}

void print_cell_list(const plausible_cell_list& list, int unit, std::string_view title) {
    if (list.empty()) return;
    if (!title.empty()) {
        fio::write_line(unit, std::string(94, '-'));
        fio::write_line(unit, trimmed_whitespace(center_text(trimmed_whitespace(title), 94)));
    }
    fio::write_line(unit, std::string(120, '-'));
    fio::write_line(
        unit,
        "   n.    prog      a         b         c      alpha   beta    gamma      vol    M20      FomNew"
        "     McM20   NIX    sym");
    fio::write_line(unit, std::string(120, '-'));
    auto fom = [](float v) {
        if (v > 0.0f) {
            std::string t = shortest_real(v, 2);
            if (t.size() > 8) t.resize(8);
            return std::string(8 - t.size(), ' ') + t + " ";
        }
        return std::string(7, ' ') + "- ";
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(list.size()); ++i) {
        const plausible_cell& c = list[i];
        std::string line = fio::fmt_i(static_cast<long long>(i + 1), 5) + std::string(5, ' ');
        const int program = cell_int_word(c, CELL_WORD_PROGRAM);
        line += (program >= 1 && program <= 3) ? std::string(1, "KDM"[program - 1]) : std::string(" ");
        line += "  ";
        for (int k = 0; k < 3; ++k) line += fio::fmt_f(c.real_word(k), 10, 4);
        for (int k = 3; k < 6; ++k) line += fio::fmt_f(c.real_word(k), 8, 2);
        line += fio::fmt_f(c.real_word(CELL_WORD_VOLUME), 10, 2);
        line += fom(c.real_word(CELL_WORD_M20)) + fom(c.real_word(CELL_WORD_FOM_NEW)) +
                fom(c.real_word(CELL_WORD_FOM_MCM));
        line += fio::fmt_i(cell_int_word(c, CELL_WORD_UNINDEXED), 5) + " ";
        std::string sym;
        for (std::size_t b = 74; b < 94; ++b) sym += c.bytes[b] == 0 ? ' ' : static_cast<char>(c.bytes[b]);
        line += sym;
        fio::write_line(unit, trimmed_whitespace(line));
    }
}

// ---------------------------------------------------------------------------
// Outside programs
// ---------------------------------------------------------------------------

std::string find_indexing_program(int program) {
    if (program < 2 || program > 3) return "";
    auto& m = indexing_frontend_module();
    const std::string& set = m.program_paths[program - 2];
    if (!set.empty()) return access(set.c_str(), X_OK) == 0 ? set : "";
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = (colon == std::string_view::npos) ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty()) continue;
        const std::string candidate = (std::filesystem::path(dir) / program_commands[program - 2]).string();
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

namespace {

/// Reports a program killed by the Stop or the time limit (status 4); false
/// for any other end.
bool outside_program_killed(std::string_view name, int ended, int& status) {
    if (ended != OUTSIDE_PROGRAM_STOPPED && ended != OUTSIDE_PROGRAM_TIMED_OUT) return false;
    const std::string why = ended == OUTSIDE_PROGRAM_STOPPED
                                ? " was stopped at the user's request"
                                : " ran longer than " +
                                      shortest_real(indexing_frontend_module().program_time_limit, 1) +
                                      " s and was stopped";
    show_message("WARNING", "The " + std::string(name) + " program" + why + "; its cells are not read.", MSG_WARNING);
    status = 4;
    return true;
}

/// Reports a program that could not be started or crashed (status 5): its
/// result file, if any, is not to be trusted, so none of its cells count.
/// False for any other end.
bool outside_program_failed(std::string_view name, int ended, int& status) {
    if (ended != -1 && ended != OUTSIDE_PROGRAM_CRASHED) return false;
    const std::string why = ended == -1 ? " could not be started" : " ended abnormally (it crashed)";
    show_message("WARNING", "The " + std::string(name) + " program" + why + "; its cells are not read.", MSG_WARNING);
    status = 5;
    return true;
}

}  // namespace

int run_outside_program(const std::string& path, const std::vector<std::string>& args,
                        const std::string& folder, const std::string& input_text,
                        const std::string& log_file) {
    // With a window the program runs under it, with its output on the screen.
    if (frontend().runOutsideProgram != nullptr)
        return frontend().runOutsideProgram(path, args, folder, input_text, log_file,
                                            indexing_frontend_module().program_time_limit);
    // The typed answers reach the program through a pipe on its standard
    // input; the program runs in `folder` without the engine changing its own
    // working folder, and no shell ever sees the arguments.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    std::vector<std::string> argv_text;
    argv_text.push_back(path);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string out_name = log_file.empty() ? std::string("/dev/null") : log_file;
    posix_spawn_file_actions_addopen(&actions, 1, out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[0]);
    if (rc == 0) {
        // A program that stops reading early must not kill the engine.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        std::size_t done = 0;
        while (done < input_text.size()) {
            const ssize_t n = write(pipe_fds[1], input_text.data() + done, input_text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        sigaction(SIGPIPE, &previous, nullptr);
    }
    close(pipe_fds[1]);
    if (rc != 0) return -1;
    // Wait for the program, polling the window's Stop and the time limit; a
    // program that is stopped or runs out of time is killed.
    const auto& m = indexing_frontend_module();
    const auto start = std::chrono::steady_clock::now();
    int wstatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        process_events_if_gui();
        const bool stopped = user_request_module().user_request == REQUEST_STOP;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool late = m.program_time_limit > 0.0f && elapsed > m.program_time_limit;
        if (stopped || late) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            return stopped ? OUTSIDE_PROGRAM_STOPPED : OUTSIDE_PROGRAM_TIMED_OUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(wstatus)) return OUTSIDE_PROGRAM_CRASHED;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// ---------------------------------------------------------------------------
// DICVOL14
// ---------------------------------------------------------------------------

bool write_dicvol_file(const std::string& file_name, const std::vector<float>& two_theta,
                       std::string_view title, float wavelength, const INDEXING_SETTINGS_TYPE* settings) {
    std::ofstream out(file_name, std::ios::trunc);
    if (!out) return false;
    const INDEXING_SETTINGS_TYPE s = settings ? *settings : indexing_defaults("dicvol", wavelength);
    const int n = std::min(static_cast<int>(two_theta.size()), s.lines_used);
    out << trimmed_whitespace(title) << '\n';
    out << std::max(n, 0) << ' ' << fio::fmt_i(2, 3);
    for (int k = 0; k < 6; ++k) out << ' ' << fio::fmt_i(s.systems[k], 3);
    out << '\n';
    for (float v : {s.max_edge, s.max_edge, s.max_edge, s.volume_min, s.volume_max, s.beta_min, s.beta_max})
        out << ' ' << shortest_real(v, 2);
    out << '\n';
    out << shortest_real(wavelength, 6);
    for (float v : {s.molecular_weight, s.density, s.density_error}) out << ' ' << fio::fmt_f(v, 7, 2);
    out << '\n';
    const float zero =
        (s.zero_mode == 0 || s.zero_mode == 1) ? static_cast<float>(s.zero_mode) : s.zero_point;
    out << shortest_real(s.line_error, 3) << ' ' << shortest_real(s.min_fom, 4) << ' ' << s.impurity_lines
        << ' ' << shortest_real(zero, 4) << ' ' << s.refine_zero << ' ' << s.search_mode << '\n';
    for (float t : two_theta) out << shortest_real(t, 6) << '\n';
    out.close();
    return static_cast<bool>(out);
}

void read_dicvol_cell_line(std::string_view line, const std::array<float, 6>& deviations,
                           plausible_cell& record, int& status) {
    status = 0;
    const bool tric = cell_code(record) == "TR";
    static const std::array<std::string_view, 7> keys_tr = {"A=", "B=", "C=", "ALP=", "BET=", "GAM=", "VOL="};
    static const std::array<std::string_view, 7> keys = {
        "A=", "B=", "C=", "ALPHA=", "BETA=", "GAMMA=", "VOLUME="};
    const auto& k = tric ? keys_tr : keys;
    for (int i = 0; i < 6; ++i) {
        // "A=" must not be found inside "GAMMA=" or "ALPHA=": the key stands at
        // the start of the line or after a blank.
        std::size_t pos = 0;
        std::size_t found = std::string_view::npos;
        while ((pos = line.find(k[i], pos)) != std::string_view::npos) {
            if (pos == 0 || line[pos - 1] == ' ' || line[pos - 1] == '\t') {
                found = pos;
                break;
            }
            ++pos;
        }
        if (found == std::string_view::npos) continue;
        int column = static_cast<int>(found + k[i].size());
        float value = 0.0f;
        int st = 0;
        read_real_after_column(line, column, &value, nullptr, st);
        if (st != 0) {
            status = st;
            return;
        }
        record.set_real_word(i, value);
        record.set_real_word(CELL_WORD_SIGMA + i, deviations[static_cast<std::size_t>(i)]);
    }
    const std::string code = cell_code(record);
    std::array<float, 6> c = record.cell();
    if (code == "CU") {
        c[1] = c[0], c[2] = c[0], c[3] = c[4] = c[5] = 90.0f;
        set_cell_symmetry(record, "Cubic");
    } else if (code == "TE") {
        c[1] = c[0], c[3] = c[4] = c[5] = 90.0f;
        set_cell_symmetry(record, "Tetra");
    } else if (code == "OR") {
        c[3] = c[4] = c[5] = 90.0f;
        set_cell_symmetry(record, "Ortho");
    } else if (code == "HE") {
        c[1] = c[0], c[3] = c[4] = 90.0f, c[5] = 120.0f;
        set_cell_symmetry(record, "Hexag");
    } else if (code == "MO") {
        c[3] = c[5] = 90.0f;
        set_cell_symmetry(record, "Mono");
    } else if (code == "TR") {
        set_cell_symmetry(record, "Tricl");
    }
    for (int i = 0; i < 6; ++i) record.set_real_word(i, c[static_cast<std::size_t>(i)]);
    float volume = 0.0f;
    int st = 0;
    read_real_after_keyword(line, k[6], &volume, st);
    if (st != 0) {
        status = st;
        return;
    }
    record.set_real_word(CELL_WORD_VOLUME, volume);
}

void read_dicvol_output(const std::string& file_name, int peak_count, cell_list& cells, int zero_refinement,
                        int& count) {
    cells.clear();
    count = 0;
    plausible_cell work;
    std::vector<std::string> lines;
    if (!read_lines(file_name, lines)) return;
    init_cell_records(cells, 20);
    std::size_t i = 0;  // next line to read
    auto next_line = [&](std::string& out) {
        if (i >= lines.size()) return false;
        out = lines[i++];
        return true;
    };
    auto skip_to = [&](std::string_view marker, std::string& out) {
        while (i < lines.size()) {
            if (lines[i].find(marker) != std::string::npos) {
                out = lines[i++];
                return true;
            }
            ++i;
        }
        return false;
    };
    const std::string heading = "DIRECT PARAMETERS AND THEIR STANDARD DEVIATIONS :";
    std::string line, l1, l2;
    for (;;) {
        if (!skip_to("S Y S T E M", line)) break;
        const std::string adj = left_trimmed(line);
        std::string code;
        code += adj.size() > 0 ? adj[0] : ' ';
        code += adj.size() > 2 ? adj[2] : ' ';
        set_cell_code(work, code);
        const bool tric = code == "TR";
        if (!next_line(l1)) break;
        if (l1.find(heading) != std::string::npos) {
            if (peak_count > 20 && !skip_to(heading, line)) break;
            if (!next_line(l1)) break;
        } else if (peak_count > 20) {
            if (!skip_to("DIRECT PARAMETERS", l1)) continue;
        }
        if (!next_line(l2)) break;
        std::array<float, 6> dev{};
        {
            const auto colon = l2.find(':');
            const std::string tail = colon == std::string::npos ? l2 : l2.substr(colon + 1);
            std::array<float, 40> v{};
            int n = 0;
            GETNUM(tail, std::span<float>(v), n);
            for (int k = 0; k < 6 && k < n; ++k) dev[k] = v[k];
        }
        int st = 0;
        if (!tric) {
            read_dicvol_cell_line(l1, dev, work, st);
            if (st != 0) continue;
        }
        work.set_real_word(CELL_WORD_ZERO_SHIFT, 0.0f);
        bool at_end = false;
        if (zero_refinement == 1) {
            if (skip_to("REFINED ZERO", line)) {
                const auto colon = line.find(':');
                float z = 0.0f;
                int column = static_cast<int>(colon == std::string::npos ? line.size() : colon + 1);
                read_real_after_column(line, column, &z, nullptr, st);
                if (st != 0) break;
                work.set_real_word(CELL_WORD_ZERO_SHIFT, z);
            } else {
                at_end = true;
            }
        }
        if (at_end) break;
        if (tric) {
            if (!skip_to("REDUCED CELL :", line)) break;
            if (!next_line(l1)) break;
            read_dicvol_cell_line(l1, dev, work, st);
            if (st != 0) continue;
        }
        if (!skip_to("NUMBER OF LINES", line)) break;
        float input = 0.0f, indexed = 0.0f;
        int s1 = 0, s2 = 0;
        read_real_after_keyword(line, "INPUT =", &input, s1);
        read_real_after_keyword(line, "INDEXED =", &indexed, s2);
        if (s1 != 0 || s2 != 0) break;
        set_cell_int_word(work, CELL_WORD_UNINDEXED, static_cast<std::int32_t>(std::lround(input - indexed)));
        if (!skip_to("- M(", line)) break;
        {
            const auto eq = line.find('=');
            if (eq == std::string::npos) break;
            int column = static_cast<int>(eq + 1);
            float m20 = 0.0f;
            read_real_after_column(line, column, &m20, nullptr, st);
            if (st != 0) break;
            work.set_real_word(CELL_WORD_M20, m20);
        }
        ++count;
        if (count > static_cast<int>(cells.size()))
            resize_cell_list(cells, static_cast<int>(cells.size()) + 20);
        set_cell_int_word(work, CELL_WORD_PROGRAM, 2);
        cells[count - 1] = work;
    }
    resize_cell_list(cells, count);
}

void run_dicvol(const INDEXING_SETTINGS_TYPE& settings, const std::vector<float>& two_theta,
                std::string_view title, float wavelength, cell_list& cells, int& status) {
    cells.clear();
    status = 0;
    auto& m = indexing_frontend_module();
    const std::string program = find_indexing_program(2);
    if (program.empty()) {
        show_message("WARNING",
                     "Can't find " + std::string(program_commands[0]) + " program in " +
                         (m.program_paths[0].empty() ? std::string("PATH") : m.program_paths[0]),
                     MSG_WARNING);
        status = 2;
        return;
    }
    const std::string input = in_folder(indexing_folder(), "dicvol_inp");
    const std::string ordered = in_folder(indexing_folder(), "dicvol_out.ord");
    // An input file that cannot be written is reported and the program skipped.
    if (!write_dicvol_file(input, two_theta, title, wavelength, &settings)) {
        show_message("ERROR", "Cannot create the DICVOL14 input file " + input, MSG_ERROR);
        status = 3;
        return;
    }
    std::error_code ec;
    std::filesystem::remove(ordered, ec);
    // DICVOL14 asks for its input and output file names on standard input.
    const int ended = run_outside_program(program, {}, indexing_folder(), "dicvol_inp\ndicvol_out\n",
                                          in_folder(indexing_folder(), "dicvol_run.log"));
    if (outside_program_killed(program_commands[0], ended, status)) return;
    if (outside_program_failed(program_commands[0], ended, status)) return;
    if (!std::filesystem::exists(ordered)) return;
    int count = 0;
    read_dicvol_output(ordered, static_cast<int>(two_theta.size()), cells, settings.refine_zero, count);
    if (cells.empty()) return;
    // Largest M20 first: the ascending index sort read backwards.
    std::vector<float> keys;
    for (const auto& c : cells) keys.push_back(c.real_word(CELL_WORD_M20));
    std::vector<int> index(keys.size());
    indexx_sp(keys, index);
    cell_list sorted;
    for (auto it = index.rbegin(); it != index.rend(); ++it) sorted.push_back(cells[*it - 1]);
    cells = std::move(sorted);
}

// ---------------------------------------------------------------------------
// McMaille
// ---------------------------------------------------------------------------

bool write_mcmaille_file(const std::string& file_name, const std::vector<float>& two_theta,
                         const std::vector<float>& heights, std::string_view title, float wavelength,
                         const INDEXING_SETTINGS_TYPE* settings) {
    std::ofstream out(file_name, std::ios::trunc);
    if (!out) return false;
    const INDEXING_SETTINGS_TYPE s = settings ? *settings : indexing_defaults("mcmaille", wavelength);
    const int mode = s.search_mode;
    out << trimmed_whitespace(title) << '\n';
    out << fio::fmt_f(wavelength, 10, 5) << fio::fmt_f(s.zero_point, 10, 4) << fio::fmt_i(mode, 4) << '\n';
    if (mode >= 0 && mode <= 2) {
        for (int k = 0; k < 6; ++k) out << ' ' << fio::fmt_i(s.systems[k], 3);
        out << '\n';
        out << shortest_real(s.mcmaille_w, 3) << ' ' << s.impurity_lines << '\n';
        for (float v : {2.0f, s.max_edge, s.volume_min, s.volume_max, 0.1f, 0.2f, 0.4f})
            out << ' ' << shortest_real(v, 2);
        out << '\n';
    }
    if (mode == 1 || mode == 2) out << ' ' << shortest_real(0.01, 2) << ' ' << shortest_real(0.01, 2) << '\n';
    if (mode == 0 || mode == 2) out << " -10000 10\n";
    out << "! Couples of 2-theta and intensities\n";
    const std::size_t m = std::min(two_theta.size(), static_cast<std::size_t>(std::max(s.lines_used, 0)));
    for (std::size_t i = 0; i < m; ++i)
        out << shortest_real(two_theta[i], 6) << ' '
            << shortest_real(i < heights.size() ? heights[i] : 0.0f, 6) << '\n';
    out.close();
    return static_cast<bool>(out);
}

namespace {

bool section_end(const std::string& line) {
    return line.size() >= 3 && line.compare(0, 3, " ==") == 0;
}

bool is_blank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

std::vector<std::string> split_blank(const std::string& line, std::size_t max_words) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < max_words) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        words.push_back(line.substr(i, std::min<std::size_t>(j - i, 30)));
        i = j;
    }
    return words;
}

}  // namespace

void read_mcmaille_output(const std::string& file_name, cell_list& cells, int& count, int lines_used) {
    cells.clear();
    count = 0;
    std::vector<std::string> lines;
    if (!read_lines(file_name, lines)) return;
    init_cell_records(cells, 20);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("IN  F.o.M.") == std::string::npos) ++i;
    std::array<float, 9> values{};
    if (i < lines.size()) {
        for (++i; i < lines.size() && !section_end(lines[i]); ++i) {
            const std::string& line = lines[i];
            if (is_blank(line)) continue;
            const auto words = split_blank(line, 12);
            // Words 1-3 and 5-10 are numbers; 4 and 11 are skipped.
            bool ok = true;
            std::array<float, 9> v = values;
            int slot = 0;
            for (int w = 1; w <= 11; ++w) {
                if (w == 4 || w == 11) continue;
                if (w <= static_cast<int>(words.size())) {
                    char* end = nullptr;
                    const float x = std::strtof(words[w - 1].c_str(), &end);
                    if (end == words[w - 1].c_str() || *end != '\0') {
                        ok = false;
                        break;
                    }
                    v[slot] = x;
                }
                ++slot;
            }
            // The first word counts indexed lines: a value no integer can hold
            // (or not finite) makes the line no cell line, as a word that is
            // not a number does.
            if (!ok || !(std::fabs(v[0]) <= 1.0e6f)) continue;
            values = v;
            ++count;
            if (count > static_cast<int>(cells.size()))
                resize_cell_list(cells, static_cast<int>(cells.size()) + 20);
            plausible_cell r;
            for (int k = 0; k < 6; ++k) r.set_real_word(k, values[static_cast<std::size_t>(3 + k)]);
            r.set_real_word(CELL_WORD_VOLUME, values[2]);
            r.set_real_word(CELL_WORD_FOM_MCM, values[1]);
            set_cell_int_word(r, CELL_WORD_UNINDEXED, lines_used - static_cast<std::int32_t>(values[0]));
            const std::string name = words.size() >= 12 ? words[11] : std::string();
            if (name == "Cubic")
                set_cell_code(r, "CU"), set_cell_symmetry(r, "Cubic");
            else if (name == "Ortho")
                set_cell_code(r, "OR"), set_cell_symmetry(r, "Ortho");
            else if (name == "Tetra")
                set_cell_code(r, "TE"), set_cell_symmetry(r, "Tetra");
            else if (name == "Hexag")
                set_cell_code(r, "HE"), set_cell_symmetry(r, "Hexag");
            else if (name == "Rhomb")
                set_cell_code(r, "HE"), set_cell_symmetry(r, "Rhomb");
            else {
                cell6 c{};
                for (int k = 0; k < 6; ++k) c[static_cast<std::size_t>(k)] = r.real_word(k);
                int g = crystal_system_from_cell(c);
                if (g < 1 || g > 7) g = 1;
                const std::string full(crystal_system_names[g]);
                std::string code = full.substr(0, 2);
                for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                set_cell_code(r, code);
                set_cell_symmetry(r, g == 2 ? std::string("Mono") : full.substr(0, 5));
            }
            set_cell_int_word(r, CELL_WORD_PROGRAM, 3);
            cells[count - 1] = r;
        }
    }
    // M(20) section.
    i = 0;
    while (i < lines.size() && lines[i].find("IN  M(20)") == std::string::npos) ++i;
    if (i < lines.size()) {
        for (++i; i < lines.size() && !section_end(lines[i]); ++i) {
            if (is_blank(lines[i])) continue;
            std::array<float, 10> v{};
            int n = 0;
            GETNUM(lines[i], std::span<float>(v), n);
            for (int c = 0; c < count; ++c) {
                bool same = true;
                for (int k = 0; k < 6; ++k)
                    if (std::fabs(cells[static_cast<std::size_t>(c)].real_word(k) -
                                  v[static_cast<std::size_t>(4 + k)]) > 1e-5f)
                        same = false;
                if (same) cells[static_cast<std::size_t>(c)].set_real_word(CELL_WORD_M20, v[1]);
            }
        }
    }
    resize_cell_list(cells, count);
}

void run_mcmaille(const INDEXING_SETTINGS_TYPE& settings, const std::vector<float>& two_theta,
                  const std::vector<float>& heights, std::string_view title, float wavelength,
                  cell_list& cells, int& status) {
    cells.clear();
    status = 0;
    auto& m = indexing_frontend_module();
    const std::string program = find_indexing_program(3);
    if (program.empty()) {
        show_message("WARNING",
                     "Can't find " + std::string(program_commands[1]) + " program in " +
                         (m.program_paths[1].empty() ? std::string("PATH") : m.program_paths[1]),
                     MSG_WARNING);
        status = 2;
        return;
    }
    const std::string summary = in_folder(indexing_folder(), "mcmaille.imp");
    const std::string input = in_folder(indexing_folder(), "mcmaille.dat");
    if (!write_mcmaille_file(input, two_theta, heights, title, wavelength, &settings)) {
        show_message("ERROR", "Cannot create the McMaille input file " + input, MSG_ERROR);
        status = 3;
        return;
    }
    std::error_code ec;
    std::filesystem::remove(summary, ec);
    // McMaille's reflection files (McMaille's own) are copied from the
    // support folder when it holds them; a file already in the job's folder
    // is the user's and stays as it is.
    for (const char* name : {"cub.hkl", "hex.hkl", "rho.hkl", "tet.hkl", "ort.hkl", "mon.hkl", "tri.hkl"}) {
        const std::string target = in_folder(indexing_folder(), name);
        if (std::filesystem::exists(target, ec)) continue;
        if (!m.support_folder.empty()) {
            const auto source = std::filesystem::path(m.support_folder) / name;
            if (std::filesystem::exists(source)) std::filesystem::copy_file(source, target, ec);
        }
    }
    const int ended = run_outside_program(program, {"mcmaille"}, indexing_folder(), "",
                                          in_folder(indexing_folder(), "mcmaille_run.log"));
    if (outside_program_killed(program_commands[1], ended, status)) return;
    if (outside_program_failed(program_commands[1], ended, status)) return;
    if (!std::filesystem::exists(summary)) return;
    const int lines_used =
        std::abs(settings.search_mode) > 2 ? settings.lines_used : std::min(settings.lines_used, 20);
    int count = 0;
    read_mcmaille_output(summary, cells, count, lines_used);
}

}  // namespace zarn
