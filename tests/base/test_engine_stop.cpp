#include <gtest/gtest.h>

#include "base/engine_stop.h"

namespace zarn {

TEST(EngineStop, CarriesTextAndCode) {
    try {
        engine_stop("indexx: NSTACK too small", 7777);
        FAIL() << "engine_stop returned";
    } catch (const EngineStop& e) {
        EXPECT_STREQ(e.what(), "indexx: NSTACK too small");
        EXPECT_EQ(e.code(), 7777);
    }
}

}  // namespace zarn
