// The report pages' geometry, worked out by hand on a 600 dpi page of 8 x 11 in (4800 x 6600
// device units) with a 1200 x 150 banner (600 units high across the page).
#include "files/ReportLayout.h"

#include <gtest/gtest.h>

using namespace lumetra::files;

namespace {

constexpr ReportRect kPage{0, 0, 4800, 6600};
constexpr ReportSize kBanner{1200, 150};
constexpr ReportSize k3D{800, 600};
constexpr ReportSize k2D{2048, 2048};

// The starting point for most cases here: they change a field or two of it and leave the rest
// alone. Fields not set below keep the defaults of ReportLayoutInput.
ReportLayoutInput beamPage(int page = 1) {
    ReportLayoutInput in;
    in.area = kPage;
    in.page = page;
    in.banner = kBanner;
    in.picture3D = k3D;
    in.picture2D = k2D;
    return in;
}

ReportLayoutInput custom(bool print3D, bool print2D) {
    ReportLayoutInput in = beamPage();
    in.custom = true;
    in.print3D = print3D;
    in.print2D = print2D;
    return in;
}

// Returns an optional so that it compares directly with the layout's optional fields; an area that
// was left out then fails the check instead of being read.
std::optional<ReportRect> rect(int x, int y, int w, int h) {
    return ReportRect{x, y, w, h};
}

} // namespace

TEST(ReportLayout, StandardFirstPage) {
    const ReportLayout l = layoutReportPage(beamPage());
    EXPECT_EQ(l.hw, 2400);
    EXPECT_EQ(l.hh, 3300);
    // A fiftieth of the page width, 4800 / 50; the font height below is a sixtieth of the page
    // height, 6600 / 60.
    EXPECT_EQ(l.margin, 96);
    EXPECT_EQ(l.fontHeight, 110);
    EXPECT_EQ(l.banner, (ReportRect{0, 0, 4800, 600}));
    EXPECT_EQ(l.pageTemplate, rect(0, 3300, 4800, 3300));
    // The width is half the page less two margins, 2400 - 192 = 2208, and 4:3 gives the height
    // 1656. It is centred between the banner's end at 600 and one margin above the middle, 3204:
    // 600 + (2604 - 1656) / 2 = 1074.
    EXPECT_EQ(l.picture3D, rect(96, 1074, 2208, 1656));
    // The square takes its side from the 3D picture's height, so the two line up, and starts one
    // margin right of the middle.
    EXPECT_EQ(l.picture2D, rect(2496, 1074, 1656, 1656));
    EXPECT_EQ(l.date, (ReportPoint{600, 440}));
    ASSERT_EQ(l.leftRows.size(), 11u);
    ASSERT_EQ(l.rightRows.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        // The first row lies four font heights below the template's top, 3300 + 440. The left
        // column is indented by two margins, and the right one starts a margin past the middle.
        EXPECT_EQ(l.leftRows[i], (ReportPoint{192, 3740 + 235 * i})) << i;
        EXPECT_EQ(l.rightRows[i], (ReportPoint{2496, 3740 + 235 * i})) << i;
    }
    EXPECT_FALSE(l.profiles);
    EXPECT_FALSE(l.m2Curve);
}

TEST(ReportLayout, ProfilesPage) {
    const ReportLayout l = layoutReportPage(beamPage(2));
    EXPECT_EQ(l.banner, (ReportRect{0, 0, 4800, 600}));
    // Two margins are kept on either side, 4800 - 2 x 192 = 4416, and the banner's height is left
    // free at the bottom as well: 6600 - 1200 = 5400.
    EXPECT_EQ(l.profiles, rect(192, 600, 4416, 5400));
    EXPECT_FALSE(l.pageTemplate);
    EXPECT_FALSE(l.picture3D);
    EXPECT_FALSE(l.picture2D);
    EXPECT_TRUE(l.leftRows.empty());
}

