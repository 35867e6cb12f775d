/*
 * Runs the main window: it builds the ribbon, the display pane and the settings view, routes
 * commands and messages, and takes the program through a camera loss and the close. OnCreate has
 * to follow the constructor, which makes no widgets and only wires the acquisition to the M2 step
 * and reads the stored look. Measured values arrive as messages, collect in m_overlay and go from
 * there to the 2D page. Handlers registered from outside come before the built-in commands and
 * replace some of the built-in message actions. OnClose ends the threads in a fixed order, and the
 * destructor repeats the essential stops for a frame that goes without it.
 */
#include "shell/CMainFrame.h"

#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "files/PictureWriters.h"
#include "files/QuickImageSave.h"
#include "m2/CTabM2Curve.h"
#include "m2/CTabM2ManualCurve.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "resources/CommandIds.h"
#include "shell/AppWindows.h"
#include "shell/CAboutCamera.h"
#include "shell/CCaptionDialog.h"
#include "shell/CLumetraView.h"
#include "shell/COutlookBar.h"
#include "shell/CProgressDialog.h"
#include "shell/FrameDisplayHost.h"
#include "shell/FrameGraphHost.h"
#include "shell/FrameHosts.h"
#include "shell/FrameM2PageHost.h"
#include "shell/FrameM2SessionHost.h"
#include "shell/FrameManualM2Session.h"
#include "shell/FramePages.h"
#include "shell/PlaceholderPage.h"
#include "shell/UserMessages.h"
#include "shell/ribbon/RibbonBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

using lumetra::shell::paramToFloat;

namespace {

// The frame that instance() returns. The constructor sets it before OnCreate has built any widget,
// so a caller may get a frame whose pane and view are still null.
CMainFrame* g_frame = nullptr;

const char* kConnectionError =
    "A connection error has been detected on the USB port. It is possible that the Lumetra "
    "camera has been unplugged. If not, it is possible that the Lumetra camera will stop working "
    "properly until:\r\n\r\n1. The PC-Lumetra software will be closed.\r\n2. The Lumetra camera "
    "will be unplugged and plugged in again.\r\n\r\nIf this error occurs again, it is quite "
    "possible that your USB-3.0 or USB-2.0 port may be damaged. In this case, please try another "
    "USB port on your computer or another computer.";

// One row for each page of the display pane. The dialog id is used only when a row has no real
// page and gets a placeholder.
struct DisplayPageInfo {
    int dialogId;
    const char* caption;
    QStyle::StandardPixmap icon;
};
// The row number is the page index. CreateOutlookBar pairs it with the same position in its own
// page array and compares it with kM2Page, so rows cannot be reordered here alone.
constexpr DisplayPageInfo kDisplayPages[] = {
    {110, "3D Display", QStyle::SP_TitleBarShadeButton},
    {109, "2D Display", QStyle::SP_DesktopIcon},
    {111, "Crosshair Display", QStyle::SP_TitleBarMaxButton},
    {398, "Beam Tracking Display", QStyle::SP_ArrowRight},
    {381, "Curve Display", QStyle::SP_FileDialogContentsView},
    {456, "M\u00B2 Display", QStyle::SP_FileDialogDetailedView},
};

bool fourMegapixel() {
    return lumetra::shell::frameHosts().camera().fourMegapixelSensor();
}

// A default QSettings uses the organisation and application names set on QCoreApplication, so
// these must be set before the frame is constructed, which is the first use. QSettings cannot be
// copied; returning the temporary relies on C++17 building it in place.
QSettings profile() {
    return QSettings();
}

} // namespace

CMainFrame* CMainFrame::instance() {
    return g_frame;
}

CMainFrame::CMainFrame()
    : m_m2Host(std::make_unique<lumetra::shell::FrameM2SessionHost>(*this)),
      m_manualM2Session(std::make_unique<lumetra::shell::FrameManualM2Session>(*this)) {
    // Both exist now: the M2 step works on the acquisition's state.
    m_m2.attach(m_acquisition, *m_m2Host);
    g_frame = this;
    m_startup.applicationLook = profile().value("ApplicationLook", kDefaultLook).toUInt();
    setObjectName(QStringLiteral("mainFrame"));
}

ManualM2Session& CMainFrame::manualM2Session() {
    return *m_manualM2Session;
}

