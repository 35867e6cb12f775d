// The Data Acquisition page's field checks, mode and settings block, with the boxes they show.
#include "files/AcquisitionPageModel.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "resources/TabAcquisitionIds.h"

#include <gtest/gtest.h>

using lumetra::files::AcquisitionPageModel;
using lumetra::files::LogMode;
using lumetra::platform::Archive;
namespace ids = lumetra::res::acquisition;

namespace {

// One scripted visit to an edit. The texts go in first, then a single check runs for the edit
// named by left. An edit that is missing from after is not compared, while an empty boxes list
// demands that no box was shown.
struct FieldCase {
    const char* name;
    std::vector<std::pair<int, const char*>> texts; // set before the check
    int left;                                       // the edit whose check runs
    // The expected texts may belong to another edit than the one left: leaving the days edit with
    // a zero duration is expected to put "1" into the seconds.
    std::vector<std::pair<int, const char*>> after;
    std::vector<std::string> boxes;
};

} // namespace

// Walks the table with a new page for each case. Values over a limit drop to the limit with a box,
// as 366 days become 365, while a negative value becomes 0 silently. A duration of zero becomes 1
// second whichever of the two tested edits is left, but the box comes only when it is the seconds
// edit. A new page already holds 1 minute of duration, so the zero-duration cases must first set
// the minutes to "0".
TEST(AcquisitionPage, FieldChecks) {
    const FieldCase cases[] = {
        {"days 365 accepted",
         {{ids::kDurationDays, "365"}},
         ids::kDurationDays,
         {{ids::kDurationDays, "365"}},
         {}},
        {"days 366",
         {{ids::kDurationDays, "366"}},
         ids::kDurationDays,
         {{ids::kDurationDays, "365"}},
         {"Maximum value for days is 365"}},
        {"hours 24",
         {{ids::kDurationHours, "24"}},
         ids::kDurationHours,
         {{ids::kDurationHours, "23"}},
         {"Maximum value for hours is 23"}},
        {"period minutes 60",
         {{ids::kPeriodMinutes, "60"}},
         ids::kPeriodMinutes,
         {{ids::kPeriodMinutes, "59"}},
         {"Maximum value for minutes is 59"}},
        {"zero duration left through seconds",
         {{ids::kDurationMinutes, "0"}},
         ids::kDurationSeconds,
         {{ids::kDurationSeconds, "1"}},
         {"Please enter at least 1 second for the total acquisition duration."}},
        {"zero duration left through days",
         {{ids::kDurationMinutes, "0"}},
         ids::kDurationDays,
         {{ids::kDurationSeconds, "1"}},
         {}},
        {"sampling 0", {{ids::kSampling, "0"}}, ids::kSampling, {{ids::kSampling, "1"}}, {}},
        {"sampling abc", {{ids::kSampling, "abc"}}, ids::kSampling, {{ids::kSampling, "1"}}, {}},
        {"duration abc stays",
         {{ids::kDurationHours, "abc"}},
         ids::kDurationHours,
         {{ids::kDurationHours, "abc"}, {ids::kDurationMinutes, "1"}},
         {}},
        {"negative becomes 0",
         {{ids::kDurationHours, "-3"}},
         ids::kDurationHours,
         {{ids::kDurationHours, "0"}},
         {}},
        {"period seconds -5 left through days",
         {{ids::kPeriodMinutes, "0"}, {ids::kPeriodSeconds, "-5"}},
         ids::kPeriodDays,
         {{ids::kPeriodSeconds, "1"}},
         {}},
        {"duration seconds -5 left through seconds",
         {{ids::kDurationMinutes, "0"}, {ids::kDurationSeconds, "-5"}},
         ids::kDurationSeconds,
         {{ids::kDurationSeconds, "1"}},
         {"Please enter at least 1 second for the total acquisition duration."}},
        {"period zero left through seconds",
         {{ids::kPeriodMinutes, "0"}},
         ids::kPeriodSeconds,
         {{ids::kPeriodSeconds, "1"}},
         {"Saving *.lmt to hard drive takes time. The minimum sampling rate is 1 frame / "
          "image."}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new responder for each case keeps the boxes of one case out of the comparison of the
        // next.
        lumetra::platform::ScriptedResponder boxes;
        AcquisitionPageModel page;
        for (const auto& [id, text] : c.texts) {
            // All texts are in place before the check runs, so a case can build a state that needs
            // two edits, such as 0 minutes together with -5 seconds.
            page.setText(id, text);
        }
        page.validate(c.left);
        for (const auto& [id, text] : c.after) {
            EXPECT_EQ(page.text(id), text) << id;
        }
        // Comparing the whole list fixes the number and order of the boxes, so an extra box fails
        // the case as a missing one does.
        EXPECT_EQ(boxes.texts(), c.boxes);
    }
}

// The handler runs the same check again from inside the box. If that nested check showed its box
// too, the handler would call itself without end, so merely reaching the lines after the outer
// check shows that the nesting stops.
TEST(AcquisitionPage, AnOverLimitValueShowsItsBoxOnceWhenANestedCheckRuns) {
    AcquisitionPageModel page;
    lumetra::platform::ScriptedResponder boxes;
    page.setText(ids::kDurationDays, "400");
    // The check's own box takes the focus away: the edit is left again while it is open.
    lumetra::platform::setMessageBoxHandler([&page](const lumetra::platform::BoxRequest&) {
        page.validate(ids::kDurationDays);
        return lumetra::platform::BoxAnswer::Ok;
    });
    page.validate(ids::kDurationDays);
    EXPECT_EQ(page.text(ids::kDurationDays), "365");
    // The mark must be back at 0 once both checks have returned, or state from this box would
    // carry over into the next check.
    EXPECT_EQ(page.m_limitMessageShown, 0);
    // The handler holds a reference to the local page, so it has to be removed before the page is
    // destroyed.
    lumetra::platform::setMessageBoxHandler({});
}

// Sampling belongs to the measurements-only mode and the period to the image modes, so choosing a
// mode swaps which of the two can be edited.
TEST(AcquisitionPage, ModesEnableTheirFields) {
    AcquisitionPageModel page;
    EXPECT_TRUE(page.checked(ids::kMeasurementsOnly));
    EXPECT_TRUE(page.enabled(ids::kSampling));
    EXPECT_FALSE(page.enabled(ids::kPeriodSeconds));
    page.selectMode(LogMode::Jpg);
    EXPECT_TRUE(page.checked(ids::kImagesJpg));
    EXPECT_FALSE(page.checked(ids::kMeasurementsOnly));
    EXPECT_FALSE(page.enabled(ids::kSampling));
    EXPECT_TRUE(page.enabled(ids::kPeriodSeconds));
    // The argument means locked: true disables the fields, whatever the method's name suggests.
    // Browse and the file name stay enabled.
    page.EnableControls(true);
    for (int id : {ids::kSampling, ids::kPeriodSeconds, ids::kDurationDays, ids::kImagesLmt}) {
        EXPECT_FALSE(page.enabled(id)) << id;
    }
    EXPECT_TRUE(page.enabled(ids::kBrowse));
    EXPECT_TRUE(page.enabled(ids::kFileName));
    // Unlocking goes by the mode still selected, here Jpg, so the period comes back.
    page.EnableControls(false);
    EXPECT_TRUE(page.enabled(ids::kPeriodSeconds));
}

TEST(AcquisitionPage, BlockRoundTripsAndLoadsThroughTheChecks) {
    AcquisitionPageModel page;
    page.selectMode(LogMode::Lmt);
    page.setChosenFileName("/data/run.txt");
    page.setText(ids::kPeriodSeconds, "5");
    Archive out = Archive::storingToMemory();
    page.Serialize(out);
    // The 39 bytes are one bool, nine 32-bit integers and two more bools: 1 + 36 + 2. The name has
    // 13 characters, which makes 69 bytes in all.
    EXPECT_EQ(out.bytes().size(), 39u + 4u + 2u * 13u); // tag and length, then UTF-16

    AcquisitionPageModel loaded;
    Archive in = Archive::loadingFrom(out.bytes());
    loaded.Serialize(in);
    EXPECT_EQ(loaded.mode(), LogMode::Lmt);
    EXPECT_EQ(loaded.text(ids::kFileName), "/data/run.txt");
    EXPECT_EQ(loaded.text(ids::kPeriodSeconds), "5");
    // A name read from a file has not been agreed to be replaced.
    EXPECT_FALSE(loaded.fileNameAgreed());
    Archive again = Archive::storingToMemory();
    loaded.Serialize(again);
    // Storing the loaded page again must give the same bytes, which also covers the fields that
    // are not compared one by one above.
    EXPECT_EQ(again.bytes(), out.bytes());

    // All mode bytes 0: BMP; wild values end within the limits, with their boxes.
    Archive wild = Archive::storingToMemory();
    // The block is written by hand in the order Serialize reads it: a mode byte, nine integers,
    // the name, then the other two mode bytes. A change to that order has to be made here as well.
    wild.writeBool(false);
    // 1000 days end as 365, -7 hours as 0 and 61 minutes as 59. The zeros leave both the sampling
    // and the period seconds at 1.
    for (int v : {1000, -7, 61, 59, 0, 0, 0, 0, 0}) {
        wild.writeInt32(v);
    }
    wild.writeString("");
    wild.writeBool(false);
    wild.writeBool(false);
    lumetra::platform::ScriptedResponder boxes;
    AcquisitionPageModel fromWild;
    Archive wildIn = Archive::loadingFrom(wild.bytes());
    fromWild.Serialize(wildIn);
    EXPECT_EQ(fromWild.mode(), LogMode::Bmp);
    EXPECT_EQ(fromWild.text(ids::kDurationDays), "365");
    EXPECT_EQ(fromWild.text(ids::kDurationHours), "0");
    EXPECT_EQ(fromWild.text(ids::kDurationMinutes), "59");
    EXPECT_EQ(fromWild.text(ids::kSampling), "1");
    EXPECT_EQ(fromWild.text(ids::kPeriodSeconds), "1");
    // Only the first box is compared: the days are the first value found over its limit.
    EXPECT_EQ(boxes.texts().front(), "Maximum value for days is 365");
}
