/*
 * Runs a manual M² measurement from one page: beam widths taken at several lens-to-sensor
 * distances are collected, fitted to a caustic and shown as table, curve and results. A beam
 * enters through AddCurrentBeam, called by the Add button, the stage or the rebuilding of a loaded
 * file; from five beams on, the sorted list goes to CalculateManualM2 and applyFit spreads the
 * outcome. Rows live in m_list and their images in the list that images() returns, so the two have
 * to change together. The stage controller calls back into the page for camera, dialogs and
 * controls. Waits on the GUI thread serve worker calls, which would otherwise stall.
 */
#include "m2/CTabM2Manual.h"

#include "analysis/CControlObserver.h"
#include "camera/CCameraDevice.h"
#include "camera/CImageRecord.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "m2/CDialogChangeLens.h"
#include "m2/CDialogInfoBkgd.h"
#include "m2/CDialogSetActiveArea.h"
#include "m2/CStageSettingDlg.h"
#include "m2/CTabM2ManualCurve.h"
#include "m2/M2BeamFile.h"
#include "m2/ManualM2Fit.h"
#include "m2/ManualM2Session.h"
#include "m2/ManualM2Settings.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/FileReplace.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "platform/SerialPortList.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/CWarningDialog.h"
#include "shell/CXGroupBox.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoItems = "No items in the list";
constexpr const char* kMinimumFive =
    "A minimum of 5 beams must be detected to calculate M\u00b2 measurement.";

// Gives the current camera when it has an open device and null otherwise, so that callers need a
// single test.
CCameraDevice* openCamera() {
    CCameraDevice* camera = GetCurrentCamera();
    return camera != nullptr && camera->HasOpenDevice() ? camera : nullptr;
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Waits on the GUI thread while serving the workers' calls to it.
void waitServing(int ms) {
    // The steady clock keeps the length of the wait right even when the system time is changed
    // meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    const auto done = [until] { return std::chrono::steady_clock::now() >= until; };
    // Without a dispatcher no worker call can be served, so the thread just sleeps.
    if (dispatcher == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // The loop covers a serve call that returns before the deadline.
    while (!done()) {
        dispatcher->serveCallsUntil(done, std::chrono::milliseconds(ms));
    }
}

} // namespace

// m_list is built from what images() returns at this moment, so the main frame's instance has to
// exist by now if the session's list is to be used and not m_ownImages.
CTabM2Manual::CTabM2Manual(QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_list(images()) {
    setWindowTitle(QStringLiteral("Setup"));
    // The controller gets the page as its host, and the port list as a function, so the ports are
    // read at the time of the call rather than now.
    m_stage = std::make_unique<StageController>(
        *this, [] { return lumetra::platform::listSerialPorts(); });
    // The click handlers below keep this raw pointer, so m_stage must not be replaced while the
    // buttons can still be clicked.
    StageController* s = m_stage.get();
    auto* layout = new QVBoxLayout(this);
    // Creates a button, registers it under its control id, connects its click and places it in the
    // grid. enableControl, showControl and ApplyButtonRules later find it by that id through
    // item().
    const auto button = [&](QGridLayout* grid, int id, const QString& text, int row, int column,
                            auto handler) {
        auto* b = addItem(id, new QPushButton(text, this));
        // Buttons in a dialog are auto-default, so Return in a text field could click one of them;
        // keyPressEvent needs Return to move between the fields.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        grid->addWidget(b, row, column);
        return b;
    };
    // Adds a captioned group box to the page's column and returns its grid, which the next block
    // of controls fills.
    const auto group = [&](int id, const char* caption, int icon) {
        CColoredGroupBox* box = addPageGroup(id, caption, icon);
        auto* grid = new QGridLayout(box);
        layout->addWidget(box);
        return grid;
    };

    QGridLayout* fixedValues = group(1250, "Fixed Values", 430);
    fixedValues->addWidget(new QLabel(QStringLiteral("Laser Wavelength"), this), 0, 0);
    m_wavelength = addItem(1256, new QLineEdit(QStringLiteral("1064.00"), this));
    fixedValues->addWidget(m_wavelength, 0, 1);
    fixedValues->addWidget(new QLabel(QStringLiteral("nm"), this), 0, 2);
    fixedValues->addWidget(new QLabel(QStringLiteral("Focal Length (Lens)"), this), 1, 0);
    m_focalChoice = addItem(1154, new QComboBox(this));
    m_focalChoice->addItems({"200", "250", "300", "400", "500", "Custom"});
    fixedValues->addWidget(m_focalChoice, 1, 1);
    m_focal = addItem(1257, new QLineEdit(QStringLiteral("300.00"), this));
    // Typing is possible while Custom is chosen; SelectFocalLength switches the field on and off.
    m_focal->setEnabled(false);
    fixedValues->addWidget(m_focal, 2, 1);
    fixedValues->addWidget(addItem(1475, new QLabel(QStringLiteral("mm"), this)), 2, 2);
    button(fixedValues, 1266, QStringLiteral("?"), 1, 2, [this] {
        ShowAboutFocalLength();
    })->setToolTip(QStringLiteral("About focal length"));
    m_focalReadout = addItem(1156, new QLineEdit(this));
    m_focalReadout->setReadOnly(true);
    m_focalReadout->hide();
    fixedValues->addWidget(m_focalReadout, 3, 1);
    // The predefined focal lengths depend on the wavelength, so the current choice is applied
    // again after the wavelength was edited.
    connect(m_wavelength, &QLineEdit::editingFinished, this, [this] {
        ReadWavelength();
        SelectFocalLength(m_focalChoice->currentIndex());
    });
    connect(m_focal, &QLineEdit::editingFinished, this, [this] { ReadFocalLength(); });
    connect(m_focalChoice, &QComboBox::activated, this, [this](int i) { SelectFocalLength(i); });

    QGridLayout* automatic = group(1413, "Automatic Settings", 0);
    button(automatic, 1451, QStringLiteral("RUN M\u00b2 SETUP"), 0, 0,
           [s] { s->OnBnClickedRunM2Setup(); });
    // Shares its grid cell with button 1451. showControl and ApplyButtonRules decide which of the
    // two is seen, starting with 1451.
    button(automatic, 1465, QStringLiteral("CANCEL BACKGROUND"), 0, 0, [s] {
        s->OnBnClickedCancelBackground();
    })->hide();
    button(automatic, 1059, QStringLiteral("START ISO SCAN"), 0, 1,
           [s] { s->OnBnClickedStartIsoScan(); });
    button(automatic, 1104, QStringLiteral("STOP"), 0, 2, [s] { s->OnBnClickedStopSetup(); });

    QGridLayout* scan = group(1464, "User-Defined Scan", 0);
    button(scan, 1103, QStringLiteral("SETTINGS"), 0, 0, [s] { s->OnBnClickedStageSettings(); });
    button(scan, 1101, QStringLiteral("START"), 0, 1, [s] { s->OnBnClickedStart(); });
    button(scan, 1102, QStringLiteral("STOP"), 0, 2, [s] { s->OnBnClickedStop(); });

    QGridLayout* manual = group(1415, "Manual Frames", 0);
    manual->addWidget(new QLabel(QStringLiteral("Enter Distance (Lens to Sensor)"), this), 0, 0, 1,
                      3);
    button(manual, 1264, QStringLiteral("<<"), 1, 0, [s] {
        s->OnBnClickedJogNear();
    })->setToolTip(QStringLiteral("Move the stage to the closest possible position (180.23 mm)"));
    m_distance = addItem(1251, new QLineEdit(this));
    manual->addWidget(m_distance, 1, 1);
    manual->addWidget(new QLabel(QStringLiteral("mm"), this), 1, 2);
    button(manual, 1265, QStringLiteral(">>"), 1, 3, [s] {
        s->OnBnClickedJogFar();
    })->setToolTip(QStringLiteral("Move the stage to the farthest possible position (586.63 mm)"));
    button(manual, 1253, QStringLiteral("Add"), 2, 1, [this] {
        OnBnClickedAdd();
    })->setToolTip(QStringLiteral("Add the current beam diameter to the list"));
    connect(m_distance, &QLineEdit::editingFinished, this, &CTabM2Manual::onDistanceEdited);

    QGridLayout* data = group(1435, "Data", 0);
    button(data, 1255, QStringLiteral("CALCULATE M\u00b2"), 0, 0,
           [this] { OnBnClickedCalculateM2(); });
    button(data, 1258, QStringLiteral("Delete"), 0, 1, [this] { DeleteSelectedRows(); });
    button(data, 1259, QStringLiteral("Sort"), 0, 2, [this] { OnBnClickedSort(); });
    button(data, 1254, QStringLiteral("Clear All"), 0, 3, [this] { OnBnClickedClearAll(); });
    // Load, Save and Export stay hidden; the same methods are reached through handleMessage. The
    // enabled state of 1261 is still kept up to date by the code that fills and clears the list.
    button(data, 1261, QStringLiteral("Load"), 1, 0, [this] { LoadBeamFile(); })->hide();
    button(data, 1262, QStringLiteral("Save"), 1, 1, [this] { SaveBeamFile(); })->hide();
    button(data, 1260, QStringLiteral("Export"), 1, 2, [this] { ExportText(); })->hide();

    m_rows = addItem(1252, new QTableWidget(0, 7, this));
    m_rows->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Distance (mm)"),
                                       QStringLiteral("X Width (\u00b5m)"),
                                       QStringLiteral("Y Width (\u00b5m)"),
                                       QStringLiteral("Exposure Time (ms)"), QString(), QString()});
    m_rows->setColumnHidden(5, true);
    m_rows->setColumnHidden(6, true);
    m_rows->verticalHeader()->hide();
    m_rows->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_rows, &QTableWidget::itemSelectionChanged, this, &CTabM2Manual::onSelectionChanged);
    connect(m_rows, &QTableWidget::cellClicked, this, &CTabM2Manual::onListClicked);
    layout->addWidget(m_rows, 1);

    m_unblock = new UnblockLaserDialog(this);
    // Modeless, so that showing it neither blocks the page nor holds up the caller.
    m_unblock->setModal(false);
    m_unblock->hide();

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The diameter definition or the orientation changed: every image is measured again.
        if (g_definitionChanged.load() != 0 && m_list.m_beams.size() > 5) {
            // Cleared before the work starts, so a further change made while the images are being
            // measured leads to another pass at a later tick.
            g_definitionChanged = 0;
            RecalculateDiameters();
            OnBnClickedCalculateM2();
        }
        ApplyButtonRules();
    });
    // The states behind the button rules also change outside the page's own handlers, so they are
    // polled four times a second instead of being reported.
    m_timer->start(250);
}

