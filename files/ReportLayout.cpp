/*
 * Computes the rectangles and points of one report page from the printable area and the pixel
 * sizes of the pictures; nothing is drawn here. layoutReportPage sets the half sizes and the
 * margin first, since layoutBeamPage1 and layoutM2Page read them back from the layout they fill.
 * Both helpers work as if the area began at 0,0, and the shift to its real origin comes once, at
 * the end.
 */
#include "files/ReportLayout.h"

#include <algorithm>
#include <cstdint>

namespace lumetra::files {

namespace {

// a * b / c in 64 bits, truncated; c > 0.
int scaled(int a, int b, int c) {
    // Widening `a` before the multiplication keeps the product out of int: 60000 * 60000 is 3.6e9,
    // past the range of 32 bits.
    return static_cast<int>(static_cast<std::int64_t>(a) * b / c);
}

ReportRect moved(ReportRect r, int dx, int dy) {
    r.x += dx;
    r.y += dy;
    return r;
}

// A picture of `picture`'s proportions that is `width` wide, made lower when it would reach
// below `maxHeight` (then narrower in proportion).
struct Fitted {
    int w, h;
};
// `picture` must not be empty, as both its sides serve as divisors. A 1000 x 800 picture at width
// 500 would be 400 high; with maxHeight 300 it becomes 300 high and 1000 * 300 / 800 = 375 wide.
Fitted fitWidthThenHeight(ReportSize picture, int width, int maxHeight) {
    Fitted f{width, scaled(picture.h, width, picture.w)};
    if (f.h > maxHeight) {
        f.h = std::max(maxHeight, 0);
        f.w = scaled(picture.w, f.h, picture.h);
    }
    return f;
}

void layoutBeamPage1(const ReportLayoutInput& in, int W, int H, int bh, ReportLayout& out) {
    const int hw = out.hw, hh = out.hh, m = out.margin;
    const bool both = !in.custom || (in.print3D && in.print2D);
    int rowTop = hh + H / 15;
    int rowStep = H / 28;
    if (both) {
        out.pageTemplate = ReportRect{0, hh, W, hh};
        const int limit = hh - 2 * m - bh;
        int w = hw - 2 * m;
        int h = 0;
        if (!in.picture3D.empty()) {
            const Fitted f = fitWidthThenHeight(in.picture3D, w, limit);
            w = f.w;
            h = f.h;
        } else {
            // Without a 3D picture the 2D square takes its column's width.
            h = std::max(std::min(w, limit), 0);
        }
        // Centres the picture between the banner and one margin above mid-page: with hh 1500, bh
        // 200, m 50 and h 900, y is 200 + 625 - 450 = 375.
        const int y = bh + (hh - bh - m) / 2 - h / 2;
        if (!in.picture3D.empty()) {
            out.picture3D = ReportRect{hw / 2 - w / 2, y, w, h};
        }
        const ReportRect square{(W - 2 * m - hw) / 2 + m + hw - w / 2, y, h, h};
        out.picture2D = fitInside(square, in.picture2D);
    } else if (in.print3D || in.print2D) {
        out.pageTemplate = ReportRect{0, hh, W, hh};
        // The one picture across the page, in its own proportions.
        const ReportSize picture = in.print3D ? in.picture3D : in.picture2D;
        if (!picture.empty()) {
            const Fitted f = fitWidthThenHeight(picture, W - 2 * m, hh - 2 * m - bh);
            const ReportRect r{hw - f.w / 2, bh, f.w, f.h};
            (in.print3D ? out.picture3D : out.picture2D) = r;
        }
    } else {
        // Without pictures the template moves up from mid-page and the rows spread: for H = 3000
        // it starts at 454 and the step is 138, not 107.
        out.pageTemplate = ReportRect{0, static_cast<int>(0.3032 * hh), W, hh + 1000};
        rowTop = H / 15 + static_cast<int>(0.3546 * hh);
        rowStep = static_cast<int>(H / 21.63);
    }
    for (int i = 0; i < kReportRows; ++i) {
        out.leftRows.push_back({2 * m, rowTop + i * rowStep});
        out.rightRows.push_back({hw + m, rowTop + i * rowStep});
    }
}

void layoutM2Page(const ReportLayoutInput& in, int W, int H, int bh, ReportLayout& out) {
    const int hw = out.hw, hh = out.hh, m = out.margin;
    out.pageTemplate = ReportRect{0, hh, W, hh};
    if (in.kind == ReportKind::M2Manual) {
        out.m2Curve = ReportRect{m, bh, W - 2 * m, hh - 2 * m - bh};
        out.versionLine = ReportPoint{2 * m, hh + H / 15 + static_cast<int>(9.83 * (H / 28))};
    } else {
        // Any scale, whole or not: a picture wider than its half page is drawn smaller.
        out.picture2D = fitInside(ReportRect{m, bh, hw - 2 * m, hh - 2 * m - bh}, in.picture2D);
        out.m2Curve = ReportRect{hw + m, bh, W - hw - 2 * m, hh - 2 * m - bh};
    }
    // Two columns per half page. For W = 2000 and m = 40 they start at 80, 540, 1040 and 1540 and
    // end at 460, 960, 1460 and 1920.
    out.m2Columns = {2 * m, W / 4 + m, hw + m, hw + W / 4 + m};
    out.m2Limits = {W / 4 - m, hw - m, hw + W / 4 - m, W - 2 * m};
    for (int i = 0; i < 10; ++i) {
        out.m2Rows[static_cast<std::size_t>(i)] = hh + H / 15 + i * (H / 28);
    }
}

} // namespace

std::optional<ReportRect> fitInside(const ReportRect& box, ReportSize picture) {
    if (picture.empty() || box.w <= 0 || box.h <= 0) {
        return std::nullopt;
    }
    int w = box.w, h = box.h;
    // Compares the proportions by cross-multiplying, without rounding. Box 400 x 300, picture 1000
    // x 500: 200000 <= 300000, so the width binds and the height is 200, with 50 free above and
    // below.
    if (static_cast<std::int64_t>(box.w) * picture.h <=
        static_cast<std::int64_t>(box.h) * picture.w) {
        h = scaled(box.w, picture.h, picture.w);
    } else {
        w = scaled(box.h, picture.w, picture.h);
    }
    // A very flat or narrow picture can truncate to nothing: 1000 x 5 in a 100 x 100 box gives
    // height 0.
    if (w <= 0 || h <= 0) {
        return std::nullopt;
    }
    return ReportRect{box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
}

ReportLayout layoutReportPage(const ReportLayoutInput& in) {
    // Everything is laid out from the area's top-left corner, then moved onto the area.
    const int W = in.area.w, H = in.area.h;
    ReportLayout out;
    out.hw = W / 2;
    out.hh = H / 2;
    out.margin = static_cast<int>(0.04 * out.hw);
    out.fontHeight = H / 60;
    const int bh = in.banner.empty() ? 0 : scaled(W, in.banner.h, in.banner.w);
    out.banner = ReportRect{0, 0, W, bh};
    out.date = ReportPoint{W / 8, H / 15};
    if (in.kind != ReportKind::Beam) {
        layoutM2Page(in, W, H, bh, out);
    } else if (in.page == 1) {
        layoutBeamPage1(in, W, H, bh, out);
    } else {
        out.profiles = ReportRect{2 * out.margin, bh, W - 4 * out.margin, H - 2 * bh};
    }

    const int dx = in.area.x, dy = in.area.y;
    out.banner = moved(out.banner, dx, dy);
    for (auto* r :
         {&out.pageTemplate, &out.picture3D, &out.picture2D, &out.profiles, &out.m2Curve}) {
        if (*r) {
            **r = moved(**r, dx, dy);
        }
    }
    out.date = {out.date.x + dx, out.date.y + dy};
    for (auto* rows : {&out.leftRows, &out.rightRows}) {
        for (ReportPoint& p : *rows) {
            p = {p.x + dx, p.y + dy};
        }
    }
    // The grid arrays are shifted on beam pages too, where they hold zeros and the painter does
    // not read them.
    for (int& x : out.m2Columns) {
        x += dx;
    }
    for (int& x : out.m2Limits) {
        x += dx;
    }
    for (int& y : out.m2Rows) {
        y += dy;
    }
    if (out.versionLine) {
        out.versionLine = ReportPoint{out.versionLine->x + dx, out.versionLine->y + dy};
    }
    return out;
}

// printProfiles matters only when `custom` is set and m2Report is not.
int reportPageCount(bool m2Report, bool custom, bool printProfiles) {
    return m2Report || (custom && !printProfiles) ? 1 : 2;
}

} // namespace lumetra::files
