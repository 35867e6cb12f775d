// Report pages printed to PDF at 600 dpi on 8 x 11 in without margins, read back with pdfinfo and
// pdftotext.
#include "camera/CImageRecord.h"
#include "files/ReportLayout.h"
#include "files/ReportPainter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumetra::files;

namespace {

// Runs a command-line tool to its end and returns its standard output read as UTF-8. A tool that
// can't be started, takes longer than 60 s or exits with a code other than 0 adds a non-fatal
// failure with its error output. The caller then goes on with an empty string, so its own
// contains() checks fail as well.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Must run before a QPainter is opened on the printer, because the PDF's page size and resolution
// are fixed once painting starts. 8 x 11 in at 600 dpi gives 4800 x 6600 device pixels. With zero
// margins and full-page mode the origin is the paper's corner, so the area starts at (0, 0) and
// covers the whole sheet.
void configure(QPrinter& printer, const QString& path) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QSizeF(8, 11), QPageSize::Inch));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setFullPage(true);
}

// Prints `pages` pages of `content` to `path`; the printable area it drew on.
QRect print(const ReportPageContent& content, int pages, const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    configure(printer, path);
    QPainter painter(&printer);
    const QRect area(0, 0, printer.width(), printer.height());
    for (int page = 1; page <= pages; ++page) {
        // Opening the painter has already started page 1. A newPage() before it too would put a
        // blank sheet in front and make every page count one too high.
        if (page > 1) {
            printer.newPage();
        }
        paintReportPage(painter, area, page, content);
    }
    // Ending the painter finishes the PDF, so the file is complete when the callers hand it to
    // pdfinfo or pdftotext.
    painter.end();
    return area;
}

ReportPageContent beamContent(const QString& folder) {
    ReportPageContent c;
    c.date = "Wednesday, December 16, 2026";
    c.pictureFolder = folder;
    for (int i = 0; i < 11; ++i) {
        c.lines.left.push_back("Parameter line " + std::to_string(i));
        c.lines.right.push_back("Measurement line " + std::to_string(i));
    }
    c.lines.right[0] = "Axis (dSigma X, dSigma Y): (2200.0,1650.0) \u00B5m";
    return c;
}

// Each picture has one flat colour, so a single pixel of the rendered page tells which picture
// covers it. The 800 x 600 and 256 x 256 sizes have the same proportions as the boxes they go into
// (2208 x 1656 and 1656 x 1656). The ASSERTs in here leave this helper alone; the calling test
// goes on after a failed save.
void writePictures(const QString& folder) {
    QImage three(800, 600, QImage::Format_RGB32);
    three.fill(Qt::blue);
    QImage two(256, 256, QImage::Format_RGB32);
    two.fill(Qt::red);
    QImage xy(600, 400, QImage::Format_RGB32);
    xy.fill(Qt::black);
    const QDir dir(folder);
    ASSERT_TRUE(three.save(dir.filePath(kPrint3dPicture)));
    ASSERT_TRUE(two.save(dir.filePath(kPrint2dPicture)));
    ASSERT_TRUE(xy.save(dir.filePath(kPrintXYPicture)));
}

} // namespace