// Closes the stage controller while the page, its host, still exists. The function handed over
// serves worker calls until the controller reports that it is done: a worker waiting for the GUI
// thread could not end if this thread merely blocked. Without a dispatcher it returns at once.
CTabM2Manual::~CTabM2Manual() {
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    m_stage->close([dispatcher](const std::function<bool()>& done) {
        if (dispatcher != nullptr) {
            while (!dispatcher->serveCallsUntil(done, std::chrono::seconds(1))) {
            }
        }
    });
}

// Sets the starting state: setup, Add and the two jog buttons are usable, while both scans, their
// stop buttons and the stage settings wait until something enables them.
bool CTabM2Manual::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    for (int id : {1253, 1264, 1265, 1451}) {
        enableControl(id, true);
    }
    for (int id : {1101, 1059, 1102, 1104, 1103}) {
        enableControl(id, false);
    }
    // Setting the text from code raises no editingFinished, so the member is set by hand, and no
    // stage move is started by it.
    m_distance->setText(QStringLiteral("586.63"));
    m_dDistance = 586.63;
    // Index 2 is the entry 300. Setting the index does not raise activated either, so the choice
    // has to be applied by the call that follows.
    m_focalChoice->setCurrentIndex(2);
    SelectFocalLength(2);
    return true;
}

// The session's list is shared with the main frame; the page's own list stands in when there is no
// frame.
CBeamImageList& CTabM2Manual::images() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? frame->manualM2Session().m2Images() : m_ownImages;
}

// Null when there is no main frame or its M² page is of another type, so callers test the result
// before using it.
CTabM2ManualCurve* CTabM2Manual::curve() const {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr
               ? qobject_cast<CTabM2ManualCurve*>(frame->displayPage(CMainFrame::kM2Page))
               : nullptr;
}

void CTabM2Manual::showM2Page() {
    if (CMainFrame* frame = CMainFrame::instance(); frame && frame->outlookBar()) {
        frame->outlookBar()->setPageVisible(CMainFrame::kM2Page, true);
        frame->outlookBar()->setActivePage(CMainFrame::kM2Page);
    }
    if (CTabM2ManualCurve* c = curve()) {
        // repaint draws at once, whereas update would leave the drawing to the event loop.
        c->repaint();
    }
}

// Waits for about one frame: at 25 frames per second 1000 / 25 gives 40 ms. A rate of zero,
// meaning unknown or no frame, gives 200 ms and avoids the division.
void CTabM2Manual::waitFramePeriod() {
    const double rate = frameRate();
    waitServing(rate > 0 ? static_cast<int>(1000.0 / rate) : 200);
}

// Used before commands that need the image and the list to stand still. The wait after the stop
// gives a frame already under way time to finish.
void CTabM2Manual::stopCaptureForCommand() {
    if (capturing()) {
        startCapture(); // the frame's Start/Stop capture command
        waitFramePeriod();
    }
}

// ---- the list control ---------------------------------------------------------------------

void CTabM2Manual::appendTableLine(const ManualM2List::Line& line) {
    const int row = m_rows->rowCount();
    m_rows->insertRow(row);
    // All seven columns are filled, the two hidden ones included, so a line needs seven texts.
    for (int c = 0; c < 7; ++c) {
        auto* cell = new QTableWidgetItem(QString::fromStdString(line.columns[c]));
        cell->setTextAlignment(Qt::AlignCenter);
        m_rows->setItem(row, c, cell);
    }
}

void CTabM2Manual::fillTable() {
    // Emptying and refilling the table would otherwise report passing selections, and
    // onSelectionChanged would hand them to the curve.
    const QSignalBlocker block(m_rows);
    m_rows->setRowCount(0);
    for (const ManualM2List::Line& line : m_list.m_lines) {
        appendTableLine(line);
    }
}

std::vector<int> CTabM2Manual::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_rows->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model promises no row order. Ascending order makes front() the topmost
    // selected row, which onListClicked relies on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection with the given zero-based rows; positions outside the table are skipped,
// and an empty list just clears it.
void CTabM2Manual::selectRows(const std::vector<int>& rows) {
    m_rows->clearSelection();
    for (int r : rows) {
        if (r >= 0 && r < m_rows->rowCount()) {
            // Adding through the selection model lets several rows build up, one after another.
            m_rows->selectionModel()->select(m_rows->model()->index(r, 0),
                                             QItemSelectionModel::Select |
                                                 QItemSelectionModel::Rows);
        }
    }
}

void CTabM2Manual::onSelectionChanged() {
    if (CTabM2ManualCurve* c = curve()) {
        c->graph().m_selection = selectedRows();
        c->update();
    }
}

// Shows the stored image of the topmost selected row. During capture a click does nothing, since
// incoming frames use the same current image.
void CTabM2Manual::onListClicked() {
    if (capturing()) {
        return;
    }
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        return;
    }
    // The image is named by the number in the Index cell and not by the row position. toInt gives
    // 0 for text that is no number, and 0 is not sent.
    const int number = m_rows->item(rows.front(), 0)->text().toInt();
    CMainFrame* frame = CMainFrame::instance();
    if (number != 0 && frame != nullptr) {
        lumetra::platform::sendMessage(frame, UM_LOAD_M2_BUFFER_IMAGE,
                                       static_cast<std::uintptr_t>(number), 0);
    }
}

void CTabM2Manual::RefreshList() {
    // The list goes first because fillTable copies its m_lines into the table.
    m_list.RefreshList();
    fillTable();
}

// Refreshes m_sorted, which the fit, the curve and the export read. The calculations and the
// drawing after a delete pass true for swapAxes; sort, export and save pass false.
void CTabM2Manual::BuildSortedList(bool swapAxes) {
    m_list.BuildSortedList(swapAxes, m2AdvancedMode());
}

void CTabM2Manual::OnBnClickedSort() {
    if (m_rows->rowCount() == 0) {
        messageBox(kNoItems);
        return;
    }
    BuildSortedList(false);
    RefreshList();
}

// ---- adding beams ---------------------------------------------------------------------------

void CTabM2Manual::OnBnClickedAdd() {
    if (!capturing() &&
        messageBox("Camera is not running. If you want to add an image from the buffer, please "
                   "choose YES. If not, choose NO and Start Capture.",
                   BoxButtons::YesNo, BoxIcon::Warning) != BoxAnswer::Yes) {
        return;
    }
    // The exposure argument counts for beams from a file, so 0.02 has no effect here; the row
    // takes the camera's exposure.
    AddCurrentBeam(true, false, {}, 0.02);
}

