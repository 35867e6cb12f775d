/*
 * Builds the settings tab strip and handles the messages that open the search and utility dialogs
 * or report a connected camera. OnInitialUpdate creates one page per table row, through a
 * registered factory or as a placeholder, so factories must be registered before it runs. ShowTabs
 * later changes only which of those pages have a tab; the pages themselves live until the view is
 * destroyed. A page's table position is also its index in m_pages, and its bit is the key by which
 * callers find it.
 */
#include "shell/CLumetraView.h"

#include "camera/CSearchDeviceDlg.h"
#include "camera/CTabCamSetup.h"
#include "camera/CameraSearch.h"

#include "platform/MessageBox.h"
#include "service/CUtilityToolsDlg.h"
#include "shell/CColoredDialog.h"
#include "shell/CMainFrame.h"
#include "shell/PlaceholderPage.h"
#include "shell/UserMessages.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <map>

namespace {

std::map<unsigned, CLumetraView::PageFactory>& factories() {
    // Built on first use, so registration works from static initialisers in whatever order they
    // run.
    static std::map<unsigned, CLumetraView::PageFactory> table;
    return table;
}

std::function<void()>& searchStarter() {
    static std::function<void()> starter;
    return starter;
}

// The optional pages in the order their tabs follow the first three.
constexpr unsigned kOptionalOrder[] = {
    CLumetraView::kM2Calibration, CLumetraView::kM2Parameters, CLumetraView::kM2Manual,
    CLumetraView::kM2Results,     CLumetraView::kM2Beams,      CLumetraView::kDivergence,
    CLumetraView::kRelative,      CLumetraView::kCameraLens,   CLumetraView::kFixedCrosshair,
    CLumetraView::kContactSupport};

const char* kTabStyle = "QTabWidget::pane { border: 5px solid rgb(0,79,121); top: -1px; }"
                        "QTabBar::tab { color: white; background: rgb(0,79,121);"
                        "  padding: 5px 14px; margin-right: 1px; }"
                        "QTabBar::tab:selected { background: rgb(0,174,239); font-weight: bold; }"
                        "QTabBar::tab:hover:!selected { background: rgb(0,104,156); }";

// Turns a page bit into its table row, or -1 when no row has exactly that bit; a mask of several
// bits finds nothing.
int indexOfBit(unsigned bit) {
    const auto& table = CLumetraView::pageTable();
    for (int i = 0; i < CLumetraView::kPageCount; ++i) {
        if (table[i].bit == bit) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Row order is the order of creation. Two rows carry the label "Setup", so a page must be
// identified by its bit and not by its label.
const std::array<CLumetraView::PageInfo, CLumetraView::kPageCount>& CLumetraView::pageTable() {
    static const std::array<PageInfo, kPageCount> table = {{
        {kHome, "Home \t", 0, 106},
        {kCamSetup, "Setup \t", 1, 313},
        {kAcquisition, "Data Acquisition \t", 2, 394},
        {kM2Calibration, "Calibration \t", 3, 390},
        {kM2Parameters, "Parameters \t", 4, 439},
        {kM2Results, "Results \t", 5, 382},
        {kM2Beams, "Beams \t", 6, 441},
        {kDivergence, "Divergence \t", 7, 393},
        {kRelative, "Relative Position \t", 8, 414},
        {kCameraLens, "Camera Lens \t", 9, 436},
        {kFixedCrosshair, "Fixed Crosshair \t", 10, 447},
        {kM2Manual, "Setup \t", 11, 455},
        {kContactSupport, "Contact Support \t", 12, 457},
    }};
    return table;
}

// A second registration for the same bit replaces the first, and an empty function brings the
// placeholder back.
void CLumetraView::setPageFactory(unsigned bit, PageFactory factory) {
    factories()[bit] = std::move(factory);
}

void CLumetraView::setCameraSearchStarter(std::function<void()> starter) {
    searchStarter() = std::move(starter);
}

CLumetraView::CLumetraView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lumetraView"));
    // The start-up update check runs in the first camera search after the view exists.
    lumetra::camera::CameraSearch::resetUpdateCheck();
}

CLumetraView::~CLumetraView() {
    // Deleting a child widget by hand also detaches it from its parent, so Qt does not delete it a
    // second time. The search dialog is created without a parent and would otherwise not be freed.
    delete m_pUtilityToolsDlg;
    delete m_pSearchDeviceDlg;
    // Pages go in the reverse order of their creation.
    for (int i = kPageCount - 1; i >= 0; --i) {
        delete m_pages[i];
        m_pages[i] = nullptr;
    }
}

QWidget* CLumetraView::page(unsigned bit) const {
    const int i = indexOfBit(bit);
    return i < 0 ? nullptr : m_pages[i];
}

void CLumetraView::OnInitialUpdate() {
    // The strip exists already, so a repeated call must not build a second set of pages.
    if (m_wndTabs != nullptr) {
        return;
    }
    m_wndTabs = new QTabWidget(this);
    m_wndTabs->setObjectName(QStringLiteral("settingsTabs"));
    m_wndTabs->setMovable(false);
    m_wndTabs->setTabsClosable(false);
    m_wndTabs->setDocumentMode(false);
    m_wndTabs->setStyleSheet(QString::fromUtf8(kTabStyle));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_wndTabs);

    const auto& table = pageTable();
    for (int i = 0; i < kPageCount; ++i) {
        const auto it = factories().find(table[i].bit);
        QWidget* page =
            it != factories().end() && it->second
                ? it->second(table[i], m_wndTabs)
                : new PlaceholderPage(table[i].dialogId, QString::fromUtf8(table[i].label),
                                      PlaceholderPage::Look::Settings, m_wndTabs);
        // A dialog is a top-level window by default; plain widget flags let it sit inside the
        // strip.
        page->setWindowFlags(Qt::Widget);
        // Pages without a tab are still children of the tab widget and would appear on top of it
        // when it is shown.
        page->hide();
        m_pages[i] = page;
    }
    // A separate loop, so that a page's set-up runs only when all the pages exist and page() can
    // find them.
    for (QWidget* page : m_pages) {
        if (auto* dialog = qobject_cast<CColoredDialog*>(page)) {
            dialog->ensureInitialised();
        }
    }
    for (unsigned bit : {kHome, kCamSetup, kAcquisition, kDivergence, kRelative}) {
        addTab(table[indexOfBit(bit)]);
    }
    // Five tabs were added, so the highest index is 4; ShowTabs starts its removal there.
    m_nLastTabIndex = 4;
    m_wndTabs->setCurrentIndex(0);
    setActiveTab(m_nActiveTab);
    connect(m_wndTabs, &QTabWidget::currentChanged, this,
            [this](int index) { OnChangingActiveTab(index); });
    // The signal was connected only after the first selection, so the handler is called once by
    // hand.
    OnChangingActiveTab(m_nActiveTab);
    m_bLayoutReady = 1;
    // Comes last, so that whatever the starter triggers finds the pages and the strip in place.
    StartCameraSearch();
}

// A registered starter runs on each call, not just the first. Without one, the call only records
// that a search was asked for.
void CLumetraView::StartCameraSearch() {
    if (m_searchStarted && !searchStarter()) {
        return;
    }
    m_searchStarted = true;
    if (searchStarter()) {
        searchStarter()();
    }
}

// The bit must be in the page table and the pages must have been created; neither is checked here.
void CLumetraView::addTab(const PageInfo& info) {
    QWidget* page = m_pages[indexOfBit(info.bit)];
    m_wndTabs->addTab(page, QString::fromUtf8(info.label));
}

QStringList CLumetraView::tabLabels() const {
    QStringList labels;
    if (m_wndTabs != nullptr) {
        for (int i = 0; i < m_wndTabs->count(); ++i) {
            labels.append(m_wndTabs->tabText(i));
        }
    }
    return labels;
}

int CLumetraView::activeTab() const {
    return m_wndTabs != nullptr ? m_wndTabs->currentIndex() : -1;
}

// An index outside the strip is ignored and the current tab stays.
void CLumetraView::setActiveTab(int index) {
    if (m_wndTabs != nullptr && index >= 0 && index < m_wndTabs->count()) {
        m_wndTabs->setCurrentIndex(index);
    }
}

// Rebuilds the strip behind its three fixed tabs. With kDivergence and kRelative visible and
// kRelative selected, they get indices 3 and 4, tab 4 is activated and m_nLastTabIndex becomes 4.
// With no optional page visible, it becomes 2 and tab 0 is active. Before the strip exists only
// the mask is stored.
void CLumetraView::ShowTabs(unsigned visibleMask, unsigned selectMask) {
    m_nVisiblePages = visibleMask;
    if (m_wndTabs == nullptr) {
        return;
    }
    // Moving to a fixed tab first keeps the removals from activating one optional page after
    // another.
    setActiveTab(0);
    // Removing a tab keeps its page window and state; only the strip changes.
    for (int i = m_nLastTabIndex; i >= 3; --i) {
        if (i < m_wndTabs->count()) {
            m_wndTabs->removeTab(i);
        }
    }
    // Index of the last fixed tab; each page added moves it up by one.
    int running = 2;
    int selected = 0;
    const auto& table = pageTable();
    for (unsigned bit : kOptionalOrder) {
        if ((visibleMask & bit) == 0) {
            continue;
        }
        addTab(table[indexOfBit(bit)]);
        ++running;
        // If selectMask names several visible pages, the last in kOptionalOrder wins; a page that
        // is not visible cannot be selected.
        if ((selectMask & bit) != 0) {
            selected = running;
        }
    }
    setActiveTab(selected);
    m_nLastTabIndex = running;
    m_wndTabs->update();
}

int CLumetraView::OnChangingActiveTab(int index) {
    // The strip's colours follow the active tab through the style sheet; the index is recorded.
    m_nActiveTab = index;
    return 0;
}

void CLumetraView::contextMenuEvent(QContextMenuEvent* event) {
    auto* frame = CMainFrame::instance();
    if (frame != nullptr && frame->is3DPageShown()) {
        return; // the 3D window uses the right button itself
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Cu&t\tCtrl+X"));
    menu.addAction(QStringLiteral("&Copy\tCtrl+C"));
    menu.addAction(QStringLiteral("&Paste\tCtrl+V"));
    menu.exec(event->globalPos());
}

void CLumetraView::wheelEvent(QWheelEvent* event) {
    // The wheel never scrolls the view; the frame routes it.
    event->accept();
}

std::intptr_t CLumetraView::handleMessage(unsigned message, std::uintptr_t, std::intptr_t) {
    switch (message) {
    case UM_OPEN_UTILITY_TOOLS:
        OnOpenUtilityTools();
        return 0;
    case UM_SHOW_SEARCH_DEVICE:
        OnShowSearchDevice();
        return 0;
    case UM_HIDE_SEARCH_DEVICE:
        OnHideSearchDevice();
        return 0;
    case UM_CAMERA_CONNECTED:
        OnCameraConnected();
        return 0;
    // Unknown messages return 0 like the handled ones, so a sender cannot tell them apart.
    default:
        return 0;
    }
}

void CLumetraView::OnShowSearchDevice() {
    if (m_pSearchDeviceDlg == nullptr) {
        m_pSearchDeviceDlg = new CSearchDeviceDlg(nullptr);
    }
    if (auto* frame = CMainFrame::instance()) {
        const QRect f = frame->frameGeometry();
        // The size hint is used because the dialog may not have been laid out before its first
        // show.
        const QSize s = m_pSearchDeviceDlg->sizeHint();
        // Centres the dialog on the frame: for a frame from 100 to 1099 and a width of 300, the
        // left edge is 599 - 150 = 449.
        m_pSearchDeviceDlg->move((f.left() + f.right()) / 2 - s.width() / 2,
                                 (f.top() + f.bottom()) / 2 - s.height() / 2);
    }
    m_pSearchDeviceDlg->Create();
}

void CLumetraView::OnHideSearchDevice() {
    if (m_pSearchDeviceDlg != nullptr) {
        m_pSearchDeviceDlg->hide();
    }
}

void CLumetraView::OnOpenUtilityTools() {
    if (m_pUtilityToolsDlg == nullptr) {
        m_pUtilityToolsDlg = new CUtilityToolsDlg(this);
    }
    m_pUtilityToolsDlg->Create();
    // The dialog may already be open behind another window.
    m_pUtilityToolsDlg->raise();
}

void CLumetraView::StopServiceTools() {
    if (m_pUtilityToolsDlg != nullptr) {
        m_pUtilityToolsDlg->StopCalibration();
    }
}

void CLumetraView::OnCameraConnected() {
    if (m_pUtilityToolsDlg != nullptr) {
        m_pUtilityToolsDlg->OnCurrentCameraChanged();
    }
    // The page was built before any sensor was known; a stored setting loaded next applies on
    // top of the sensor's own defaults.
    if (auto* setup = qobject_cast<CTabCamSetup*>(page(kCamSetup))) {
        setup->OnCameraConnected();
    }
    if (auto* frame = CMainFrame::instance()) {
        frame->UpdateConnectionButton();
        // The camera's settings show and hide the optional pages through their toggles, which
        // bring a page they show to the front; the connection keeps the page the user was on.
        QWidget* shown = m_wndTabs != nullptr ? m_wndTabs->currentWidget() : nullptr;
        frame->LoadLastSettings();
        if (m_wndTabs != nullptr) {
            const int index = shown != nullptr ? m_wndTabs->indexOf(shown) : -1;
            setActiveTab(index >= 0 ? index : 0);
        }
        if (m_bShowUsb2Warning && frame->cameraIsOnUsb2()) {
            // The warning's return value decides whether it may appear at the next connection.
            m_bShowUsb2Warning = frame->ShowUsbTwoWarning();
        }
    }
}
