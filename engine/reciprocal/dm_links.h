// What the direct-methods commands (invariants, phase, the phasing half of
// pemvo) need of the layers above them and of the stages built apart: the
// driver's listing banner, run-information rows, progress bar, trial rows,
// the current command's directive lines and the generated-command queue,
// the data command's settings; and the job words that other stages
// (normalisation, Patterson, anomalous dispersion, Fourier, density
// modification, trials) set and the direct-methods steps read.
//
// The driver registers the hooks in its start-up routine
// (register_direct_methods_links). Calling a hook that is not registered is
// an engine fault: the step ends with "<service> is not available in this
// build", never silently.
//
// The reflection parameters that the direct-methods steps read from the
// reflections list (store/riflessi.h, parameters p at refl_param(p)) are
// named here; see CONVENTIONS.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// ---------------------------------------------------------------------------
// Reflection parameters carried by the reflections list
// ---------------------------------------------------------------------------

inline constexpr int RP_COUNT = 2;             // N, the reflection count
inline constexpr int RP_STRONG = 3;            // number of largest E values to phase
inline constexpr int RP_WEAK = 4;              // number of smallest E values (psi-zero, quartets)
inline constexpr int RP_HMAX = 5;              // largest |h|, then |k| (6) and |l| (7)
inline constexpr int RP_SIGMA_FLAG = 8;        // nonzero: parameter 14 holds sigma3/sigma2^(3/2)
inline constexpr int RP_PSEUDO_COUNT = 9;      // number of pseudo-translations of the normalisation
inline constexpr int RP_KNOWN_PHASES = 10;     // 1: the list carries the phases of a known structure
inline constexpr int RP_RADIATION = 11;        // 0 X-rays, 1 neutrons, 2 electrons
inline constexpr int RP_SIGMA_RATIO = 14;      // real: the stored sigma3/sigma2^(3/2)
inline constexpr int RP_PASS_COUNTER_1 = 20;   // the four pass counters of the normalisation
inline constexpr int RP_PASS_COUNTER_2 = 23;   // and extraction steps
inline constexpr int RP_MODE = 24;             // reflection_list_mode (1: anomalous data set)
inline constexpr int RP_PASS_COUNTER_3 = 27;
inline constexpr int RP_PASS_COUNTER_4 = 28;
inline constexpr int RP_TAG = 43;              // tag word (the random generator's state)

// ---------------------------------------------------------------------------
// Hooks into the layers above
// ---------------------------------------------------------------------------

struct dm_link_hooks_type {
    /// The directive lines of the command being run (each advances the
    /// run-wide directive cursor by one when it is read).
    std::vector<std::string> (*command_lines)() = nullptr;
    void (*print_routine_banner)(std::string_view name) = nullptr;
    void (*clear_info_rows)() = nullptr;
    void (*set_info_row_count)(int rows, int pump) = nullptr;
    /// A run-information row; colour 0 plain, 2 highlighted.
    void (*put_info_row)(std::string_view text, int row, int colour) = nullptr;
    void (*show_progress)(int maximum) = nullptr;
    void (*set_progress)(int value, int maximum) = nullptr;
    void (*hide_progress)() = nullptr;
    void (*put_trial_info_rows)(int trial, int total, float cfom, float best) = nullptr;
    /// The data command's settings.
    int (*known_structure)() = nullptr;   // 1: "know" was given
    int (*radiation_type)() = nullptr;    // 0 X-rays, 1 neutrons, 2 electrons
    bool (*synchrotron)() = nullptr;      // the "sync" switch
    /// A phase command with the one directive line runs right after the
    /// current command; false when it cannot be queued.
    bool (*queue_phase_command)(const std::string& directive) = nullptr;
    /// The directive lines of the job's first normal and invariants commands
    /// kept at the top of the directive store for a re-run from a step;
    /// false (nothing written) when they would overwrite the job's own lines.
    bool (*keep_rerun_directives)() = nullptr;
};
dm_link_hooks_type& dm_link_hooks();

/// Ends the step: "<service> is not available in this build" (EngineStop).
[[noreturn]] void dm_link_missing(std::string_view service);

// The hooks through checked calls.
std::vector<std::string> dm_command_lines();
void dm_banner(std::string_view name);
void dm_clear_info_rows();
void dm_set_info_row_count(int rows, int pump);
void dm_info_row(std::string_view text, int row, int colour = 0);
void dm_show_progress(int maximum);
void dm_set_progress(int value, int maximum);
void dm_hide_progress();
void dm_trial_rows(int trial, int total, float cfom, float best);
bool dm_gui_present();
int dm_known_structure();
int dm_radiation_type();
bool dm_synchrotron();

// ---------------------------------------------------------------------------
// Job words shared with other stages
// ---------------------------------------------------------------------------

/// One entry of the known-phase list (reflection number of the phasing
/// table, phase in whole degrees, weight).
struct known_phase_entry {
    int reflection = 0;
    int phase = 0;
    float weight = 0.0f;
};

inline constexpr int KNOWN_PHASE_CAPACITY = 200;

struct dm_job_words_type {
    // Normalisation and extraction (prior information).
    int prior_pass_counter = 0;
    int prior_pass_limit = 0;
    int new_phase_procedure = 0;       // the normal command's "newp"
    float new_phase_companion = 0.0f;  // 0.99 with newp
    float newp_e_limit = 0.0f;
    int proposed_percentage = 0;       // 15 or 0
    int systematic_decomposition_request = 0;
    int phase_since_initialize = 0;    // a phase command has run since initialize
    // Patterson procedure.
    int patterson_route_flag = 0;
    std::vector<int> patterson_species;  // 1-based positions in the job species list
    int patterson_mode = 0;              // pemvo
    // Anomalous-dispersion phasing.
    int anomalous_phasing_flag = 0;
    // Fourier/least-squares procedure.
    int fourier_stage_word = 0;
    int fourier_recycle_mode = 0;
    std::vector<known_phase_entry> known_phases;  // the recycled phases
    // Trials and density modification.
    int trial_tables = -1;               // >= 0: sub-lattice indices are kept
    std::vector<std::array<int, 3>> sublattice_hkl;
    int trial_limits[2] = {20, 20};
    int systematic_decomposition_run = 0;
    int systematic_switches[2] = {0, 0};
    int decomposition_number = 0;
    int decomposition_total = 0;
    int decomposition_counter = 0;
    int decomposition_line = 0;
    int decomposition_line_flag = 0;
    std::vector<int> per_set_list;       // per-set values appended for the trial selection
    int protected_sets = 0;
    // The initialize command's switch of the weak-reflection overlap diagnostic.
    int weak_overlap_switch = 0;
};
dm_job_words_type& dm_job_words();
void dm_job_words_release();

/// Every direct-methods module released (the engine-wide reset of a job).
void direct_methods_release();

}  // namespace zarn
