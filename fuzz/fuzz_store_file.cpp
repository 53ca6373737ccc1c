// Fuzz target for the list store's structure file (.bin): a damaged store is
// opened as a later job or a project load opens it, and every list reader
// then reads from it.
//
// The first byte chooses the form of the rest. Even: the rest is the whole
// file. Odd: the rest is a series of 8-byte patches (a 4-byte word position,
// taken modulo the file's words, and the 4-byte word put there) applied to a
// sound store that holds a cell, P 21/c, a reflections list, triplet and
// quartet lists, phase sets, the pseudo-translation list and the entry
// table, built once per process; so a few changed words reach deep into the
// readers. Bit 1 of the first byte opens the file as a project load does,
// else as an instruction run that keeps its store.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/errormod.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "fuzz_support.h"
#include "store/atomic_parameters.h"
#include "store/cell_list.h"
#include "store/data_modules.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/pattern_peaks.h"
#include "store/phase_set_list.h"
#include "store/pseudo_translation_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/store_reset.h"
#include "store/store_toolkit.h"
#include "store/symmetry_list.h"
#include "store/weighting_scheme.h"

namespace {

using namespace zarn;

std::string support_file(const char* name) {
    return std::string(ZARN_SUPPORT_DIR) + "/" + name;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The store layer back to its start, as the job reset leaves it (this target
// links the store layer alone, so that it builds quickly).
void reset_store_layer() {
    list_store_release();
    store_modules_release();
    symmetry_area_release();
}

// Messages answered without a front end, and the listing sent nowhere.
void quiet() {
    set_show_message_handler([](std::string_view, std::string_view, int) { return 1; });
    static const bool listing_closed = fio::open_unit(6, "/dev/null", fio::open_mode::replace);
    (void)listing_closed;
}

void fresh_workspace() {
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t mode = 2;
    allocate_workspace(mode);
    mode = 1;
    allocate_workspace(mode);
}

// The bytes of a sound store with one list of each family the readers below
// take, written through the store's own writers.
const std::string& sound_store() {
    static const std::string bytes = [] {
        ERROR_TYPE error;
        read_atom_properties(support_file("AtomProperties.xen"), error);
        spginfom_module().library_file_name = support_file("syminfo.lib");
        if (!error.error) read_syminfo(error);
        if (error.error) {
            std::fprintf(stderr, "fuzz_store_file: support files not found in %s\n", ZARN_SUPPORT_DIR);
            std::abort();
        }
        spg_data_file_path() = support_file("zarn.spg");
        reset_store_layer();
        fresh_workspace();
        const std::string path = (fuzz::work_dir() / "sound.bin").string();
        int status = 0;
        open_fresh_list_store(path, status);
        bool ok = status == 0;
        const std::array<float, 13> cell{7.1f, 8.2f, 9.3f, 90.0f, 101.5f, 90.0f, 0, 0, 0, 0, 0, 0, 0};
        ok = ok && store_cell_list(cell);
        set_symmetry_symbol("p 21/c");
        interpret_space_group_symbol(0, {0, 0, 0}, status);
        ok = ok && status == 0 && store_symmetry_list();
        riflessi_state& r = riflessi_module();
        alloc_riflessi_arrays(2);
        r.refl_count = 30;
        alloc_riflessi_arrays(1);
        for (int i = 1; i <= r.refl_count; ++i) {
            r.refl_hkl_codes(i, 1) = i % 4;
            r.refl_hkl_codes(i, 2) = 1 + i % 3;
            r.refl_hkl_codes(i, 3) = i / 4;
            r.refl_hkl_codes(i, 4) = 1;
            r.refl_hkl_codes(i, 5) = 32 * (7 * i % 360) + 13;
            r.refl_e(i) = 3.0f - 0.08f * static_cast<float>(i);
            r.refl_f(i) = 40.0f - static_cast<float>(i);
            r.refl_multiplicity(i) = 2 + 2 * (i % 2);
            r.refl_two_theta(i) = 5.0f + static_cast<float>(i);
        }
        set_refl_param(3, 20);
        set_refl_param(4, 10);
        set_refl_param(5, 3);
        set_refl_param(6, 3);
        set_refl_param(7, 7);
        ok = ok && create_reflection_list();
        std::vector<std::int32_t> triplets, quartets;
        for (int j = 0; j < 12; ++j) {
            triplets.insert(triplets.end(), {1 + j, 2 + j, 3 + j});
            quartets.insert(quartets.end(), {1 + j, 2 + j, 3 + j, 0, 0, 0, 0});
        }
        ok = ok && store_invariant_list(0, 8, 12, {12, 12, 0, 0}, triplets);
        ok = ok && store_invariant_list(0, 20, 12, {12, 12, 0, 0}, quartets);
        ok = ok && store_phase_set_list(20, 4);
        ok = ok && store_pseudotranslation_list();
        ok = ok && store_entry_table_list();
        close_list_store(false);
        if (!ok) {
            std::fprintf(stderr, "fuzz_store_file: the sound store could not be built\n");
            std::abort();
        }
        std::string b = read_all(path);
        fuzz::remove_work_file(path);
        return b;
    }();
    return bytes;
}

// Every reader of the lists above, each after a fresh failure flag; what
// they return does not matter, only that they neither crash nor misbehave.
void read_every_list() {
    auto run = [](auto reader) {
        clear_store_failure();
        list_store().ws_next_free = 1;
        reader();
    };
    run([] { return load_cell_list(); });
    run([] { return load_symmetry_list(); });
    run([] { return load_symmetry_operators(); });
    run([] { return reflection_list_to_arrays(); });
    run([] {
        reflection_record rec{};
        std::int32_t status = 0;
        if (!open_reflection_list()) return false;
        for (int k = 0; k < 100 && next_list_record(status, rec) == 0; ++k) {
        }
        return true;
    });
    for (int type : {8, 9, 20, 26}) {
        run([type] {
            std::array<std::int32_t, 5> w{};
            std::vector<std::int32_t> words(7 * 64);
            return load_invariant_list(-1, type, w, 1, {}) && load_invariant_list(0, type, w, 1, words);
        });
    }
    run([] {
        std::vector<float> figures(64);
        std::vector<std::int32_t> numbers(64);
        int n = 0;
        if (!open_phase_set_list(figures, numbers, n)) return false;
        std::array<std::int32_t, SET_HEADER_WORDS> header{};
        std::vector<float> weights(64);
        std::vector<std::int32_t> phases(64);
        for (int k = 1; k <= 3; ++k) read_phase_set(k, header, weights, phases);
        return true;
    });
    run([] { return load_pseudotranslation_list(); });
    run([] { return load_entry_table_list(); });
    run([] { return fetch_list_18_parameters(); });
    run([] { return load_weighting_scheme(); });
    run([] { return load_atomic_parameters_copy(); });
    run([] { return read_pattern_peak_list(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return -1;
    quiet();
    std::string file;
    if (data[0] & 1) {
        file = sound_store();
        const std::size_t words = file.size() / 4;
        for (std::size_t at = 1; at + 8 <= size; at += 8) {
            std::uint32_t position = 0;
            std::memcpy(&position, data + at, 4);
            std::memcpy(file.data() + 4 * (position % words), data + at + 4, 4);
        }
    } else {
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    const std::string path = zarn::fuzz::write_work_file("store.bin", file);
    if (path.empty()) return 0;
    reset_store_layer();
    fresh_workspace();
    int status = 0;
    if (data[0] & 2) {
        zarn::reopen_list_store_file(path, status);
    } else {
        int formatted = 0;
        zarn::open_list_store(path, false, formatted, status);
    }
    if (status == 0) read_every_list();
    zarn::close_list_store(true);
    zarn::list_store_release();
    zarn::fuzz::remove_work_file(path);
    return 0;
}