CMainFrame::~CMainFrame() {
    // The processing and animation threads call into the frame: they end before anything of
    // the frame goes.
    m_acquisition.stopAnimation();
    m_acquisition.stopProcessingThread();
    // The pages are destroyed with the pane, after the host they call: they let go of it here.
    if (m_pTab3D != nullptr) {
        // The redraw thread ends before the host is taken away, so no redraw is running while the
        // page's host changes to null.
        m_pTab3D->plot().StopRedrawThread();
        m_pTab3D->setHost(nullptr);
    }
    if (m_pTab2D != nullptr) {
        m_pTab2D->plot().StopRedrawThread();
        m_pTab2D->setHost(nullptr);
    }
    // A frame constructed later has already put itself into g_frame; only the frame still
    // registered there may clear it.
    if (g_frame == this) {
        g_frame = nullptr;
    }
    lumetra::shell::setMainWindow(nullptr);
}

// Only composes the path; the folder is not created here.
std::filesystem::path CMainFrame::dataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(base.toStdString()) / "Norvexa";
}

// A sibling of the data folder and not a subfolder of it, so emptying it touches neither the
// startup options nor the lock file, which both lie in dataFolder().
std::filesystem::path CMainFrame::m2TempFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path(base.toStdString()) / "Norvexa M2";
}

std::filesystem::path CMainFrame::userDataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return std::filesystem::path(base.toStdString()) / "Norvexa";
}

std::intptr_t CMainFrame::OnQuickSaveImage() {
    // A copy taken between two frames, so that the file never mixes two of them and the
    // processing thread does not wait for the disk.
    CImageRecord image;
    {
        // The lock ends with this inner block, before the save starts.
        const auto lock = m_acquisition.lockCurrentImage();
        image = m_acquisition.m_currentImage;
    }
    const auto result = lumetra::files::QuickImageSave::save(image, userDataFolder());
    if (!result.ok) {
        lumetra::platform::messageBox("The image could not be saved: " + result.error,
                                      lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Error);
        return 0;
    }
    // Reached only after a successful save, so a failed one leaves the previous entry whole. The
    // values come from the copy that was written and not from the current image, which may be a
    // newer frame by now.
    m_m2.lastSaved().imagePath = result.path;
    m_m2.lastSaved().diameterX = image.m_diameterX;
    m_m2.lastSaved().diameterY = image.m_diameterY;
    m_m2.lastSaved().ellipticity = image.m_ellipticity;
    m_m2.lastSaved().orientation = image.m_orientation;
    return 0;
}

std::intptr_t CMainFrame::OnSaveImagePicture(bool jpeg) {
    const std::filesystem::path folder = userDataFolder();
    // With an error code the call does not throw when the folder cannot be made; the saving step
    // is still tried.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The picture writers work from the 2D page as well as from the record, so the page is brought
    // to the front and a redraw is requested first. ShowOptionTab refuses this in M2 accessory
    // mode, and the save then goes on with the page as it is.
    ShowOptionTab(k2DPage);
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
    if (m_pTab2D == nullptr) {
        return 0;
    }
    CImageRecord image;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        image = m_acquisition.m_currentImage;
    }
    if (jpeg) {
        // The file name is fixed for each format, so every JPEG goes to the same path, and
        // likewise every BMP.
        SaveImageAsJpeg(*m_pTab2D, image,
                        QString::fromStdString((folder / "lumetra.jpg").string()));
    } else {
        SaveImageAsBmp(*m_pTab2D, image, (folder / "lumetra.bmp").string());
    }
    return 0;
}

