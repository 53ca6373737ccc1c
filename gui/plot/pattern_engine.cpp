#include "plot/pattern_engine.h"

#include <array>

#include "driver/pattern_dialogs.h"
#include "pattern/peaks/peak_entries.h"
#include "pattern/plot/pattern_plot.h"

namespace zarn::gui {

namespace {

peak_search_values toEngine(const PeakSearchSettings& s) {
    peak_search_values v;
    v.range_low = s.lowerLimit;
    v.range_high = s.upperLimit;
    v.interval_min = s.minTwoTheta;
    v.interval_max = s.maxTwoTheta;
    v.threshold_percent = s.intensityThreshold;
    v.sensitivity = s.sensitivity;
    v.peak_number = s.numberOfPeaks;
    v.peak_number_limit = s.maxNumberOfPeaks;
    v.append_new = s.appendPeaks;
    return v;
}

void fromEngine(const peak_search_values& v, PeakSearchSettings& s) {
    s.lowerLimit = v.range_low;
    s.upperLimit = v.range_high;
    s.minTwoTheta = v.interval_min;
    s.maxTwoTheta = v.interval_max;
    s.intensityThreshold = v.threshold_percent;
    s.sensitivity = v.sensitivity;
    s.numberOfPeaks = v.peak_number;
    s.maxNumberOfPeaks = v.peak_number_limit;
    s.appendPeaks = v.append_new;
}

PatternEngine engineEntries() {
    PatternEngine e;
    e.pointAction = [](int action, double x, double y, int* status) {
        int st = 0;
        pattern_point_action(action, x, y, st);
        if (status) *status = st;
    };
    e.removePeaks = [](const int* indexes, int n) { remove_peaks(indexes, n); };
    e.markerCount = [](int kind) { return plot_marker_count(kind); };
    e.markerPoints = [](float* x, float* y, float* wavelength, int kind) {
        float w = 0.0f;
        plot_marker_points(x, y, w, kind);
        if (wavelength) *wavelength = w;
    };
    e.reflectionInfo = [](int phase, int reflection, int hkl[3], float* twoTheta, float* d, int* status) {
        std::array<int, 3> h{0, 0, 0};
        float t = 0.0f, dd = 0.0f;
        int st = 1;
        reflection_info(phase, reflection, h, t, dd, st);
        if (hkl) std::copy(h.begin(), h.end(), hkl);
        if (twoTheta) *twoTheta = t;
        if (d) *d = dd;
        if (status) *status = st;
    };
    e.peakCount = [] { return peak_count(); };
    e.peakTable = [](float* out) { peak_table(out); };
    e.editPeakList = [](float values[4], int row, int column, int* status) {
        edit_peak_list(values, row, column, status);
    };
    e.peakSearchCommand = [](int code, PeakSearchSettings* settings) {
        if (!settings) return;
        peak_search_values v = toEngine(*settings);
        peak_search_command(code, &v);
        fromEngine(v, *settings);
    };
    e.rangeCommand = [](int mode, double* low, double* high) { range_dialog_action(mode, low, high); };
    e.smoothingCommand = [](int mode, SmoothingSettings* s) {
        std::int32_t words[4] = {s->method, s->savgolPoints, s->averagingPoints, s->polynomialOrder};
        smoothing_dialog_action(mode, words);
        s->method = words[0];
        s->savgolPoints = words[1];
        s->averagingPoints = words[2];
        s->polynomialOrder = words[3];
    };
    return e;
}
}  // namespace

PatternEngine& patternEngine() {
    static PatternEngine entries = engineEntries();
    return entries;
}

void resetPatternEngine() { patternEngine() = engineEntries(); }

}  // namespace zarn::gui
