// The printed reports: the commands that start them, the timer sequences that write the display
// pictures, the print preview with its floating bar, the print itself and the custom report's
// dialog.
#include "shell/CMainFrame.h"

#include "analysis/CTabMeasure.h"
#include "analysis/CTabXY.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "files/CCustomReport.h"
#include "files/CPrintReport2D3D.h"
#include "files/CPrintReportM2.h"
#include "files/PictureWriters.h"
#include "files/ReportPainter.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "shell/CLumetraView.h"
#include "shell/COutlookBar.h"
#include "shell/FrameHosts.h"
#include "shell/PlaceholderPage.h"
#include "shell/UserMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace lumetra::files;

namespace {

// The frame's own numbers, by which OnTimer tells the two sequences apart; they are not ids given
// out by Qt.
constexpr int kBeamTimer = 2;
constexpr int kM2Timer = 3;
// One step of a sequence per period, which gives the page shown by one step time to paint before
// the next step takes its picture.
constexpr int kTimerPeriodMs = 100;
// The longest the 3D step waits for the view's next frame, in timer periods.
constexpr int kRenderWaitTicks = 50;

// Kept in a function static so that setPrintDialogRunner can replace the dialog through the
// returned reference. A runner gets the printer and the page count, and returns true only if
// printing is to go ahead.
CMainFrame::PrintDialogRunner& printDialogRunner() {
    static CMainFrame::PrintDialogRunner runner = [](QPrinter& printer, int pageCount) {
        QPrintDialog dialog(&printer, CMainFrame::instance());
        dialog.setMinMax(1, pageCount);
        return dialog.exec() == QDialog::Accepted;
    };
    return runner;
}

bool fourMegapixel() {
    return lumetra::shell::frameHosts().camera().fourMegapixelSensor();
}

} // namespace

// What the reports keep between events: windows, printer, picture folder and the progress of the
// running sequence. reportState() creates it on first use. The windows are held by QPointer, which
// turns null when one is deleted elsewhere, as the preview is when it closes.
struct CMainFrame::ReportState {
    QPointer<CPrintReport2D3D> bar;
    QPointer<CPrintReportM2> m2Bar;
    QPointer<CCustomReport> customDialog;
    QPointer<QPrintPreviewDialog> preview;
    // Shared by the preview and the print, so settings made in one are still there for the other.
    // The preview holds a bare pointer to it and must not outlive it.
    std::unique_ptr<QPrinter> printer;
    // QTemporaryDir removes the folder and its pictures when this state is destroyed.
    std::unique_ptr<QTemporaryDir> pictures;
    QTimer* beamTimer = nullptr;
    QTimer* m2Timer = nullptr;
    // Renders of the 3D view, and the count when the sequence switched to its page.
    int renders3D = 0;
    // The two counts being equal means no frame has been drawn since the switch.
    int rendersAtSwitch = 0;
    int waitedTicks = 0;
    // The M2 report's sequence: with the M2 tools' curve.
    bool m2Tools = false;
    // The report flags the sequence left for the preview; "Print" prints with the same.
    int m2Report = 0, m2ReportTools = 0, m2ReportStage = 0;

    // The body runs before the members are destroyed, so the preview is gone before its printer.
    // The bars and the dialog are created without a parent and have to be deleted here; the timers
    // belong to the frame.
    ~ReportState() {
        delete preview.data();
        delete bar.data();
        delete m2Bar.data();
        delete customDialog.data();
    }
};

// ReportState is defined only in this source file, so its owner in the header needs a deleter
// whose body sees the complete type.
void CMainFrame::ReportStateDeleter::operator()(ReportState* state) const {
    delete state;
}

void CMainFrame::setPrintDialogRunner(PrintDialogRunner runner) {
    printDialogRunner() = std::move(runner);
}