TEST(ReportLayout, CustomFirstPages) {
    // A single picture may be 3300 - 600 - 192 = 2508 high. At 4:3 that makes it 3344 wide,
    // centred at x = (4800 - 3344) / 2 = 728; the square one is centred at 1146.
    const struct {
        const char* name;
        ReportLayoutInput in;
        std::optional<ReportRect> pageTemplate, picture3D, picture2D;
        int rowTop, rowStep;
    } cases[] = {
        {"both", custom(true, true), rect(0, 3300, 4800, 3300), rect(96, 1074, 2208, 1656),
         rect(2496, 1074, 1656, 1656), 3740, 235},
        // One picture across the page in its own proportions, as high as the upper half allows.
        {"3D only", custom(true, false), rect(0, 3300, 4800, 3300), rect(728, 600, 3344, 2508),
         std::nullopt, 3740, 235},
        {"2D only", custom(false, true), rect(0, 3300, 4800, 3300), std::nullopt,
         rect(1146, 600, 2508, 2508), 3740, 235},
        // No picture: the template moves up and the rows spread over it.
        {"neither", custom(false, false), rect(0, 1000, 4800, 4300), std::nullopt, std::nullopt,
         1610, 305},
    };
    for (const auto& c : cases) {
        const ReportLayout l = layoutReportPage(c.in);
        EXPECT_EQ(l.pageTemplate, c.pageTemplate) << c.name;
        EXPECT_EQ(l.picture3D, c.picture3D) << c.name;
        EXPECT_EQ(l.picture2D, c.picture2D) << c.name;
        ASSERT_EQ(l.leftRows.size(), 11u) << c.name;
        EXPECT_EQ(l.leftRows[0], (ReportPoint{192, c.rowTop})) << c.name;
        // The first row fixes the top and the last one the step, so together they pin down the
        // spacing of the column.
        EXPECT_EQ(l.leftRows[10].y, c.rowTop + 10 * c.rowStep) << c.name;
        EXPECT_EQ(l.rightRows[3], (ReportPoint{2496, c.rowTop + 3 * c.rowStep})) << c.name;
    }
}

// The 3D-only page takes the 3D picture's proportions, not the 2D picture's.
TEST(ReportLayout, ThreeDOnlyKeepsItsOwnProportions) {
    ReportLayoutInput in = custom(true, false);
    // An upright picture: 2508 x 600 / 800 = 1881 wide. The 2D size would give a far wider area,
    // so mixing up the two shows at once.
    in.picture3D = {600, 800};
    in.picture2D = {2048, 1088};
    EXPECT_EQ(layoutReportPage(in).picture3D, rect(1460, 600, 1881, 2508));
}

TEST(ReportLayout, TwoDPictureKeepsItsAspectRatio) {
    ReportLayoutInput in = beamPage();
    in.picture2D = {2048, 1088};
    // Fitted into its 1656 square, centred on it.
    EXPECT_EQ(layoutReportPage(in).picture2D, rect(2496, 1462, 1656, 879));
    ReportLayoutInput only = custom(false, true);
    only.picture2D = {2048, 1088};
    // At the full height of 2508 this picture would be about 4720 wide, more than the 4608 between
    // the margins, so here the width sets the limit and the height follows as 2448.
    EXPECT_EQ(layoutReportPage(only).picture2D, rect(96, 600, 4608, 2448));
}

TEST(ReportLayout, MissingPicturesLeaveTheirAreasEmpty) {
    ReportLayoutInput no3D = beamPage();
    no3D.picture3D = {};
    ReportLayout l = layoutReportPage(no3D);
    EXPECT_FALSE(l.picture3D);
    // The 2D square then takes its column's width.
    EXPECT_EQ(l.picture2D, rect(2496, 798, 2208, 2208));

    ReportLayoutInput no2D = beamPage();
    // One zero side is enough for a picture to count as missing, whatever the other side is.
    no2D.picture2D = {0, 1088};
    l = layoutReportPage(no2D);
    EXPECT_EQ(l.picture3D, rect(96, 1074, 2208, 1656));
    EXPECT_FALSE(l.picture2D);

    // The ticks, not the pictures at hand, decide where the template goes: it stays at 3300 here,
    // and does not move up as it does when neither picture is ticked.
    for (auto in : {custom(true, false), custom(false, true)}) {
        in.picture3D = {};
        in.picture2D = {};
        l = layoutReportPage(in);
        EXPECT_FALSE(l.picture3D);
        EXPECT_FALSE(l.picture2D);
        EXPECT_EQ(l.pageTemplate, rect(0, 3300, 4800, 3300));
    }

    ReportLayoutInput noBanner = beamPage();
    // An empty banner must not upset the scaling to page width. It takes no height, so the 3D
    // picture is centred from the top edge: (3204 - 1656) / 2 = 774.
    noBanner.banner = {0, 0};
    l = layoutReportPage(noBanner);
    EXPECT_EQ(l.banner.h, 0);
    EXPECT_EQ(l.picture3D, rect(96, 774, 2208, 1656));
}