// Entry for callers that know the distance, such as a stage scan. It goes straight into
// m_dDistance and the text field is not read.
void CTabM2Manual::addCurrentBeam(double distanceMm) {
    m_dDistance = distanceMm;
    AddCurrentBeam(false, false, {}, 0.02);
}

// Turns one measured image into a row. readDistance takes the distance from the text field instead
// of m_dDistance. fromFile uses the image the caller has just measured and saved, and skips the
// waits and the quick save. The checks come first, so a refused beam leaves the list unchanged;
// the fit comes last, when row, image and numbers are in place.
void CTabM2Manual::AddCurrentBeam(bool readDistance, bool fromFile, const std::string& imagePath,
                                  double exposureMs) {
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr) {
        return;
    }
    if (!frame->manualM2Session().roomOnDisk()) {
        // A running scan is stopped too, because its next positions would meet the same refusal.
        if (m_stage->scanRunning()) {
            m_stage->OnBnClickedStop();
        }
        return;
    }
    // The demand applies to live frames outside the setup run. An image taken from the buffer or a
    // file passes without it.
    if (!backgroundSubtractionOn() && capturing() && !m_stage->setupRunning()) {
        messageBox("Please make a subtract background before measuring beam diameter.");
        if (m_stage->scanRunning()) {
            m_stage->OnBnClickedStop();
        }
        return;
    }
    // Both counts have to be zero: buffered images or list entries alone are enough to go on.
    if (frame->manualM2Session().bufferedImages() == 0 && images().empty()) {
        messageBox("Please capture a frame with a camera, load a *.m2man or a *.lmt file before "
                   "measuring beam diameter.",
                   BoxButtons::Ok, BoxIcon::Warning);
        return;
    }
    // Done ahead of the waits below, so that the frame saved afterwards can already have the new
    // exposure.
    if (!autoExposure() && !m2AdvancedMode() && cameraOpen()) {
        switchAutoExposureOn();
    }
    // Gives the live picture time to follow a stage move or an exposure change. At 10 frames per
    // second this is 300 + 100 = 400 ms.
    if (!fromFile) {
        waitServing(300);
        waitFramePeriod();
    }
    // A quick save that fails leaves no path: its values would be the previous beam's.
    fs::path saved;
    if (fromFile) {
        saved = frame->manualM2Session().lastSavedBeam().imagePath;
    } else {
        frame->manualM2Session().forgetLastSavedImage();
        // The message has to be fully handled when this call returns, since the path it leaves in
        // the session is read right after it.
        lumetra::platform::sendMessage(frame, UM_SAVE_IMAGE_LMT, 0, 0);
        saved = frame->manualM2Session().lastSavedBeam().imagePath;
        if (saved.empty()) {
            return;
        }
    }
    if (frame->manualM2Session().m2BufferedImages() > 0) {
        // Loading stays off while the buffer holds images of this run; ClearForNewRun turns it on
        // again.
        enableControl(1261, false);
    }
    if (readDistance) {
        m_dDistance = m_distance->text().trimmed().toDouble();
        // Written as a negated test so that NaN is caught along with zero and negative values.
        // Text that is no number reads as 0 and so becomes 1 mm.
        if (!(m_dDistance > 0)) {
            m_dDistance = 1;
            m_distance->setText(QStringLiteral("1"));
        }
    }
    CM2ManualDiameters row;
    // Both axes start at the same distance, as one image supplies both widths.
    row.m_dDistance = row.m_dDistanceY = m_dDistance;
    // The widths come from the session's last saved beam, so for a file beam the caller must make
    // sure that this record belongs to its image.
    row.m_dWidthX = frame->manualM2Session().lastSavedBeam().diameterX;
    row.m_dWidthY = frame->manualM2Session().lastSavedBeam().diameterY;
    row.m_fOrientation = frame->manualM2Session().lastSavedBeam().orientation;
    row.m_fEllipticity = frame->manualM2Session().lastSavedBeam().ellipticity;
    if (fromFile) {
        row.m_dExposure = exposureMs;
        row.m_strImagePath = imagePath;
    } else {
        const CCameraDevice* camera = GetCurrentCamera();
        // The factor 1000 turns seconds into the milliseconds of the table column: 0.02 becomes
        // 20.
        row.m_dExposure = camera != nullptr ? camera->m_exposure.load() * 1000.0 : 0;
        row.m_strImagePath = saved.string();
    }
    // A row counts as the stage's when its distance was handed in and a scan is running.
    const bool stageRow = !readDistance && m_stage->scanRunning();
    // Read before the append, so that the ribbon shows the number of this beam and not that of the
    // next one.
    const int number = m_list.m_nextRow;
    m_list.AppendBeam(row, fromFile, stageRow);
    // Adds the one new line instead of refilling the table; it relies on AppendBeam having put its
    // line at the end of m_lines.
    appendTableLine(m_list.m_lines.back());
    m_rows->scrollToBottom();
    m_lastDiameter = std::max(row.m_dWidthX, row.m_dWidthY);
    frame->SetRibbonEditText(ID_EDIT_IMG_SIZE_M2, QString::number(number));
    frame->SetRibbonEditText(ID_EDIT_IMG_INDEX_M2, QString::number(images().entries().size()));
    // A stage row puts the images in order from the first beam on, other rows from the fifth.
    // Images already in order are left alone.
    if ((stageRow || images().entries().size() >= 5) && !images().inSortedOrder()) {
        ManualM2List::SortImages(images());
    }
    m_bFourMegapixel = g_fourMegapixelSensor.load() ? 1 : 0;
    if (capturing() && !m2AdvancedMode() && !autoExposure()) {
        switchAutoExposureOn();
    }
    // Beams rebuilt from a file ask for a fit without messages, so a long file does not raise a
    // box at one row after another.
    UpdateM2AfterAdd(!fromFile);
    // applyFit sets this flag and the next one during the call above. They are cleared as they are
    // acted on, so one outcome has one effect.
    if (m_bCausticComplete) {
        m_bCausticComplete = false;
        m_stage->setSetupState(1);
    }
    // The advice was to change the lens or the active area, so more beams under the present
    // conditions would not help: setup ends, and a running scan or worker is stopped.
    if (m_bLensChange) {
        m_bLensChange = false;
        m_stage->endSetupQuietly();
        if (m_stage->scanRunning() || m_stage->workerRunning()) {
            m_stage->OnBnClickedStop();
        }
    }
}

// ---- the fit --------------------------------------------------------------------------------

void CTabM2Manual::applyFit(const ManualM2FitOutcome& fit) {
    m_bM2ResultReady = fit.resultReady;
    // Without a fitted curve the range and waist of the previous fit stay, and the iso scan range
    // is then still derived from them.
    if (fit.curveFitted) {
        m_causticLow = fit.rangeLow;
        m_causticHigh = fit.rangeHigh;
        m_causticWaist = fit.highestWaist;
        if (CTabM2ManualCurve* c = curve(); c && !m_list.m_sorted.empty()) {
            c->graph().setFit(fit.curveX, fit.curveY);
            c->SetDiameters(m_fFocalLength, m_list.m_sorted);
        }
    }
    using Advice = ManualM2FitOutcome::Advice;
    if (fit.advice != Advice::None) {
        // Set before the modal dialog opens, because other code can run while the dialog waits.
        // Both kinds of advice use this flag, the active area as well as the lens.
        m_bLensChange = true;
        if (fit.advice == Advice::SetActiveArea) {
            CDialogSetActiveArea area(this);
            area.DoModal();
        } else {
            CDialogChangeLens lens(this);
            lens.m_message =
                fit.advice == Advice::ShorterLens
                    ? QStringLiteral("Please change the lens. Use a shorter focal length for "
                                     "this M\u00b2 measurement.")
                    : QStringLiteral("Please change the lens. Use a longer focal length for "
                                     "this M\u00b2 measurement.");
            lens.DoModal();
        }
        return;
    }
    if (fit.causticComplete) {
        m_bCausticComplete = true;
    }
    if (fit.showBelowOneMessage) {
        messageBox(kM2CannotBeCalculatedText, BoxButtons::Ok, BoxIcon::Error);
    }
    if (!fit.resultsStored) {
        return;
    }
    if (CMainFrame* frame = CMainFrame::instance()) {
        M2ResultsModel& results = frame->manualM2Session().m2Results();
        const M2ResultRecord& r = fit.results;
        // Copied field by field, so that members of the model not named here keep their values.
        results.m_results.m_x = r.m_x;
        results.m_results.m_y = r.m_y;
        results.m_results.m_fWavelength = r.m_fWavelength;
        results.m_results.m_dZScaleX = 1.0;
        results.m_results.m_dZScaleY = 1.0;
        results.m_results.m_dFocalLength = r.m_dFocalLength;
        results.m_results.m_dLensSensorDistance = frame->manualM2Session().lensSensorDistance();
        results.m_results.m_dReferencePosition = frame->manualM2Session().referencePosition();
        results.m_listResults = 1;
        // Held to the end of this block, so that another thread using the same lock cannot
        // exchange the current image while GetResults works on it.
        const auto lock = frame->manualM2Session().lockCurrentImage();
        results.GetResults(frame->manualM2Session().currentImage());
    }
    if (CTabM2ManualCurve* c = curve()) {
        c->SetMagnifications(fit.magnificationX, fit.magnificationY);
    }
}

