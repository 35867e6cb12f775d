/*
 * Checks the rules that turn what is typed in the ribbon's edits into settings, without creating a
 * widget. Several tests run a table of inputs through one static function and compare the
 * resulting value together with the text or message meant for the user. A refused M2 number or
 * buffer size has to come back as the value still in force, so those tests pass that value in and
 * look for it again. The last test reads free memory in units of 1e6 bytes, the unit in which the
 * buffer size rule is given it.
 */
#include "shell/RibbonEditRules.h"

#include "platform/SystemMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using lumetra::shell::RibbonEditRules;

// Blanks around the number are accepted, blanks inside it are not: " 12 " gives 12, "1 2" gives
// nothing. The optional keeps a typed 0 apart from text without a number; the index and size rules
// below take such an optional as input.
TEST(RibbonEditRules, IntegerEditReadsTheWholeText) {
    struct Case {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"1000", 1000}, // not cut to its first three characters
        {"64", 64},
        {" 12 ", 12},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"12ab", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+-1", std::nullopt},
        {"3.5", std::nullopt},
        {"99999999999", std::nullopt}, // does not fit an int
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RibbonEditRules::parseInt(c.text), c.value) << '"' << c.text << '"';
    }
}

// The level is clamped to 0..100, and the text tells a clamped entry from a typed one at the top:
// "100.5" is shown as "100 %", "100" as "100.00 %". For "33.3339999" the first six characters are
// "33.333", so the level is 33.333 and two decimals are shown.
TEST(RibbonEditRules, TriggerLevel) {
    struct Case {
        const char* text;
        float level;
        const char* shown;
    } cases[] = {
        {"-5", 0.0f, "0.00 %"},
        {"-0.5 %", 0.0f, "0.00 %"},
        {"100.5", 100.0f, "100 %"},
        {"1000", 100.0f, "100 %"},
        {"100", 100.0f, "100.00 %"}, // the top of the range itself is a value like any other
        {"42.5", 42.5f, "42.50 %"},
        {"12.50 %", 12.5f, "12.50 %"},
        {"33.3339999", 33.333f, "33.33 %"}, // only the first six characters count
        {"abc", 0.0f, "0.00 %"},
        {"", 0.0f, "0.00 %"},
        {"nan", 0.0f, "0.00 %"},
    };
    for (const auto& c : cases) {
        const auto result = RibbonEditRules::triggerLevel(c.text);
        // NaN compares false with both bounds, so a plain clamp would let it pass. The "nan" row
        // therefore needs its own handling to reach 0.
        EXPECT_FLOAT_EQ(result.level, c.level) << c.text;
        EXPECT_EQ(result.text, c.shown) << c.text;
    }
}

// Typed numbers count from 1 and the index from 0, so 5 of 5 images gives 4. A number above the
// limit is not refused but lands on index 1, provided that image exists: 200 with five images
// gives 1, with one image it is refused. INT_MIN is in the table because subtracting 1 from it
// before the range check would overflow.
TEST(RibbonEditRules, ImageIndex) {
    struct Case {
        std::optional<int> typed;
        int count;
        int limit;
        int index; // -1: refused
    } cases[] = {
        {1, 5, 128, 0},   {5, 5, 128, 4},   {6, 5, 128, -1},
        {0, 5, 128, -1},  {-4, 5, 128, -1}, {std::nullopt, 5, 128, -1},
        {200, 5, 128, 1}, {129, 2, 128, 1}, {200, 1, 128, -1},
        {65, 5, 64, 1},   {64, 64, 64, 63}, {INT_MIN, 5, 128, -1},
        {1, 0, 128, -1},
    };
    for (const auto& c : cases) {
        const auto result = RibbonEditRules::imageIndex(c.typed, c.count, c.limit);
        SCOPED_TRACE(c.typed ? std::to_string(*c.typed) : std::string("none"));
        if (c.index < 0) {
            EXPECT_FALSE(result.accepted);
            EXPECT_EQ(result.message, "Please select a valid image index number between 1 and " +
                                          std::to_string(c.count) + ".");
        } else {
            EXPECT_TRUE(result.accepted);
            EXPECT_EQ(result.index, c.index);
            EXPECT_TRUE(result.message.empty());
        }
    }
}

// Unlike the image index, the accepted number stays as typed, counted from 1. Whether it exists is
// asked through the callback, so the numbers need not be contiguous.
TEST(RibbonEditRules, M2ImageIndexRestoresTheLastValidNumber) {
    const std::set<int> list = {1, 2, 3};
    const auto has = [&](int n) { return list.count(n) != 0; };
    const auto ok = RibbonEditRules::m2ImageIndex(2, 3, has);
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.number, 2);
    EXPECT_EQ(ok.editText, "2");
    for (std::optional<int> typed :
         {std::optional<int>(7), std::optional<int>(0), std::optional<int>()}) {
        const auto refused = RibbonEditRules::m2ImageIndex(typed, 3, has);
        EXPECT_FALSE(refused.accepted);
        EXPECT_EQ(refused.message, "Please select a valid image index number from the list.");
        EXPECT_EQ(refused.number, 3);
        EXPECT_EQ(refused.editText, "3");
    }
}

