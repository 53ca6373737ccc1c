// Opening and closing the list store for a job.
#include <cerrno>
#include <filesystem>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "store/list_store.h"

namespace zarn {
namespace {

// Opens the file and builds the pool; false (status -2) when it cannot be opened.
bool open_file(const std::filesystem::path& file, bool replace, int& status) {
    list_store_state& s = list_store();
    s.file.close();
    s.index_loaded = -1;
    s.file_name = file;
    errno = 0;
    if (!s.file.open(file, 4 * STORE_PAGE_WORDS, replace)) {
        s.failed = true;
        show_message("ERROR",
                     " Open Error " + fio::fmt_i(errno != 0 ? errno : -1, 5) + "  on file " + file.string(),
                     MSG_ERROR);
        status = -2;
        return false;
    }
    init_page_pool();
    return true;
}

// A store file that holds words but fails its checks (a damaged store, or
// a file that is no store) is refused: closed untouched, never formatted.
void refuse_store(const std::filesystem::path& file, int& status) {
    list_store_state& s = list_store();
    s.file.close();
    for (store_page_frame& f : s.frames) f = store_page_frame{};
    s.file_records = 0;
    s.index_loaded = -1;
    list_store_fail(" The structure file " + file.string() +
                    " is not a sound list store: it is kept as it is and not used");
    status = -3;
}

// Formats an empty file (a new one); loads the index of one that holds words, and
// refuses it when the checks fail. formatted := 1 when it was formatted.
bool open_store_contents(const std::filesystem::path& file, int& formatted, int& status) {
    formatted = 0;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    if (!ec && bytes == 0) {
        if (!format_store()) {
            status = -3;
            return false;
        }
        formatted = 1;
    }
    if (!load_list_index()) {
        refuse_store(file, status);
        return false;
    }
    return true;
}

}  // namespace

void open_list_store(const std::filesystem::path& file, bool fresh, int& formatted, int& status) {
    formatted = 0;
    status = 0;
    if (!open_file(file, fresh, status)) return;
    if (!open_store_contents(file, formatted, status)) return;
    clear_loaded_lists();
    if (!formatted) {
        list_store().ws_next_free = 1;
        list_store().ws_capacity = STORE_WORKSPACE_WORDS;
    }
    if (!delete_list(5)) status = -3;
}

void open_fresh_list_store(const std::filesystem::path& file, int& status) {
    status = 0;
    if (!open_file(file, true, status)) return;
    if (!format_store() || !load_list_index()) {
        status = -3;
        return;
    }
    clear_loaded_lists();
}

void reopen_list_store_file(const std::filesystem::path& file, int& status) {
    status = 0;
    std::error_code ec;
    const bool present = std::filesystem::exists(file, ec);
    if (!open_file(file, !present, status)) return;
    int formatted = 0;
    if (!open_store_contents(file, formatted, status)) return;
    clear_loaded_lists();
}

void close_list_store(bool remove) {
    list_store_state& s = list_store();
    if (remove) {
        const bool was_open = s.file.is_open();
        s.file.close();
        for (store_page_frame& f : s.frames) f = store_page_frame{};
        if (was_open && !s.file_name.empty()) {
            std::error_code ec;
            std::filesystem::remove(s.file_name, ec);
        }
    } else {
        if (s.file.is_open()) flush_store_pages();
        s.file.close();
    }
    s.index_loaded = -1;
}

bool list_store_open() {
    return list_store().file.is_open();
}

void reset_store_constants() {
    list_store_state& s = list_store();
    s.ws_next_free = 1;
    s.ws_capacity = STORE_WORKSPACE_WORDS;
    s.index_loaded = -1;
}

}  // namespace zarn
