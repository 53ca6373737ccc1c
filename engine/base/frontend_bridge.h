// The engine's calls into the front end (main window, message boxes, the
// run-information table, progress bar and status line).
//
// The front end installs its functions at start-up; every entry that is not
// installed does nothing (or answers as a run without a window would), so the
// engine runs unchanged in batch mode where no window exists. It sits in the
// base layer so that every stage (pattern plot, viewer, dialogs) can reach
// the window without depending on the driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// One new peak offered to the user (texts NUL-terminated in 20 characters).
struct FourierPeakEntry {
    char label[20] = {};
    float height = 0.0f;
    float distance = 0.0f;  // to the model, angstrom
    char from[20] = {};     // label of the nearest old atom
    int keep = 0;           // set to 1 by the dialog for every peak kept
};

/// One row of the trial explorer: trial number, its set's CFOM, done (0 or
/// the rank) and RF.
struct trial_row {
    std::int32_t trial = 0;
    float cfom = 0.0f;
    std::int32_t done = 0;
    float rf = 0.0f;
};

/// One plausible space group of the determination's list (texts trimmed
/// and NUL-terminated).
struct SPACE_GROUP_LIST_ROW {
    std::int32_t number = 0;
    char symbol[12] = {};
    char extinction_symbol[24] = {};
    float fom = 0.0f;
    std::int32_t nabs = 0, nasym = 0, csd_count = 0;
    float csd_percent = 0.0f;
    std::int32_t rank = 0;
    std::int32_t chiral = 0;  // 1 chiral, 0 not
};

/// One reflection that an extinction symbol declares absent, as the
/// absent-reflection window shows it (condition trimmed, NUL-terminated).
struct ABSENT_REFLECTION_ROW {
    std::int32_t position = 0;  // 1-based, in the determination's reflection table
    std::int32_t h = 0, k = 0, l = 0;
    char condition[52] = {};
    float value = 0.0f;
    std::int32_t type = 1;  // 1 overlaps nothing, 2 otherwise
};

/// One plausible cell of the indexing list as the cell-list window shows it
/// (100 bytes): a, b, c, alpha, beta, gamma, their deviations, volume, M20,
/// FoM(new), McM20 (<= 0: not computed), zero shift; unindexed lines; the
/// crystal-system code and the symmetry text, NUL-terminated; the program
/// (1 KALVOR, 2 DICVOL14, 3 McMaille).
struct CELL_LIST_ROW {
    float values[17] = {};
    std::int32_t unindexed = 0;
    char system_code[3] = {};
    char symmetry[21] = {};
    std::int32_t program = 0;
};
static_assert(sizeof(CELL_LIST_ROW) == 100, "a cell row is 25 words");

/// What the "Missing Information" window exchanges with the engine: the cell
/// (Å, degrees), the setting's index in the 530-entry table (-1 for a symbol
/// typed by the user), symbol and formula as UTF-8 bytes with their byte
/// counts (NUL-terminated, at most the buffer less one byte), the find flag
/// (1: the group is to be determined) and the result (1 accepted, 0 not).
struct SPACE_GROUP_OPTIONS {
    static constexpr int SYMBOL_BYTES = 72;
    static constexpr int FORMULA_BYTES = 200;
    double cell[6] = {};
    std::int32_t index = -1;
    char symbol[SYMBOL_BYTES] = {};
    std::int32_t symbol_length = 0;
    char formula[FORMULA_BYTES] = {};
    std::int32_t formula_length = 0;
    std::int32_t find = 1;
    std::int32_t result = 0;
};