// The full calculation. Unlike UpdateM2AfterAdd it asks for a refit and for messages, works out
// the iso scan range, opens the results and sets the stage buttons. The button, a delete and the
// timer all come through here.
void CTabM2Manual::OnBnClickedCalculateM2() {
    // A setup run needs its live frames afterwards, so capture goes on in that case.
    if (capturing() && !m_stage->setupRunning()) {
        stopCaptureForCommand();
    }
    if (m_list.m_beams.size() < 5) {
        messageBox(kMinimumFive, BoxButtons::Ok, BoxIcon::Warning);
        return;
    }
    // Writes the custom value with two decimals and reads it back, so the fit uses what the field
    // shows: 123.456 becomes 123.46.
    if (m_nFocalChoice == kFocalChoiceCustom) {
        SelectFocalLength(kFocalChoiceCustom);
    }
    BuildSortedList(true);
    ManualM2FitOptions options;
    options.setup = m_stage->setupRunning();
    options.refit = true;
    options.messages = true;
    options.wavelengthNm = m_fWavelength;
    options.focalMm = m_fFocalLength;
    options.advancedMode = m2AdvancedMode();
    const ManualM2FitOutcome fit = CalculateManualM2(m_list.m_sorted, options);
    if (fit.tooFew) {
        messageBox(kMinimumFive);
    }
    applyFit(fit);
    const IsoScanRange iso = IsoScanRangeFromCaustic(m_causticLow, m_causticHigh);
    StageScanSettings& scan = m_stage->settings();
    scan.recommendedStart = iso.start;
    scan.recommendedStop = iso.stop;
    scan.isoSteps = 30;
    // Thirty positions have 29 gaps between them: a range from 200 to 490 mm gives 290 / 29 = 10
    // mm.
    scan.isoSpacing = (iso.stop - iso.start) / 29.0;
    if (m_bM2ResultReady) {
        if (!m_stage->setupRunning()) {
            CMainFrame* frame = CMainFrame::instance();
            CLumetraView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
            // A recalculation after a delete leaves the user on the present tab instead of jumping
            // to the results.
            if (view != nullptr && !m_bRowsDeleting) {
                // The OR keeps the pages that are already visible; the second argument names the
                // one to bring to the front.
                view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Results,
                               CLumetraView::kM2Results);
            }
        }
        showM2Page();
        waitServing(50);
        m_bM2ResultReady = false;
    }
    if (m_stage->stageFound()) {
        // The lens case comes first because it ends a setup that may still be running. Next, a
        // running setup is told that its coarse scan has been calculated. Otherwise the background
        // button replaces the setup button, and the iso scan is offered if it is ready.
        if (m_bLensChange) {
            enableControl(1059, false);
            enableControl(1104, false);
            showControl(1451, true);
            showControl(1465, false);
            m_stage->endSetupQuietly();
        } else if (m_stage->setupRunning()) {
            m_stage->coarseScanCalculated();
        } else {
            showControl(1451, false);
            showControl(1465, true);
            enableControl(1059, m_stage->isoScanReady());
            enableControl(1104, false);
        }
    }
    RefreshList();
}

// The quick fit after an added beam. Below five beams nothing happens, not even the sorting; refit
// keeps its default, and the iso scan range is left to the full calculation.
void CTabM2Manual::UpdateM2AfterAdd(bool messages) {
    if (m_list.m_beams.size() < 5) {
        return;
    }
    BuildSortedList(true);
    ManualM2FitOptions options;
    options.setup = m_stage->setupRunning();
    options.messages = messages;
    options.wavelengthNm = m_fWavelength;
    options.focalMm = m_fFocalLength;
    options.advancedMode = m2AdvancedMode();
    applyFit(CalculateManualM2(m_list.m_sorted, options));
    if (m_bM2ResultReady) {
        // The page is brought up once, when the fifth beam makes a fit possible. Later beams just
        // redraw it, so the user is not pulled away from another page.
        if (m_list.m_beams.size() == 5 && !m_stage->setupRunning()) {
            showM2Page();
        } else if (CTabM2ManualCurve* c = curve()) {
            c->repaint();
        }
        m_bM2ResultReady = false;
    }
}

// Measures the stored images again after a change of definition and puts the new values into the
// rows. It makes no fit and does not refresh the table; the timer calls OnBnClickedCalculateM2
// afterwards for both.
void CTabM2Manual::RecalculateDiameters() {
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr || m_rows->rowCount() == 0) {
        return;
    }
    if (capturing()) {
        startCapture();
        waitServing(200);
    }
    // Each row's own image, found by its path: after a sort or a delete the ids and the rows
    // no longer go in step.
    for (std::size_t w = 0; w < m_list.m_beams.size(); ++w) {
        CM2ManualDiameters& row = m_list.m_beams[w];
        const auto& entries = images().entries();
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return e.path == row.m_strImagePath;
        });
        if (entry == entries.end()) {
            // A row whose image is not in the list keeps its old widths.
            continue;
        }
        frame->LoadM2BufferImage(entry->id);
        // Loading has made the newly measured image the current one, and its values are copied
        // under the lock. The lock ends with the pass, before the next image is loaded.
        const auto lock = frame->manualM2Session().lockCurrentImage();
        row.m_dWidthX = frame->manualM2Session().currentImage().m_diameterX;
        row.m_dWidthY = frame->manualM2Session().currentImage().m_diameterY;
        row.m_fOrientation = frame->manualM2Session().currentImage().m_orientation;
        row.m_fEllipticity = frame->manualM2Session().currentImage().m_ellipticity;
    }
}

// ---- deleting and clearing --------------------------------------------------------------------

void CTabM2Manual::DeleteRow(int position) {
    if (position >= 0 && position < m_rows->rowCount()) {
        selectRows({position});
        DeleteSelectedRows();
    }
}

// Removes rows and their images through m_list, refills the table and then goes by the number of
// images left: none clears everything, five or more are fitted again, one to four are just drawn
// as points.
void CTabM2Manual::DeleteSelectedRows() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        messageBox("Please select a row in the list.");
        return;
    }
    stopCaptureForCommand();
    // Every number is read before any line goes.
    std::vector<int> numbers;
    for (int r : rows) {
        numbers.push_back(m_rows->item(r, 0)->text().toInt());
    }
    m_list.DeleteNumbers(numbers);
    fillTable();
    CMainFrame* frame = CMainFrame::instance();
    if (frame != nullptr) {
        frame->SetRibbonEditText(ID_EDIT_IMG_SIZE_M2, QString::number(images().entries().size()));
    }
    // Tells OnBnClickedCalculateM2 not to open the results tab; it is reset once the redraw is
    // done.
    m_bRowsDeleting = true;
    if (images().empty()) {
        ClearAll();
    } else if (images().entries().size() >= 5) {
        OnBnClickedCalculateM2();
    } else {
        BuildSortedList(true);
        showM2Page();
        if (CTabM2ManualCurve* c = curve(); c && !m_list.m_sorted.empty()) {
            // Too few beams for a fit, so the curve gets the points with -1.0 where applyFit
            // passes the focal length.
            c->SetDiameters(-1.0, m_list.m_sorted);
            c->repaint();
        }
    }
    m_bRowsDeleting = false;
}

void CTabM2Manual::OnBnClickedClearAll() {
    if (images().empty()) {
        messageBox(kNoItems);
        return;
    }
    if (messageBox("Are you sure you want to delete all list items?", BoxButtons::YesNo) !=
        BoxAnswer::Yes) {
        return;
    }
    // Takes away the serial and file name that loadInto puts into the window title.
    if (QWidget* main = window()) {
        main->setWindowTitle(QStringLiteral("PC-Lumetra"));
    }
    ClearAll();
}

