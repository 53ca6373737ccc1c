#include "plot/pattern_engine.h"

#include "driver/pattern_dialogs.h"

namespace zarn::gui {

namespace {
PatternEngine engineEntries() {
    PatternEngine e;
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
