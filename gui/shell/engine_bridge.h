// The engine's calls into the window: messages, the information table,
// progress and status, the enabled actions, the wait for Next, list choices
// and the pattern plot. The main window installs them when it is built and
// removes them when it goes; without a window the engine runs as in batch.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/frontend_bridge.h"

namespace zarn::gui {

void installEngineBridge();
void removeEngineBridge();

/// The bridge's own state: the GUI-present flag (set once the engine starts
/// with a window) and whether status texts let pending events through first.
struct BridgeState {
    int guiPresent = 0;
    bool statusEvents = true;
};
BridgeState& bridgeState();

// The bridge operations, callable directly (tests use them too).
int bridgeShowMessage(std::string_view title, std::string_view text, int kind);
void bridgeChooseFromStringList(std::string_view title, std::string_view label, int rows, int columns, int preview,
                                int& choice);
/// The space-group list, highest figure of merit first; choice is the
/// chosen row's position in `rows` plus one, 0 when cancelled.
void bridgeChooseSpaceGroup(const SPACE_GROUP_LIST_ROW* rows, int n, int& choice);
void bridgeProcessEventsIfGui();
void bridgeSetStatusText(std::string_view text);
void bridgeSetProgress(int value, int maximum, int pump);
void bridgeSetProgressFormat(std::string_view text, int pump);
void bridgeSetProgressVisible(int on, int pump);
int bridgeFindInfoTableRow(std::string_view text);

// Sinks of the engine's pattern publication.
void bridgePlotClear();
void bridgePlotPatternCurve(const float* x, const float* y, int n, int kind, int shown, float wavelength,
                            std::string_view name);
void bridgePlotReflectionTicks(const float* positions, int n, int kind, int shown, float wavelength);
void bridgePlotRefresh();
void bridgeSetPlotFlag(int flag);
void bridgeRefreshPeakListIfVisible();
// Second plot and the window's file state.
void bridgePlotWilson(const double* x, const double* y, int n, const double* lineX, const double* lineY, float b);
void bridgeAddPlotPoint(int series, float x, float y);
void bridgeSetPlotAxisTitles(std::string_view xTitle, std::string_view yTitle);
void bridgeSuspendStatusEvents();
void bridgeResumeStatusEvents();
void bridgeShowOutputFile(std::string_view path, std::string_view listing, std::string_view kind);

/// The wavelength dialog for a pattern file without one: true with the
/// dialog's radiation (1 X-ray, 2 synchrotron, 3 neutron), count, wavelengths
/// and ratios when it is accepted; false, the values untouched, when cancelled.
bool bridgeChooseWavelength(int& radiation, int& count, float wavelengths[2], float ratios[2]);

// Texts back to the engine.
/// The user's home folder; false (and `folder` untouched) when unknown.
bool bridgeGetHomeDir(std::string& folder);
void bridgeGetApplicationDir(std::string& folder);
/// The file name of a path without its folder and without everything from
/// its first ".": "run.x.zar" gives "run".
QString fileBaseName(const QString& path);

/// The engine's flagged reflections (0-based positions in the first phase's list).
void bridgeSetReflectionFlags(const int* indexes, int n);

}  // namespace zarn::gui