// Forgets the origin of the data as well as the data. Once m_bLoadedFromFile is 0, serialToWrite
// returns the camera's serial again and not that of the last file.
void CTabM2Manual::ClearAll() {
    m_fileSerial = "000000";
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->manualM2Session().setSourceSerial("000000");
    }
    m_bLoadedFromFile = 0;
    if (CTabM2ManualCurve* c = curve()) {
        c->graph().m_selection.clear();
    }
    ClearForNewRun();
    // Without a subtracted background the measurement has to begin again at setup, so that button
    // returns and the iso scan is switched off.
    if (!backgroundSubtractionOn()) {
        showControl(1451, true);
        showControl(1465, false);
        enableControl(1059, false);
    }
}

// Empties table, curve, displayed images, list, ribbon numbers and temporary files, but leaves the
// serial and the loaded flag to ClearAll.
void CTabM2Manual::ClearForNewRun() {
    m_rows->setRowCount(0);
    if (CTabM2ManualCurve* c = curve()) {
        c->graph().clearRows();
    }
    CMainFrame* frame = CMainFrame::instance();
    if (frame != nullptr) {
        frame->manualM2Session().clearDisplayedImages();
    }
    m_list.Clear();
    enableControl(1261, true);
    if (frame != nullptr) {
        frame->SetRibbonEditText(ID_EDIT_IMG_INDEX_M2, QStringLiteral("0"));
        frame->SetRibbonEditText(ID_EDIT_IMG_SIZE_M2, QStringLiteral("0"));
        // The folder goes after m_list was cleared, so that no row is left pointing at a deleted
        // image.
        CMainFrame::DeleteFolderTree(CMainFrame::m2TempFolder());
        frame->ClearM2RunTime();
    }
    // A setup run keeps the page it is showing.
    if (!m_stage->setupRunning()) {
        showM2Page();
    }
}

// ---- distances, wavelength and focal length -------------------------------------------------

void CTabM2Manual::onDistanceEdited() {
    if (m_stage->stageFound()) {
        ReadDistance();
        if (!m_stage->workerRunning() &&
            std::abs(m_dDistance - m_stage->currentDistance()) > 0.005) {
            if (cameraOpen() && !capturing()) {
                startCapture();
            }
            m_stage->StartStageMove(m_dDistance);
        }
        return;
    }
    ReadDistance();
}

// Limits the distance to the stage's travel, or to 0 to 20000 mm without a stage. Text that is no
// number reads as 0 and ends at the lower limit. The field is rewritten when the value was
// changed: -5 without a stage becomes 0.00.
void CTabM2Manual::ReadDistance() {
    const double value = m_distance->text().trimmed().toDouble();
    const double low = m_stage->stageFound() ? kManualNearestMm : 0.0;
    const double high = m_stage->stageFound() ? kManualFarthestMm : 20000.0;
    m_dDistance = std::clamp(value, low, high);
    if (m_dDistance != value) {
        m_distance->setText(fixed(m_dDistance, 2));
    }
}

void CTabM2Manual::ReadWavelength() {
    const std::string text = m_wavelength->text().trimmed().toStdString();
    m_fWavelength = ParseWavelengthText(text);
    // Corrects just what the field shows; the value itself comes from ParseWavelengthText. The
    // negated test also catches NaN.
    if (!(std::strtod(text.c_str(), nullptr) > 0)) {
        m_wavelength->setText(QStringLiteral("1"));
    }
    update();
}

void CTabM2Manual::ReadFocalLength() {
    const std::string text = m_focal->text().trimmed().toStdString();
    m_fFocalLength = ParseFocalLengthText(text);
    // A result of 1 from a text other than 1 or 1.00 is taken as replaced input, so the field is
    // made to show the 1 that is in use.
    if (m_fFocalLength == 1.0f && text != "1" && text != "1.00") {
        m_focal->setText(QStringLiteral("1"));
    }
    update();
}

// Applies an entry of the focal length list. A predefined one is worked out for the present
// wavelength, while Custom starts from the value last in use and opens the field. An index that is
// neither leaves value and choice unchanged but still locks the field.
void CTabM2Manual::SelectFocalLength(int choice) {
    m_focal->setEnabled(false);
    if (const std::optional<float> f = PredefinedFocalLength(choice, m_fWavelength)) {
        m_nFocalChoice = choice;
        m_focal->setText(fixed(*f, 2));
        ReadFocalLength();
        // ReadFocalLength has just taken the value back from the field with two decimals, so the
        // full precision is restored here. Without this the fit would use the rounded number.
        m_fFocalLength = *f;
    } else if (choice == kFocalChoiceCustom) {
        m_nFocalChoice = choice;
        m_focal->setText(fixed(m_fFocalLength, 2));
        ReadFocalLength();
        m_focal->setEnabled(true);
    }
    m_focalReadout->setText(fixed(m_fFocalLength, 6));
    // The readout with six decimals appears when the application's qualification flag is set.
    m_focalReadout->setVisible(theApp.m_bQualification != 0);
}

// The wavelength is set first because the predefined focal length is derived from it.
void CTabM2Manual::SetDefaultValues() {
    m_wavelength->setText(fixed(1064, 2));
    ReadWavelength();
    m_focal->setText(fixed(300, 2));
    m_focalChoice->setCurrentIndex(2);
    SelectFocalLength(2);
    ReadFocalLength();
    // Restores the full precision after the rounded field was read. Index 2 must remain a
    // predefined choice, since the optional is used without a test.
    m_fFocalLength = *PredefinedFocalLength(2, m_fWavelength);
    m_bFourMegapixel = 0;
}

// Stores or loads wavelength, focal length and choice as one block. On loading the values pass
// through the text fields and their readers, so that field and member agree.
void CTabM2Manual::Serialize(lumetra::platform::Archive& archive) {
    ManualM2Settings block;
    if (archive.isStoring()) {
        block.wavelengthNm = m_fWavelength;
        block.focalMm = m_fFocalLength;
        block.focalChoice = m_focalChoice->currentIndex();
        block.Store(archive);
        return;
    }
    block.Load(archive);
    m_wavelength->setText(fixed(block.wavelengthNm, 2));
    ReadWavelength();
    m_focal->setText(fixed(block.focalMm, 2));
    // Puts the stored focal length into m_fFocalLength, where a Custom choice picks it up below. A
    // predefined choice works out its own value instead.
    ReadFocalLength();
    // A stored index beyond the entries of the box leaves the selection as it is.
    if (block.focalChoice >= 0 && block.focalChoice < m_focalChoice->count()) {
        m_focalChoice->setCurrentIndex(block.focalChoice);
    }
    SelectFocalLength(block.focalChoice);
}

