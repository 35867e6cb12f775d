/*
 * Checks the manual M2 measurement list, its lens and wavelength settings, and the rules for its
 * buttons. The list keeps beams in the order of entry and shares an image list with the caller;
 * AppendBeam adds to both, BuildSortedList derives a second sequence ordered by distance, and
 * RefreshList renumbers the shown lines from it. The tests therefore look at the entry order, the
 * sorted order, the lines and the images separately, as one can be right while another is stale.
 * The settings and button tests need no list and work on plain values.
 */
#include "m2/ManualM2List.h"
#include "m2/ManualM2Settings.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cstring>

using lumetra::platform::Archive;

namespace {

// One beam with the same distance on both axes. The default ellipticity of 50 is far from round,
// so the axis swap can apply unless a test passes a value near 100.
CM2ManualDiameters row(double z, double x, double y, const std::string& path, float o = 0,
                       float e = 50) {
    CM2ManualDiameters r;
    r.m_dDistance = r.m_dDistanceY = z;
    r.m_dWidthX = x;
    r.m_dWidthY = y;
    r.m_fOrientation = o;
    r.m_fEllipticity = e;
    r.m_strImagePath = path;
    return r;
}

TEST(ManualM2Settings, Bk7IndexAndTheCorrectedLenses) {
    EXPECT_NEAR(GetBk7RefractiveIndex(1064.0f), 1.50663f, 1e-5f);
    // The index of the glass falls as the wavelength grows, so each lens is longer at 1064 nm than
    // at 632.8: choice 2 goes from 299.95 to 304.95 mm.
    const float expected1064[] = {203.30f, 254.23f, 304.95f, 406.60f, 508.26f};
    const float expected633[] = {199.97f, 250.05f, 299.95f, 399.93f, 499.91f};
    for (int c = 0; c < 5; ++c) {
        EXPECT_NEAR(*PredefinedFocalLength(c, 1064.0f), expected1064[c], 0.005f) << c;
        EXPECT_NEAR(*PredefinedFocalLength(c, 632.8f), expected633[c], 0.005f) << c;
    }
    // A custom lens has no predefined length. The result is empty, and callers must not
    // dereference it for this choice.
    EXPECT_FALSE(PredefinedFocalLength(kFocalChoiceCustom, 1064.0f));
    EXPECT_FLOAT_EQ(*PredefinedFocalLength(2, 1064.0f), 304.953369f);
}

TEST(ManualM2Settings, EditTextsFallBackToOne) {
    // A focal length or wavelength of zero, below zero or not finite would spoil later divisions,
    // so such texts give 1, as does text that is no number.
    EXPECT_FLOAT_EQ(ParseFocalLengthText("0"), 1.0f);
    EXPECT_FLOAT_EQ(ParseFocalLengthText("nan"), 1.0f);
    EXPECT_FLOAT_EQ(ParseFocalLengthText("1.#INF"), 1.0f);
    EXPECT_FLOAT_EQ(ParseFocalLengthText("abc"), 1.0f);
    EXPECT_FLOAT_EQ(ParseFocalLengthText("123.4"), 123.4f);
    EXPECT_FLOAT_EQ(ParseWavelengthText("-3"), 1.0f);
    EXPECT_FLOAT_EQ(ParseWavelengthText("632.8"), 632.8f);
}

TEST(ManualM2Settings, TheBlockIsTwelveBytes) {
    ManualM2Settings s;
    s.wavelengthNm = 1064.0f;
    s.focalMm = *PredefinedFocalLength(2, 1064.0f);
    s.focalChoice = 2;
    Archive out = Archive::storingToMemory();
    s.Store(out);
    // Comparing raw bytes fixes the order and width of the three stored fields. A round trip alone
    // would still pass if Store and Load changed together, while settings stored earlier became
    // unreadable.
    const std::vector<std::uint8_t> expected{0x00, 0x00, 0x85, 0x44, 0x08, 0x7a,
                                             0x98, 0x43, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(out.bytes(), expected);
    Archive in = Archive::loadingFrom(expected);
    ManualM2Settings back;
    // Set to something other than the stored 2, so that the check below can pass only if Load
    // really wrote the field.
    back.focalChoice = 0;
    back.Load(in);
    EXPECT_EQ(back.focalChoice, 2);
    EXPECT_FLOAT_EQ(back.focalMm, 304.953369f);
}

TEST(ManualM2List, BeamsEnteredOutOfOrderAreSortedAndRenumbered) {
    CBeamImageList images;
    ManualM2List list(images);
    // Entered as 30, 10, 20, so neither the entry order nor its reverse is already sorted.
    for (double z : {30.0, 10.0, 20.0}) {
        list.AppendBeam(row(z, z * 10, z * 11, "/m2/" + std::to_string(int(z))), false, false);
    }
    // An appended line shows the distance with two decimals; after RefreshList the same column has
    // one.
    EXPECT_EQ(list.m_lines.back().columns[1], "20.00");
    list.BuildSortedList(false, false);
    ASSERT_EQ(list.m_sorted.size(), 3u);
    EXPECT_EQ(list.m_sorted[0].m_dDistance, 10);
    EXPECT_EQ(list.m_sorted[2].m_dDistance, 30);
    EXPECT_EQ(list.m_beams[0].m_dDistance, 30); // the entry order stays
    list.RefreshList();
    // Three lines are numbered 1 to 3, so the next appended beam will get 4.
    EXPECT_EQ(list.m_nextRow, 4);
    EXPECT_EQ(list.m_lines[0].columns[1], "10.0");
    // Selecting 1 must now find the 10 mm beam, though the 30 mm beam was entered first: the
    // images are renumbered along with the lines.
    images.Select(1);
    EXPECT_EQ(images.currentPath(), "/m2/10");
}

TEST(ManualM2List, DeleteReadsEveryNumberBeforeDeleting) {
    CBeamImageList images;
    ManualM2List list(images);
    for (int i = 1; i <= 5; ++i) {
        list.AppendBeam(row(i * 10, 100, 100, "/m2/" + std::to_string(i)), false, false);
    }
    // Lines 2 and 4 selected: both go, not 2 and what moved up into position 4.
    list.DeleteNumbers({2, 4});
    ASSERT_EQ(list.m_beams.size(), 3u);
    EXPECT_EQ(list.m_beams[0].m_strImagePath, "/m2/1");
    EXPECT_EQ(list.m_beams[1].m_strImagePath, "/m2/3");
    EXPECT_EQ(list.m_beams[2].m_strImagePath, "/m2/5");
    ASSERT_EQ(list.m_lines.size(), 3u);
    // The remaining lines keep their old numbers 1, 3 and 5; deleting does not renumber, so a
    // number is not an index into m_lines.
    EXPECT_EQ(list.m_lines[1].number, 3);
    // The next added row keeps counting.
    list.AppendBeam(row(60, 100, 100, "/m2/6"), false, false);
    EXPECT_EQ(list.m_lines.back().number, 6);
    // Three beams left plus the new one: deleting a line has to take its image out as well.
    EXPECT_EQ(images.entries().size(), 4u);
}

TEST(ManualM2List, PathsMatchIgnoringCase) {
    CBeamImageList images;
    ManualM2List list(images);
    // Beam and image are added separately, bypassing AppendBeam, so that their paths can differ in
    // case. The sorted list finds a beam's image by path, and an exact comparison would drop this
    // beam.
    list.m_beams.push_back(row(10, 100, 100, "/M2/A.lmt"));
    images.Add({.id = 1, .key = 10, .sorted = true, .path = "/m2/a.lmt"});
    list.BuildSortedList(false, false);
    EXPECT_EQ(list.m_sorted.size(), 1u);
}

TEST(ManualM2List, AxesSwapAfterOrientationJumps) {
    CBeamImageList images;
    ManualM2List list(images);
    // The jump from 10 to 80 degrees means the measured axes changed places, so rows 1 and 2 are
    // swapped back; the fall from 85 to 20 ends the swap for row 3.
    const float orientations[] = {10, 80, 85, 20};
    for (int i = 0; i < 4; ++i) {
        list.AppendBeam(row(10 + i, 100, 110, "/m2/" + std::to_string(i), orientations[i]), false,
                        true);
    }
    // The orientation jumps from 20 to 80 here too, but at an ellipticity of 96 the angle of a
    // nearly round beam means little.
    list.AppendBeam(row(20, 100, 110, "/m2/round", 80, 96), false, true);
    list.BuildSortedList(true, false);
    EXPECT_EQ(list.m_sorted[0].m_dWidthX, 100);
    EXPECT_EQ(list.m_sorted[1].m_dWidthX, 110);
    EXPECT_EQ(list.m_sorted[2].m_dWidthX, 110);
    EXPECT_EQ(list.m_sorted[3].m_dWidthX, 100);
    EXPECT_EQ(list.m_sorted[4].m_dWidthX, 100); // nearly round: never swapped
    // With the second argument set, the widths stay as measured, even for the row that was swapped
    // above.
    list.BuildSortedList(true, true);
    EXPECT_EQ(list.m_sorted[1].m_dWidthX, 100);
}

TEST(ManualM2Buttons, BackgroundDecidesTheSetupRow) {
    // The same input object is changed step by step, so isoScanReady stays true throughout and
    // each case builds on the one before.
    ManualM2ButtonInput in;
    in.backgroundOn = false;
    in.isoScanReady = true;
    in.setupState = 2;
    ManualM2ButtonOutput out = ManualM2ButtonRules(in);
    EXPECT_TRUE(out.clearIsoScanReady);
    EXPECT_EQ(out.setupState, 5);
    EXPECT_TRUE(out.runSetupVisible);
    // The check relies on control 1059 being the last entry of the enable list; a rule appended
    // after it would break these lines.
    EXPECT_EQ(out.enable.back(), std::make_pair(1059, false));
    in.backgroundOn = true;
    out = ManualM2ButtonRules(in);
    EXPECT_FALSE(out.runSetupVisible);
    EXPECT_TRUE(out.cancelBackgroundVisible);
    EXPECT_EQ(out.enable.back(), std::make_pair(1059, true));
    in.scanRunning = true;
    // A running scan disables the control even though the background is on.
    EXPECT_EQ(ManualM2ButtonRules(in).enable.back(), std::make_pair(1059, false));
    in.scanRunning = false;
    in.setupRunning = true;
    // Setup marked as running while the state is 0 is ended, and the state goes to 5, as it does
    // without a background.
    in.setupState = 0;
    out = ManualM2ButtonRules(in);
    EXPECT_TRUE(out.endSetup);
    EXPECT_EQ(out.setupState, 5);
}

} // namespace
