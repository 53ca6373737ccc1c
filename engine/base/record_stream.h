// A sequential scratch stream of binary records for the map, Patterson and
// extraction code (the coefficient and map file, the transposition file,
// relation files): records are written and read in order, the stream is
// rewound between passes, and a write makes its record the last one, as a
// sequential unformatted file behaves.
//
// Records stay in memory while the stream is small; past the memory limit
// the stream moves to a file framed like every binary file of the engine
// (4-byte little-endian length before and after each record). The file is
// named by the caller (from the run's stem) or, when no name is given, is a
// fresh file in the system's temporary folder; in both cases the name is
// made unique, so runs in one folder never share a stream. The file is
// removed when the stream is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace zarn {

class record_stream {
public:
    /// Reading outcomes.
    enum class read_status { ok = 0, end = -1, error = 1 };

    record_stream() = default;
    ~record_stream();
    record_stream(const record_stream&) = delete;
    record_stream& operator=(const record_stream&) = delete;

    /// Opens an empty stream. `stem`: the run's stem (a folder and base name,
    /// to which a unique suffix and `tag` are added) or empty for a temporary
    /// file; `memory_limit`: bytes kept in memory before moving to the file.
    /// Returns false (with error() naming the file) when a needed file cannot
    /// be created; an in-memory stream never fails to open.
    bool open(const std::string& tag, const std::filesystem::path& stem = {},
              std::size_t memory_limit = std::size_t{256} << 20);
    /// Closes the stream and removes its file.
    void close();
    bool is_open() const { return open_; }

    /// Back to the first record.
    void rewind() { position_ = 0; }
    /// Makes the current position the end of the stream (endfile).
    void end_here();
    /// Number of records and the current position (records already passed).
    std::size_t record_count() const { return sizes_.size(); }
    std::size_t position() const { return position_; }
    bool in_memory() const { return !on_file_; }

    /// Writes one record at the current position; records after it are dropped.
    /// Returns false (error() set) when the file cannot be written.
    bool write(std::span<const std::byte> bytes);
    template <typename T>
    bool write_values(std::span<const T> values) {
        return write(std::as_bytes(values));
    }

    /// Reads the next record. end: no record left; error: the file failed.
    read_status read(std::vector<std::byte>& out);
    /// Reads the next record into values of T (the record's bytes / sizeof T).
    template <typename T>
    read_status read_values(std::vector<T>& out) {
        std::vector<std::byte> b;
        const read_status s = read(b);
        if (s != read_status::ok) return s;
        out.resize(b.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * sizeof(T));
        return s;
    }
    /// Passes over the next record without returning it.
    read_status skip();

    const std::string& error() const { return error_; }
    const std::filesystem::path& file_path() const { return path_; }

private:
    bool spill();

    bool open_ = false;
    bool on_file_ = false;
    std::size_t memory_limit_ = 0;
    std::size_t memory_bytes_ = 0;
    std::size_t position_ = 0;
    std::vector<std::vector<std::byte>> records_;  // in memory
    std::vector<std::uint64_t> offsets_;           // on file: start of each record's frame
    std::vector<std::uint32_t> sizes_;
    std::uint64_t end_offset_ = 0;
    std::fstream file_;
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace zarn
