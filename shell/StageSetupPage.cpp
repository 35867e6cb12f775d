/*
 * Builds the stage controls and carries out what a StageController asks of its host. Clicks go
 * from the buttons to the controller, which acts on the page through the StageHost calls: controls
 * are addressed by id, beams are recorded and questions are put to the user. Camera, capture and
 * set-up state are looked up afresh through the current camera or the main frame, and where one is
 * missing the query answers false or 0. Taken beams live in a distance list and a table that grow
 * and are cleared together.
 */
#include "shell/StageSetupPage.h"

#include "camera/CCameraDevice.h"
#include "m2/CStageSettingDlg.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortList.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/CWarningDialog.h"
#include "shell/FramePages.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <charconv>

namespace {

// A camera object without an open device counts as no camera, so callers need a single null test.
CCameraDevice* openCamera() {
    CCameraDevice* camera = GetCurrentCamera();
    return camera != nullptr && camera->HasOpenDevice() ? camera : nullptr;
}

} // namespace

StageSetupPage::StageSetupPage(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Setup"));
    // The controller must exist before the buttons, whose handlers capture its raw pointer. The
    // host it receives has no widgets yet at this point.
    m_stage = std::make_unique<StageController>(
        *this, [] { return lumetra::platform::listSerialPorts(); });
    auto* grid = new QGridLayout;
    auto button = [&](int id, const char* text, int row, int column, auto handler) {
        auto* b = addItem(id, new QPushButton(QString::fromUtf8(text), this));
        // In a dialog, Enter in the distance edit could otherwise click a button as well.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        grid->addWidget(b, row, column);
        return b;
    };
    StageController* s = m_stage.get();
    button(1103, "SETTINGS", 0, 0, [s] { s->OnBnClickedStageSettings(); });
    button(1101, "START", 0, 1, [s] { s->OnBnClickedStart(); });
    auto* stop = button(1102, "STOP", 0, 2, [s] { s->OnBnClickedStop(); });
    stop->setEnabled(false);
    button(1264, "<<", 1, 0, [s] { s->OnBnClickedJogNear(); });
    m_distance = addItem(1251, new QLineEdit(this));
    m_distance->setText(QStringLiteral("180.23"));
    grid->addWidget(m_distance, 1, 1);
    button(1265, ">>", 1, 2, [s] { s->OnBnClickedJogFar(); });
    button(1451, "RUN M\u00b2 SETUP", 2, 0, [s] { s->OnBnClickedRunM2Setup(); });
    // Shares its grid cell with RUN M2 SETUP, so the two must not be visible together; showControl
    // swaps them.
    button(1465, "CANCEL BACKGROUND", 2, 0, [s] { s->OnBnClickedCancelBackground(); })->hide();
    button(1059, "START ISO SCAN", 2, 1, [s] { s->OnBnClickedStartIsoScan(); })->setEnabled(false);
    button(1104, "STOP", 2, 2, [s] { s->OnBnClickedStopSetup(); })->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("Distance (mm)"), this), 3, 1);
    connect(m_distance, &QLineEdit::editingFinished, this, &StageSetupPage::onDistanceEdited);

    m_rows = new QTableWidget(0, 3, this);
    m_rows->setHorizontalHeaderLabels({QStringLiteral("Distance (mm)"),
                                       QStringLiteral("X (\u00b5m)"),
                                       QStringLiteral("Y (\u00b5m)")});
    m_rows->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_rows, 1);

    // Made once and then just shown or hidden by showUnblockLaser. Being non-modal, it leaves the
    // other windows usable while it is up.
    m_unblock = new UnblockLaserDialog(this);
    m_unblock->setModal(false);
    m_unblock->hide();
}

StageSetupPage::~StageSetupPage() {
    // The workers may be waiting for this thread: serve them while they end.
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    // Closing in the destructor body matters: the widgets and this class's host overrides still
    // exist while late worker calls are served. After the body they would be gone. The inner loop
    // repeats one-second waits until the dispatcher reports success.
    m_stage->close([dispatcher](const std::function<bool()>& done) {
        if (dispatcher != nullptr) {
            while (!dispatcher->serveCallsUntil(done, std::chrono::seconds(1))) {
            }
        }
    });
}