// Returns 0 when the frame is ready and -1 when the display pane could not be made. A ribbon that
// fails to load or a lack of disk space only produces a message, and the start goes on.
int CMainFrame::OnCreate() {
    setWindowTitle(QStringLiteral("PC-Lumetra"));
    setMinimumSize(600, 600);
    OnApplicationLook(static_cast<int>(m_startup.applicationLook));
    // The program always runs in its silver look, whatever was stored.
    OnApplicationLook(kForcedLook);

    m_wndRibbonBar = new RibbonBar(this);
    QString error;
    // The frame goes on without its ribbon contents, which is why the element lookups further down
    // test for null. The frame's own notice handler is not installed yet, so this text does not
    // reach the status bar.
    if (!m_wndRibbonBar->loadDefault(&error)) {
        lumetra::platform::notice("The ribbon could not be loaded: " + error.toStdString());
    }
    setMenuWidget(m_wndRibbonBar);
    connect(m_wndRibbonBar, &RibbonBar::commandTriggered, this, &CMainFrame::OnCommand);

    if (!CreateOutlookBar()) {
        return -1;
    }
    // The view starts without pages: they are built by its OnInitialUpdate, which is not called
    // here. Until then its page lookups give null.
    m_pView = new CLumetraView(this);
    setCentralWidget(m_pView);
    m_statusText = new QLabel(this);
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar { background: #dfe6ee; }"));

    resetAcquisitionState();
    m_acquisition.setUpCurrentRecord(fourMegapixel() ? 2048 : 1088);

    // The text shown here and the two buffer capacities set below state the same number and have
    // to be changed together.
    if (auto* e = m_wndRibbonBar->element(ID_EDIT_IMG_SIZE)) {
        e->setText(QStringLiteral("10"));
    }
    m_acquisition.m_imageBuffer.SetCapacity(10);
    m_acquisition.m_averagingBuffer.SetCapacity(10);
    for (int id : {ID_EDIT_IMG_INDEX_M2, ID_EDIT_IMG_SIZE_M2}) {
        if (auto* e = m_wndRibbonBar->element(id)) {
            e->setText(QStringLiteral("0"));
        }
    }
    m_m2.imageBuffer().SetCapacity(1);

    m_pWaitDialog = new CWaitDialog(this);
    m_pWaitDialog->hide();

    if (!CheckDiskSpace()) {
        WarnDiskSpace();
    }

    // The M2 temporary folder is shared by every running instance: only the first empties it.
    m_m2.holdFolder(dataFolder() / "m2-folder.lock", m2TempFolder());

    // Undone by the destructor, which sets the main window back to null.
    lumetra::shell::setMainWindow(this);
    // A notice may come from a worker thread, so the status bar is only touched in a call posted
    // to the GUI thread. The text is copied into that call because it runs later, and the QPointer
    // turns the call into nothing if the frame has gone by then. The message stays for 8000 ms.
    // The handler holds a bare pointer to the frame, so OnClose removes it.
    lumetra::platform::setNoticeHandler([this](const std::string& text) {
        QPointer<CMainFrame> self(this);
        postToGuiThread([self, text] {
            if (self) {
                self->statusBar()->showMessage(QString::fromStdString(text), 8000);
            }
        });
    });

    // The ribbon is polled four times a second, so code that changes state need not refresh it.
    // OnClose stops the timer.
    m_ribbonRefresh = new QTimer(this);
    connect(m_ribbonRefresh, &QTimer::timeout, this, &CMainFrame::refreshRibbon);
    m_ribbonRefresh->start(250);
    // The whole screen, as the instrument's window usually has it (also where no window manager
    // would maximise it).
    if (const QScreen* display = screen()) {
        setGeometry(display->availableGeometry());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    return 0;
}

// Builds the pane with its hosts first and the pages after them, because the pages are given a
// host as they are made. The hosts belong to the frame while the pages belong to the pane.
bool CMainFrame::CreateOutlookBar() {
    auto* dock = new QDockWidget(QStringLiteral("Shortcuts"), this);
    dock->setObjectName(QStringLiteral("outlookDock"));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget as title bar is the Qt way to hide a dock's caption.
    dock->setTitleBarWidget(new QWidget(dock));
    m_wndOutlookBar = new COutlookBar(dock);
    // Also the lower limit that fitDisplayPane reads back when the window gets narrow.
    m_wndOutlookBar->setMinimumWidth(420);
    m_displayHost = std::make_unique<lumetra::shell::FrameDisplayHost>(*this);
    m_pTab3D = new CTab3D(m_wndOutlookBar);
    m_pTab3D->setHost(m_displayHost.get());
    m_pTab2D = new CTab2D(m_wndOutlookBar);
    m_pTab2D->setHost(m_displayHost.get());
    m_graphHost = std::make_unique<lumetra::shell::FrameGraphHost>(*this);
    m_pTabXY = new CTabXY(*m_graphHost, m_wndOutlookBar);
    m_pTabTracking = new CTabTracking(*m_graphHost, m_wndOutlookBar);
    auto* m2Curve = new CTabM2Curve(lumetra::shell::frameM2PageHost(),
                                    fourMegapixel() ? 2048 : 1088, m_wndOutlookBar);
    // Five pages for six table rows: the last row finds nothing here and is served by the manual
    // M2 curve in the loop below.
    QWidget* const pages[] = {m_pTab3D, m_pTab2D, m_pTabXY, m_pTabTracking, m2Curve};
    for (const auto& info : kDisplayPages) {
        // The row number comes from the address of the row, so info must stay a reference; a copy
        // would lie outside the table. The fourth row, for example, gives 3 and takes
        // m_pTabTracking.
        const auto index = static_cast<std::size_t>(&info - kDisplayPages);
        QWidget* page = index < std::size(pages) ? pages[index] : nullptr;
        if (page == nullptr && static_cast<int>(index) == kM2Page) {
            page = new CTabM2ManualCurve(m_wndOutlookBar);
        }
        if (page == nullptr) {
            // The manual M2 graph's page comes with the manual M2 list.
            page = new PlaceholderPage(info.dialogId, QString::fromUtf8(info.caption),
                                       PlaceholderPage::Look::Display, m_wndOutlookBar);
        }
        m_wndOutlookBar->addPage(page, QString::fromUtf8(info.caption),
                                 style()->standardIcon(info.icon));
    }
    // Both M2 pages exist from the start but stay hidden; ShowOptionTab hides them again whenever
    // it returns to the ordinary displays.
    m_wndOutlookBar->setPageVisible(kM2CurvePage, false);
    m_wndOutlookBar->setPageVisible(kM2Page, false);
    dock->setWidget(m_wndOutlookBar);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    // The usual width of the pane, equal to kDisplayWidth in fitDisplayPane; later resizes of the
    // window recompute it.
    resizeDocks({dock}, {820}, Qt::Horizontal);
    // The pane's share follows the window's width.
    installEventFilter(this);
    return true;
}

// Stores every look it is given, but changes the appearance only for the forced one. OnCreate ends
// with the forced look, so after a start that is also the stored value.
void CMainFrame::OnApplicationLook(int id) {
    m_startup.applicationLook = static_cast<unsigned>(id);
    // Every look is drawn by one style; the silver look tints the palette.
    if (id == kForcedLook) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // The tint starts from the style's standard palette and not from the application's current
        // one, so repeated calls give the same colours.
        QPalette pal = QApplication::style()->standardPalette();
        pal.setColor(QPalette::Window, QColor(233, 237, 242));
        pal.setColor(QPalette::Button, QColor(233, 237, 242));
        pal.setColor(QPalette::Highlight, QColor(0, 120, 190));
        QApplication::setPalette(pal);
    }
    profile().setValue("ApplicationLook", id);
}

// Null until CreateOutlookBar has made the pane.
QWidget* CMainFrame::displayPage(int page) const {
    return m_wndOutlookBar != nullptr ? m_wndOutlookBar->page(page) : nullptr;
}

bool CMainFrame::is3DPageShown() const {
    return m_wndOutlookBar != nullptr && m_wndOutlookBar->isPageShown(k3DPage);
}

bool CMainFrame::is2DPageShown() const {
    return m_wndOutlookBar != nullptr && m_wndOutlookBar->isPageShown(k2DPage);
}

// Brings one of the ordinary displays to the front and returns whether it did. It refuses while
// the M2 accessory mode is on, so that the mode keeps its own pages. The page should lie between
// k3DPage and kTrackingPage, since the two M2 pages are hidden just before the activation.
bool CMainFrame::ShowOptionTab(int page) {
    if (m_wndOutlookBar == nullptr || m_acquisition.m_m2AccessoryMode != 0) {
        return false;
    }
    for (int i = k3DPage; i <= kTrackingPage; ++i) {
        m_wndOutlookBar->setPageVisible(i, true);
    }
    m_wndOutlookBar->setPageVisible(kM2CurvePage, false);
    m_wndOutlookBar->setPageVisible(kM2Page, false);
    m_wndOutlookBar->setActivePage(page);
    return true;
}

// Puts the frame's own state back to disconnected and idle. Clearing m_bCapturing does not stop a
// capture, so a running one has to be ended before this call.
void CMainFrame::resetAcquisitionState() {
    m_acquisition.m_bCapturing = 0;
    m_link.m_connectionState = ConnectionState::Disconnected;
    m_acquisition.m_bExternalTrigger = 0;
    m_acquisition.stopAnimation();
    m_m2.setCorrection(false);
    m_acquisition.resetOptions();
}

// Replaces an earlier handler of the same command. An empty function gives the command back to the
// built-in handling in OnCommand.
void CMainFrame::setCommandHandler(int id, CommandHandler handler) {
    m_commands[id] = std::move(handler);
}

// Unlike with commands, an empty function does not bring the built-in action back: handleMessage
// tests for some messages only whether an entry exists.
void CMainFrame::setMessageHandler(unsigned message, MessageHandler handler) {
    m_messages[message] = std::move(handler);
}

// Flips the page's flag and shows or hides its tab to match. With 0x187 visible and bit 0x200,
// switching on gives the mask 0x387 and selects 0x200; switching off gives 0x187 again and selects
// bit 1, the Home page. The flag flips even before there is a view.
void CMainFrame::toggleOptionalPage(int& flag, unsigned bit) {
    flag = flag != 0 ? 0 : 1;
    if (m_pView == nullptr) {
        return;
    }
    const unsigned mask =
        flag != 0 ? (m_pView->m_nVisiblePages | bit) : (m_pView->m_nVisiblePages & ~bit);
    m_pView->ShowTabs(mask, flag != 0 ? bit : 1u);
}

void CMainFrame::OnCommand(int id) {
    emit commandReached(id);
    // A registered handler comes first, so it can also take over a look command or one of the menu
    // entries listed below.
    if (const auto it = m_commands.find(id); it != m_commands.end() && it->second) {
        it->second();
        return;
    }
    // Without these cases the menu buttons would end in commandNotAvailable.
    switch (id) {
    case ID_RIBBON_FILTERS:
    case ID_RIBBON_STARTUP_SETTINGS:
    case ID_BUTTON_HELP:
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
        return; // these open their menus only
    default:
        break;
    }
    if (id >= ID_VIEW_APPLOOK_FIRST && id <= ID_VIEW_APPLOOK_LAST) {
        OnApplicationLook(id);
        return;
    }
    commandNotAvailable(id);
}

void CMainFrame::OnAbout() {
    CAboutCamera about(this);
    about.DoModal();
}

// The legend is made on first use and then shown again. The pointer is kept until
// UM_COLOR_LEGEND_CLOSED clears it, after which the next call makes a new dialog.
void CMainFrame::OnColorLegend() {
    if (m_pColorLegend == nullptr) {
        m_pColorLegend = new CCaptionDialog(this);
    }
    m_pColorLegend->Create();
    m_pColorLegend->raise();
}

std::intptr_t CMainFrame::OnFixedCrosshairToggle() {
    if (m_pageFlags.fixedCrosshair == 0) {
        OnFixedCrosshair();
    } else if (m_pView != nullptr) {
        // The index of the crosshair tab: Home, Setup and Data Acquisition take 0 to 2, and each
        // optional page shown before it adds one. With divergence and relative on and the lens
        // page off this is 3 + 1 + 1 + 0 = 5. The first two flags are added as they are and must
        // therefore be 0 or 1.
        const int index = 3 + m_pageFlags.divergence + m_pageFlags.relative +
                          (m_pageFlags.lensCalibration != 0 ? 1 : 0);
        m_pView->setActiveTab(index);
    }
    return 0;
}

// Messages fall into three groups. Those that end in a plain break do their built-in work and are
// then passed to a registered handler as well. Those that test m_messages.count run the built-in
// action only when nothing is registered. The focal length and the closed legend return directly
// and never reach a registered handler. Measured values travel as floats inside the integer
// parameters.
std::intptr_t CMainFrame::handleMessage(unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
    CTab2D* overlay2D = m_pTab2D;
    switch (message) {
    case UM_CROSSHAIR_ANGLE:
        m_overlay.crosshairAngle = paramToFloat(lParam);
        if (overlay2D != nullptr) {
            overlay2D->setOverlay(m_overlay);
        }
        break;
    case UM_CROSSHAIR_CENTER:
    case UM_BEAM_CENTER:
        m_overlay.crosshairCenterX = paramToFloat(wParam);
        m_overlay.crosshairCenterY = paramToFloat(lParam);
        if (overlay2D != nullptr) {
            overlay2D->setOverlay(m_overlay);
        }
        // Both centre messages write the same crosshair fields. Only the beam centre refreshes the
        // current record; a moved crosshair is passed on to the pages instead.
        if (message == UM_BEAM_CENTER) {
            RefreshCurrentRecord();
        } else {
            OnCrosshairCenterForPages();
        }
        break;
    case UM_SENSOR_EXTENT:
        m_sensorExtent.lastColumnX = paramToFloat(wParam);
        m_sensorExtent.lastRowY = paramToFloat(lParam);
        break;
    case UM_BEAM_ORIENTATION:
        m_overlay.beamOrientation = paramToFloat(lParam);
        if (overlay2D != nullptr) {
            overlay2D->setOverlay(m_overlay);
        }
        RefreshCurrentRecord();
        break;
    case UM_BEAM_DIAMETERS:
        m_overlay.diameterX = paramToFloat(wParam);
        m_overlay.diameterY = paramToFloat(lParam);
        if (overlay2D != nullptr) {
            overlay2D->setOverlay(m_overlay);
        }
        // The divergence is worked out again only while its page is visible, and the model needs
        // the new diameters before UpdateDivergence runs.
        if (CTabDivergence* divergence = lumetra::shell::divergencePageOf(m_pView);
            divergence != nullptr && divergence->isVisible()) {
            divergence->model().setDiameters(m_overlay.diameterX, m_overlay.diameterY);
            divergence->UpdateDivergence();
        }
        RefreshCurrentRecord();
        setProfileDiameters(m_overlay.diameterX, m_overlay.diameterY);
        break;
    case UM_BEAM_CENTROID:
        m_overlay.centroidX = paramToFloat(wParam);
        m_overlay.centroidY = paramToFloat(lParam);
        if (overlay2D != nullptr) {
            overlay2D->setOverlay(m_overlay);
        }
        RefreshCurrentRecord();
        break;
    // wParam is read twice, once for the x position and once for the pixel size.
    case UM_TRACK_CENTRE:
        AddTrackedCentre(paramToFloat(wParam), paramToFloat(lParam),
                         lumetra::shell::trackCentrePixelSize(wParam));
        break;
    case UM_CROSSHAIR_PROFILES:
        // wParam is the address of the sender's profile set, so the set has to stay alive until
        // the message has been handled.
        if (wParam != 0) {
            OnCrosshairProfiles(*reinterpret_cast<const CrosshairProfileSet*>(wParam));
        }
        break;
    case UM_RECOMPUTE:
        if (m_messages.count(message) == 0) {
            return OnRecompute();
        }
        break;
    case UM_FIXED_CROSSHAIR_POS:
        OnFixedCrosshairPos(wParam, lParam);
        break;
    case UM_FIXED_CROSSHAIR_ANGLE:
        OnFixedCrosshairAngle(wParam);
        break;
    case UM_SET_FOCAL_LENGTH:
        return OnSetFocalLength(wParam);
    case UM_COLOR_LEGEND_CLOSED:
        // Only the pointer is dropped here; the dialog itself is not deleted by this line.
        m_pColorLegend = nullptr;
        return 0;
    case UM_SAVE_IMAGE_LMT:
        if (m_messages.count(message) == 0) {
            return OnQuickSaveImage();
        }
        break;
    case UM_SAVE_IMAGE_TXT:
        if (m_messages.count(message) == 0) {
            return OnSaveImageText();
        }
        break;
    case UM_EXPORT_PIXEL_MATRIX:
        if (m_messages.count(message) == 0) {
            return OnExportPixelMatrix();
        }
        break;
    case UM_SAVE_IMAGE_BMP:
    case UM_SAVE_IMAGE_JPG:
        if (m_messages.count(message) == 0) {
            return OnSaveImagePicture(message == UM_SAVE_IMAGE_JPG);
        }
        break;
    case UM_FIXED_CROSSHAIR_TOGGLE:
        if (m_messages.count(message) == 0) {
            return OnFixedCrosshairToggle();
        }
        break;
    default:
        break;
    }
    // Reached by messages unknown to the switch and by those that left it with break. Without a
    // usable handler the answer is 0.
    if (const auto it = m_messages.find(message); it != m_messages.end() && it->second) {
        return it->second(wParam, lParam);
    }
    return 0;
}

void CMainFrame::LoadStartupConfig() {
    const auto result = lumetra::shell::loadStartupConfig(dataFolder());
    // The path is taken over even when it is empty, but the three options keep their present
    // values in that case.
    m_startup.configPath = QString::fromStdString(result.path.string());
    if (!result.path.empty()) {
        m_startup.pipelineOnStartup = result.options.pipelineOn;
        m_startup.autoConnect = result.options.autoConnect;
        m_startup.minimizeOnStartup = result.options.minimize;
    }
}

// Writes to the path that LoadStartupConfig recorded, so that call has to come first.
void CMainFrame::SaveStartupConfig(bool pipelineOn, bool autoConnect, bool minimize) {
    lumetra::shell::saveStartupConfig(std::filesystem::path(m_startup.configPath.toStdString()),
                                      {pipelineOn, autoConnect, minimize});
}

void CMainFrame::OnDeviceChange(unsigned eventType) {
    // Signalled for every device event, before the filter below lets only kDevNodesChanged
    // through.
    lumetra::platform::NamedEvent::signal("LOADRAM_EVENT");
    if (eventType != kDevNodesChanged) {
        return;
    }
    // While the capture control is busy the check is put off and not dropped, so a loss in that
    // time is still noticed.
    if (captureControlBusy()) {
        deferDeviceChange();
        return;
    }
    // The box's own event loop may deliver the next change (an unplug is often several): one
    // check at a time, so a lost camera is reported and disconnected once.
    static bool checking = false;
    if (checking) {
        return;
    }
    if (!lumetra::shell::frameHosts().camera().currentCameraPresent()) {
        // The processing thread's communication box is up: the loss is reported once it has
        // been answered, never on top of it.
        m_acquisition.m_lossReporting = 1;
        // The loss mark is raised before this test and taken back when the check is put off. The
        // retry 100 ms later runs the whole method again, including the presence test, so a camera
        // that has come back by then is not reported as lost.
        if (m_acquisition.m_communicationBoxUp != 0) {
            m_acquisition.m_lossReporting = 0;
            QPointer<CMainFrame> self(this);
            QTimer::singleShot(100, this, [self] {
                if (self) {
                    self->OnDeviceChange(kDevNodesChanged);
                }
            });
            return;
        }
        // Set only now, because the retry path above returns without clearing it and would block
        // every later check.
        checking = true;
        lumetra::platform::messageBox(kConnectionError, lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Error);
        // A capture that was still running ends on the loss as on any communication failure, and
        // says so after the first box.
        const bool processing = m_acquisition.m_processingEnded == 0;
        // The processing state has been read just before, since it may no longer show a running
        // capture once the camera is disconnected.
        DisconnectCamera();
        m_acquisition.m_lossReporting = 0;
        // The exchange stands first so that the flag is cleared in either case; after a true
        // processing value the short circuit would skip it and leave the flag for the next loss.
        if (m_acquisition.m_communicationBoxLeft.exchange(0) != 0 || processing) {
            lumetra::platform::messageBox(ProcessingThread::kCommunicationError,
                                          lumetra::platform::BoxButtons::Ok,
                                          lumetra::platform::BoxIcon::Error);
        }
        checking = false;
    }
}

void CMainFrame::OnMouseWheel(int delta, const QPoint& globalPos) {
    auto& display = lumetra::shell::frameHosts().displayPages();
    // The wheel zooms only over the pane's tab area, and only the 3D or the 2D display; on the
    // other pages it does nothing.
    if (m_wndOutlookBar != nullptr && m_wndOutlookBar->tabAreaGlobal().contains(globalPos)) {
        if (is3DPageShown()) {
            display.zoom3D(delta);
        } else if (is2DPageShown()) {
            display.zoom2D(delta);
        }
    }
}

void CMainFrame::wheelEvent(QWheelEvent* event) {
    OnMouseWheel(event->angleDelta().y(), event->globalPosition().toPoint());
    // Accepted even when nothing was zoomed, so the event does not travel on to a parent.
    event->accept();
}

namespace {

// Shares the window's width between the pane and the results. A width of 1920 leaves 1130 and is
// cut to 820, 1400 gives 610, and 1100 leaves 310 and is raised to the pane's minimum of 420.
void fitDisplayPane(CMainFrame& frame) {
    // The results pages keep their full width (the measure page's 750 px, a vertical scroll bar
    // and the frames); the display pane takes the rest, between its minimum and its usual width.
    constexpr int kResultsWidth = 790;
    constexpr int kDisplayWidth = 820;
    // Found by the object name that CreateOutlookBar gives the dock, so the two strings must
    // match.
    auto* dock = frame.findChild<QDockWidget*>(QStringLiteral("outlookDock"));
    if (dock == nullptr || frame.outlookBar() == nullptr) {
        return;
    }
    const int display = std::clamp(frame.width() - kResultsWidth,
                                   frame.outlookBar()->minimumWidth(), kDisplayWidth);
    frame.resizeDocks({dock}, {display}, Qt::Horizontal);
}

} // namespace

// The frame filters its own events. It only reacts to the resize and passes it on, so the normal
// layout still takes place.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Resize) {
        fitDisplayPane(*this);
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::UpdateConnectionButton() {
    lumetra::shell::frameHosts().camera().updateConnectionButton();
}

void CMainFrame::LoadLastSettings() {
    lumetra::shell::frameHosts().settingsFiles().loadLastSettings();
}

void CMainFrame::SaveLastSettings() {
    lumetra::shell::frameHosts().settingsFiles().saveLastSettings();
}

// Asked from the camera host at each call, so the answer follows a change of camera.
bool CMainFrame::cameraIsOnUsb2() const {
    return lumetra::shell::frameHosts().camera().currentCameraOnUsb2();
}

bool CMainFrame::ShowUsbTwoWarning() {
    return lumetra::shell::frameHosts().usbNotice().showUsbTwoWarning();
}

void CMainFrame::DisconnectCamera() {
    lumetra::shell::frameHosts().camera().disconnectCamera();
}

// Returns false only when the call ended a print preview, and true once everything is shut down.
// The order matters: tools and capture end first, then the settings are saved, then calls from
// workers are cut off, and only then are the workers joined.
bool CMainFrame::OnClose() {
    // Closing during a print preview ends the preview; the frame stays.
    if (printPreviewShown()) {
        EndPrintPreview();
        return false;
    }
    closeReportWindows();
    // A sensor calibration drives the camera and the jig from its own thread: it ends first,
    // with its closing steps (jig dark, capture stopped, the user's processing back) done while
    // the GUI thread still serves it, so that what is saved below is the user's.
    if (m_pView != nullptr) {
        m_pView->StopServiceTools();
    }
    auto& hosts = lumetra::shell::frameHosts();
    // Decided before the steps below, since m_bBusy is cleared further down. Nothing is saved
    // while the frame is busy, printing or without a view.
    const bool save = m_files.m_bBusy == 0 && m_pView != nullptr && m_pView->m_bPrinting == 0;
    hosts.remoteLinks().closeInstanceLinks();
    m_acquisition.stopAnimation();
    // The camera is stopped and its threads joined before anything is saved; when the frame is
    // busy nothing is saved, but the threads are still ended before the frame goes.
    hosts.camera().stopAcquisition();
    // Whatever the capture stop did: the thread must not outlive the close.
    m_acquisition.stopProcessingThread();
    m_acquisition.m_bCapturing = 0;
    hosts.displayPages().stopRedrawThreads();
    // Saved before the dispatcher shuts down, while calls to the GUI thread are still served.
    if (save) {
        SaveLastSettings();
        SaveStartupConfig(m_startup.pipelineOnStartup, m_startup.autoConnect,
                          m_startup.minimizeOnStartup);
    }
    m_files.m_bBusy = 0;
    m_files.m_customReportRequested = 0;

    // From here on workers' calls return at once, so every one of them can be joined.
    if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
        dispatcher->shutdown();
    } else {
        lumetra::platform::beginShutdown();
    }
    // Must follow the shutdown: a worker waiting for the GUI thread, as in
    // CLumetraView::ConnectCamera, would otherwise wait for this thread while this thread waits
    // for it.
    hosts.joinAtShutdown().joinAll();
    if (m_ribbonRefresh != nullptr) {
        m_ribbonRefresh->stop();
    }
    // The search that showed its notice has been joined above; the call that was to hide the
    // notice may have come after the shutdown and been dropped.
    if (m_pView != nullptr) {
        m_pView->OnHideSearchDevice();
    }
    lumetra::platform::setNoticeHandler({});
    // Lets closeEvent accept a further close without running the whole sequence twice.
    m_closed = true;
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A refused close, as after a print preview, ignores the event and keeps the window open;
    // closed() is emitted only when the event is accepted.
    if (m_closed || OnClose()) {
        event->accept();
        emit closed();
    } else {
        event->ignore();
    }
}
