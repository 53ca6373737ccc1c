// A fresh list store on a temporary file, with the messages it shows.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_channel.h"
#include "common/test_support.h"
#include "store/data_modules.h"
#include "store/list_store.h"

namespace zarn::testing {

/// Messages shown since the last clear (title and text).
inline std::vector<std::string>& shown_messages() {
    static std::vector<std::string> m;
    return m;
}

inline int record_message(std::string_view, std::string_view text, int) {
    shown_messages().emplace_back(text);
    return 1;
}

inline bool message_shown(std::string_view part) {
    for (const std::string& m : shown_messages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

/// The words of a file, 4 bytes each, little-endian as written.
inline std::vector<std::int32_t> file_words(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

inline std::int32_t real_word(float v) {
    return std::bit_cast<std::int32_t>(v);
}

/// Each test gets a freshly formatted store with `frames` frames.
class StoreTest : public ::testing::Test {
protected:
    int frames = STORE_DEFAULT_FRAMES;

    void SetUp() override { open_store(); }

    void open_store() {
        dir_ = fresh_temp_dir("store");
        path_ = dir_ / "job.bin";
        list_store_release();
        set_store_frame_count(frames);
        data_modules().workspace_words = STORE_WORKSPACE_WORDS;
        std::int32_t mode = 2;
        allocate_workspace(mode);
        mode = 1;
        allocate_workspace(mode);
        set_show_message_handler(record_message);
        shown_messages().clear();
        int status = 0;
        open_fresh_list_store(path_, status);
        ASSERT_EQ(status, 0);
        clear_store_failure();
    }

    void TearDown() override {
        close_list_store(true);
        list_store_release();
        set_store_frame_count(STORE_DEFAULT_FRAMES);
        set_show_message_handler(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// The file as written so far (after a write-back).
    std::vector<std::int32_t> words_on_file() {
        flush_store_pages();
        return file_words(path_);
    }

    std::filesystem::path dir_, path_;
};

}  // namespace zarn::testing