CMainFrame::ReportState& CMainFrame::reportState() {
    if (!m_report) {
        m_report.reset(new ReportState);
        m_report->beamTimer = new QTimer(this);
        m_report->beamTimer->setInterval(kTimerPeriodMs);
        connect(m_report->beamTimer, &QTimer::timeout, this, [this] { OnTimer(kBeamTimer); });
        m_report->m2Timer = new QTimer(this);
        m_report->m2Timer->setInterval(kTimerPeriodMs);
        connect(m_report->m2Timer, &QTimer::timeout, this, [this] { OnTimer(kM2Timer); });
        if (m_pTab3D != nullptr) {
            // Counts finished frames of the 3D view for the first step of the beam report. Without
            // a 3D page the count stays 0 and that step runs into its time limit.
            connect(&m_pTab3D->plot(), &GlPlotView::frameSwapped, this,
                    [this] { ++m_report->renders3D; });
        }
    }
    return *m_report;
}

// One folder for the life of the state; Qt replaces the X's with characters that make the name
// unique. Empty if the folder could not be created.
QString CMainFrame::reportPictureFolder() {
    ReportState& r = reportState();
    if (!r.pictures) {
        r.pictures = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                     QStringLiteral("/PC-Lumetra-report-XXXXXX"));
    }
    return r.pictures->isValid() ? r.pictures->path() : QString();
}

// Null both before the first report and after the preview has closed. Like the other getters it
// tests m_report and does not call reportState(), so asking creates nothing.
QPrintPreviewDialog* CMainFrame::printPreview() const {
    return m_report ? m_report->preview.data() : nullptr;
}

CPrintReport2D3D* CMainFrame::reportBar() const {
    return m_report ? m_report->bar.data() : nullptr;
}

CPrintReportM2* CMainFrame::m2ReportBar() const {
    return m_report ? m_report->m2Bar.data() : nullptr;
}

CCustomReport* CMainFrame::customReportDialog() const {
    return m_report ? m_report->customDialog.data() : nullptr;
}

bool CMainFrame::printPreviewShown() const {
    return printPreview() != nullptr && printPreview()->isVisible();
}

bool CMainFrame::m2ToolsOpenForReport() const {
    return lumetra::shell::frameHosts().m2Tools().m2ToolsOpen();
}

// --- Commands ------------------------------------------------------------------------------------

void CMainFrame::OnPrintReport() {
    // In an accessory M2 mode the report is the M2 page, so that the preview and the print agree.
    if (m_acquisition.m_m2AccessoryMode != 0) {
        startM2Report();
        return;
    }
    startBeamReport();
}

void CMainFrame::OnPrintM2Report() {
    if (m2ToolsOpenForReport()) {
        // The manual result is calculated first, so that the report lines are built from
        // up-to-date values.
        lumetra::shell::frameHosts().manualM2Report().calculateManualM2();
    }
    startM2Report();
}

// The dialog is created once and shown again later, so its choices last from one report to the
// next. The request flag set here is what makes startBeamReport build a custom report.
void CMainFrame::OnCustomReport() {
    ReportState& r = reportState();
    if (r.customDialog == nullptr) {
        r.customDialog = new CCustomReport;
        r.customDialog->onPrint = [this] {
            lumetra::platform::sendMessage(this, UM_PRINT_PREPARE);
        };
        // Closed without "Print": no custom report is asked for any more.
        r.customDialog->onClosed = [this] { m_files.m_customReportRequested = 0; };
    }
    r.customDialog->Create();
    r.customDialog->raise();
    m_files.m_customReportRequested = 1;
}

// Called when the dialog's "Print" sends UM_PRINT_PREPARE. The choice of pictures must be in the
// view before OnPrintReport starts the sequence; the choice of lines is read from the dialog by
// startBeamReport.
std::intptr_t CMainFrame::OnPrintPrepare() {
    CCustomReport* dialog = customReportDialog();
    if (dialog == nullptr || m_pView == nullptr) {
        return 0;
    }
    // Hidden and not closed: onClosed would withdraw the request for the custom report.
    dialog->hide();
    m_pView->m_bPrintGaussianFit = dialog->isChecked(CustomReportOptions::kGaussianFit) ? 1 : 0;
    m_pView->m_bPrint3DGraph = dialog->isChecked(CustomReportOptions::k3DGraph) ? 1 : 0;
    m_pView->m_bPrint2DGraph = dialog->isChecked(CustomReportOptions::k2DGraph) ? 1 : 0;
    m_pView->m_bPrintProfiles = dialog->isChecked(CustomReportOptions::kProfiles) ? 1 : 0;
    OnPrintReport();
    return 0;
}