void CTabM2Manual::ShowAboutFocalLength() {
    // Built at the first request and used again later; it is centred on the window anew whenever
    // it is shown.
    if (!m_aboutFocal) {
        m_aboutFocal = new CColoredDialog(689, this);
        m_aboutFocal->setWindowTitle(QStringLiteral("About focal length"));
        auto* layout = new QVBoxLayout(m_aboutFocal);
        for (const char* text :
             {"Pre-defined focal lengths are for use with lenses supplied by Norvexa. These "
              "options include a focal length correction that takes into account the wavelength "
              "value entered.",
              "If using your own lens, choose the Custom option and enter the focal length "
              "including any corrections."}) {
            auto* label = new QLabel(QString::fromUtf8(text), m_aboutFocal);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        auto* ok = new QPushButton(QStringLiteral("OK"), m_aboutFocal);
        connect(ok, &QPushButton::clicked, m_aboutFocal.data(), &QDialog::accept);
        layout->addWidget(ok);
    }
    m_aboutFocal->setModal(false);
    if (QWidget* main = window()) {
        m_aboutFocal->adjustSize();
        m_aboutFocal->move(main->frameGeometry().center() - m_aboutFocal->rect().center());
    }
    m_aboutFocal->show();
}

void CTabM2Manual::EnableListControls(bool enable) {
    for (int id : {1101, 1255, 1254, 1258, 1260, 1262, 1259, 1253, 1264, 1265, 1251, 1451, 1465}) {
        enableControl(id, enable);
    }
    // Load is left alone while images are listed, so that switching the other controls back on
    // does not allow loading over them.
    if (images().empty()) {
        enableControl(1261, enable);
    }
}

// Collects the present state, lets ManualM2ButtonRules decide and carries the decision out. Being
// called by the timer, it can overrule what other methods set with enableControl or showControl
// within a quarter of a second.
void CTabM2Manual::ApplyButtonRules() {
    QWidget* runSetup = item(1451);
    ManualM2ButtonInput in;
    in.backgroundOn = backgroundSubtractionOn();
    in.setupRunning = m_stage->setupRunning();
    in.scanRunning = m_stage->scanRunning();
    in.isoScanReady = m_stage->isoScanReady();
    in.setupState = m_stage->setupState();
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // whole page is out of sight, and the rules would then get a wrong state.
    in.runSetupVisible = runSetup != nullptr && !runSetup->isHidden();
    const ManualM2ButtonOutput out = ManualM2ButtonRules(in);
    if (out.clearIsoScanReady) {
        m_stage->clearIsoScanReady();
    }
    // Ending the setup takes precedence, and the new state is then not set on top of it.
    if (out.endSetup) {
        m_stage->endSetupQuietly();
    } else if (out.setupState != in.setupState) {
        m_stage->setSetupState(out.setupState);
    }
    if (runSetup != nullptr) {
        runSetup->setVisible(out.runSetupVisible);
    }
    if (QWidget* cancel = item(1465)) {
        cancel->setVisible(out.cancelBackgroundVisible);
    }
    for (const auto& [id, enabled] : out.enable) {
        enableControl(id, enabled);
    }
}

void CTabM2Manual::keyPressEvent(QKeyEvent* event) {
    // Delete removes rows just while the table has the focus, so the key cannot take beams away
    // from elsewhere on the page.
    if (event->key() == Qt::Key_Delete && m_rows->hasFocus()) {
        DeleteSelectedRows();
        return;
    }
    // In these three fields Return is used up here and does not go on to pageKeyPressEvent. In the
    // distance field it also reads the value before the focus moves to Add.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        QWidget* focus = focusWidget();
        if (focus == m_distance) {
            ReadDistance();
            item(1253)->setFocus();
            return;
        }
        if (focus == m_wavelength) {
            m_focal->setFocus();
            return;
        }
        if (focus == m_focal) {
            m_distance->setFocus();
            return;
        }
    }
    pageKeyPressEvent(event);
}

// ---- export and beam files --------------------------------------------------------------------

std::string CTabM2Manual::serialToWrite() const {
    if (m_bLoadedFromFile != 0) {
        return m_fileSerial;
    }
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? frame->manualM2Session().cameraSerial() : "000000";
}

void CTabM2Manual::ExportText() {
    if (m_rows->rowCount() == 0) {
        messageBox("Please add beams to the list before using the export function.");
        return;
    }
    // The export writes m_sorted, which is brought up to date first.
    BuildSortedList(false);
    // The export makes a new file: the chosen one need not exist.
    const auto path = lumetra::platform::fileDialog({.save = true,
                                                     .defaultExtension = "TXT",
                                                     .initialName = "*.txt",
                                                     .filter = "Text File (*.txt)|*.txt|",
                                                     .promptOverwrite = true,
                                                     .mustExist = false});
    if (!path) {
        return;
    }
    ManualM2ExportInput in;
    in.serial = serialToWrite();
    in.wavelengthNm = m_fWavelength;
    in.focalChoice = m_focalChoice->currentIndex();
    in.focalMm = m_fFocalLength;
    CMainFrame* frame = CMainFrame::instance();
    // Without a measuring page the two texts stay at their defaults and the export still goes on.
    if (CTabMeasure* measure =
            frame ? lumetra::shell::measurePageOf(frame->GetActiveView()) : nullptr) {
        in.definition = GetDiameterDefinitionText(measure->model().definition());
        in.orientation = GetDiameterOrientationText(measure->model().orientationMode());
    }
    if (frame != nullptr) {
        // The lock covers the copy alone; the slow writing to disk happens after it is released.
        const auto lock = frame->manualM2Session().lockCurrentImage();
        in.results.CopyFrom(frame->manualM2Session().currentImage());
    }
    // Binary mode writes the line ends exactly as ManualM2ExportText made them.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    out << ManualM2ExportText(in, m_list.m_sorted);
    // Closing flushes the stream. A failure at that point, such as a full disk, sets its error
    // state, so the test has to come after it.
    out.close();
    if (!out) {
        messageBox("The file " + path->string() + " could not be written.", BoxButtons::Ok,
                   BoxIcon::Error);
    }
}

// Writes rows and images to one beam file. The user picks the name after capture has stopped and
// the list is in order; a cancelled dialog writes nothing.
void CTabM2Manual::SaveBeamFile() {
    if (images().empty()) {
        messageBox(kNoItems);
        return;
    }
    stopCaptureForCommand();
    BuildSortedList(false);
    RefreshList();
    const auto path = lumetra::platform::fileDialog(
        {.save = true,
         .defaultExtension = "m2nvx",
         .initialName = "*.m2nvx",
         .filter = "Norvexa M2 beams Files (*.m2nvx)|*.m2nvx|All Files (*.*)|*.*||",
         .promptOverwrite = true});
    if (!path) {
        return;
    }
    // Rows and images from one list of pairs, in ascending distance; the beam list keeps its
    // order of entry.
    std::vector<CM2ManualDiameters> rows = m_list.m_beams;
    // A stable sort keeps rows of equal distance in their order of entry.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.m_dDistance < b.m_dDistance; });
    std::vector<m2beamfile::Beam> beams;
    for (const CM2ManualDiameters& row : rows) {
        // The image is handed over as a function that reads it when called, so the images need not
        // be in memory together. The function holds its own copy of the path.
        beams.push_back({row, [p = row.m_strImagePath] { return m2beamfile::ReadBufferImage(p); }});
    }
    try {
        m2beamfile::WriteFile(*path, beams, m_bFourMegapixel, serialToWrite(),
                              m_focalChoice->currentIndex(), m_fWavelength, m_fFocalLength);
    } catch (const std::exception& e) {
        messageBox("The file " + path->string() + " could not be saved: " + e.what(),
                   BoxButtons::Ok, BoxIcon::Error);
    }
}

void CTabM2Manual::LoadBeamFile() {
    showM2Page();
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr) {
        return;
    }
    // Loading writes the images of the file into the temporary folder, so room is needed here just
    // as for a new beam.
    if (!frame->manualM2Session().roomOnDisk()) {
        return;
    }
    stopCaptureForCommand();
    const auto path = lumetra::platform::fileDialog(
        {.defaultExtension = "m2nvx",
         .initialName = "*.m2nvx",
         .filter = "Norvexa M2 beams Files (*.m2nvx)|*.m2nvx|(*.m2man)|*.m2man|All Files "
                   "(*.*)|*.*||",
         .mustExist = true});
    if (!path) {
        return;
    }
    loadInto(path->string(), true);
}

// Opens a file whose path is already known, then sorts the list if beams came in. LoadBeamFile
// differs by asking for the path and leaving the list unsorted.
void CTabM2Manual::OpenBeamFilePath(const std::string& given) {
    std::string path = given;
    // A path handed over in quotation marks, as is usual when it has spaces, would not be found
    // with them.
    path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr) {
        return;
    }
    if (!frame->manualM2Session().roomOnDisk()) {
        return;
    }
    stopCaptureForCommand();
    if (loadInto(path, false) && !images().empty()) {
        OnBnClickedSort();
    }
}