TEST(RibbonEditRules, BufferSizeRange) {
    // With this much memory free no row can fail for lack of it, which leaves the range alone to
    // decide: up to 64 for four-megapixel images, up to 128 otherwise.
    constexpr double plenty = 1e6;
    struct Case {
        std::optional<int> typed;
        bool fourMegapixel;
        bool accepted;
        int limit;
    } cases[] = {
        {0, false, false, 128},
        {129, false, false, 128},
        {128, false, true, 128},
        {1, false, true, 128},
        {-3, false, false, 128},
        {65, true, false, 64},
        {64, true, true, 64},
        {1000, false, false, 128},
        {std::nullopt, false, false, 128},
        {std::nullopt, true, false, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? std::to_string(*c.typed) : std::string("none"));
        const auto result = RibbonEditRules::bufferSize(c.typed, plenty, c.fourMegapixel, 10);
        EXPECT_EQ(result.accepted, c.accepted);
        if (c.accepted) {
            // The optional may be dereferenced here because each accepted row holds a number.
            EXPECT_EQ(result.size, *c.typed);
            EXPECT_EQ(result.editText, std::to_string(*c.typed));
        } else {
            EXPECT_EQ(result.message,
                      "Please select a buffer size between 1 and " + std::to_string(c.limit) + ".");
            EXPECT_EQ(result.editText, "10");
        }
    }
}

TEST(RibbonEditRules, BufferSizeCountsTheRealRecordSize) {
    // Ten 2048 x 2048 records take 168 MB: refused with 160 MB free, where 9 MB a record
    // would have let them through.
    const auto refused = RibbonEditRules::bufferSize(10, 160.0, true, 24);
    EXPECT_FALSE(refused.accepted);
    // Finding the prefix at position 0 is a starts-with test. It stops at 167.7 because 10 x 2048
    // x 2048 x 4 bytes is 167.77 MB, and the digits after that are left open.
    EXPECT_EQ(refused.message.rfind("Your computer has 160.00 Mo of free RAM and a 10 images "
                                    "buffer size needs a total of 167.7",
                                    0),
              0u)
        << refused.message;
    EXPECT_NE(refused.message.find(" free RAM. Please reduce the buffer size."), std::string::npos);
    // The edit goes back to the capacity still in force, not to a fixed 10.
    EXPECT_EQ(refused.editText, "24");
    EXPECT_EQ(refused.size, 24);

    // Twenty 2048 x 1088 records (178 MB) fit in 200 MB; forty do not.
    EXPECT_TRUE(RibbonEditRules::bufferSize(20, 200.0, false, 10).accepted);
    EXPECT_FALSE(RibbonEditRules::bufferSize(40, 200.0, false, 10).accepted);

    // Memory is judged before the range.
    const auto both = RibbonEditRules::bufferSize(129, 100.0, false, 10);
    // 129 breaks both rules, being above 128 and needing far more than 100 MB, so the message
    // shows which one was applied first.
    EXPECT_EQ(both.message.rfind("Your computer has 100.00 Mo", 0), 0u) << both.message;
}

// Each step is worth 1.9994 ms, so 50 gives 99.97. Position 0 gives the shortest exposure, 0.06,
// instead of a product of 0, and positions outside 0..100 count as the nearer end.
TEST(RibbonEditRules, ExposureSlider) {
    struct Case {
        int position;
        double ms;
    } cases[] = {{0, 0.06}, {50, 99.97}, {100, 199.94}, {1, 1.9994}, {-5, 0.06}, {150, 199.94}};
    for (const auto& c : cases) {
        EXPECT_NEAR(RibbonEditRules::exposureFromSlider(c.position), c.ms, 1e-9) << c.position;
    }
}

// As for the trigger level, six characters count: "1.23456789" is read as 1.2345. Text without a
// number gives 0.0, which is below the slider's shortest exposure.
TEST(RibbonEditRules, ExposureEdit) {
    EXPECT_DOUBLE_EQ(RibbonEditRules::exposureFromEdit("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(RibbonEditRules::exposureFromEdit(" 3 ms"), 3.0);
    EXPECT_DOUBLE_EQ(RibbonEditRules::exposureFromEdit("1.23456789"), 1.2345);
    EXPECT_DOUBLE_EQ(RibbonEditRules::exposureFromEdit("fast"), 0.0);
    EXPECT_DOUBLE_EQ(RibbonEditRules::exposureFromEdit(""), 0.0);
}

TEST(SystemMemory, ReadsMemAvailable) {
    const char* meminfo = "MemTotal:       24576000 kB\n"
                          "MemFree:         1000000 kB\n"
                          "MemAvailable:   12000000 kB\n"
                          "Buffers:          100000 kB\n";
    const auto megabytes = lumetra::platform::availableMegabytesFromMeminfo(meminfo);
    ASSERT_TRUE(megabytes.has_value());
    // The kernel's kB is 1024 bytes while the megabyte here is 1e6 bytes, so 12000000 kB become
    // 12288 MB.
    EXPECT_DOUBLE_EQ(*megabytes, 12000000.0 * 1024 / 1e6);
    EXPECT_FALSE(lumetra::platform::availableMegabytesFromMeminfo("MemTotal: 5 kB\n"));
    EXPECT_FALSE(lumetra::platform::availableMegabytesFromMeminfo("MemAvailable: lots\n"));
    // Asks the machine running the test; a missing value becomes 0.0 and fails.
    EXPECT_GT(lumetra::platform::availablePhysicalMegabytes().value_or(0.0), 0.0);
}
