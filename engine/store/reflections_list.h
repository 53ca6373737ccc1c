// The reflections list (list type 6): every reflection of the job with the
// values each reciprocal-space step adds, handed from one command to the
// next. Written from the working reflection arrays (store/riflessi.h), read
// back into them or into the phasing order, walked record by record, and
// updated in place.
//
// Layout: a 73-word preamble (all reals): 1 11111, 2 6, 3 serial, 4 0,
// 5 -100, 6 12, 7 record length 19, 8 preamble length 73, 9 53,
// 10-52 reflection parameters 1-43, 53-73 0; then one 19-word stored record
// per reflection and one end record of 19 words -11111. A list of N
// reflections is 73 + 19 (N + 1) words; record k starts at address + 73 +
// 19 (k - 1).
//
// Stored record (words 1-19) and the 64-word reflection record (record
// words in parentheses):
//   1 key (h, k, l in 1-3), 2 |E| (4), 3 |F|² (5), 4 aux 1 (6),
//   5 32 × phase + restriction code (phase in 9, code in 10), 6 σ(I) (11),
//   7 aux 2 (12), 8 flag vector value (13), 9 sin θ/λ (14), 10 reflection
//   flag (15), 11 real-table column 1 (8, and 16 on reading), 12 aux 4 (17),
//   13 aux 3 (18), 14 status word (handed apart), 15 multiplicity (7),
//   16 2θ (19), 17 prior intensity for the next extraction (20), 18 intensity
//   (21), 19 phasing permutation (22).
// Record words 1-3 and 10 hold whole numbers; words 23-64 are zero after a
// read and ignored by the writer. The key is (h + 512) × 1050625 +
// (k + 512) × 1025 + (l + 512); indices must lie in -512..512.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarn {

inline constexpr int REFLECTIONS_LIST_TYPE = 6;
inline constexpr int REFLECTIONS_PREAMBLE = 73;
inline constexpr int REFLECTIONS_RECORD = 19;

/// The unpacked record, word w at [w - 1].
using reflection_record = std::array<float, 64>;

/// The shared state of the one open reflections list.
struct reflection_list_state {
    int address = -1;             // file address of the preamble, -1 when none
    int preamble_position = 0;    // workspace position of the preamble
    int buffer_position = 0;      // workspace position of the 19-word record buffer
    int record_length = REFLECTIONS_RECORD;
    int preamble_length = REFLECTIONS_PREAMBLE;
    int count_copy = 0;           // reflection parameter 2 when opened
    long write_cursor = 0;
    long read_cursor = 0;
    long first_record_mark = 0;
    std::array<float, 43> saved_parameters{};
    std::array<float, 100> record_area{};  // module record area
    // A list being created is entered in the index only once all its
    // records are on file (close_reflection_list).
    bool registration_pending = false;
    int pending_serial = 0;
    int pending_total = 0;
};

reflection_list_state& reflection_list_module();
void reflection_list_release();

// --- reading ---------------------------------------------------------------

/// Makes the stored list the open one: preamble at the workspace free
/// pointer, record buffer behind it, both cursors on record 1.
bool open_reflection_list();
/// open_reflection_list, then the tag word (parameter 43) and mirrored
/// settings 1-13 back from their parameters.
bool open_reflection_list_parameters(std::int32_t& tag);
/// Reads the next record: 0, or -1 at the end of the list (record words 1-3
/// := 512, the others 0) and on a read failure.
int next_list_record(std::int32_t& status, reflection_record& record);
/// As next_list_record, passing over records whose status word is not 0
/// (the write cursor moves past them).
int next_unflagged_record(std::int32_t& status, reflection_record& record);
/// The list's records into the working arrays, in the list's order.
bool reflection_list_to_arrays();
/// The list's records into the phasing table, then the phasing vectors in
/// the phasing order given by each record's permutation entry.
bool reflection_list_to_phasing_table();

// --- writing ---------------------------------------------------------------

/// Builds and stores the preamble of a new list at the free pointer and
/// opens it for writing.
bool write_reflection_preamble();
/// Packs the record and writes it at the write cursor.
bool rewrite_list_record(std::int32_t status, const reflection_record& record);
/// Writes the end record and every dirty page; a new list is entered in
/// the index only here, once all its words are on file.
bool close_reflection_list();
/// A new reflections list from the working arrays.
bool create_reflection_list();
/// The current reflection parameters into preamble words 10-52 of the stored list.
bool rewrite_reflection_preamble();
/// Parameters 43, 3 and 4, then rewrite_reflection_preamble.
bool start_reflection_list(std::int32_t tag, std::int32_t largest, std::int32_t smallest);
/// Writes the values that the phasing code changed (arrays in phasing
/// order) back into the records of their reflections.
bool update_reflection_list(std::int32_t tag);
/// The record pass of the update without its first two steps.
bool update_reflection_records();
/// Working arrays and the list anew from the first crystal phase's reflections.
bool rebuild_reflection_list_from_phase();
/// Record words 12, 13 and 15 from three integer arrays; mode 10 passes
/// over records whose status is not 0. Ends with an end record.
/// The arrays hold one element per updated record; running short of them
/// ends the update in error.
bool update_reflection_words(int mode, std::span<const std::int32_t> word12, std::span<const std::int32_t> word13,
                             std::span<const std::int32_t> word15);

// --- toolkit of the list -------------------------------------------------------

/// Sets record word 9 (the phase) of record i to phases[i - 1] for every
/// record and closes the list with a fresh end record. An array shorter
/// than the list is refused.
bool rewrite_reflection_phases(std::span<const std::int32_t> phases);
/// Selection codes of the row copies: 0 status 0 only; -1 all but status 1;
/// -2 all but negative status; -3 status 1 only; any other value all.
/// Copies the selected records of the open list into rows of 12 reals from
/// rows[0] on (mode 2: word 12 squared, word 11 := word 22, word 5 :=
/// word 21 first; pack 1: row word 12 := status + 10 + 100 trunc(1000 aux3)),
/// then the key sentinel 512 in word 1 of the next row. Rows beyond the
/// array are refused.
bool copy_reflections_to_rows(int mode, int selection, int pack, std::span<float> rows);
/// Writes the rows back into the selected records (the first row at
/// position start, 1-based) and ends the list with a fresh end record.
bool copy_rows_to_reflections(int start, int selection, int pack, std::span<float> rows);
/// Snaps every phase to the values its restriction code allows, lists each
/// reflection on unit 77 and rewrites the list.
bool snap_restricted_phases();

/// The sigma pair of an amplitude σ and a scaled aux value 4.
float sigma_pair_of(float sigma_f, float scaled_aux4);

}  // namespace zarn