// Loads a beam file in two passes: the first checks it, the second stores its images. Both callers
// test the main frame beforehand, so it is used here without a test. Returns true once the beams
// have been taken over, even if the order correction reported errors.
bool CTabM2Manual::loadInto(const std::string& path, bool) {
    CMainFrame* frame = CMainFrame::instance();
    // The whole file is read and checked before anything is emptied: a cut or corrupt file
    // changes nothing.
    m2beamfile::Content content;
    try {
        content = m2beamfile::ReadFile(path, {});
    } catch (const std::exception& e) {
        messageBox("The file " + path + " cannot be opened: " + e.what(), BoxButtons::Ok,
                   BoxIcon::Error);
        return false;
    }
    if (content.refused) {
        messageBox(m2beamfile::kRefusedText);
        return false;
    }
    // Leftovers are removed once the folder size reaches 1 << 20, that is 1,048,576; smaller ones
    // stay.
    if (CMainFrame::GetFolderSize(CMainFrame::m2TempFolder()) >= (1u << 20)) {
        CMainFrame::DeleteFolderTree(CMainFrame::m2TempFolder());
    }
    m_list.Clear();
    m_rows->setRowCount(0);
    frame->ClearM2RunTime();
    try {
        auto archive = lumetra::platform::Archive::openForLoading(path);
        // The function runs for an image as it is read, makes it the current one and stores it as
        // a buffer image. The record at index 0 gets number 1, the same numbering that
        // RegisterLoadedBeams gives its entries.
        content = m2beamfile::Read(archive, [&](std::size_t i, CImageRecord& record) {
            {
                const auto lock = frame->manualM2Session().lockCurrentImage();
                frame->manualM2Session().currentImage() = record;
            }
            fs::path saved;
            frame->SaveM2BufferImage(saved, static_cast<int>(i) + 1);
            m_loadedPaths.push_back(saved.string());
        });
    } catch (const std::exception& e) {
        messageBox("The file " + path + " cannot be opened: " + e.what(), BoxButtons::Ok,
                   BoxIcon::Error);
        // The next load appends to this same list, so paths from a broken load would shift its
        // pairs of rows and images.
        m_loadedPaths.clear();
        return false;
    }
    m_list.m_beams = content.rows;
    // Rows and paths are paired by position, as far as the shorter of the two lists goes.
    for (std::size_t i = 0; i < m_list.m_beams.size() && i < m_loadedPaths.size(); ++i) {
        m_list.m_beams[i].m_strImagePath = m_loadedPaths[i];
    }
    m_loadedPaths.clear();
    // In a file marked as in order, row and image at the same position belong together. Otherwise
    // the pairs are found again from the widths measured in the images.
    if (content.inOrder) {
        RegisterLoadedBeams();
    } else if (!CorrectFileOrder()) {
        messageBox("Warning: Some errors occurred during file order correction. The file may "
                   "not be completely loaded.");
    }
    m_bLoadedFromFile = 1;
    m_fileSerial = content.serial;
    frame->manualM2Session().setSourceSerial(content.serial);
    if (QWidget* main = window()) {
        main->setWindowTitle(QStringLiteral("PC-Lumetra - %1 : %2")
                                 .arg(QString::fromStdString(content.serial),
                                      QString::fromStdString(fs::path(path).filename().string())));
    }
    // The wavelength comes before the focal length, because a predefined choice below is worked
    // out from it.
    if (content.wavelengthNm > 0) {
        m_wavelength->setText(fixed(content.wavelengthNm, 1));
        ReadWavelength();
    } else {
        ReadWavelength();
        messageBox("Older file format : does not contain information about Wavelength and Focal "
                   "Length. Enter them manually and save the file again.");
    }
    if (content.focalMm > 0) {
        const int choice = content.focalChoice.value_or(kFocalChoiceCustom);
        // Set before the choice is applied, since Custom takes its value from this member. A file
        // that names no choice is treated as Custom.
        m_fFocalLength = content.focalMm;
        if (choice >= 0 && choice < m_focalChoice->count()) {
            m_focalChoice->setCurrentIndex(choice);
        }
        SelectFocalLength(choice);
    } else {
        ReadFocalLength();
    }
    if (!images().empty()) {
        frame->SetRibbonEditText(ID_EDIT_IMG_SIZE_M2, QString::number(images().entries().size()));
        // Shows the first image and marks it in the list, so that display and selection agree
        // after loading.
        frame->LoadM2BufferImage(images().entries().front().id);
        images().Select(images().entries().front().id);
        frame->ClearM2RunTime();
        enableControl(1261, false);
    }
    return true;
}

// Enters the loaded beams in file order with ids from 1 and the distance as sorting key. m_sorted
// is filled as well, without waiting for a fit, so that curve and export have data at once.
void CTabM2Manual::RegisterLoadedBeams() {
    // The reader entered each image under its beam number; the rows carry their distances.
    images().RemoveAll();
    for (std::size_t b = 0; b < m_list.m_beams.size(); ++b) {
        images().Add({.id = static_cast<int>(b) + 1,
                      .key = m_list.m_beams[b].m_dDistance,
                      .sorted = false,
                      .path = m_list.m_beams[b].m_strImagePath});
    }
    m_list.m_sorted = m_list.m_beams;
    std::stable_sort(m_list.m_sorted.begin(), m_list.m_sorted.end(),
                     [](const auto& a, const auto& b) { return a.m_dDistance < b.m_dDistance; });
    RefreshList();
}

// Pairs rows and images again when the file's order cannot be relied on. An image's own widths
// look up the row they belong to, which supplies distance and exposure. The pairs are then added
// in ascending distance through AddCurrentBeam, like new beams. Returns false when an image could
// not be measured, saved or read at that stage.
bool CTabM2Manual::CorrectFileOrder() {
    CMainFrame* frame = CMainFrame::instance();
    struct Pairing {
        double distance, x, y, exposure;
        std::string path;
    };
    std::vector<Pairing> pairings;
    const std::vector<CM2ManualDiameters> loaded = m_list.m_beams;
    images().RemoveAll();
    m_list.m_lines.clear();
    m_list.m_nextRow = 1;
    for (const CM2ManualDiameters& row : loaded) {
        try {
            if (!fs::exists(row.m_strImagePath)) {
                continue;
            }
            const CImageRecord record = m2beamfile::ReadBufferImage(row.m_strImagePath);
            const double x = record.m_diameterX, y = record.m_diameterY;
            const auto match = std::find_if(loaded.begin(), loaded.end(), [&](const auto& r) {
                // Both widths must agree within 0.1: an image of 512.30 by 498.10 matches a row of
                // 512.25 by 498.05, but not one of 512.45 by 498.05.
                return std::abs(r.m_dWidthX - x) <= 0.1 && std::abs(r.m_dWidthY - y) <= 0.1;
            });
            if (match != loaded.end()) {
                pairings.push_back(
                    {match->m_dDistance, x, y, match->m_dExposure, row.m_strImagePath});
            }
        } catch (const std::exception&) {
        }
    }
    std::stable_sort(pairings.begin(), pairings.end(),
                     [](const auto& a, const auto& b) { return a.distance < b.distance; });
    // The rebuilt images go to new files; the loaded ones are moved aside first so that no
    // rebuilt image can take the name of one still to be read.
    for (Pairing& p : pairings) {
        const std::string aside = p.path + ".loaded";
        std::error_code ec;
        // With an error code the rename does not throw; if it fails, the pair simply keeps its old
        // path.
        fs::rename(p.path, aside, ec);
        if (!ec) {
            p.path = aside;
        }
    }
    bool success = true;
    m_list.m_beams.clear();
    frame->ClearM2RunTime();
    for (const Pairing& p : pairings) {
        try {
            // AddCurrentBeam is called with readDistance below and takes the distance from this
            // field, so it has to be written first.
            m_distance->setText(fixed(p.distance, 2));
            CImageRecord record = m2beamfile::ReadBufferImage(p.path);
            {
                const auto lock = frame->manualM2Session().lockCurrentImage();
                frame->manualM2Session().currentImage() = record;
            }
            if (CTabMeasure* measure = lumetra::shell::measurePageOf(frame->GetActiveView())) {
                // The measuring page is fitted to the size and pixel pitch of this image before it
                // is asked to measure it, as the images may differ from the live camera.
                measure->ResizeAlgorithm(record.m_pixelSize, record.m_width, record.m_height);
                lumetra::platform::sendMessage(
                    measure, UM_MEASURE_FRAME, 0,
                    reinterpret_cast<std::intptr_t>(&frame->manualM2Session().currentImage()));
                fs::path saved;
                // Saved under the number that the next row will get, so that file and row agree.
                frame->SaveM2BufferImage(saved, m_list.m_nextRow);
                // AddCurrentBeam takes the widths from the last saved beam. If that record is not
                // of this image, the row would get the values of another one, so the beam is left
                // out.
                if (saved.empty() || frame->manualM2Session().lastSavedBeam().imagePath != saved) {
                    success = false;
                    continue;
                }
                m_dDistance = std::round(p.distance * 100.0) / 100.0;
                AddCurrentBeam(true, true, saved.string(), p.exposure);
            }
        } catch (const std::exception&) {
            // One unreadable image costs its own beam, and the others are still added.
            success = false;
        }
    }
    // The files moved aside are no longer needed once the loop has read them, whether or not a
    // beam came of them.
    for (const Pairing& p : pairings) {
        lumetra::platform::DeleteFileQuietly(p.path);
    }
    ManualM2List::SortImages(images());
    // With fewer than five beams UpdateM2AfterAdd returns before it sorts, so m_sorted would be
    // out of date without this step.
    if (m_list.m_beams.size() < 5) {
        m_list.m_sorted = m_list.m_beams;
        std::stable_sort(
            m_list.m_sorted.begin(), m_list.m_sorted.end(),
            [](const auto& a, const auto& b) { return a.m_dDistance < b.m_dDistance; });
    }
    RefreshList();
    return success;
}

