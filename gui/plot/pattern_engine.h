// The engine entries that the pattern view calls: point edits, the peak
// list, the plot's marker curves and reflection read-outs, and the pattern
// dialogs' commands. Each is a replaceable function, set to the engine's own
// entry where this build has it and empty where it has not: a view command
// whose entry is empty is offered disabled ("not available in this build").
#pragma once

#include <cstdint>
#include <functional>

namespace zarn::gui {

/// The record the peak-search dialog shares with the engine's command.
struct PeakSearchSettings {
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    double minTwoTheta = 0.0;
    double maxTwoTheta = 0.0;
    double intensityThreshold = 0.0;
    std::int32_t sensitivity = 0;
    std::int32_t numberOfPeaks = 0;
    std::int32_t maxNumberOfPeaks = 0;
    bool appendPeaks = false;
};

/// The record the smoothing dialog shares with the engine's command.
struct SmoothingSettings {
    std::int32_t method = 0;
    std::int32_t savgolPoints = 0;
    std::int32_t averagingPoints = 0;
    std::int32_t polynomialOrder = 0;
};

struct PatternEngine {
    /// Adds (4) or deletes (5) a background point, adds (6) or deletes (7) a
    /// peak at plot coordinates (x, y); the engine republishes the pattern.
    std::function<void(int action, double x, double y, int* status)> pointAction;
    /// Removes the peaks at the given 0-based positions.
    std::function<void(const int* indexes, int n)> removePeaks;
    /// Number of points of a marker curve (7 peaks, 3 background points).
    std::function<int(int kind)> markerCount;
    /// Fills a marker curve's 2θ and y values and the first data set's wavelength.
    std::function<void(float* x, float* y, float* wavelength, int kind)> markerPoints;
    /// Reflection (1-based) of a phase (1-based): hkl, 2θ, d; status 0 when found.
    std::function<void(int phase, int reflection, int hkl[3], float* twoTheta, float* d, int* status)>
        reflectionInfo;
    std::function<int()> peakCount;
    /// Four floats per peak: 2θ, d, intensity, FWHM.
    std::function<void(float* out)> peakTable;
    /// Edits or adds (row past the count) a peak from the value in column
    /// (1 2θ, 2 d); writes back the peak's values; status 1 refused, 2 outside.
    std::function<void(float values[4], int row, int column, int* status)> editPeakList;
    std::function<void(int code, PeakSearchSettings* settings)> peakSearchCommand;
    /// Range dialog: 0 open, 1 apply, 2 OK, 3 cancel; degrees 2θ.
    std::function<void(int mode, double* low, double* high)> rangeCommand;
    std::function<int()> intervalCount;
    std::function<void(float* lower, float* upper)> intervalLimits;
    std::function<void(float* lower, float* upper)> setIntervalLimits;
    /// Smoothing dialog: 0 open, 1 and 2 preview, 3 cancel, 4 OK.
    std::function<void(int mode, SmoothingSettings* settings)> smoothingCommand;
};

/// The entries in use (the engine's own by default).
PatternEngine& patternEngine();
/// Puts the engine's own entries back (tests replace some of them).
void resetPatternEngine();

}  // namespace zarn::gui
