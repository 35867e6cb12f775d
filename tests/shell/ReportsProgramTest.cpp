// The printed reports in the program as main() assembles it, on a simulated camera: the report
// commands write the display pictures, preview the pages and print them to a PDF file that is
// read back.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "analysis/CTabXY.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "files/CCustomReport.h"
#include "files/CPrintReport2D3D.h"
#include "files/CPrintReportM2.h"
#include "files/ReportPainter.h"
#include "m2/CTabM2Manual.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "shell/ribbon/RibbonElement.h"
#include "support/ProgramSurroundings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
using namespace lumetra::files;

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPages(const QString& pdf) {
    const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(run("pdfinfo", {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

class Reports : public lumetra::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The print dialog is answered with a PDF printer: 600 dpi, 8 x 11 in, no margins.
        CMainFrame::setPrintDialogRunner([this](QPrinter& printer, int pageCount) {
            ++printDialogs;
            lastPageCount = pageCount;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setResolution(600);
            printer.setPageSize(QPageSize(QSizeF(8, 11), QPageSize::Inch));
            printer.setPageMargins(QMarginsF(0, 0, 0, 0));
            printer.setFullPage(true);
            return true;
        });
    }
    void TearDown() override {
        EXPECT_TRUE(responder.unexpected().empty()) << responder.unexpected().front();
        if (frame != nullptr) {
            frame->EndPrintPreview();
        }
        ProgramTest::TearDown();
        CMainFrame::setPrintDialogRunner({});
    }
    // A 2048 x 2048 camera whose beam lies along the axes (major 400, minor 300 pixels, 2200 and
    // 1650 um), streamed
    // until measured, then stopped.
    void startMeasured() {
        DeviceScenario device = quietCamera();
        device.beam.background = 0; // the widths at 13.5 % of the peak are the Gaussian's
        device.beam.angle = 0;
        device.beam.major = 400;
        device.beam.minor = 300;
        // The report is offered once the 2D view has drawn an image.
        start(device, [this] { frame->outlookBar()->setActivePage(CMainFrame::k2DPage); });
        ASSERT_TRUE(serveUntil([&] { return frame->commandStateSnapshot().rendered2DImage; }));
        const auto sent = bus->device(0).framesSent();
        ASSERT_TRUE(serveUntil([&] { return bus->device(0).framesSent() >= sent + 5; }));
        frame->OnStartStopCapture();
        GetCurrentCamera()->JoinCaptureThread();
        frame->acquisition().stopProcessingThread();
        ASSERT_TRUE(serveUntil([&] { return frame->commandStateSnapshot().bufferCount >= 1; }));
        const auto lock = frame->acquisition().lockCurrentImage();
        ASSERT_GT(frame->acquisition().m_currentImage.m_diameterX, 0.0f);
        ASSERT_LT(frame->acquisition().m_currentImage.m_peakSaturation, 100.0f);
    }
    bool awaitPreview() {
        return serveUntil([&] { return frame->printPreviewShown(); });
    }
    int previewPages() const {
        auto* widget = frame->printPreview()->findChild<QPrintPreviewWidget*>();
        return widget != nullptr ? widget->pageCount() : -1;
    }
    QString picture(const char* name) const {
        return QDir(frame->reportPictureFolder()).filePath(QString::fromLatin1(name));
    }

    QString pdf = home.filePath("report.pdf");
    int printDialogs = 0;
    int lastPageCount = 0;
};

} // namespace

TEST_F(Reports, PrintReportPreviewsAndPrintsTheMeasuredBeam) {
    startMeasured();
    ASSERT_TRUE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    EXPECT_EQ(frame->files().m_bBusy, 1);
    EXPECT_FALSE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));
    ASSERT_TRUE(awaitPreview());
    EXPECT_TRUE(responder.texts().empty()) << responder.texts().front();
    for (const char* name : {kPrint3dPicture, kPrint2dPicture, kPrintXYPicture}) {
        EXPECT_FALSE(QImage(picture(name)).isNull()) << name;
    }
    EXPECT_EQ(previewPages(), 2);
    EXPECT_TRUE(frame->commandStateSnapshot().printPreviewShown);
    // A standard report shows the Gaussian fit on the profiles, and leaves it on.
    EXPECT_EQ(frame->tabXY()->model().m_showFit, 1);
    ASSERT_NE(frame->reportBar(), nullptr);
    EXPECT_TRUE(frame->reportBar()->isVisible());

    // "Print" on the bar: the preview ends, the dialog is answered with the PDF printer.
    frame->reportBar()->itemAs<QPushButton>(CPrintReport2D3D::kPrintId)->click();
    EXPECT_EQ(printDialogs, 1);
    EXPECT_EQ(lastPageCount, 2);
    EXPECT_FALSE(frame->printPreviewShown());
    EXPECT_FALSE(frame->reportBar()->isVisible());
    EXPECT_EQ(pdfPages(pdf), 2);
    const QString text = run("pdftotext", {pdf, "-"});
    const auto axis =
        QRegularExpression("Axis \\(dSigma X, dSigma Y\\): \\(([0-9.]+),([0-9.]+)\\) \u00B5m")
            .match(text);
    ASSERT_TRUE(axis.hasMatch()) << text.toStdString();
    EXPECT_NEAR(axis.captured(1).toDouble(), 2200.0, 22.0);
    EXPECT_NEAR(axis.captured(2).toDouble(), 1650.0, 16.5);
    EXPECT_TRUE(text.contains("Active Area: 2048 x 2048")) << text.toStdString();
    EXPECT_TRUE(text.contains("ADC Level: 12 bit")) << text.toStdString();
    EXPECT_EQ(frame->files().m_bBusy, 0);
    EXPECT_EQ(frame->GetActiveView()->m_bPrinting, 0);
    EXPECT_TRUE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));

    // Again, closing the preview by its own window: the busy state ends all the same, and the
    // second report reuses the bar.
    CPrintReport2D3D* bar = frame->reportBar();
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    ASSERT_TRUE(awaitPreview());
    EXPECT_EQ(frame->reportBar(), bar);
    frame->printPreview()->close();
    EXPECT_EQ(frame->files().m_bBusy, 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));

    // Closing the frame during a preview ends the preview; the frame stays.
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    ASSERT_TRUE(awaitPreview());
    EXPECT_FALSE(frame->close());
    EXPECT_FALSE(frame->printPreviewShown());
    EXPECT_EQ(frame->files().m_bBusy, 0);
    EXPECT_TRUE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));
}

