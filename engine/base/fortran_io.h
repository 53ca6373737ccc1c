// The output layer: Fortran-style formatted fields and format strings,
// list-directed output, numbered output units, sequential binary records
// framed by 4-byte lengths, and direct-access files.
//
// Every listing, report and binary file of the engine goes through here, so
// that listings keep their columns and binary files their framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zarn::fio {

// ---------------------------------------------------------------------------
// Formatted fields. A value that does not fit its width is written as w '*'.
// ---------------------------------------------------------------------------

/// Iw or Iw.m (m >= 0 gives at least m digits, zero-padded).
std::string fmt_i(long long v, int w, int m = -1);
/// Fw.d. A negative value that rounds to zero keeps its sign (-0.00), as gfortran writes it.
std::string fmt_f(double v, int w, int d);
/// Ew.d or Ew.dEe (e = 0: the default exponent field), as gfortran writes it (0.1234E+02).
std::string fmt_e(double v, int w, int d, int e = 0);
/// ESw.d or ESw.dEe (scientific: 1.234E+01).
std::string fmt_es(double v, int w, int d, int e = 0);
/// Gw.d or Gw.dEe: fixed form when 0.1 <= |v| < 10^d, else E form.
std::string fmt_g(double v, int w, int d, int e = 0);
/// A (w < 0: the whole text) or Aw: a shorter text is right-justified
/// (blanks on the left), a longer one cut to its first w characters.
std::string fmt_a(std::string_view s, int w = -1);
/// Lw: 'T' or 'F' right-justified.
std::string fmt_l(bool v, int w);
/// nX: n blanks.
std::string fmt_x(int n);

// ---------------------------------------------------------------------------
// Format strings: "(1X,A,3F10.4/2X,'Total',I6)" applied to a list of values.
// Supported: repeat counts, nested groups, literal texts in '...' or "...",
// / (new line), nX, Tn, TLn, TRn, Iw[.m], Fw.d, Ew.d[Ee], ESw.d[Ee], Gw.d[Ee],
// A[w], Lw, kP (scale factor for F and E), ':' (stop when values are used up)
// and format reversion (a format exhausted with values left restarts at its
// last top-level group and begins a new line).
// A value of the wrong kind for its descriptor throws EngineStop.
// ---------------------------------------------------------------------------

using value = std::variant<long long, float, double, std::string, bool>;

/// A value list built from ordinary C++ values (ints, floats, doubles, texts, bools).
struct values {
    std::vector<value> v;
    values() = default;
    template <typename... Ts>
    values(const Ts&... xs) {
        (push(xs), ...);
    }
    template <typename T>
    void push(const T& x) {
        if constexpr (std::is_same_v<T, bool>)
            v.emplace_back(x);
        else if constexpr (std::is_integral_v<T>)
            v.emplace_back(static_cast<long long>(x));
        else if constexpr (std::is_same_v<T, float>)
            v.emplace_back(x);
        else if constexpr (std::is_floating_point_v<T>)
            v.emplace_back(static_cast<double>(x));
        else
            v.emplace_back(std::string(x));
    }
};

/// The lines that a format writes for the values (one entry per record).
std::vector<std::string> format_lines(std::string_view format, const values& vals);
/// The same lines joined with '\n' (no trailing newline).
std::string format(std::string_view format, const values& vals);

// ---------------------------------------------------------------------------
// List-directed output (WRITE(u,*) ...), laid out as gfortran does: a leading
// blank, integers in I12, reals of single precision in G15.7-like form,
// doubles in G25.16-like form, texts as they are, logicals as T/F.
// ---------------------------------------------------------------------------
std::string list_directed(const values& vals);

// ---------------------------------------------------------------------------
// Numbered output units. Unit 6 is the standard output and unit 0 the
// standard error until they are opened on a file; every other unit must be
// opened before it is written. Writing to a unit that is not open is ignored.
// The engine opens unit 6 on its listing, so what goes to the process's
// standard output whatever unit 6 holds is written to console_unit.
// ---------------------------------------------------------------------------

/// The process's standard output, never the listing (tests may open it on a file).
inline constexpr int console_unit = -6;

enum class open_mode { replace, append, old };

