#include "structure/structure_output.h"

#include <system_error>

#include "base/fortran_io.h"

namespace zarn {

namespace {

std::string output_problem(const std::filesystem::path& target, std::string_view reason) {
    return "Cannot write " + target.string() + ": " + std::string(reason);
}

}  // namespace

structure_output::~structure_output() {
    discard();
}

void structure_output::discard() {
    if (unit_ < 0) return;
    fio::close_unit(unit_);
    unit_ = -1;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
}

bool structure_output::open(std::string_view target, ERROR_TYPE& status) {
    discard();
    target_ = std::filesystem::path(std::string(target));
    std::error_code ec;
    if (target_.empty() || std::filesystem::is_directory(target_, ec)) {
        set_error(status, output_problem(target_, "not a file name"));
        return false;
    }
    temp_ = target_;
    temp_ += ".part";
    const int unit = fio::free_unit();
    std::string message;
    if (!fio::open_unit(unit, temp_, fio::open_mode::replace, &message)) {
        set_error(status, output_problem(target_, message.empty() ? "the file cannot be created" : message));
        return false;
    }
    unit_ = unit;
    return true;
}

void structure_output::line(std::string_view text) const {
    if (unit_ >= 0) fio::write_line(unit_, text);
}

bool structure_output::finish(ERROR_TYPE& status) {
    if (unit_ < 0) {
        set_error(status, output_problem(target_, "the file was not opened"));
        return false;
    }
    std::string reason;
    const bool failed = fio::unit_write_failed(unit_, &reason);
    const bool closed = fio::close_unit(unit_);
    unit_ = -1;
    std::error_code ec;
    if (failed || !closed) {
        std::filesystem::remove(temp_, ec);
        set_error(status, output_problem(target_, reason.empty() ? "a write failed" : reason));
        return false;
    }
    std::filesystem::rename(temp_, target_, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
        set_error(status, output_problem(target_, ec.message()));
        return false;
    }
    return true;
}

}  // namespace zarn