// The whole trimmed text must be a number; "180 mm" or a decimal comma leaves the stage where it
// is, and the edit keeps the text.
void StageSetupPage::onDistanceEdited() {
    const std::string text = m_distance->text().trimmed().toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return;
    }
    // The edit shows two decimals and also reports when it loses focus, so a difference of up to
    // 0.005 is taken as rounding. With the stage at 180.234 the edit shows 180.23, and leaving it
    // must not start a move.
    if (value >= kStageShortestDistanceMm &&
        value <= kStageShortestDistanceMm + m_stage->travel() && m_stage->stageFound() &&
        !m_stage->workerRunning() && std::abs(value - m_stage->currentDistance()) > 0.005) {
        if (!capturing()) {
            startCapture();
        }
        m_stage->StartStageMove(value);
    }
}

void StageSetupPage::enableControl(int id, bool enabled) {
    if (QWidget* w = item(id)) {
        w->setEnabled(enabled);
    }
}

// For 1465, the request is honoured while background subtraction is on, and 1451 then disappears.
// With subtraction off, or when 1465 is being hidden, 1451 comes back. Other ids follow the
// argument directly.
void StageSetupPage::showControl(int id, bool shown) {
    if (QWidget* w = item(id)) {
        w->setVisible(shown && (id != 1465 || backgroundSubtractionOn()));
    }
    // CANCEL BACKGROUND stands in place of RUN M2 SETUP while a background is subtracted.
    if (id == 1465 && item(1451) != nullptr) {
        item(1451)->setVisible(!(shown && backgroundSubtractionOn()));
    }
}

void StageSetupPage::showDistance(double distanceMm) {
    m_distance->setText(QString::number(distanceMm, 'f', 2));
}

void StageSetupPage::enableListControls(bool enabled) {
    m_rows->setEnabled(true);
}

void StageSetupPage::enableMeasureLists(bool enabled) {}

void StageSetupPage::showScanDisplay() {
    if (CMainFrame* frame = CMainFrame::instance(); frame && frame->outlookBar()) {
        frame->outlookBar()->setActivePage(1);
    }
}

bool StageSetupPage::cameraOpen() {
    return openCamera() != nullptr;
}

bool StageSetupPage::capturing() {
    const CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr && frame->m_bCapturing != 0;
}

void StageSetupPage::startCapture() {
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->OnStartStopCapture();
    }
}

bool StageSetupPage::autoExposure() {
    const CCameraDevice* camera = openCamera();
    return camera != nullptr && camera->m_autoExposure;
}

// Goes through the set-up page, whereas autoExposure reads the camera itself. Without that page
// nothing changes.
void StageSetupPage::switchAutoExposureOn() {
    CMainFrame* frame = CMainFrame::instance();
    if (CTabCamSetup* setup =
            frame ? lumetra::shell::setupPageOf(frame->GetActiveView()) : nullptr) {
        setup->SetAutoExposure(true);
    }
}

int StageSetupPage::averagingCount() {
    const CCameraDevice* camera = openCamera();
    return camera != nullptr ? camera->m_averaging : 0;
}

// Taken from the set-up page's model, not from the camera; 0 means that no page was found.
double StageSetupPage::exposureMs() {
    CMainFrame* frame = CMainFrame::instance();
    if (CTabCamSetup* setup =
            frame ? lumetra::shell::setupPageOf(frame->GetActiveView()) : nullptr) {
        return setup->model().m_exposureMs;
    }
    return 0;
}

double StageSetupPage::frameRate() {
    const CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? frame->m_framesPerSecond.load() : 0;
}

double StageSetupPage::peakSaturation() {
    // The level the processing thread measured last (a copy taken under the model's lock).
    CMainFrame* frame = CMainFrame::instance();
    CTabMeasure* measure = frame ? lumetra::shell::measurePageOf(frame->GetActiveView()) : nullptr;
    return measure != nullptr ? measure->model().results().peakSaturation : 0;
}

void StageSetupPage::addCurrentBeam(double distanceMm) {
    double x = 0, y = 0;
    if (CMainFrame* frame = CMainFrame::instance()) {
        // Both diameters are copied under one lock so that they belong to the same image. The lock
        // ends with this block, before the table work.
        const auto lock = frame->LockCurrentImage();
        x = frame->m_currentImage.m_diameterX;
        y = frame->m_currentImage.m_diameterY;
    }
    // beamCount reads this list, so the entry and the table row below must stay paired. Without a
    // frame the beam is still added, with zero diameters.
    m_distances.push_back(distanceMm);
    // The larger axis is what lastBeamDiameter reports: 412.3 and 398.7 give 412.3.
    m_lastDiameter = std::max(x, y);
    const int row = m_rows->rowCount();
    m_rows->insertRow(row);
    m_rows->setItem(row, 0, new QTableWidgetItem(QString::number(distanceMm, 'f', 2)));
    m_rows->setItem(row, 1, new QTableWidgetItem(QString::number(x, 'f', 1)));
    m_rows->setItem(row, 2, new QTableWidgetItem(QString::number(y, 'f', 1)));
    m_rows->scrollToBottom();
}