void CMainFrame::OnPrintPreviewCommand() {
    if (printPreviewShown()) {
        EndPrintPreview();
    }
}

// --- The sequences -------------------------------------------------------------------------------

void CMainFrame::deleteReportPictures() {
    // Run before each sequence, so that a picture that fails this time leaves its place empty and
    // does not show the one from the last report. write2DPicture also relies on the old file being
    // gone.
    const QDir folder(reportPictureFolder());
    for (const char* name : {kPrint3dPicture, kPrint2dPicture, kPrintXYPicture, kPrintM2Picture}) {
        QFile::remove(folder.filePath(QString::fromLatin1(name)));
    }
}

void CMainFrame::reportPictureFailed(const char* name) {
    lumetra::platform::messageBox(std::string("The report picture ") + name +
                                      " could not be written; its place on the page stays empty.",
                                  lumetra::platform::BoxButtons::Ok,
                                  lumetra::platform::BoxIcon::Error);
}

// Builds the text lines at once and leaves the pictures to beamReportTick, one per step. The 3D
// page is brought to the front here because its picture comes first.
void CMainFrame::startBeamReport() {
    m_files.m_bBusy = 1;
    // Both sequences count in m_printStep, so a nonzero value means one of them is under way and a
    // second must not start.
    if (m_pView == nullptr || m_pView->m_bPrinting != 0 || m_files.m_printStep != 0) {
        return;
    }
    ReportState& r = reportState();
    // The view gets its own copy, because the request is reset when the preview ends, while a
    // print from the bar comes after that and still needs it.
    m_pView->m_bCustomReport = m_files.m_customReportRequested;
    deleteReportPictures();
    m_pView->m_reportPictureFolder = reportPictureFolder();
    m_pView->m_reportFourMegapixel = fourMegapixel();

    ReportLineChoices choices;
    if (auto* measure = qobject_cast<CTabMeasure*>(m_pView->page(CLumetraView::kHome))) {
        const auto& model = measure->model();
        choices.definition = model.definition();
        choices.center = model.centerMode();
        choices.orientation = model.orientationMode();
        choices.units = model.units();
    }
    choices.divergenceOn = m_pageFlags.divergence != 0;
    choices.relativeOn = m_pageFlags.relative != 0;
    choices.custom = m_pView->m_bCustomReport != 0;
    if (choices.custom && r.customDialog != nullptr) {
        choices.left = r.customDialog->options().leftLines();
        choices.right = r.customDialog->options().rightLines();
    }
    CImageRecord record;
    {
        // Copied under the lock, so that the lines can be built from one consistent image without
        // holding up the acquisition.
        const auto lock = m_acquisition.lockCurrentImage();
        record = m_acquisition.m_currentImage;
    }
    m_pView->BuildReport2D3DLines(record, choices);

    if (r.bar == nullptr) {
        r.bar = new CPrintReport2D3D;
        // The order matters: the preview is ended first and the print follows, so the two do not
        // use the shared printer at once. The bar is looked up again because it may be gone by the
        // time the button is pressed.
        r.bar->onPrint = [this] {
            if (CPrintReport2D3D* bar = reportBar()) {
                bar->hide();
            }
            EndPrintPreview();
            PrintFromPreviewBar();
        };
        r.bar->onExit = [this] {
            EndPrintPreview();
            if (CPrintReport2D3D* bar = reportBar()) {
                bar->hide();
            }
        };
    }
    r.bar->update();
    if (m_wndOutlookBar != nullptr) {
        m_wndOutlookBar->setActivePage(k3DPage);
    }
    // Taken before the redraw is requested; taken later, it could already include the new frame,
    // and the first step would wait for another.
    r.rendersAtSwitch = r.renders3D;
    r.waitedTicks = 0;
    lumetra::platform::NamedEvent::signal("Need3DRedraw");
    if (m_pTab3D != nullptr) {
        m_pTab3D->plot().Render();
    }
    m_files.m_printStep = 1;
    r.beamTimer->start();
}

