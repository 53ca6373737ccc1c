#include "base/record_stream.h"

#include <atomic>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace zarn {

namespace {

std::atomic<unsigned> stream_serial{0};

void put_u32(std::fstream& f, std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v & 0xff), static_cast<unsigned char>((v >> 8) & 0xff),
                          static_cast<unsigned char>((v >> 16) & 0xff), static_cast<unsigned char>((v >> 24) & 0xff)};
    f.write(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

record_stream::~record_stream() { close(); }

bool record_stream::open(const std::string& tag, const std::filesystem::path& stem, std::size_t memory_limit) {
    close();
    memory_limit_ = memory_limit;
    // A unique name now, so that a later move to the file cannot collide
    // with the stream of another run in the same folder.
    const std::string suffix = "_" + std::to_string(::getpid()) + "_" + std::to_string(++stream_serial) + "." + tag;
    if (stem.empty())
        path_ = std::filesystem::temp_directory_path() / ("zarn_scratch" + suffix);
    else
        path_ = std::filesystem::path(stem.string() + suffix);
    open_ = true;
    if (memory_limit_ == 0) return spill();
    return true;
}

void record_stream::close() {
    if (file_.is_open()) file_.close();
    if (on_file_) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    records_.clear();
    offsets_.clear();
    sizes_.clear();
    memory_bytes_ = 0;
    position_ = 0;
    end_offset_ = 0;
    on_file_ = false;
    open_ = false;
}

bool record_stream::spill() {
    file_.open(path_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file_.is_open()) {
        error_ = "cannot create the scratch file " + path_.string();
        return false;
    }
    on_file_ = true;
    offsets_.clear();
    end_offset_ = 0;
    for (const auto& r : records_) {
        offsets_.push_back(end_offset_);
        const auto n = static_cast<std::uint32_t>(r.size());
        put_u32(file_, n);
        if (n) file_.write(reinterpret_cast<const char*>(r.data()), n);
        put_u32(file_, n);
        end_offset_ += 8 + static_cast<std::uint64_t>(n);
    }
    records_.clear();
    records_.shrink_to_fit();
    memory_bytes_ = 0;
    if (!file_) {
        error_ = "cannot write the scratch file " + path_.string();
        return false;
    }
    return true;
}

void record_stream::end_here() {
    if (position_ >= sizes_.size()) return;
    sizes_.resize(position_);
    if (on_file_) {
        offsets_.resize(position_);
        end_offset_ = position_ == 0 ? 0 : offsets_.back() + 8 + sizes_.back();
    } else {
        for (std::size_t i = position_; i < records_.size(); ++i) memory_bytes_ -= records_[i].size();
        records_.resize(position_);
    }
}

bool record_stream::write(std::span<const std::byte> bytes) {
    if (!open_) {
        error_ = "the scratch stream is not open";
        return false;
    }
    end_here();
    if (!on_file_ && memory_bytes_ + bytes.size() > memory_limit_ && !spill()) return false;
    if (on_file_) {
        const std::uint64_t at = position_ == 0 ? 0 : offsets_[position_ - 1] + 8 + sizes_[position_ - 1];
        file_.clear();
        file_.seekp(static_cast<std::streamoff>(at));
        const auto n = static_cast<std::uint32_t>(bytes.size());
        put_u32(file_, n);
        if (n) file_.write(reinterpret_cast<const char*>(bytes.data()), n);
        put_u32(file_, n);
        if (!file_) {
            error_ = "cannot write the scratch file " + path_.string();
            return false;
        }
        offsets_.push_back(at);
        end_offset_ = at + 8 + n;
    } else {
        records_.emplace_back(bytes.begin(), bytes.end());
        memory_bytes_ += bytes.size();
    }
    sizes_.push_back(static_cast<std::uint32_t>(bytes.size()));
    ++position_;
    return true;
}

record_stream::read_status record_stream::read(std::vector<std::byte>& out) {
    if (!open_ || position_ >= sizes_.size()) return read_status::end;
    if (!on_file_) {
        out = records_[position_++];
        return read_status::ok;
    }
    const std::uint32_t n = sizes_[position_];
    out.resize(n);
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offsets_[position_] + 4));
    if (n) file_.read(reinterpret_cast<char*>(out.data()), n);
    if (!file_) {
        error_ = "cannot read the scratch file " + path_.string();
        return read_status::error;
    }
    ++position_;
    return read_status::ok;
}

record_stream::read_status record_stream::skip() {
    if (!open_ || position_ >= sizes_.size()) return read_status::end;
    ++position_;
    return read_status::ok;
}

}  // namespace zarn