void StageSetupPage::calculateM2() {
    lumetra::platform::notice("\"CALCULATE M\u00b2\" is not available in this version.");
}

void StageSetupPage::clearForNewRun() {
    m_distances.clear();
    m_rows->setRowCount(0);
}

// The dialog edits its own copy, so anything but OK leaves the caller's model untouched.
bool StageSetupPage::editStageSettings(StageSettingModel& model) {
    CStageSettingDlg dialog(this);
    dialog.m_model = model;
    const bool ok = dialog.DoModal() == IDOK;
    if (ok) {
        model = dialog.m_model;
    }
    return ok;
}

void StageSetupPage::showDoneDialog() {
    CM2DoneDlg dialog(this);
    dialog.DoModal();
}

bool StageSetupPage::askContinue(const std::string& text) {
    CWarningDialog warning(this);
    warning.m_mode = CWarningDialog::kModeCancelContinue;
    warning.m_message = QString::fromStdString(text);
    // Any result other than IDCONTINUE counts as a refusal.
    return warning.DoModal() == IDCONTINUE;
}

void StageSetupPage::showSetupNotice(const std::string& text, bool canceled) {
    lumetra::platform::messageBox(text, lumetra::platform::BoxButtons::Ok,
                                  canceled ? lumetra::platform::BoxIcon::Warning
                                           : lumetra::platform::BoxIcon::Information);
}

// Returns -1 for anything but OK, so a caller must test for it before using the choice.
int StageSetupPage::chooseAutoScan() {
    CDialogAutoScan dialog(this);
    return dialog.DoModal() == IDOK ? dialog.m_choice : -1;
}

// Asks for growth but not for shrinking: with a capacity of 50, a request for 20 does nothing and
// one for 80 goes to the frame.
void StageSetupPage::ensureImageBuffer(int images) {
    CMainFrame* frame = CMainFrame::instance();
    if (frame != nullptr && frame->m_imageBuffer.GetCapacity() < images) {
        frame->SetBufferSizeText(images);
    }
}

void StageSetupPage::subtractBackground() {
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->OnSubtractBackground();
    }
}

bool StageSetupPage::backgroundSubtractionOn() {
    CMainFrame* frame = CMainFrame::instance();
    CTabCamSetup* setup = frame ? lumetra::shell::setupPageOf(frame->GetActiveView()) : nullptr;
    return setup != nullptr && setup->backgroundSubtraction();
}

bool StageSetupPage::backgroundDeclined() {
    const CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr && frame->m_backgroundDeclined != 0;
}

void StageSetupPage::clearBackgroundDeclined() {
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->m_backgroundDeclined = 0;
    }
}

void StageSetupPage::showUnblockLaser(bool shown) {
    // The QPointer turns null once the dialog is destroyed, so a late call is harmless to make.
    if (!m_unblock) {
        return;
    }
    if (shown) {
        if (QWidget* main = window()) {
            const QRect r = main->frameGeometry();
            // The size must be settled before it is used for centring. For a main window from 100
            // to 1099 and a dialog 300 wide, the left edge is 599 - 150 = 449.
            m_unblock->adjustSize();
            m_unblock->move((r.left() + r.right()) / 2 - m_unblock->width() / 2,
                            (r.top() + r.bottom()) / 2 - m_unblock->height() / 2);
        }
        m_unblock->show();
    } else {
        m_unblock->hide();
    }
}

void StageSetupPage::showSetupPage() {
    CMainFrame* frame = CMainFrame::instance();
    if (CLumetraView* view = frame ? frame->GetActiveView() : nullptr) {
        // The page's bit is added to those already visible, so the other tabs stay.
        view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Manual, CLumetraView::kM2Manual);
    }
}

// The cast also yields null when the slot holds another kind of page, such as a PlaceholderPage.
// True means the connection was requested, not that a stage was found.
bool ConnectStageOfSetupPage(CLumetraView* view) {
    auto* page = view != nullptr
                     ? qobject_cast<StageSetupPage*>(view->page(CLumetraView::kM2Manual))
                     : nullptr;
    if (page == nullptr) {
        return false;
    }
    page->ConnectStage();
    return true;
}
