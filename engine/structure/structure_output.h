// A structure or export file written beside its place under a temporary name
// and renamed into place once every line is out, so that a failed write
// leaves an earlier file of that name as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/errormod.h"

namespace zarn {

class structure_output {
public:
    structure_output() = default;
    structure_output(const structure_output&) = delete;
    structure_output& operator=(const structure_output&) = delete;
    /// An output that was opened and not finished is closed and its
    /// temporary file removed; the target is not touched.
    ~structure_output();

    /// Opens a temporary file beside `target` on a free output unit. On
    /// failure the status holds "Cannot write <file>: <reason>" and false is
    /// returned.
    bool open(std::string_view target, ERROR_TYPE& status);
    /// The output unit (fio units), valid between open and finish.
    int unit() const { return unit_; }
    void line(std::string_view text) const;
    /// Closes the file and renames it onto the target. A failed write or
    /// rename sets the status, removes the temporary file and returns false.
    bool finish(ERROR_TYPE& status);

private:
    void discard();
    int unit_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

}  // namespace zarn
