/*
 * Lays out the updater's dialog and runs the GUI thread's side of a firmware update. A click on
 * Update checks the paths, copies the firmware path for the threads and starts the coordinator,
 * whose progress comes back through handleMessage. The busy flag turns away further clicks, and
 * while it or m_coordinatorRunning is set the dialog refuses to close. The destructor raises
 * m_abandon and keeps serving the coordinator's calls until that thread has ended.
 */
#include "updater/CControlEndpointDlg.h"

#include "camera/usb/UsbBackend.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "resources/UpdaterIds.h"
#include "updater/UpdaterIcon.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumetra::updater {

std::atomic<int> g_bBusy{0};

namespace {

constexpr const char* kIdProperty = "lumetraResourceId";

// Dialog units of the template in pixels of the dialog's font: four to the average character
// width across, eight to the character height down.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        m_x = metrics.averageCharWidth();
        m_y = metrics.height();
    }
    // Adding half the divisor rounds to the nearest pixel: at an average width of 6, 7 units give
    // (42 + 2) / 4 = 11; at a height of 13, y(14) gives (182 + 4) / 8 = 23.
    int x(int units) const { return (units * m_x + 2) / 4; }
    int y(int units) const { return (units * m_y + 4) / 8; }
    QRect rect(int left, int top, int width, int height) const {
        return QRect(x(left), y(top), x(width), y(height));
    }

private:
    int m_x = 6;
    int m_y = 13;
};

template <class T>
T* withId(T* control, int id) {
    // item() finds a control by this property, not by its object name.
    control->setProperty(kIdProperty, id);
    control->setObjectName(QStringLiteral("id%1").arg(id));
    return control;
}

} // namespace

CControlEndpointDlg::CControlEndpointDlg(QString firmwarePath, std::shared_ptr<usb::UsbBackend> bus,
                                         QWidget* parent)
    : QDialog(parent), m_strFirmwarePath(std::move(firmwarePath)),
      m_bus(bus ? std::move(bus) : usb::UsbBackend::active()) {
    setWindowTitle(QStringLiteral("Lumetra-A30 Updater"));
    setWindowIcon(updaterIcon());
    // A modal frame with its close box and no minimise or help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    buildControls();
}

CControlEndpointDlg::~CControlEndpointDlg() {
    // The update's threads use this dialog: stop them at the next request and wait, serving the
    // calls they may be waiting in meanwhile.
    m_abandon = true;
    // Must follow the store to m_abandon: wakeWaiters passes through m_waitMutex, so a thread that
    // has tested the flag but not yet gone to sleep still gets the notification.
    wakeWaiters();
    if (m_coordinator.joinable()) {
        if (auto* dispatcher = platform::GuiMessageDispatcher::instance();
            dispatcher != nullptr && platform::isGuiThread()) {
            while (!dispatcher->serveCallsUntil([this] { return !m_coordinatorRunning.load(); },
                                                std::chrono::seconds(1))) {
            }
        }
        // Needed even when the update ended long ago, since destroying a std::thread that is still
        // joinable terminates the program.
        m_coordinator.join();
    }
}

void CControlEndpointDlg::buildControls() {
    const DialogUnits units(font());
    setFixedSize(units.x(268), units.y(131));

    auto* icon = withId(new QLabel(this), -1);
    icon->setPixmap(updaterIcon().pixmap(32, 32));
    icon->setGeometry(units.x(7), units.y(7), 32, 32);

    m_firmwareText = withId(new QLabel(this), IDC_FIRMWARE_PATH);
    m_firmwareText->setGeometry(units.rect(68, 14, 132, 25));
    m_firmwareText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_firmwareText->setWordWrap(true);
    // A path that happens to look like markup is shown literally.
    m_firmwareText->setTextFormat(Qt::PlainText);
    m_firmwareText->setText(m_strFirmwarePath);

    m_progress = withId(new QProgressBar(this), IDC_PROGRESS);
    m_progress->setGeometry(units.rect(14, 60, 240, 14));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    m_update = withId(new QPushButton(QStringLiteral("Update"), this), IDC_UPDATE);
    m_update->setGeometry(units.rect(109, 96, 50, 14));
    // Push buttons in a QDialog are auto-default, so without this Enter could start an update.
    m_update->setAutoDefault(false);
    connect(m_update, &QPushButton::clicked, this, [this] { OnBnClickedUpdate(); });
}