TEST(ReportPdf, StandardReportHasTwoPagesWithEveryLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writePictures(dir.path());
    const ReportPageContent content = beamContent(dir.path());
    const QString pdf = dir.filePath("report.pdf");
    // The same count drives the print loop and is checked through pdfinfo below, so both
    // reportPageCount and the painting of each page must keep to two sheets.
    const QRect area = print(content, reportPageCount(false, false, true), pdf);
    // 8 in x 600 = 4800 and 11 in x 600 = 6600; any margin left in the printer setup would make
    // this smaller.
    EXPECT_EQ(area, QRect(0, 0, 4800, 6600));

    const QString info = run("pdfinfo", {pdf});
    // The word boundary keeps a count such as 20 from passing as 2.
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\b"))) << info.toStdString();
    // PDF points are 1/72 in: 8 x 72 = 576 and 11 x 72 = 792.
    EXPECT_TRUE(info.contains("576 x 792 pts")) << info.toStdString();
    // -layout keeps texts that stand side by side on one output line, and "-" sends the result to
    // standard output, where run() picks it up.
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(text.contains("Wednesday, December 16, 2026")) << text.toStdString();
    for (const auto& line : content.lines.left) {
        EXPECT_TRUE(text.contains(QString::fromStdString(line))) << line;
    }
    for (const auto& line : content.lines.right) {
        EXPECT_TRUE(text.contains(QString::fromStdString(line))) << line;
    }
    // The banner and template are pictures, not text.
    EXPECT_FALSE(text.contains("PARAMETERS"));

    // Page 1 drawn as an image: the 3D picture's blue and the 2D picture's red where the layout
    // puts them, the page white around them.
    const QString png = dir.filePath("page");
    // At 60 dpi one image pixel stands for ten printer pixels, so layout coordinates can be
    // divided by 10. -f 1 and -l 1 limit the output to the first page, and -singlefile leaves the
    // page number out of the name, which is why the result is found at png + ".png".
    run("pdftoppm", {"-r", "60", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, png});
    const QImage page(png + ".png");
    // A file that could not be loaded gives a null image of size 0 x 0, so this also stops the
    // test before pixels outside the image are read.
    ASSERT_EQ(page.size(), QSize(480, 660));
    // 3D (96, 1074, 2208, 1656) and 2D (2496, 1074, 1656, 1656) at a tenth.
    const auto near = [](QColor a, QColor b) {
        // The tolerance of 7 steps a channel leaves room for small colour shifts from image
        // compression and rendering, while blue, red and white stay far apart.
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
               std::abs(a.blue() - b.blue()) < 8;
    };
    // (120, 190) stands for (1200, 1900), about the middle of the 3D box: 96 + 2208 / 2 = 1200 and
    // 1074 + 1656 / 2 = 1902. (330, 190) falls near the middle of the 2D box in the same way. (5,
    // 300) is left of both boxes, which begin at 96.
    EXPECT_TRUE(near(page.pixelColor(120, 190), Qt::blue));
    EXPECT_TRUE(near(page.pixelColor(330, 190), Qt::red));
    EXPECT_TRUE(near(page.pixelColor(5, 300), Qt::white));
    // x = 240 stands for 2400, in the gap between the 3D box's right edge (96 + 2208 = 2304) and
    // the 2D box's left edge (2496). A 3D picture stretched beyond its box would turn this pixel
    // blue.
    EXPECT_FALSE(near(page.pixelColor(240, 190), Qt::blue)); // between the two pictures
}

TEST(ReportPdf, CustomReportWithoutProfilesIsOnePage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ReportPageContent content = beamContent(dir.path());
    content.custom = true;
    content.print3D = content.print2D = false;
    // Both columns keep their eleven entries, nearly all empty, so the page is painted with blank
    // lines among the filled ones. No pictures are written to the folder, as both are switched
    // off.
    content.lines.left.assign(11, "");
    content.lines.right.assign(11, "");
    content.lines.left[0] = "Exposure Time: 1.25 ms (MANUAL)";
    content.lines.right[0] = "Centroid (X,Y): (1.0,2.0) \u00B5m";
    const QString pdf = dir.filePath("custom.pdf");
    print(content, reportPageCount(false, true, false), pdf);
    EXPECT_TRUE(run("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\b")));
    const QString text = run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("Exposure Time: 1.25 ms (MANUAL)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Centroid (X,Y): (1.0,2.0) \u00B5m")) << text.toStdString();
}

// No picture folder, or pictures that are not pictures: the texts are printed all the same.
TEST(ReportPdf, MissingOrUnreadablePicturesLeaveTheirPlaceBlank) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The content starts with the BMP signature "BM" and then breaks off into text, so a reader
    // that goes by the first bytes still fails on the rest. Each QFile closes, and so flushes, at
    // the end of its pass.
    for (const char* name : {kPrint3dPicture, kPrint2dPicture, kPrintXYPicture}) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BM not a bitmap");
    }
    // The first pass has no folder at all, the second a folder with three broken pictures. Both
    // print to the same file, the second replacing the first.
    for (const QString& folder : {QString(), dir.path()}) {
        const ReportPageContent content = beamContent(folder);
        const QString pdf = dir.filePath("blank.pdf");
        print(content, 2, pdf);
        const QString text = run("pdftotext", {pdf, "-"});
        EXPECT_TRUE(text.contains("Measurement line 10")) << text.toStdString();
    }
}

TEST(ReportPdf, M2PageCarriesTheGridAndTheVersion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ReportPageContent content;
    content.kind = ReportKind::M2Manual;
    content.date = "Wednesday, December 16, 2026";
    // The grid is indexed by row, then by one of four columns. Row 0 is filled completely and row
    // 8 has one cell, so the empty cells around it are covered too.
    content.m2[0] = {"z0: 1.000 mm", "z0: 2.000 mm", "z0: 3.000 mm", "z0: 4.000 mm"};
    content.m2[8][2] = "Focal Length:  200.0 mm";
    const QString pdf = dir.filePath("m2.pdf");
    print(content, reportPageCount(true, false, true), pdf);
    EXPECT_TRUE(run("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\b")));
    const QString text = run("pdftotext", {pdf, "-"});
    // simplified() turns each run of white space, line breaks included, into one space. That is
    // why the focal length is expected with one space although the cell was given two. The version
    // text is not part of the content, so the page painting has to supply it.
    for (const char* expected : {"z0: 1.000 mm", "z0: 4.000 mm", "Focal Length: 200.0 mm",
                                 "Software Version : 1.08.04", "December 16, 2026"}) {
        EXPECT_TRUE(text.simplified().contains(expected)) << expected << "\n" << text.toStdString();
    }
}

