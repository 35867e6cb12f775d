/*
 * Checks that a float packed into either message parameter comes back unchanged, that only the low
 * 32 bits count when it is read, and that message codes keep fixed numbers.
 */
#include "shell/UserMessages.h"

#include <gtest/gtest.h>

#include <limits>

using namespace lumetra::shell;

TEST(UserMessages, FloatsSurviveBothParameters) {
    const float values[] = {0.0f,    -1.0f,       5.5f,
                            199.94f, -123456.75f, std::numeric_limits<float>::max()};
    for (float v : values) {
        // Exact comparison on purpose: the float travels as its bit pattern, so not even 199.94f
        // may be rounded.
        EXPECT_EQ(paramToFloat(floatToWParam(v)), v);
        EXPECT_EQ(paramToFloat(floatToLParam(v)), v);
    }
}

TEST(UserMessages, OnlyTheLowThirtyTwoBitsCarryTheFloat) {
    // A sign-extended lParam (as a negative intptr_t) still reads as the same float.
    const std::intptr_t extended = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(-2.5f));
    EXPECT_EQ(paramToFloat(extended), -2.5f);
}

TEST(UserMessages, CodesKeepTheirFixedValues) {
    EXPECT_EQ(UM_MEASURE_FRAME, 0x402u);
    EXPECT_EQ(UM_SAVE_IMAGE_LMT, 0x405u);
    EXPECT_EQ(UM_RECOMPUTE, 0x41Du);
    EXPECT_EQ(UM_COLOR_LEGEND_CLOSED, 0x42Fu);
    EXPECT_EQ(UM_REMOTE_CAPTURE, 0x434u);
    EXPECT_EQ(UM_M2_OPEN_FILE_PATH, 0x448u);
}
