// Indexing front end: the settings records of the three indexing programs,
// the list of plausible cells that the programs fill, and the exchange with
// the two outside programs DICVOL14 and McMaille (their input files, their
// start as processes and the reading of their result files).
//
// Cell numbers in the list count from 1 (cell n is element n - 1).
// The outside programs are found through a setting (indexing_frontend_module()
// .program_paths), else on PATH, and are started with an argument list and
// never through a shell.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/peak_util.h"
#include "pattern/plausible_cells.h"

namespace zarn {

/// Settings of one indexing program: 23 four-byte words (92 bytes).
struct INDEXING_SETTINGS_TYPE {
    std::int32_t lines_used = 20;                           // word 0
    std::array<std::int32_t, 6> systems{1, 1, 1, 1, 1, 0};  // words 1-6: cub, tet, hex, ort, mon, tri
    float max_edge = 30.0f;                                 // word 7 (Å)
    float beta_min = 90.0f;                                 // word 8 (degrees)
    float beta_max = 125.0f;                                // word 9
    float volume_min = 0.0f;                                // word 10 (Å^3)
    float volume_max = 4000.0f;                             // word 11
    float molecular_weight = 0.0f;                          // word 12
    float density = 0.0f;                                   // word 13
    float density_error = 0.0f;                             // word 14
    float line_error = 0.02f;                               // word 15 (degrees 2θ)
    std::int32_t zero_mode = 0;                             // word 16
    std::int32_t refine_zero = 1;                           // word 17
    float zero_point = 0.0f;                                // word 18
    std::int32_t impurity_lines = 0;                        // word 19
    std::int32_t search_mode = 0;                           // word 20
    float min_fom = 10.0f;                                  // word 21
    float mcmaille_w = 0.25f;                               // word 22
};
static_assert(sizeof(INDEXING_SETTINGS_TYPE) == 92, "the settings record is 23 words");

// Words of a plausible_cell record (see plausible_cells.h) used here.
inline constexpr int CELL_WORD_SIGMA = 6;  // 6-11: deviations of a, b, c, alpha, beta, gamma
inline constexpr int CELL_WORD_VOLUME = 12;
inline constexpr int CELL_WORD_M20 = 13;         // -1: not computed
inline constexpr int CELL_WORD_FOM_NEW = 14;     // -1: not computed
inline constexpr int CELL_WORD_FOM_MCM = 15;     // -1: not computed
inline constexpr int CELL_WORD_ZERO_SHIFT = 16;  // degrees 2θ
inline constexpr int CELL_WORD_UNINDEXED = 17;   // integer
inline constexpr int CELL_WORD_PROGRAM = 24;     // integer: 1 KALVOR, 2 DICVOL, 3 McMaille

/// Integer word w of a record.
std::int32_t cell_int_word(const plausible_cell& c, int w);
void set_cell_int_word(plausible_cell& c, int w, std::int32_t value);
/// The two-letter crystal-system code (bytes 72-73; "" when unset).
std::string cell_code(const plausible_cell& c);
void set_cell_code(plausible_cell& c, std::string_view code);
/// The symmetry text (bytes 74-93), trimmed.
std::string cell_symmetry(const plausible_cell& c);
/// Writes the symmetry text blank-padded to 20 characters.
void set_cell_symmetry(plausible_cell& c, std::string_view text);

/// A result list of one program.
using cell_list = std::vector<plausible_cell>;

/// The job as the indexing front end sees it, set by the driver before it
/// starts an indexing step or a peak-file operation.
struct indexing_job_view {
    float wavelength = 1.54056f;
    float two_theta_min = 0.0f;
    float two_theta_max = 180.0f;
    std::string structure_name = "struct";
    /// The job's folder: where the work files of indexing are written when
    /// no work folder is set.
    std::string job_folder;
    /// The run's stem, which names the work files (empty: their plain names).
    std::string run_stem;
};

/// Module state of the indexing front end.
struct indexing_frontend_state {
    indexing_job_view view;
    std::array<INDEXING_SETTINGS_TYPE, 3> stored;  // KALVOR, DICVOL, McMaille
    bool zero_shift_pending = false;
    float pending_zero_shift = 0.0f;
    /// Paths of the outside programs (DICVOL14, McMaille); empty: look on PATH.
    std::array<std::string, 2> program_paths;
    /// The folder in which the outside programs run and write their files
    /// (empty: the current working folder).
    std::string work_folder;
    /// The support folder, source of McMaille's reflection files.
    std::string support_folder;
    /// Seconds an outside program may run before it is killed (0: no limit).
    float program_time_limit = 600.0f;
};
indexing_frontend_state& indexing_frontend_module();
/// The job's plausible-cell list.
plausible_cell_list& indexing_cell_list();
/// Empties the cell list and the pending zero shift, releases the indexing
/// core's run state and the peak fit's state; settings back to defaults.
void indexing_frontend_release();

/// The folder of the indexing work files: the work folder when one is set,
/// otherwise the job's folder (empty: the current folder).
std::string indexing_folder();

/// The default settings of "kalvor", "dicvol" or "mcmaille"; a wavelength of
/// 0 or less means none was given.
INDEXING_SETTINGS_TYPE indexing_defaults(std::string_view name, float wavelength = 0.0f);
/// Fills the three stored records with their defaults for the wavelength.
void set_indexing_defaults(float wavelength);
/// Only the triclinic system is tried.
void set_triclinic_only(INDEXING_SETTINGS_TYPE& settings);
/// 1 for code 23 (kalvor), 2 for 40 (dicvol), 3 for 41 (mcmaille), else 0.
int indexing_program_of_command(int code);
/// "Kalvor09", "DICVOL14", "McMaille" for programs 1, 2, 3.
std::string indexing_program_label(int program);

int cell_list_size(const plausible_cell_list& list);
void append_cells(plausible_cell_list& list, const cell_list& found);
void resize_cell_list(cell_list& cells, int n);
void clear_cell_list(plausible_cell_list& list);
/// Writes the table of cells; nothing for an empty list.
void print_cell_list(const plausible_cell_list& list, int unit, std::string_view title = {});
/// Makes cells an array of n default records unless it already has n.
void init_cell_records(cell_list& cells, int n);

/// The path of an outside program: the setting when given, else the first
/// executable `names[i]` found on PATH; "" when none is found.
std::string find_indexing_program(int program);
/// Results of `run_outside_program` for a program killed by the window's
/// Stop or by the time limit.
inline constexpr int OUTSIDE_PROGRAM_STOPPED = -2;
inline constexpr int OUTSIDE_PROGRAM_TIMED_OUT = -3;
/// Result of `run_outside_program` for a program ended by a signal (a crash).
inline constexpr int OUTSIDE_PROGRAM_CRASHED = -4;

/// Starts a program with its arguments (no shell) in `folder` (empty: the
/// current folder), with standard input read from `input_text` and standard
/// output and error sent to `log_file` (empty: discarded). The program is
/// killed when the window asks to stop (OUTSIDE_PROGRAM_STOPPED) or when it
/// runs longer than `program_time_limit` (OUTSIDE_PROGRAM_TIMED_OUT).
/// Returns the exit status, -1 when it cannot be started, or
/// OUTSIDE_PROGRAM_CRASHED when a signal ended it.
int run_outside_program(const std::string& path, const std::vector<std::string>& args,
                        const std::string& folder, const std::string& input_text,
                        const std::string& log_file);

/// DICVOL14's input file from the 2θ values of the peaks; false when the
/// file cannot be created.
bool write_dicvol_file(const std::string& file_name, const std::vector<float>& two_theta,
                       std::string_view title, float wavelength,
                       const INDEXING_SETTINGS_TYPE* settings = nullptr);
/// Reads "dicvol_out.ord"; `count` is the number of solutions stored.
void read_dicvol_output(const std::string& file_name, int peak_count, cell_list& cells, int zero_refinement,
                        int& count);
/// Reads one parameter line of a DICVOL block into the record; status 0 or non-zero.
void read_dicvol_cell_line(std::string_view line, const std::array<float, 6>& deviations,
                           plausible_cell& record, int& status);
/// Runs DICVOL14 on the peaks and returns its cells sorted by M20 (largest first).
/// status 0, 2 when the program is not found, 3 when its input file cannot be written.
void run_dicvol(const INDEXING_SETTINGS_TYPE& settings, const std::vector<float>& two_theta,
                std::string_view title, float wavelength, cell_list& cells, int& status);

/// McMaille's input file from the peaks' 2θ values and heights; false when
/// the file cannot be created.
bool write_mcmaille_file(const std::string& file_name, const std::vector<float>& two_theta,
                         const std::vector<float>& heights, std::string_view title, float wavelength,
                         const INDEXING_SETTINGS_TYPE* settings = nullptr);
void read_mcmaille_output(const std::string& file_name, cell_list& cells, int& count, int lines_used);
void run_mcmaille(const INDEXING_SETTINGS_TYPE& settings, const std::vector<float>& two_theta,
                  const std::vector<float>& heights, std::string_view title, float wavelength,
                  cell_list& cells, int& status);

/// Writes the report "<stem>_cell.out" (structure name, peak count and list) and,
/// when "celle_vere.txt" holds the published cell of the structure (its line
/// begins with the whole key "CELL_" + name), which listed cells match it.
void check_known_cell(std::string_view structure_name, int peak_count, const plausible_cell_list& list);

/// The KALVOR keyword lines ("VOL=", "CEM=", "NIX=", "MERIT=", "DENS=",
/// "EDENS=", "MOLW=") of the settings that differ from the defaults;
/// returns their count.
int write_kalvor_keywords(const INDEXING_SETTINGS_TYPE& settings, const INDEXING_SETTINGS_TYPE& defaults,
                          std::vector<std::string>& lines);
/// The front-end form of a record: the code and the symmetry text each
/// followed by a zero byte (bytes 72-74 and 75-95).
std::array<unsigned char, PLAUSIBLE_CELL_BYTES> cell_record_to_c(const plausible_cell& in);
/// Marks the c of the first n peaks that lie farthest from any reflection of
/// the chosen cell (2θ values) with c, every other peak with 0.
void mark_unindexed_peaks(peak_array& peaks, int n, std::span<const float> reflection_2theta, int c);
/// Adds the pending zero shift to the pattern's 2θ column and to every peak.
void apply_pending_zero_shift();
void clear_pending_zero_shift();

}  // namespace zarn