void CMainFrame::startM2Report() {
    const bool tools = m2ToolsOpenForReport();
    m_files.m_bBusy = 1;
    if (m_pView == nullptr || m_pView->m_bPrinting != 0 || m_files.m_printStep != 0) {
        return;
    }
    ReportState& r = reportState();
    // Has to be set before showM2ReportPages below, which chooses its page by it. It also keeps
    // the sequence on one layout if the tools are opened or closed meanwhile.
    r.m2Tools = tools;
    deleteReportPictures();
    m_pView->m_reportPictureFolder = reportPictureFolder();
    const auto& manual = lumetra::shell::frameHosts().manualM2Report();
    // With the tools open the manual report answers for the sensor, otherwise the camera does.
    m_pView->m_reportFourMegapixel = tools ? manual.manualFourMegapixel() : fourMegapixel();
    if (r.m2Bar == nullptr) {
        r.m2Bar = new CPrintReportM2;
        r.m2Bar->onPrint = [this] {
            if (CPrintReportM2* bar = m2ReportBar()) {
                bar->hide();
            }
            EndPrintPreview();
            PrintFromPreviewBar();
        };
        r.m2Bar->onExit = [this] {
            EndPrintPreview();
            if (CPrintReportM2* bar = m2ReportBar()) {
                bar->hide();
            }
        };
    }
    // The preview shows the record as it is now, not the one of the last print.
    CImageRecord record;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        record = m_acquisition.m_currentImage;
    }
    ReportM2Choices choices;
    choices.manualLayout = tools;
    choices.calibrationResults = m_m2.stageCalibration() != 0;
    choices.lensChoice = manual.manualLensChoice();
    m_pView->BuildReportM2Lines(record, choices);
    showM2ReportPages(false);
    m_files.m_printStep = 1;
    r.m2Timer->start();
}

// The M2 sequence's page switch: the M2 tools' curve page, else the 2D page (`curve`: the
// accessory curve page instead).
void CMainFrame::showM2ReportPages(bool curve) {
    QWidget* page = nullptr;
    if (m_wndOutlookBar != nullptr) {
        // The tools outrank curve: with them open it is kM2Page in every step. Without them, false
        // gives the 2D page and true the accessory curve page.
        const int index = reportState().m2Tools ? kM2Page : curve ? kM2CurvePage : k2DPage;
        // A page the bar does not show is not activated, though it is still fetched for the
        // repaint below.
        if (m_wndOutlookBar->isPageVisible(index)) {
            m_wndOutlookBar->setActivePage(index);
        }
        page = m_wndOutlookBar->page(index);
    }
    if (!reportState().m2Tools && !curve) {
        // The 2D page is redrawn through its event; the other pages are painted immediately by
        // repaint().
        lumetra::platform::NamedEvent::signal("Need2DRedraw");
    } else if (page != nullptr) {
        page->repaint();
    }
}

void CMainFrame::OnTimer(int id) {
    if (id == kBeamTimer) {
        beamReportTick();
    } else if (id == kM2Timer) {
        m2ReportTick();
    }
}

void CMainFrame::placeReportBar(CPrintReport2D3D* bar) {
    if (bar == nullptr) {
        return;
    }
    const QRect f = frameGeometry();
    // While the pages are prepared there is no preview to print or leave: a Print pressed now
    // would print pages not yet prepared, and the preview would open after it.
    bar->enableButtons(printPreviewShown());
    // Three quarters across the frame and one quarter down: a 1200 by 800 frame at (100, 50) puts
    // the bar at (1000, 250). Both sequences do this on each tick, so the bar follows a frame that
    // is being moved.
    bar->showAt(QPoint(f.left() + f.width() * 3 / 4, f.top() + f.height() / 4));
}