// A report command while the preview is shown starts nothing; the preview's end clears the busy
// state it set.
TEST_F(Reports, ACommandDuringThePreviewStartsNothing) {
    startMeasured();
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    ASSERT_TRUE(awaitPreview());
    QFile::remove(picture(kPrint3dPicture));
    frame->OnCommand(ID_PRINT_REPORT_INFO);
    EXPECT_EQ(frame->files().m_printStep, 0);
    EXPECT_FALSE(QFile::exists(picture(kPrint3dPicture)));
    frame->reportBar()->itemAs<QPushButton>(CPrintReport2D3D::kExitId)->click();
    EXPECT_FALSE(frame->printPreviewShown());
    EXPECT_EQ(frame->files().m_bBusy, 0);
    EXPECT_EQ(printDialogs, 0);
}

TEST_F(Reports, CustomReportPrintsTheChosenLinesOnOnePage) {
    startMeasured();
    frame->OnCommand(ID_RIBBON_CUSTOM_REPORT);
    CCustomReport* dialog = frame->customReportDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(frame->files().m_customReportRequested, 1);
    // Closed without "Print": the request is withdrawn.
    dialog->close();
    EXPECT_EQ(frame->files().m_customReportRequested, 0);

    frame->OnCommand(ID_RIBBON_CUSTOM_REPORT);
    EXPECT_EQ(frame->customReportDialog(), dialog);
    EXPECT_EQ(frame->files().m_customReportRequested, 1);
    // "Check all options" then "Uncheck all options": every box clear, 1473 ticked.
    dialog->itemAs<QCheckBox>(CustomReportOptions::kCheckAll)->click();
    EXPECT_TRUE(dialog->itemAs<QCheckBox>(1244)->isChecked());
    dialog->itemAs<QCheckBox>(CustomReportOptions::kUncheckAll)->click();
    for (int id : CustomReportOptions::kIds) {
        EXPECT_FALSE(dialog->itemAs<QCheckBox>(id)->isChecked()) << id;
    }
    EXPECT_TRUE(dialog->itemAs<QCheckBox>(CustomReportOptions::kUncheckAll)->isChecked());
    EXPECT_FALSE(dialog->itemAs<QCheckBox>(CustomReportOptions::kCheckAll)->isChecked());
    dialog->itemAs<QCheckBox>(1222)->click(); // "Exposure Time"
    dialog->itemAs<QCheckBox>(1233)->click(); // "Centroid (X,Y)"
    dialog->itemAs<QPushButton>(CustomReportOptions::kPrint)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(frame->files().m_customReportRequested, 1);
    CLumetraView* view = frame->GetActiveView();
    EXPECT_EQ(view->m_bPrintProfiles, 0);
    EXPECT_EQ(view->m_bPrint3DGraph, 0);
    ASSERT_TRUE(awaitPreview());
    EXPECT_EQ(view->m_bCustomReport, 1);
    EXPECT_EQ(previewPages(), 1);
    EXPECT_EQ(view->m_reportLines.left[1], "");
    frame->reportBar()->itemAs<QPushButton>(CPrintReport2D3D::kPrintId)->click();
    EXPECT_EQ(pdfPages(pdf), 1);
    const QString text = run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("Exposure Time: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Centroid (X,Y): (")) << text.toStdString();
    EXPECT_FALSE(text.contains("Active Area")) << text.toStdString();
    EXPECT_EQ(frame->files().m_customReportRequested, 0);
    EXPECT_EQ(view->m_bCustomReport, 0);

    // The next "Print Report" is a standard one again.
    QFile::remove(pdf);
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    ASSERT_TRUE(awaitPreview());
    EXPECT_EQ(view->m_bCustomReport, 0);
    EXPECT_EQ(previewPages(), 2);
    frame->reportBar()->itemAs<QPushButton>(CPrintReport2D3D::kPrintId)->click();
    EXPECT_EQ(pdfPages(pdf), 2);
}