// ---- messages -------------------------------------------------------------------------------

std::intptr_t CTabM2Manual::handleMessage(unsigned message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
    switch (message) {
    case UM_M2_OPEN_FILE:
        LoadBeamFile();
        return 0;
    case UM_M2_EXPORT:
        ExportText();
        return 0;
    case UM_M2_SAVE_FILE:
        SaveBeamFile();
        return 0;
    case UM_M2_CLEAR_ALL:
        OnBnClickedClearAll();
        return 0;
    case UM_M2_OPEN_FILE_PATH:
        // The parameter is the address of a UTF-16 text with a closing zero. It is read during the
        // call, so the sender has to keep it alive until then; zero is ignored.
        if (lParam != 0) {
            OpenBeamFilePath(
                QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)).toStdString());
        }
        return 0;
    default:
        return m_stage->handleMessage(message, wParam, lParam);
    }
}

// ---- StageHost --------------------------------------------------------------------------------

void CTabM2Manual::enableControl(int id, bool enabled) {
    if (QWidget* w = item(id)) {
        w->setEnabled(enabled);
    }
}

void CTabM2Manual::showControl(int id, bool shown) {
    if (QWidget* w = item(id)) {
        // Button 1465 can be shown just while background subtraction is on, whatever the caller
        // asks for.
        w->setVisible(shown && (id != 1465 || backgroundSubtractionOn()));
    }
    // Keeps the two buttons in the shared cell exclusive. After showControl(1451, false) and
    // showControl(1465, true) with no background, 1451 is visible again, so the cell does not end
    // up empty.
    if (id == 1465 && item(1451) != nullptr) {
        item(1451)->setVisible(!(shown && backgroundSubtractionOn()));
    }
}

void CTabM2Manual::showDistance(double distanceMm) {
    m_distance->setText(fixed(distanceMm, 2));
}

void CTabM2Manual::enableMeasureLists(bool) {}

void CTabM2Manual::showScanDisplay() {
    if (CMainFrame* frame = CMainFrame::instance(); frame && frame->outlookBar()) {
        frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    }
    if (CTabM2ManualCurve* c = curve()) {
        c->repaint();
    }
}

bool CTabM2Manual::cameraOpen() {
    return openCamera() != nullptr;
}

bool CTabM2Manual::capturing() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr && frame->manualM2Session().capturing();
}

// The frame's command is a toggle: it starts an idle capture and stops a running one. Callers
// therefore test capturing() first, and stopCaptureForCommand uses it to stop.
void CTabM2Manual::startCapture() {
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->OnStartStopCapture();
    }
}

// False also when no device is open, so AddCurrentBeam tests cameraOpen() as well before it
// switches auto exposure on.
bool CTabM2Manual::autoExposure() {
    const CCameraDevice* camera = openCamera();
    return camera != nullptr && camera->m_autoExposure;
}

bool CTabM2Manual::m2AdvancedMode() {
    // The advanced mode comes with the M2 tools' switches; until then it is off.
    return false;
}

void CTabM2Manual::switchAutoExposureOn() {
    CMainFrame* frame = CMainFrame::instance();
    if (CTabCamSetup* setup =
            frame ? lumetra::shell::setupPageOf(frame->GetActiveView()) : nullptr) {
        setup->SetAutoExposure(true);
    }
}

int CTabM2Manual::averagingCount() {
    const CCameraDevice* camera = openCamera();
    return camera != nullptr ? camera->m_averaging : 0;
}

double CTabM2Manual::exposureMs() {
    CMainFrame* frame = CMainFrame::instance();
    if (CTabCamSetup* setup =
            frame ? lumetra::shell::setupPageOf(frame->GetActiveView()) : nullptr) {
        return setup->model().m_exposureMs;
    }
    return 0;
}

// Returns 0 when there is no main frame, and waitFramePeriod then uses its fixed wait.
double CTabM2Manual::frameRate() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? frame->manualM2Session().framesPerSecond() : 0;
}

std::uint64_t CTabM2Manual::framesProcessed() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? frame->manualM2Session().framesProcessed() : 0;
}

double CTabM2Manual::peakSaturation() {
    CMainFrame* frame = CMainFrame::instance();
    CTabMeasure* measure = frame ? lumetra::shell::measurePageOf(frame->GetActiveView()) : nullptr;
    return measure != nullptr ? measure->model().results().peakSaturation : 0;
}

// The dialog works on a copy, so the caller's model changes on OK and stays untouched on Cancel.
bool CTabM2Manual::editStageSettings(StageSettingModel& model) {
    CStageSettingDlg dialog(this);
    dialog.m_model = model;
    const bool ok = dialog.DoModal() == IDOK;
    if (ok) {
        model = dialog.m_model;
    }
    return ok;
}

void CTabM2Manual::showDoneDialog() {
    CM2DoneDlg dialog(this);
    dialog.DoModal();
}

// True just for the Continue button; closing the warning in another way counts as a refusal.
bool CTabM2Manual::askContinue(const std::string& text) {
    CWarningDialog warning(this);
    warning.m_mode = CWarningDialog::kModeCancelContinue;
    warning.m_message = QString::fromStdString(text);
    return warning.DoModal() == IDCONTINUE;
}

void CTabM2Manual::showSetupNotice(const std::string& text, bool canceled) {
    CDialogInfoBkgd notice(this);
    notice.m_message = QString::fromStdString(text);
    notice.m_donePicture = canceled ? 0 : 1;
    notice.m_canceledPicture = canceled ? 1 : 0;
    notice.DoModal();
}

// Returns -1 when the dialog is not confirmed, which keeps a cancel apart from the choices.
int CTabM2Manual::chooseAutoScan() {
    CDialogAutoScan dialog(this);
    return dialog.DoModal() == IDOK ? dialog.m_choice : -1;
}

// The buffer is enlarged when it is too small for the planned images and is not made smaller here.
void CTabM2Manual::ensureImageBuffer(int count) {
    CMainFrame* frame = CMainFrame::instance();
    if (frame != nullptr && frame->manualM2Session().bufferCapacity() < count) {
        frame->SetBufferSizeText(count);
    }
}

void CTabM2Manual::subtractBackground() {
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->OnSubtractBackground();
    }
}

// Also false while the camera setup page does not exist, so a live beam is then refused with the
// request to make a background.
bool CTabM2Manual::backgroundSubtractionOn() {
    CMainFrame* frame = CMainFrame::instance();
    CTabCamSetup* setup = frame ? lumetra::shell::setupPageOf(frame->GetActiveView()) : nullptr;
    return setup != nullptr && setup->backgroundSubtraction();
}

bool CTabM2Manual::backgroundDeclined() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr && frame->manualM2Session().backgroundDeclined();
}

void CTabM2Manual::clearBackgroundDeclined() {
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->manualM2Session().clearBackgroundDeclined();
    }
}

void CTabM2Manual::showUnblockLaser(bool shown) {
    if (!m_unblock) {
        return;
    }
    if (shown) {
        if (QWidget* main = window()) {
            const QRect r = main->frameGeometry();
            // The size has to be settled before the move, because the centring subtracts the
            // middle of the dialog's own rectangle.
            m_unblock->adjustSize();
            m_unblock->move(r.center() - m_unblock->rect().center());
        }
        m_unblock->show();
    } else {
        m_unblock->hide();
    }
}

void CTabM2Manual::showSetupPage() {
    CMainFrame* frame = CMainFrame::instance();
    if (CLumetraView* view = frame ? frame->GetActiveView() : nullptr) {
        view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Manual, CLumetraView::kM2Manual);
    }
}

// Null for a null view or when the page at that place is of another type.
CTabM2Manual* manualM2PageOf(CLumetraView* view) {
    return view != nullptr ? qobject_cast<CTabM2Manual*>(view->page(CLumetraView::kM2Manual))
                           : nullptr;
}

// Tries to connect the stage and reports whether one was found. stageFound() is read after
// ConnectStage(), so the answer reflects this attempt.
bool ConnectStageOfSetupPage(CLumetraView* view) {
    CTabM2Manual* page = manualM2PageOf(view);
    if (page == nullptr) {
        return false;
    }
    page->ConnectStage();
    return page->stage().stageFound();
}