// Each step takes the picture of the page the step before brought up, then switches to the next
// one: 3D, 2D, then profiles. The switch and the picture are kept a timer period apart so that the
// page can paint in between. The last step opens the preview.
void CMainFrame::beamReportTick() {
    ReportState& r = reportState();
    placeReportBar(r.bar);
    switch (m_files.m_printStep) {
    case 1:
        // The 3D picture is the view's last frame: wait, bounded, for one drawn after the switch.
        if (r.renders3D == r.rendersAtSwitch && r.waitedTicks++ < kRenderWaitTicks) {
            // waitedTicks leaves here with the values 0 to 49, so without a new frame the 51st
            // tick, about 5 seconds after the start, goes on with whatever the view holds.
            return;
        }
        SavePrint3dBitmap();
        m_files.m_printStep = 2;
        break;
    case 2:
        PrintPrepare2D();
        m_files.m_printStep = 3;
        break;
    case 3:
        // Stopped before the last picture is taken, so that this step cannot be entered a second
        // time.
        r.beamTimer->stop();
        PrintPrepareXY();
        m_files.m_printStep = 0;
        // Cleared in the view for the preview and in the state for a later print; flags left from
        // an earlier M2 report would otherwise turn this one into an M2 page.
        m_pView->m_bM2Report = m_pView->m_bM2ReportTools = m_pView->m_bM2ReportStage = 0;
        r.m2Report = r.m2ReportTools = r.m2ReportStage = 0;
        if (m_pView->m_bPrinting == 0) {
            openPrintPreview();
        }
        break;
    default:
        // Reached when no step is pending any more; the timer then stops itself.
        r.beamTimer->stop();
        break;
    }
}

// The same pattern as beamReportTick with two pictures: step 1 only shows the page and gives it a
// period to paint, step 2 writes the 2D picture and brings up the curve, step 3 captures the curve
// and opens the preview.
void CMainFrame::m2ReportTick() {
    ReportState& r = reportState();
    placeReportBar(r.m2Bar);
    switch (m_files.m_printStep) {
    case 1:
        showM2ReportPages(false);
        m_files.m_printStep = 2;
        break;
    case 2:
        PrintPrepareM2Curve();
        m_files.m_printStep = 3;
        break;
    case 3:
        r.m2Timer->stop();
        PrintPrepareM2();
        m_files.m_printStep = 0;
        // Started only from the M2 commands or an accessory mode: the page is the M2 report.
        r.m2Report = 1;
        // Recorded at the end of the sequence, so that "Print" gives the layout the preview showed
        // even if the tools or the calibration are switched in between.
        r.m2ReportTools = r.m2Tools ? 1 : 0;
        r.m2ReportStage = m_m2.stageCalibration() != 0 ? 1 : 0;
        m_pView->m_bM2Report = r.m2Report;
        m_pView->m_bM2ReportTools = r.m2ReportTools;
        m_pView->m_bM2ReportStage = r.m2ReportStage;
        if (m_pView->m_bPrinting == 0) {
            // Opened after the flags are set, because the preview paints its pages by them.
            openPrintPreview();
        }
        break;
    default:
        r.m2Timer->stop();
        break;
    }
}

// The picture is taken while the 3D page is still in front; only then does the switch to the 2D
// page follow. A failure is reported but does not stop the sequence.
void CMainFrame::SavePrint3dBitmap() {
    const QString path = QDir(reportPictureFolder()).filePath(kPrint3dPicture);
    if (m_pTab3D == nullptr || !m_pTab3D->savePicture(path)) {
        reportPictureFailed(kPrint3dPicture);
    }
    if (m_wndOutlookBar != nullptr) {
        m_wndOutlookBar->setActivePage(k2DPage);
    }
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

namespace {

// The 2D page's picture of the current image; false when nothing was written (the writer says
// nothing of its failures).
bool write2DPicture(CTab2D* page, const CImageRecord& record, const QString& path) {
    if (page == nullptr) {
        return false;
    }
    SaveImageAsBmp(*page, record, path.toLocal8Bit().toStdString());
    // The file's existence is the only sign of success, which holds because deleteReportPictures
    // removed the previous one before the sequence began.
    return QFileInfo(path).isFile();
}

} // namespace

// Writes the 2D picture, then gets the profile page ready for PrintPrepareXY one tick later.
void CMainFrame::PrintPrepare2D() {
    const QString path = QDir(reportPictureFolder()).filePath(kPrint2dPicture);
    CImageRecord record;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        record = m_acquisition.m_currentImage;
    }
    if (!write2DPicture(m_pTab2D, record, path)) {
        reportPictureFailed(kPrint2dPicture);
    }
    if (m_wndOutlookBar != nullptr) {
        m_wndOutlookBar->setActivePage(kXYPage);
    }
    if (m_pTabXY != nullptr) {
        const bool custom = m_pView != nullptr && m_pView->m_bCustomReport != 0;
        // The normal report always has the Gaussian fit; a custom one has it only if it was
        // ticked.
        const int wanted = custom ? m_pView->m_bPrintGaussianFit : 1;
        // OnGaussianFit switches the fit over, so it is called only when the page differs from
        // what is wanted. Fit shown and fit wanted means no call; calling it anyway would turn the
        // fit off.
        if ((m_pTabXY->model().m_showFit != 0) != (wanted != 0)) {
            m_pTabXY->OnGaussianFit();
        }
        m_pTabXY->repaint();
    }
}