// The floating bar shows while the pages are prepared, but its buttons wait for the preview: a
// Print pressed as soon as it can be prints the prepared pages, and no preview opens after it.
TEST_F(Reports, TheBarsButtonsWaitForThePreview) {
    startMeasured();
    struct Case {
        int command;
        int pages;
        int m2Report;
    };
    for (const Case c : {Case{ID_RIBBON_PRINT_REPORT, 2, 0}, Case{ID_BUTTON_M2_REPORT, 1, 1}}) {
        SCOPED_TRACE(c.command);
        const int dialogs = printDialogs;
        frame->OnCommand(c.command);
        QPushButton* print = nullptr;
        bool shownBeforeThePreview = false;
        ASSERT_TRUE(serveUntil([&] {
            CPrintReport2D3D* bar = c.m2Report != 0 ? frame->m2ReportBar() : frame->reportBar();
            if (bar == nullptr || !bar->isVisible()) {
                return false;
            }
            shownBeforeThePreview |= !frame->printPreviewShown();
            print = bar->itemAs<QPushButton>(CPrintReport2D3D::kPrintId);
            return print->isEnabled() &&
                   bar->itemAs<QPushButton>(CPrintReport2D3D::kExitId)->isEnabled();
        }));
        EXPECT_TRUE(shownBeforeThePreview);
        EXPECT_TRUE(frame->printPreviewShown());
        print->click();
        EXPECT_EQ(printDialogs, dialogs + 1);
        EXPECT_EQ(lastPageCount, c.pages);
        EXPECT_EQ(frame->GetActiveView()->m_bM2Report, c.m2Report);
        QElapsedTimer clock;
        clock.start();
        serveUntil([&] { return clock.elapsed() > 600; });
        EXPECT_FALSE(frame->printPreviewShown());
        EXPECT_EQ(frame->files().m_bBusy, 0);
    }
}

