// The data command (%data): its directive lines and the data settings they
// set, the loading of the powder pattern into a data set and into the
// working pattern, the run of the stages that follow on the pattern, the
// cell-content summary, and the job start from a powder-data file.
//
// The data settings are module state read by many later stages. The working
// values (wavelengths, smoothing, scale, background record, isotopes,
// content text and the marks) belong to one reading of the directives and
// are kept here so that a later run with reuse_settings sees the same ones.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crystal/spginfom.h"
#include "crystal/unit_cell.h"

namespace zarn {

struct DATASET_TYPE;

/// Length of the pattern-file setting and of the content text.
inline constexpr std::size_t DATA_TEXT_LENGTH = 780;
/// Isotope entries one data command may give.
inline constexpr int MAX_ISOTOPES = 8;
/// Cu K-alpha 1 (Å), the wavelength before any wave line.
inline constexpr float DATA_DEFAULT_WAVELENGTH = 1.54056f;

/// The working values of one reading of the directives.
struct data_working_values {
    std::array<float, 3> wavelengths{DATA_DEFAULT_WAVELENGTH, 0.0f, 0.0f};
    int wavelength_count = 0;  // 0: no wave line
    int smoothing_half_width = 5;
    int smoothing_degree = 3;
    float scale_value = 1000.0f;
    std::array<int, 7> background{0, -1, 6, 5, 50, 0, 0};
    std::vector<std::pair<std::string, float>> isotopes;  // symbol (4 characters), scattering length
    std::string content_text;
    bool content_given = false;
    bool space_group_given = false;
    bool search_given = false;
    bool smoothing_given = false;
    bool histogram_given = false;
    bool standard_requested = false;
    bool norefine_requested = false;
    bool radiation_given = false;
    bool scale_given = false;
    bool origin_shift_given = false;
    bool indexing_follows = false;
    bool structure_work_pending = false;
    std::string message_line;  // first 80 characters of the current line
    bool spg_lookup_found = false;
    std::string space_group_symbol;  // the spac symbol as looked up (lower case)
};

/// The data settings.
struct data_settings_state {
    std::string pattern_file_name;  // at most 780 characters
    int pattern_format = 14;
    int radiation_type = 0;  // 0 X-rays, 1 neutrons, 2 electrons
    int synchrotron_flag = 0;
    int alpha2_stripping_request = 0;
    int histogram_bars = 3;
    int nogh_flag = 0;
    int peak_profile_kind = 1;   // 1 Pearson VII, 2 Gaussian
    int peak_position_kind = 1;  // 1 d-spacings, 2 2θ
    int peak_search_request = 0;
    std::string external_peak_file;  // at most 80 characters
    int external_peak_file_flag = 0;
    int space_group_mode = -1;  // -1 undecided, 0 given, 1 determine it
    int space_group_determination_flag = 0;
    int equipartition_flag = 0;
    int known_structure_flag = 0;
    bool anomalous_flag = false;
    int print_level = 0;
    bool range_given = false;
    float pattern_2theta_min = -0.01f;
    float pattern_2theta_max = -0.01f;
    float pattern_step = 0.0f;
    float project_2theta_min = -0.01f;  // the range kept for the new-project record
    float project_2theta_max = -0.01f;
    // The "fwhm" overlap factor is riflessi_module().overlap_width_factor.
    float rho_max = 2.0f;
    float zero_shift = -1.0e-9f;
    float thcorr_value = 0.0f;
    int cell_given = 0;
    std::array<float, 3> wavelength_ratios{1.0f, 0.5f, 0.2f};
    std::array<int, 3> origin_shift{0, 0, 0};
    SPACEG_TYPE data_space_group;
    bool rhombohedral_axes = false;

    // Cell choice after indexing and the space-group determination.
    int space_group_search_stage = 0;  // 0 ordinary, -1 after a cell choice, 1 inside the indexing core
    std::array<int, 2> space_group_determination_progress{1, 0};
    int alpha2_request_saved = 0;
    int show_unindexed_marks = 0;