void CMainFrame::PrintPrepareXY() {
    const QString path = QDir(reportPictureFolder()).filePath(kPrintXYPicture);
    // The writer tells its own file failures; a page without a picture is told here.
    if (m_pTabXY == nullptr || m_pTabXY->height() <= 52) {
        reportPictureFailed(kPrintXYPicture);
        return;
    }
    CaptureWindowToFile(path, m_pTabXY);
}

void CMainFrame::PrintPrepareM2Curve() {
    // What this step writes is the 2D picture; the curve is merely brought up at the end for
    // PrintPrepareM2. The 2D page is written directly, so it need not be the page in front, as it
    // is not when the tools are open.
    const QString path = QDir(reportPictureFolder()).filePath(kPrint2dPicture);
    CImageRecord record;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        record = m_acquisition.m_currentImage;
    }
    if (!write2DPicture(m_pTab2D, record, path)) {
        reportPictureFailed(kPrint2dPicture);
    }
    showM2ReportPages(true);
}

void CMainFrame::PrintPrepareM2() {
    const bool tools = reportState().m2Tools;
    QWidget* curve = nullptr;
    if (tools) {
        // With the tools open the curve belongs to the manual report and not to the accessory
        // page.
        curve = lumetra::shell::frameHosts().manualM2Report().manualM2Curve();
    } else {
        curve = displayPage(kM2CurvePage);
        // A stand-in page, or a curve page the pane does not show (no accessory mode is on),
        // has no curve to show: the picture's place stays empty.
        if (qobject_cast<PlaceholderPage*>(curve) != nullptr ||
            (m_wndOutlookBar != nullptr && !m_wndOutlookBar->isPageVisible(kM2CurvePage))) {
            curve = nullptr;
        }
    }
    if (curve == nullptr) {
        // No message here: a report without a curve is a normal case, unlike the page without
        // height below.
        return;
    }
    const QString path = QDir(reportPictureFolder()).filePath(kPrintM2Picture);
    if (curve->height() <= 52) {
        reportPictureFailed(kPrintM2Picture);
        return;
    }
    CaptureWindowToFile(path, curve);
}

// --- Preview and print ---------------------------------------------------------------------------

void CMainFrame::paintReport(QPrinter& printer) {
    if (m_pView == nullptr) {
        return;
    }
    QPainter painter(&printer);
    // The painter is inactive if the printer could not be opened for output; nothing is painted
    // then.
    if (!painter.isActive()) {
        return;
    }
    const int count = m_pView->OnPreparePrinting();
    // QPrinter gives 0 when no range was chosen, which here means all pages. With 2 pages, 0 to 0
    // prints both, and 2 to 5 prints page 2 alone. A start beyond the count prints nothing.
    const int from = printer.fromPage() > 0 ? std::max(printer.fromPage(), 1) : 1;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), count) : count;
    const QRect area(0, 0, printer.width(), printer.height());
    for (int page = from; page <= to; ++page) {
        if (page > from) {
            // Only between pages: the printer already stands on its first page, and a call before
            // it would put out a blank sheet.
            printer.newPage();
        }
        m_pView->OnPrint(painter, area, page);
    }
}