QWidget* CControlEndpointDlg::item(int id) const {
    for (QWidget* child : findChildren<QWidget*>()) {
        const QVariant v = child->property(kIdProperty);
        // Children without the property must be skipped first: an invalid QVariant converts to 0
        // and would match id 0.
        if (v.isValid() && v.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

int CControlEndpointDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CControlEndpointDlg::OnInitDialog() {
    // A second DoModal does not ask again, even if the first request brought no file.
    if (m_initialised) {
        return true;
    }
    m_initialised = true;
    m_firmwareText->setText(m_strFirmwarePath);
    if (m_strFirmwarePath.isEmpty()) {
        platform::FileDialogRequest request;
        request.filter = "Firmware File (*.bin)|*.bin|All Files|*.*||";
        request.defaultExtension = "BIN";
        request.initialName = "*.bin";
        request.mustExist = true;
        // Without a chosen file the path stays empty and the dialog opens all the same; a click on
        // Update then reports the missing file.
        if (const auto chosen = platform::fileDialog(request)) {
            m_strFirmwarePath = QString::fromStdString(chosen->string());
            m_firmwareText->setText(m_strFirmwarePath);
        }
    }
    return true;
}

void CControlEndpointDlg::OnBnClickedUpdate() {
    if (g_bBusy.load() != 0) {
        return;
    }
    // The label's text, not m_strFirmwarePath, names the file that gets written.
    const QString shown = m_firmwareText->text();
    if (m_strImagePath.empty()) {
        report("No image file selected");
        return;
    }
    if (shown.isEmpty()) {
        report("No firmware file selected");
        return;
    }
    g_bBusy = 1;
    // The step threads clear their own flags only after opening the device. A 1 left from an
    // earlier update would make awaitStep take a step that failed to open for a finished one.
    m_bEraseDone = 0;
    m_bWriteDone = 0;
    // The last update's coordinator cleared the busy flag as its last act.
    if (m_coordinator.joinable()) {
        m_coordinator.join();
    }
    m_firmwareToWrite = shown.toStdString();
    // Set only after the join above: the previous coordinator clears g_bBusy first and this flag
    // second, so its late store could otherwise mark the new update as ended.
    m_coordinatorRunning = true;
    m_coordinator = std::thread([this] {
        lumetra::platform::nameThisThread("update");
        UpdateThreadProc(this);
    });
}

// wParam is the overall percentage, erasing filling the first half and writing the second: sector
// 32 of 64 gives 25, page 8192 of 16384 gives 75.
std::intptr_t CControlEndpointDlg::OnProgress(std::uintptr_t wParam, std::intptr_t) {
    m_progress->setValue(static_cast<int>(wParam));
    return 0;
}

std::intptr_t CControlEndpointDlg::handleMessage(unsigned message, std::uintptr_t wParam,
                                                 std::intptr_t lParam) {
    if (message == UM_UPDATE_PROGRESS) {
        return OnProgress(wParam, lParam);
    }
    return 0;
}

void CControlEndpointDlg::reject() {
    // Escape and the close box wait for the update: the flash must not be left half written.
    if (g_bBusy.load() != 0 || m_coordinatorRunning.load()) {
        return;
    }
    QDialog::reject();
}

void CControlEndpointDlg::closeEvent(QCloseEvent* event) {
    if (g_bBusy.load() != 0 || m_coordinatorRunning.load()) {
        // A close event arrives accepted, so returning without this would let the dialog close.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace lumetra::updater
