// The phase-set list (list type 16): N sets of M trial phases with a set
// ranking, and the trial reflection snapshots (list type 17), which share
// its "set-list" preamble: one block of the working reflection arrays per
// kept trial.
//
// Set-list preamble, 2N + 15 words: 1-5 head; 6 header words per record
// (11); 7 words per phase (1 packed, 2 unpacked); 8 M; 9 15 (offset of the
// ranking); 10 the preamble length P; 11 the ranked-set count n (N at
// creation); 12-15 0; 16 .. 15 + n the figures of the sets by rank (reals),
// then n set numbers (integers). Record k (1-based) starts at
// address + P + (k - 1) R, R = 11 + M (packed) or 11 + 2M (unpacked): eleven
// header words, then per phase the word K × 512 + φ with K = 1000000 ×
// min(w, 1) rounded (packed), or the phase and its weight (unpacked).
//
// Trial snapshots (type 17): preamble word 6 is the block header length 11,
// 7 the entry length 13, 8 the reflections n per block; block N of
// B = 11 + 13 n words starts at address + P + (N - 1) B; word 12 holds the
// overall temperature factor, reflection i the 12 words from 13 i: packed
// indices of the index table and of the index copy
// (|262144 h + 512 k + l| + 131328), the five reals of the real table, the
// flag and the phase word as reals, |F|, |E| and aux 1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zarn {

inline constexpr int SET_HEADER_WORDS = 11;
inline constexpr int SNAPSHOT_AREA = 560;  // per-trial arrays of the snapshot area

struct phase_set_state {
    int address = -1;
    long first_record = 0;
    int record_length = 0;
    int header_words = SET_HEADER_WORDS;
    int words_per_phase = 1;
    int phases = 0;           // M
    int ranking_offset = 15;
    int preamble_length = 0;  // P
    int sets = 0;             // N, the records of the list
    int preamble_position = 1;
    int buffer_position = 0;
    int phase_position = 0;
    bool open = false;
};

struct trial_snapshot_state {
    // Geometry of the open list (type 17).
    int entries = 0;           // n
    int entry_length = 13;     // L
    int header_length = 11;    // H
    int block_length = 0;      // B
    int preamble_length = 0;   // P
    long first_block = 0;
    int image_position = 0;
    int base_position = 0;
    int trials = 0;            // blocks of the list
    bool open = false;
    // The snapshot area filled by the opening: ranked-trial count and the two per-trial arrays.
    int ranked_count = 0;
    std::array<std::int32_t, SNAPSHOT_AREA> first_array{};
    std::array<std::int32_t, SNAPSHOT_AREA> second_array{};
    int rewrite_position = 1;
    // Values of the phasing and normalisation code that the snapshots use.
    float overall_temperature_factor = 0.0f;
    int trial_keeping_flags[2] = {0, 0};
    int decomposition_count = 1;
    int trials_per_decomposition = 20;
    int ranked_sets = 0;  // the phasing code's count of ranked sets
    std::vector<std::int32_t> trial_block_map = std::vector<std::int32_t>(SNAPSHOT_AREA, 0);
    std::vector<std::int32_t> kept_trial_blocks = std::vector<std::int32_t>(SNAPSHOT_AREA, 0);
};

phase_set_state& phase_set_module();
trial_snapshot_state& trial_snapshot_module();
void phase_set_release();

/// Phase word of a weight and phase, and back. Phases must lie in 0..511.
std::int32_t pack_phase_word(float weight, std::int32_t phase);
void unpack_phase_word(std::int32_t word, float& weight, std::int32_t& phase);

/// A new list of N sets of M phases, every record zero.
bool store_phase_set_list(int m, int n);
/// The same in the unpacked form (phase and weight per phase).
bool store_unpacked_phase_set_list(int m, int n);
/// Opens the list: the ranking into figures and set_numbers (at least n
/// entries each), n the ranked-set count.
bool open_phase_set_list(std::span<float> figures, std::span<std::int32_t> set_numbers, int& n);
/// The same with the preamble at the workspace free pointer.
bool open_phase_set_list_at(std::span<float> figures, std::span<std::int32_t> set_numbers, int& n);
/// Set k (1 .. N) of the open list; any other k is refused.
bool read_phase_set(int k, std::span<std::int32_t, SET_HEADER_WORDS> header, std::span<float> weights,
                    std::span<std::int32_t> phases);
/// Replaces set k; weights above 1 are lowered to 1 in the caller's array.
bool write_phase_set(int k, std::span<const std::int32_t, SET_HEADER_WORDS> header, std::span<float> weights,
                     std::span<const std::int32_t> phases);
bool read_unpacked_phase_set(int k, std::span<std::int32_t, SET_HEADER_WORDS> header, std::span<float> weights,
                             std::span<std::int32_t> phases);
bool write_unpacked_phase_set(int k, std::span<const std::int32_t, SET_HEADER_WORDS> header,
                              std::span<const float> weights, std::span<const std::int32_t> phases);
/// Loads a new ranking; the ranked-set count only ever shrinks.
bool store_phase_set_ranking(std::span<const float> figures, std::span<const std::int32_t> set_numbers, int n);
bool store_phase_set_ranking_at(std::span<const float> figures, std::span<const std::int32_t> set_numbers, int n);

/// The snapshot list's opening: geometry and the snapshot area.
bool open_trial_snapshots();
bool open_trial_snapshots_at();
/// Makes and opens the snapshots once per input file (not when the
/// list-loaded flag of type 17 is set or the status is -1).
bool prepare_trial_snapshots(int status);
/// Creates list type 17 for the trials set beforehand (short: entries of 11 words).
bool create_trial_snapshots(int short_entries);
/// The words of a trial record (20, also the trials kept per decomposition)
/// and the run count among which the stored trials are shared (27 with the
/// trial mode flag, the first trial-keeping flag, else 1).
void set_trial_run_count(int& words);
/// Restores block N (1 .. trials) into the working reflection arrays.
bool read_trial_snapshot(int n, int form);
/// Stores the working reflection arrays and the temperature factor as block N.
bool write_trial_snapshot(int n, int form);
/// The ranked-trial count into the preamble (it only shrinks), with the
/// snapshot area's arrays.
bool set_snapshot_trial_count(int t);
bool set_snapshot_trial_count_at(int t);

}  // namespace zarn
