#include <gtest/gtest.h>

#include "base/frontend_bridge.h"
#include "common/plot_recorder.h"

using namespace zarn;

TEST(FrontendBridge, PlotCallBacksAreAbsentWithoutAFrontEndAndRecordedByTheFake) {
    frontend_bridge none;
    EXPECT_EQ(none.plotClear, nullptr);
    EXPECT_EQ(none.plotPatternCurve, nullptr);
    EXPECT_EQ(none.plotReflectionTicks, nullptr);
    EXPECT_EQ(none.plotRefresh, nullptr);
    EXPECT_EQ(none.setPlotFlag, nullptr);
    EXPECT_EQ(none.refreshPeakListIfVisible, nullptr);

    int (*kept)(std::string_view, std::string_view, int) = [](std::string_view, std::string_view, int) {
        return 7;
    };
    frontend_bridge before;
    before.showMessage = kept;
    install_frontend(before);
    {
        zarn::testing::scoped_plot_recorder plot;
        const float x[] = {10.0f, 10.5f}, y[] = {3.0f, 4.0f};
        frontend().plotClear();
        frontend().plotPatternCurve(x, y, 2, 2, 1, 1.5406f, "Yobs");
        frontend().plotReflectionTicks(x, 2, 6, 1, 1.5406f);
        frontend().setPlotFlag(1);
        frontend().plotRefresh();
        EXPECT_EQ(plot.sequence(),
                  (std::vector<std::string>{"clear", "curve 2", "ticks 6", "flag 1", "refresh"}));
        EXPECT_EQ(plot.events()[1].y, (std::vector<float>{3.0f, 4.0f}));
        EXPECT_EQ(plot.events()[1].name, "Yobs");
        EXPECT_EQ(frontend().showMessage, kept);  // the rest of the bridge is kept
    }
    EXPECT_EQ(frontend().plotClear, nullptr);  // the previous bridge is back
    EXPECT_EQ(frontend().showMessage, kept);
    install_frontend(frontend_bridge{});
}