/// Opens (or re-opens) a unit on a file. Returns false and sets `message`
/// (naming the file) when the file cannot be opened.
bool open_unit(int unit, const std::filesystem::path& path, open_mode mode, std::string* message = nullptr);
/// Closes a unit; units 0 and 6 go back to the standard streams. False when
/// a write to the unit's file failed (also on the final flush).
bool close_unit(int unit);
bool unit_is_open(int unit);
/// True when a write to the file the unit is open on has failed (a full disk,
/// a lost device); the text says why. False for the standard streams.
bool unit_write_failed(int unit, std::string* reason = nullptr);
/// The file a unit is open on (empty for the standard streams and closed units).
std::filesystem::path unit_path(int unit);
/// The first unit number >= 10 that is not open.
int free_unit();
/// Writes one line (a newline is added).
void write_line(int unit, std::string_view line);
/// Writes text without a newline.
void write_text(int unit, std::string_view text);
/// Writes the unit's buffer out; a failure is kept (unit_write_failed).
void flush_unit(int unit);
/// Closes every unit (end of a run).
void close_all_units();

// ---------------------------------------------------------------------------
// Sequential binary records: each record is framed by its byte length as a
// 4-byte little-endian integer before and after it.
// ---------------------------------------------------------------------------

class record_writer {
public:
    record_writer() = default;
    ~record_writer();
    record_writer(const record_writer&) = delete;
    record_writer& operator=(const record_writer&) = delete;

    /// Creates (replaces) the file. False with error() set on failure.
    bool open(const std::filesystem::path& path);
    bool is_open() const;

    record_writer& put(std::int32_t x);
    record_writer& put(float x);
    record_writer& put(double x);
    record_writer& put(bool x);  // as a 4-byte logical: -1 true, 0 false
    record_writer& put(std::span<const std::int32_t> xs);
    record_writer& put(std::span<const float> xs);
    record_writer& put(std::span<const double> xs);
    /// A fixed-width text: cut or blank-padded to `width` bytes.
    record_writer& put_text(std::string_view s, std::size_t width);
    record_writer& put_bytes(const void* data, std::size_t n);

    /// Writes the current record with its frame. False on a write error.
    bool end_record();
    /// Closes the file; false when any write failed.
    bool close();
    const std::string& error() const { return error_; }

private:
    std::ofstream out_;
    std::filesystem::path path_;
    std::string buffer_;
    std::string error_;
    bool failed_ = false;
};

class record_reader {
public:
    /// Opens the file. False with error() set on failure.
    bool open(const std::filesystem::path& path);
    bool is_open() const;

    /// Reads the next record. False at the end of the file (error() empty)
    /// or on a broken frame or truncated record (error() says which).
    bool next_record();
    /// Bytes of the current record not yet read.
    std::size_t remaining() const;
    /// Length of the current record in bytes.
    std::size_t record_length() const;
    bool at_end_of_file();

    // Each get fails (returns false, sets error()) when the record holds fewer bytes than asked.
    bool get(std::int32_t& x);
    bool get(float& x);
    bool get(double& x);
    bool get(bool& x);
    bool get(std::span<std::int32_t> xs);
    bool get(std::span<float> xs);
    bool get(std::span<double> xs);
    /// A fixed-width text of `width` bytes, trailing blanks and NULs kept as read.
    bool get_text(std::string& s, std::size_t width);
    bool get_bytes(void* data, std::size_t n);

    const std::string& error() const { return error_; }

private:
    std::ifstream in_;
    std::filesystem::path path_;
    std::string record_;
    std::size_t pos_ = 0;
    std::uintmax_t file_size_ = 0;
    std::string error_;
};

// ---------------------------------------------------------------------------
// Direct-access files: fixed record length in bytes, records numbered from 1.
// ---------------------------------------------------------------------------

class direct_file {
public:
    direct_file() = default;
    ~direct_file();
    direct_file(const direct_file&) = delete;
    direct_file& operator=(const direct_file&) = delete;

    /// Opens the file with the given record length; `replace` starts it empty,
    /// otherwise an existing file is kept (and created when missing).
    bool open(const std::filesystem::path& path, std::size_t record_length, bool replace);
    bool is_open() const;
    void close();

    /// Writes record n (>= 1); data shorter than the record length is padded with zeros.
    bool write_record(long n, const void* data, std::size_t bytes);
    /// Reads record n (>= 1); false (error() set) when the record does not exist.
    bool read_record(long n, void* data, std::size_t bytes);
    /// Number of whole records in the file.
    long record_count();
    std::size_t record_length() const { return record_length_; }
    const std::string& error() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::size_t record_length_ = 0;
    std::string error_;
};

}  // namespace zarn::fio
