/*
 * Paints one report page with Qt. paintReportPage loads the banner and template from the resources
 * and the pictures from the content's folder, passes sizes to layoutReportPage, and draws what
 * comes back: banner, template, pictures, then texts on top. Images whose size shapes the layout
 * must be loaded before it is computed; the profile and M2 curve pictures fill rectangles that do
 * not depend on their size and are loaded later. An image that fails to load is null and is
 * skipped when drawing.
 */
#include "files/ReportPainter.h"

#include "resources/SoftwareVersion.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace lumetra::files {

namespace {

const QColor kTextColour(0, 13, 25);

QRect toQt(const ReportRect& r) {
    return QRect(r.x, r.y, r.w, r.h);
}

ReportSize sizeOf(const QImage& image) {
    return image.isNull() ? ReportSize{} : ReportSize{image.width(), image.height()};
}

QImage picture(const ReportPageContent& content, const char* name) {
    // An empty path would make QDir look in the working directory.
    if (content.pictureFolder.isEmpty()) {
        return {};
    }
    return QImage(QDir(content.pictureFolder).filePath(QString::fromLatin1(name)));
}

void draw(QPainter& p, const std::optional<ReportRect>& where, const QImage& image,
          bool inverted = false) {
    if (!where || image.isNull()) {
        return;
    }
    if (!inverted) {
        p.drawImage(toQt(*where), image);
        return;
    }
    // Converting first makes invertPixels act on colours; on a palette image it would flip the
    // indices instead.
    QImage negative = image.convertToFormat(QImage::Format_RGB32);
    negative.invertPixels();
    p.drawImage(toQt(*where), negative);
}

// Texts are placed by the top-left corner of their line, as the report's rows are measured.
void text(QPainter& p, int x, int y, const std::string& line) {
    if (line.empty()) {
        return;
    }
    // drawText takes the baseline, so the ascent moves the point down from the top of the line.
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), QString::fromStdString(line));
}

// A text in at most `width`: a line that would run over is drawn in a font small enough for it,
// on the same line.
void fittedText(QPainter& p, int x, int y, int width, const std::string& line) {
    if (line.empty()) {
        return;
    }
    const QString shown = QString::fromStdString(line);
    // The extent of the ink on the device the page is drawn on, not a screen's.
    const auto extent = [&](const QFont& font) {
        const QFontMetricsF metrics(font, p.device());
        // Ink can reach past the advance, as with a slanted last letter, so the larger of the two
        // counts.
        return std::max(metrics.horizontalAdvance(shown), metrics.boundingRect(shown).right());
    };
    const QFont font = p.font();
    const double needed = extent(font);
    if (needed <= width || width <= 0) {
        text(p, x, y, line);
        return;
    }
    // Taken from the full-size font, so a shrunk line shares its baseline with its neighbours.
    const int baseline = y + p.fontMetrics().ascent();
    QFont smaller = font;
    // Estimates in proportion, then steps down, as glyph widths need not scale exactly. At 40
    // pixels, 400 needed in a width of 300 gives 30. The font must have a pixel size, which
    // reportFont sets.
    int size = std::max(static_cast<int>(font.pixelSize() * width / needed), 1);
    smaller.setPixelSize(size);
    while (size > 1 && extent(smaller) > width) {
        smaller.setPixelSize(--size);
    }
    p.setFont(smaller);
    p.drawText(QPoint(x, baseline), shown);
    p.setFont(font);
}

// `height` is the character cell's (ascent and descent), as the report's font height is given;
// Arial's cell is 1.149 of its em.
QFont reportFont(int height) {
    QFont font(QStringLiteral("Arial"));
    // A height of 50 gives 43 pixels. Qt rejects a pixel size of 0, hence the lower bound.
    font.setPixelSize(std::max(static_cast<int>(height / 1.149), 1));
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setFixedPitch(false);
    return font;
}

} // namespace

void paintReportPage(QPainter& p, const QRect& area, int page, const ReportPageContent& content) {
    const bool m2 = content.kind != ReportKind::Beam;
    const QImage banner(content.fourMegapixelBanner
                            ? QStringLiteral(":/lumetra/report/banner457.png")
                            : QStringLiteral(":/lumetra/report/banner387.png"));
    const QImage pageTemplate(m2 ? QStringLiteral(":/lumetra/report/template442.png")
                                 : QStringLiteral(":/lumetra/report/template386.png"));
    QImage picture3D, picture2D;
    if (!m2 && page == 1) {
        picture3D = picture(content, kPrint3dPicture);
    }
    if ((!m2 && page == 1) || content.kind == ReportKind::M2Accessory) {
        picture2D = picture(content, kPrint2dPicture);
    }

    ReportLayoutInput in;
    in.area = {area.x(), area.y(), area.width(), area.height()};
    in.kind = content.kind;
    in.page = page;
    in.banner = sizeOf(banner);
    in.picture3D = sizeOf(picture3D);
    in.picture2D = sizeOf(picture2D);
    in.custom = content.custom;
    in.print3D = content.print3D;
    in.print2D = content.print2D;
    const ReportLayout l = layoutReportPage(in);

    // Undone by the restore at the end, so the caller's font, pen and render hints survive.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!banner.isNull()) {
        p.drawImage(toQt(l.banner), banner);
    }
    if (!pageTemplate.isNull()) {
        draw(p, l.pageTemplate, pageTemplate);
    }
    draw(p, l.picture3D, picture3D);
    draw(p, l.picture2D, picture2D);
    if (l.profiles) {
        draw(p, l.profiles, picture(content, kPrintXYPicture), true);
    }
    if (l.m2Curve) {
        draw(p, l.m2Curve, picture(content, kPrintM2Picture), true);
    }

    p.setFont(reportFont(l.fontHeight));
    p.setPen(kTextColour);
    if (m2 || page == 1) {
        text(p, l.date.x, l.date.y, content.date);
    }
    if (!m2 && page == 1) {
        // layoutBeamPage1 fills both row lists to the same length, so one index serves the two;
        // shorter line lists leave rows blank.
        for (std::size_t i = 0; i < l.leftRows.size(); ++i) {
            if (i < content.lines.left.size()) {
                text(p, l.leftRows[i].x, l.leftRows[i].y, content.lines.left[i]);
            }
            if (i < content.lines.right.size()) {
                text(p, l.rightRows[i].x, l.rightRows[i].y, content.lines.right[i]);
            }
        }
    }
    if (m2) {
        for (std::size_t row = 0; row < content.m2.size(); ++row) {
            for (std::size_t col = 0; col < 4; ++col) {
                const auto& cells = content.m2[row];
                // A cell in column 0 or 2 with nothing to its right may use that space: on an area
                // 2000 wide the first grows from 380 to 880 units.
                const bool spans = col % 2 == 0 && cells[col + 1].empty();
                const int right = l.m2Limits[spans ? col + 1 : col];
                fittedText(p, l.m2Columns[col], l.m2Rows[row], right - l.m2Columns[col],
                           cells[col]);
            }
        }
        if (l.versionLine) {
            text(p, l.versionLine->x, l.versionLine->y,
                 std::string("Software Version : ") + kSoftwareVersion);
        }
    }
    p.restore();
}

} // namespace lumetra::files