/// The front end's functions; a null member means "not available".
struct frontend_bridge {
    // Application object: name and version of the program.
    void (*getApplicationNameVersion)(std::string& name, std::string& version) = nullptr;
    // Message box of a kind (1..9); returns 1 OK/Yes, 2 Cancel/No, 0 none.
    int (*showMessage)(std::string_view title, std::string_view text, int kind) = nullptr;
    // Run-information table.
    void (*setInfoTableText)(std::string_view text, int row, int pump) = nullptr;
    void (*removeInfoTableRow)(int row, int pump) = nullptr;
    void (*clearInfoTable)(int pump) = nullptr;
    void (*setInfoTableRowCount)(int rows, int pump) = nullptr;
    int (*findInfoTableRow)(std::string_view text) = nullptr;
    int (*infoTableRowCount)() = nullptr;
    // Progress bar and status line.
    void (*setProgress)(int value, int maximum, int pump) = nullptr;
    void (*setProgressFormat)(std::string_view text, int pump) = nullptr;
    void (*setProgressVisible)(int on, int pump) = nullptr;
    void (*setStatusText)(std::string_view text) = nullptr;
    void (*setStatusEvents)(int on) = nullptr;
    // Window state.
    void (*setGuiPresent)() = nullptr;
    void (*setEnabledActionsFromEngine)(int state, int on) = nullptr;
    void (*showNextToolBar)(int on) = nullptr;
    void (*waitForNext)() = nullptr;
    void (*processEventsIfGui)() = nullptr;
    // Modal list choice: fills `choice` (row, 1-based).
    void (*chooseFromStringList)(std::string_view title, std::string_view prompt, int rows, int columns,
                                 int preview, int& choice) = nullptr;
    // Pattern plot. Arrays are n single-precision values; `kind` is the index
    // of the curve's name in the plot's list of curve names; `shown` is 1 for
    // a visible curve; `wavelength` (Å) converts 2θ to d when the plot's x
    // axis shows d-spacings.
    void (*plotClear)() = nullptr;
    void (*plotPatternCurve)(const float* x, const float* y, int n, int kind, int shown, float wavelength,
                             std::string_view name) = nullptr;
    void (*plotReflectionTicks)(const float* positions, int n, int kind, int shown, float wavelength) = nullptr;
    void (*plotRefresh)() = nullptr;
    // Rescale flag for the next plotRefresh (flag != 0: fit the axes to the data).
    void (*setPlotFlag)(int flag) = nullptr;
    // Wilson chart in place of the pattern: the n curve points (x ascending),
    // the fitted line's two points and the B the chart reports (b <= 0: the
    // fit's B, replaced by 0.001 for the normalisation).
    void (*plotWilson)(const double* x, const double* y, int n, const double* line_x, const double* line_y,
                       float b) = nullptr;
    // Second plot (the window's Plot dock): a point appended to series n
    // (1-based; a series is added while fewer exist, then the point goes to
    // the newest), and new axis titles, which clear the plot first.
    void (*addPlotPoint)(int series, float x, float y) = nullptr;
    void (*setPlotAxisTitles)(std::string_view x_title, std::string_view y_title) = nullptr;
    // Status texts without letting events through first (a long step's own
    // pacing), and back; only in a run with a window.
    void (*suspendStatusEvents)() = nullptr;
    void (*resumeStatusEvents)() = nullptr;
    // A file the engine wrote becomes the window's current file ("Data",
    // "Input" or "Project" in the recent files) with its listing.
    void (*showOutputFile)(std::string_view path, std::string_view listing, std::string_view kind) = nullptr;
    // The user's home folder (false, folder untouched, when it is unknown) and
    // the program's folder.
    bool (*getHomeDir)(std::string& folder) = nullptr;
    void (*getApplicationDir)(std::string& folder) = nullptr;
    // Peak-list panel: reloads its list from the engine when it is visible.
    void (*refreshPeakListIfVisible)() = nullptr;
    // 3-D viewer, Fourier maps: whether a slot holds a map (1) or not (0); a
    // map handed over with its name, grid (three point counts), reflection
    // count, resolution (A), statistics and contour value; the centre,
    // radius (A, values <= 0 ignored) and shown flag of the displayed region.
    int (*isMapSlotUsed)(int slot) = nullptr;
    void (*passMapSection)(std::string_view name, int slots, int first_slot, const int* grid, int reflections,
                           float resolution, float minimum, float maximum, float mean, float rms, float contour,
                           int maps) = nullptr;
    void (*setMapCentre)(float x, float y, float z) = nullptr;
    void (*setMapRadius)(float radius) = nullptr;
    void (*setMapShown)(int slot, int on) = nullptr;
    // 3-D viewer, structures: shown or not; prepared for a new file (name, or
    // empty); editing actions enabled by a state code; the engine's current
    // structure (its atoms, bonds, species, cell and group) shown again.
    int (*viewerIsVisible)() = nullptr;
    void (*resetViewerForFile)(std::string_view name) = nullptr;
    void (*updateViewerActions)(int state) = nullptr;
    void (*showCurrentStructureInViewer)() = nullptr;
    // Peak list of a Fourier map: shows the entries, waits until the dialog
    // closes and returns with the keep flags of the chosen entries set.
    void (*showFourierPeakList)(FourierPeakEntry* entries, int count, int old_atoms) = nullptr;
    // Space-group list: shows the n candidates and waits; choice is the
    // chosen row's position in `rows` plus one, 0 when closed without one.
    void (*chooseSpaceGroup)(const SPACE_GROUP_LIST_ROW* rows, int n, int& choice) = nullptr;
    // Pattern plot: marks the reflections at these 0-based positions of the
    // plot's first reflection row (phase 1's list) as systematically absent
    // (n = 0 clears the marks).
    void (*setReflectionFlags)(const std::int32_t* positions, int n) = nullptr;
    /// Cell list after indexing: shows the n cells with cell `choice` (1-based)
    /// preselected, previews each row the user selects, waits until the window
    /// closes; choice becomes the chosen cell's number, 0 when none was chosen.
    void (*chooseCell)(int n, const CELL_LIST_ROW* rows, int& choice) = nullptr;
    /// "Missing Information": shows the options and waits; writes them back
    /// (and result 1) when the user accepted.
    void (*askSpaceGroupOptions)(SPACE_GROUP_OPTIONS& options) = nullptr;
    /// Runs an outside program under the window (live output, Abort, Stop):
    /// program path and arguments (no shell), working folder, the answers
    /// typed on its input, the file that receives its output, a time limit
    /// (s, 0 none). Returns the exit status, -1 when it could not start, -2
    /// killed by the user, -3 past the limit, -4 crashed.
    int (*runOutsideProgram)(const std::string& path, const std::vector<std::string>& args, const std::string& folder,
                             const std::string& input_text, const std::string& log_file, float time_limit) = nullptr;
    /// Fills and shows the trial explorer (rows: one per trial, valid for the call).
    void (*showExploreTrials)(int procedure, int shift_and_fix, int count, int best, const trial_row* rows) = nullptr;
};


/// The installed bridge (all members null until a front end installs it).
frontend_bridge& frontend();

/// Lets the window handle its events during a long computation (nothing in batch).
inline void process_events_if_gui() {
    if (frontend().processEventsIfGui) frontend().processEventsIfGui();
}

/// Installs a front end's functions (a default-constructed bridge removes them).
void install_frontend(const frontend_bridge& bridge);

/// The application name and version as the front end reports them; without a
/// front end, "zarn" and the version the program was built with.
void application_name_version(std::string& name, std::string& version);

}  // namespace zarn