TEST(ReportLayout, M2Pages) {
    ReportLayoutInput manual = beamPage();
    manual.kind = ReportKind::M2Manual;
    ReportLayout l = layoutReportPage(manual);
    EXPECT_EQ(l.pageTemplate, rect(0, 3300, 4800, 3300));
    // The curve has the whole width between the margins; on the accessory page below it gives up
    // the left half to the 2D picture.
    EXPECT_EQ(l.m2Curve, rect(96, 600, 4608, 2508));
    EXPECT_FALSE(l.picture2D);
    EXPECT_EQ(l.versionLine, (ReportPoint{192, 6050}));
    EXPECT_EQ(l.m2Columns, (std::array<int, 4>{192, 1296, 2496, 3696}));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(l.m2Rows[i], 3740 + 235 * i) << i;
    }

    ReportLayoutInput accessory = manual;
    accessory.kind = ReportKind::M2Accessory;
    l = layoutReportPage(accessory);
    // The square fills the 2208 column and is centred in the 2508 height: 600 + 300 / 2 = 750.
    EXPECT_EQ(l.picture2D, rect(96, 750, 2208, 2208));
    EXPECT_EQ(l.m2Curve, rect(2496, 600, 2208, 2508));
    EXPECT_FALSE(l.versionLine);
    EXPECT_EQ(l.m2Columns, (std::array<int, 4>{192, 1296, 2496, 3696}));
}

// On a 300 dpi page the half width less two margins is below the picture's 2048 pixels: the
// picture is drawn smaller, not dropped.
TEST(ReportLayout, AccessoryPictureWiderThanItsAreaIsScaledDown) {
    ReportLayoutInput in;
    in.area = {0, 0, 2400, 3300};
    in.kind = ReportKind::M2Accessory;
    in.banner = kBanner;
    in.picture2D = {2048, 2048};
    // Half the page is 1200 and the margin 48, which leaves 1104. The banner is 300 high here, so
    // the picture lies at 300 + (1254 - 1104) / 2 = 375.
    EXPECT_EQ(layoutReportPage(in).picture2D, rect(48, 375, 1104, 1104));
    in.picture2D = {2048, 1088};
    EXPECT_EQ(layoutReportPage(in).picture2D, rect(48, 634, 1104, 586));
}

TEST(ReportLayout, APrintableAreaAwayFromTheCornerMovesEverything) {
    ReportLayoutInput in = beamPage();
    // Sizes must stay as on the standard page while each position moves by (100, 50), such as the
    // 3D picture from (96, 1074) to (196, 1124).
    in.area = {100, 50, 4800, 6600};
    const ReportLayout l = layoutReportPage(in);
    EXPECT_EQ(l.banner, (ReportRect{100, 50, 4800, 600}));
    EXPECT_EQ(l.picture3D, rect(196, 1124, 2208, 1656));
    EXPECT_EQ(l.leftRows[0], (ReportPoint{292, 3790}));
    EXPECT_EQ(l.date, (ReportPoint{700, 490}));
}

TEST(ReportLayout, PageCount) {
    // With the second flag set, the third decides between one page and two. The first flag gives a
    // single page even when the third is set.
    EXPECT_EQ(reportPageCount(false, false, false), 2);
    EXPECT_EQ(reportPageCount(false, true, true), 2);
    EXPECT_EQ(reportPageCount(false, true, false), 1);
    EXPECT_EQ(reportPageCount(true, false, true), 1);
}