    // Results of the cell-content summary.
    float atoms_per_asymmetric_unit = 0.0f;
    float content_sigma_ratio = 0.0f;
    int largest_e_count = 0;  // 0 or less: not yet derived
    float last_r_fit = 0.0f;

    // The working pattern and its point count live in the "Conteggi" data
    // module (store/data_modules.h).

    data_working_values work;
};

/// The single data-settings state.
data_settings_state& data_settings();

/// Value of the working pattern at row i, column c (both 1-based).
float& counts_at(int i, int c);
/// Frees and allocates the working pattern for n rows (all zero).
void allocate_counts_table(int n);

/// Points the space-group look-up at the run's space-group file when the
/// start-up has not done so.
void use_run_spacegroup_file();

/// Returns the settings that the initialize command resets to their initial values.
void reset_data_command_settings();

/// Reads the data command's directive lines (the command at position
/// `position` of the command list, 0: the first data command), checks them
/// and loads the pattern. status 0, -1 directive or consistency error, -2 no
/// wavelength, the reader's status, or the first failure of a later loading step.
void read_data_directives(int data_kind, int& status, int position = 0);

/// The loading that ends read_data_directives: the pattern (data kind 4) or
/// the wavelength (data kind 2), the content, the reflection list and the
/// reports. status as read_data_directives.
void load_data_pattern(int data_kind, int& status);
/// Reads the job's reflection file under the current group (data kind 2)
/// and hands it on: overlap groups, epsilons, amplitudes and, with the list
/// store open, the cell, group and reflections lists. status -1 on failure.
void read_job_reflection_file(int& status);

/// Installs the content of the last reading in the first crystal phase; status -1 on failure.
void apply_cell_content(int& status);

/// Executes the data command. With reuse_settings the directives are not
/// read and nothing is loaded again.
void run_data_directive(int data_kind, bool reuse_settings, bool may_pause, int& status,
                        int& directive_status, int position = 0);

/// The working pattern from a data set (columns 1, 2, 7; range and step).
void copy_dataset_to_counts_table(const DATASET_TYPE& ds);

/// 2θ (degrees) for ρ = q = (sin θ / λ)² at the working wavelength.
float two_theta_from_q(float q);

// ---- The job's crystal ------------------------------------------------------

struct CRYSTAL_PHASE_T;
/// The first crystal phase of the job (created when the job has none).
CRYSTAL_PHASE_T& job_phase();
/// The current cell (the first phase's cell; the default cube without one).
cell6 job_cell();
/// Installs a cell in the first phase.
void install_job_cell(const cell6& p);
/// Installs a space group in the first phase.
void install_job_space_group(const SPACEG_TYPE& group);
/// Whether the first phase's cell changed after its first installation.
bool& cell_changed_mark();

// ---- Job start from a data file -------------------------------------------

/// Starts a job from a powder-data file, or adds its pattern to the job when
/// append is not 0. status 0, or the reader's non-zero status.
void open_data_job(std::string_view file_name, std::string_view listing_name, int append, int& status);
/// The C-callable form of the main window's pattern import.
extern "C" void open_pattern_from_gui(const char* file_name, int file_length, const char* listing_name,
                                      int listing_length, int append, int* status);
/// Makes the data set the working pattern; nothing when it has no points.
void install_dataset(const DATASET_TYPE& ds);
/// Tells the main window which actions are usable now.
void update_job_actions();
/// The action code update_job_actions passes (0 when none).
int job_action_code();

// ---- Summaries -------------------------------------------------------------

void set_content_from_formula(std::string_view formula, int& status);
void set_job_cell(const cell6& p, bool& changed);
void print_cell_content_summary(int data_kind, int& status);
void write_structure_summary(int unit);
/// The number of largest E-values to phase for the atoms per asymmetric unit.
int derive_largest_e_count(float atoms_per_asu, bool centrosymmetric, int n_operators);

}  // namespace zarn
