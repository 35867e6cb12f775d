/*
 * Paints the shared look of the graph pages: anchored labels, the framed plot background and
 * toolbar icons drawn with QPainter, so no image files are needed. Icons are described in
 * fractions of a square, which lets one description serve different toolbar sizes. The same code
 * dresses a page, files its toolbar actions by command, and takes an export from the save-path
 * question to the written text file. The one piece of shared state is the replaceable path
 * chooser, which has to be set before the question is asked.
 */
#include "analysis/GraphPainting.h"

#include "platform/MessageBox.h"
#include "shell/AppWindows.h"
#include "shell/CColoredToolBar.h"

#include <QAction>
#include <QFileDialog>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <filesystem>
#include <fstream>

namespace lumetra::analysis {

// The anchor is turned into the top-left corner of the text box: a text 40 pixels wide at x = 100
// starts at 60 for Right and at 80 for Centre. RightMiddle also moves up by half the line height.
void drawGraphText(QPainter& painter, const GraphText& text, const QColor& colour) {
    const QString s = QString::fromStdString(text.text);
    const QFontMetrics metrics(painter.font());
    const int w = metrics.horizontalAdvance(s);
    const int h = metrics.height();
    int x = text.at.x;
    int y = text.at.y;
    switch (text.align) {
    case GraphText::Align::Left:
        break;
    case GraphText::Align::Right:
        x -= w;
        break;
    case GraphText::Align::Centre:
        x -= w / 2;
        break;
    case GraphText::Align::RightMiddle:
        x -= w;
        y -= h / 2;
        break;
    }
    painter.setPen(colour);
    painter.drawText(QRect(x, y, w + 1, h), Qt::AlignLeft | Qt::AlignTop, s);
}

void drawGraphBackground(QPainter& painter, const GraphRect& r) {
    const QRect rect(r.left, r.top, r.width(), r.height());
    painter.fillRect(rect, kGraphBackground);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline falls just outside a QRect on the right and bottom. Shrinking by one
    // keeps the frame on the filled area, so a plot 100 pixels wide is framed on columns 0 to 99.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

namespace {

void drawGlyph(QPainter& p, GraphGlyph glyph, const QRectF& r) {
    const double w = r.width();
    // Maps fractions of the icon to pixels, y downwards. Both axes scale by the width, so r has to
    // be square, as graphToolbarIcon passes it.
    const auto at = [&](double fx, double fy) {
        return QPointF(r.left() + fx * w, r.top() + fy * w);
    };
    switch (glyph) {
    case GraphGlyph::Export:
        p.drawRect(QRectF(at(0.25, 0.15), at(0.7, 0.85)));
        for (double y : {0.35, 0.5, 0.65}) {
            p.drawLine(at(0.33, y), at(0.62, y));
        }
        p.drawLine(at(0.6, 0.75), at(0.88, 0.75));
        p.drawLine(at(0.88, 0.75), at(0.8, 0.67));
        p.drawLine(at(0.88, 0.75), at(0.8, 0.83));
        break;
    case GraphGlyph::Picture:
        p.drawRect(QRectF(at(0.15, 0.25), at(0.85, 0.8)));
        p.drawLine(at(0.2, 0.75), at(0.45, 0.45));
        p.drawLine(at(0.45, 0.45), at(0.6, 0.62));
        p.drawLine(at(0.6, 0.62), at(0.8, 0.4));
        break;
    case GraphGlyph::Clear:
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    case GraphGlyph::Zoom:
        p.drawEllipse(QRectF(at(0.2, 0.2), at(0.62, 0.62)));
        p.drawLine(at(0.58, 0.58), at(0.82, 0.82));
        break;
    case GraphGlyph::Gaussian: {
        QPainterPath path(at(0.1, 0.8));
        for (int i = 0; i <= 40; ++i) {
            // u runs from -2.5 to 2.5, where exp(-u * u) has dropped to about 0.002, so the bell
            // ends practically on the baseline at 0.8 and peaks at 0.2.
            const double u = (i - 20) / 8.0;
            path.lineTo(at(0.1 + 0.8 * i / 40.0, 0.8 - 0.6 * std::exp(-u * u)));
        }
        p.drawPath(path);
        break;
    }
    case GraphGlyph::LogScale: {
        QPainterPath path(at(0.15, 0.85));
        for (int i = 1; i <= 20; ++i) {
            const double f = i / 20.0;
            // log10(1 + 9f) maps 0 to 0 and 1 to 1, so the curve spans the full height of the
            // axes; at f = 0.5 it has already reached 0.74 of it.
            path.lineTo(at(0.15 + 0.7 * f, 0.85 - 0.7 * std::log10(1 + 9 * f)));
        }
        p.drawPath(path);
        p.drawLine(at(0.15, 0.15), at(0.15, 0.85));
        p.drawLine(at(0.15, 0.85), at(0.85, 0.85));
        break;
    }
    case GraphGlyph::Pointer:
        p.drawLine(at(0.5, 0.15), at(0.5, 0.85));
        p.drawEllipse(QRectF(at(0.4, 0.4), at(0.6, 0.6)));
        break;
    case GraphGlyph::HalfMaximum:
    case GraphGlyph::OneOverE2: {
        QPainterPath path(at(0.1, 0.85));
        for (int i = 0; i <= 40; ++i) {
            const double u = (i - 20) / 8.0;
            path.lineTo(at(0.1 + 0.8 * i / 40.0, 0.85 - 0.65 * std::exp(-u * u)));
        }
        p.drawPath(path);
        // The bell rises 0.65 from the baseline at 0.85: half of that lies at 0.85 - 0.325 =
        // 0.525, and 1/e^2 (about 0.135) of it at 0.85 - 0.088 = 0.762, rounded to 0.76.
        const double y = glyph == GraphGlyph::HalfMaximum ? 0.525 : 0.76;
        p.setPen(QPen(glyph == GraphGlyph::HalfMaximum ? kGraphGreen : kGraphRed,
                      p.pen().widthF() * 1.5));
        p.drawLine(at(0.1, y), at(0.9, y));
        break;
    }
    case GraphGlyph::SetOrigin:
        p.drawEllipse(QRectF(at(0.25, 0.25), at(0.75, 0.75)));
        p.drawLine(at(0.5, 0.1), at(0.5, 0.9));
        p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
        break;
    }
}

// Built on first use and empty until setSaveFileChooser fills it; while it is empty,
// chooseSaveFile opens the real dialog.
SaveFileChooser& chooser() {
    static SaveFileChooser c;
    return c;
}

} // namespace

QIcon graphToolbarIcon(GraphGlyph glyph, bool on, bool dimmed, int side) {
    side = std::max(side, 8);
    QPixmap pixmap(side, side);
    pixmap.fill(on ? QColor(0, 79, 121) : kGraphBackground);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the icon, 2 pixels at side 36, and does not get thinner than 1.
    p.setPen(QPen(dimmed ? QColor(90, 100, 110) : QColor(Qt::white), std::max(1.0, side / 18.0)));
    p.setBrush(Qt::NoBrush);
    drawGlyph(p, glyph, QRectF(0, 0, side, side));
    // The painter has to let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pixmap);
}

QString chooseSaveFile(const QString& filter, const QString& suffix) {
    if (chooser()) {
        return chooser()(filter, suffix);
    }
    QFileDialog dialog(shell::mainWindow(), QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(QStringLiteral("*.") + suffix.toLower());
    // Overwriting asks first (the dialog's default).
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

void setSaveFileChooser(SaveFileChooser c) {
    chooser() = std::move(c);
}

bool writeExportText(const QString& path, const std::string& text, const std::string& what) {
    const std::filesystem::path file(path.toStdU16String());
    // Binary mode writes the line ends exactly as the caller put them.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
    }
    // close() flushes, so a full disk that shows up at that point also sets the stream's fail
    // state and is caught here, as is a file that did not open.
    if (!out) {
        platform::messageBox(what + " could not be written to " + path.toStdString() + ".",
                             platform::BoxButtons::Ok, platform::BoxIcon::Error);
        return false;
    }
    return true;
}

CColoredToolBar* setUpGraphPage(QWidget& page, const QString& pageName,
                                const QString& toolbarName) {
    // Qt::Widget drops the window flags, so a page built on a dialog class sits inside its parent
    // instead of opening as a window.
    page.setWindowFlags(Qt::Widget);
    page.setObjectName(pageName);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, kGraphBackground);
    pal.setColor(QPalette::WindowText, Qt::white);
    page.setPalette(pal);
    auto* toolbar = new CColoredToolBar(&page);
    toolbar->setObjectName(toolbarName);
    toolbar->setStyleSheet("QToolBar { border: 0px; spacing: 0px; padding: 0px; }");
    return toolbar;
}

QAction* addGraphToolbarButton(CColoredToolBar& toolbar, std::map<int, QAction*>& actions,
                               int command, const char* tip) {
    QAction* action = toolbar.addAction(QString::fromUtf8(tip));
    action->setData(command);
    // A second button under the same command replaces the map entry, while the first one stays on
    // the toolbar.
    actions[command] = action;
    return action;
}

} // namespace lumetra::analysis