// The M2 report: one page; its texts are those of the record when the report starts, and "Print"
// prints the page the preview showed.
TEST_F(Reports, M2ReportIsOnePageOfTheCurrentRecord) {
    startMeasured();
    {
        const auto lock = frame->acquisition().lockCurrentImage();
        frame->acquisition().m_currentImage.m_z0XBefore = 0.25;
        frame->acquisition().m_currentImage.m_lensCal0 = 632.8f;
    }
    // The report names the lens chosen on the M2 list's page: the "200" one.
    ASSERT_NE(manualM2PageOf(frame->GetActiveView()), nullptr);
    manualM2PageOf(frame->GetActiveView())->SelectFocalLength(0);
    // The last report's pictures go first: none prints stale.
    QFile stale(picture(kPrint3dPicture));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    frame->OnCommand(ID_BUTTON_M2_REPORT);
    EXPECT_EQ(frame->GetActiveView()->m_reportM2[0][0], "z0: 250.000 mm");
    ASSERT_TRUE(awaitPreview());
    EXPECT_TRUE(QFile::exists(picture(kPrint2dPicture)));
    EXPECT_FALSE(QFile::exists(picture(kPrint3dPicture)));
    EXPECT_EQ(previewPages(), 1);
    ASSERT_NE(frame->m2ReportBar(), nullptr);
    frame->m2ReportBar()->itemAs<QPushButton>(CPrintReport2D3D::kPrintId)->click();
    EXPECT_EQ(lastPageCount, 1);
    EXPECT_EQ(pdfPages(pdf), 1);
    const QString text = run("pdftotext", {pdf, "-"}).simplified();
    EXPECT_TRUE(text.contains("z0: 250.000 mm")) << text.toStdString();
    EXPECT_TRUE(text.contains("Wavelength: 632.8 nm")) << text.toStdString();
    EXPECT_TRUE(text.contains("Focal Length: 200.0 mm")) << text.toStdString();
    EXPECT_EQ(frame->files().m_bBusy, 0);

    // The accessory M2 mode's "Print Report" is the same M2 page.
    frame->acquisition().m_m2AccessoryMode = 1;
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    ASSERT_TRUE(awaitPreview());
    EXPECT_EQ(previewPages(), 1);
    EXPECT_EQ(frame->GetActiveView()->m_bM2Report, 1);
    frame->m2ReportBar()->itemAs<QPushButton>(CPrintReport2D3D::kExitId)->click();
    frame->acquisition().m_m2AccessoryMode = 0;
    EXPECT_EQ(frame->files().m_bBusy, 0);
}

// Pictures that cannot be written are told, each in a box; the report goes on without them.
TEST_F(Reports, AFailedPictureIsToldAndTheReportGoesOn) {
    startMeasured();
    responder.expect("", BoxAnswer::Ok);
    // A folder in each picture's place: no file can be written there, whoever runs the test.
    const QDir folder(frame->reportPictureFolder());
    for (const char* name : {kPrint3dPicture, kPrint2dPicture, kPrintXYPicture}) {
        ASSERT_TRUE(folder.mkpath(QString::fromLatin1(name)));
    }
    frame->OnCommand(ID_RIBBON_PRINT_REPORT);
    ASSERT_TRUE(awaitPreview());
    // One box each: the profile page's writer tells its own failure.
    const auto texts = responder.texts();
    ASSERT_EQ(texts.size(), 3u) << texts.front() << " / " << texts.back();
    EXPECT_NE(texts[0].find("Print3d.bmp could not be written"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Print2d.bmp could not be written"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "Could not create file for writing");
    EXPECT_EQ(previewPages(), 2);
    frame->reportBar()->itemAs<QPushButton>(CPrintReport2D3D::kPrintId)->click();
    const QString text = run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("ADC Level: 12 bit")) << text.toStdString();
    EXPECT_EQ(frame->files().m_bBusy, 0);
}