// Every cell of the results grid stays between its column's start and the template's next
// divider or border, also for values of 10 and more, in the accessory layout (M2 and the 3P
// value side by side) and the manual one.
TEST(ReportPdf, M2GridCellsStayInsideTheirColumns) {
    // X and Y get the same numbers, so a difference between the two axes' cells comes from the
    // layout and not from the values. Minus signs and several digits before the decimal point make
    // the texts long.
    CImageRecord r;
    r.m_z0XBefore = r.m_z0YBefore = -1.369451;
    r.m_z0XAfter = r.m_z0YAfter = 0.586123;
    r.m_d0XBefore = r.m_d0YBefore = 1049.862e-6;
    r.m_d0XAfter = r.m_d0YAfter = 509.75e-6;
    r.m_zrXBefore = r.m_zrYBefore = 1542.4026e-3;
    r.m_zrXAfter = r.m_zrYAfter = 144.289e-3;
    r.m_divXBefore = r.m_divYBefore = 11.93558e-3;
    r.m_divXAfter = r.m_divYAfter = 13.85e-3;
    r.m_bppX = r.m_bppY = 10.508;
    r.m_m2X = r.m_m2Y = 12.345;
    r.m_spareX = r.m_spareY = 11.5;
    r.m_deltaZBefore = -1078.225;
    r.m_deltaZAfter = 120.0;
    r.m_relAstigBefore = r.m_relAstigAfter = 117.728;
    r.m_lensCal0 = 1064.0f;
    r.m_lensCal3 = 1234.567;
    r.m_lensCal4 = 1120.0;
    const QRect area(0, 0, 2400, 3300);
    // Paints page 1 into an image instead of a PDF, so pixels can be compared directly. The fill
    // is needed because a new QImage has undefined content, which would show up as differences
    // between two paintings.
    const auto paint = [&](const ReportPageContent& content) {
        QImage page(area.size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        paintReportPage(painter, area, 1, content);
        return page;
    };
    for (const ReportKind kind : {ReportKind::M2Manual, ReportKind::M2Accessory}) {
        ReportM2Choices choices;
        choices.manualLayout = kind == ReportKind::M2Manual;
        choices.lensChoice = 5;
        const ReportM2Grid grid = buildReportM2Lines(r, choices);
        // The same page with an empty grid serves as the reference. Template lines, banner and
        // dividers are in both images and cancel out, so each pixel that differs comes from the
        // grid's texts.
        ReportPageContent empty;
        empty.kind = kind;
        const QImage blank = paint(empty);
        ReportLayoutInput input;
        // Area and kind must be the ones paint() uses; otherwise the rows and columns looked up
        // here would not be where the texts were drawn.
        input.area = {0, 0, area.width(), area.height()};
        input.kind = kind;
        const ReportLayout l = layoutReportPage(input);
        ReportPageContent full = empty;
        full.m2 = grid;
        const QImage page = paint(full);
        // Whether anything is drawn in columns [from, to) of a row's band.
        const auto inked = [&](std::size_t row, int from, int to) {
            // A band is two font heights deep, starting at the row's y. The x range is clamped to
            // the image, since pixel() must not be called outside it.
            for (int y = l.m2Rows[row]; y < l.m2Rows[row] + l.fontHeight * 2; ++y) {
                for (int x = std::max(from, 0); x < std::min(to, area.width()); ++x) {
                    if (page.pixel(x, y) != blank.pixel(x, y)) {
                        return true;
                    }
                }
            }
            return false;
        };
        for (std::size_t row = 0; row < grid.size(); ++row) {
            for (std::size_t col = 0; col < 4; ++col) {
                if (grid[row][col].empty()) {
                    continue;
                }
                SCOPED_TRACE(grid[row][col]);
                // A text in column 0 or 2 whose right neighbour is empty may run across both
                // columns. For column 0 with column 1 empty, next is 2 and the limit is that of
                // column 1; for column 2 with column 3 empty, next is 4 and the scan ends at the
                // page's edge, 2400.
                const bool spans = col % 2 == 0 && grid[row][col + 1].empty();
                const std::size_t next = spans ? col + 2 : col + 1;
                const int limit = l.m2Limits[spans ? col + 1 : col];
                EXPECT_TRUE(inked(row, l.m2Columns[col], limit)) << "not drawn";
                // Nothing between its end and the next column's start (the page's edge).
                const int end = next < 4 ? l.m2Columns[next] : area.width();
                // The scan starts one pixel after the limit, and the one above stops just before
                // it, so the limit's own pixel column counts for neither.
                EXPECT_FALSE(inked(row, limit + 1, end)) << "runs past " << limit;
            }
        }
    }
}