void CMainFrame::openPrintPreview() {
    ReportState& r = reportState();
    if (!r.printer) {
        r.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    auto* preview = new QPrintPreviewDialog(r.printer.get(), this);
    // The dialog deletes itself on closing, and r.preview turns null with it, so each report opens
    // a new one.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowTitle(QStringLiteral("PC-Lumetra - Print Preview"));
    // Not modal, so that the floating bar beside it can still be used.
    preview->setWindowModality(Qt::NonModal);
    connect(preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { paintReport(*printer); });
    // Comes however the preview is closed, by the bar or by its own window, so the clean-up has a
    // single place.
    connect(preview, &QDialog::finished, this, &CMainFrame::printPreviewEnded);
    r.preview = preview;
    // Called before the dialog is shown, because showing it asks for the pages. printPreviewEnded
    // makes the matching OnEndPrinting call.
    m_pView->OnBeginPrinting();
    preview->setGeometry(geometry());
    preview->show();
    for (CPrintReport2D3D* bar : {static_cast<CPrintReport2D3D*>(r.bar.data()),
                                  static_cast<CPrintReport2D3D*>(r.m2Bar.data())}) {
        // Only the bar of this report is visible. Its buttons were disabled while the pages were
        // prepared and can be used now that there is a preview.
        if (bar != nullptr && bar->isVisible()) {
            bar->enableButtons(true);
            bar->raise();
        }
    }
}

// Ends what openPrintPreview and the start of the report set up. The view's m_bCustomReport is
// left alone: a print from the bar follows and still reads it.
void CMainFrame::printPreviewEnded() {
    if (m_pView != nullptr) {
        m_pView->OnEndPrinting();
    }
    m_files.m_bBusy = 0;
    m_files.m_customReportRequested = 0;
    if (CPrintReport2D3D* bar = reportBar()) {
        bar->hide();
    }
    if (CPrintReportM2* bar = m2ReportBar()) {
        bar->hide();
    }
}

bool CMainFrame::EndPrintPreview() {
    if (printPreviewShown()) {
        // Closing emits finished, so printPreviewEnded resets the flags. Without a preview nothing
        // would, which is why they are reset below.
        printPreview()->close();
        return true;
    }
    m_files.m_bBusy = 0;
    m_files.m_customReportRequested = 0;
    return false;
}

// Prints after the preview has ended, with the report flags the sequence left in the state, so
// that the paper shows the same kind of report.
void CMainFrame::PrintFromPreviewBar() {
    if (m_pView == nullptr) {
        return;
    }
    ReportState& r = reportState();
    m_pView->m_bM2Report = r.m2Report;
    m_pView->m_bM2ReportTools = r.m2ReportTools;
    m_pView->m_bM2ReportStage = r.m2ReportStage;
    if (r.m2Report != 0) {
        // The M2 lines are built again from the present image, while the layout stays that of the
        // sequence.
        CImageRecord record;
        {
            const auto lock = m_acquisition.lockCurrentImage();
            record = m_acquisition.m_currentImage;
        }
        ReportM2Choices choices;
        choices.manualLayout = r.m2ReportTools != 0;
        choices.calibrationResults = r.m2ReportStage != 0;
        choices.lensChoice = lumetra::shell::frameHosts().manualM2Report().manualLensChoice();
        m_pView->BuildReportM2Lines(record, choices);
    }
    if (!r.printer) {
        r.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    // Needed before the dialog, which limits the page range to this count.
    const int count = m_pView->OnPreparePrinting();
    // An empty runner counts as a refusal, just like a cancelled dialog.
    if (printDialogRunner() && printDialogRunner()(*r.printer, count)) {
        m_pView->OnBeginPrinting();
        paintReport(*r.printer);
        m_pView->OnEndPrinting();
    }
    // Cleared whether or not anything was printed, and only now, since the pages are painted by
    // it.
    m_pView->m_bCustomReport = 0;
}

// Stops a sequence that is under way and hides the windows without deleting them, so a later
// report can use them again. The step goes back to 0, as otherwise the start functions would
// refuse any new report.
void CMainFrame::closeReportWindows() {
    if (!m_report) {
        return;
    }
    m_report->beamTimer->stop();
    m_report->m2Timer->stop();
    m_files.m_printStep = 0;
    for (QWidget* w : {static_cast<QWidget*>(m_report->bar.data()),
                       static_cast<QWidget*>(m_report->m2Bar.data()),
                       static_cast<QWidget*>(m_report->customDialog.data())}) {
        if (w != nullptr) {
            w->hide();
        }
    }
}
