// The flash programming procedure: the programming image into the controller's RAM through its
// boot loader, then the programming image's vendor requests to erase the flash and write it.
#include "camera/usb/CCyControlEndPoint.h"
#include "camera/usb/DeviceIdTable.h"
#include "camera/usb/Fx3Device.h"
#include "camera/usb/UsbBackend.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "platform/ThreadName.h"
#include "resources/UpdaterIds.h"
#include "updater/CControlEndpointDlg.h"

#include <QPointer>

#include <array>
#include <cstdio>

namespace lumetra::updater {

namespace {

using Clock = std::chrono::steady_clock;
using usb::CCyControlEndPoint;
using Direction = CCyControlEndPoint::Direction;

constexpr std::uint8_t kIdentify = 0xB0;
constexpr std::uint8_t kErase = 0xC4;
constexpr std::uint8_t kWritePage = 0xC2;
constexpr int kIdentifyBytes = 512;

// One vendor request to the device, set up field by field as the kit's control endpoint takes it.
bool vendorRequest(CCyControlEndPoint& control, Direction direction, std::uint8_t request,
                   std::uint16_t value, std::uint16_t index, std::uint8_t* data, int& length) {
    control.setRecipient(CCyControlEndPoint::Recipient::Device);
    control.setRequestType(CCyControlEndPoint::RequestType::Vendor);
    control.setDirection(direction);
    control.setRequest(request);
    control.setValue(value);
    control.setIndex(index);
    return control.transfer(data, length);
}

std::string numbered(const char* format, int number) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, number);
    return text.data();
}

// Once the flash has been touched the camera holds no whole firmware: it can no longer start it,
// and only its boot loader, which the flash does not hold, brings it back to an update.
std::string withIncompleteFirmware(const std::string& failure) {
    return failure +
           "\n\nThe firmware of the Lumetra-A30 is now incomplete. Disconnect and reconnect the "
           "camera: it then starts in its boot loader. Then press Update again.";
}

// Progress after erasing sector s, then after writing page p (truncated as integers).
int eraseProgress(int sector) {
    return sector * 100 / FlashGeometry::kSectors / 2;
}
int writeProgress(int page) {
    return page * 100 / FlashGeometry::kPages / 2 + 50;
}

} // namespace

// ---------------------------------------------------------------- the coordinator

unsigned CControlEndpointDlg::UpdateThreadProc(CControlEndpointDlg* pDlg) {
    pDlg->runUpdate();
    g_bBusy = 0;
    pDlg->m_coordinatorRunning = false;
    // Told on the GUI thread, through the queue whose hand-over ThreadSanitizer follows.
    platform::postWork([dialog = QPointer<CControlEndpointDlg>(pDlg)] {
        if (dialog) {
            emit dialog->updateEnded();
        }
    });
    return 0;
}

void CControlEndpointDlg::runUpdate() {
    // Every device change wakes the wait for the programmer.
    const usb::HotplugSubscription subscription =
        m_bus->subscribe([this](const usb::HotplugEvent&) {
            {
                std::lock_guard lock(m_waitMutex);
                ++m_busEvents;
            }
            m_wake.notify_all();
        });
    if (!readFirmware() || !LoadRam()) {
        return;
    }
    awaitProgrammer(Clock::now());
    if (m_abandon || !IdentifyProgrammer()) {
        return;
    }
    startStep(&CControlEndpointDlg::EraseThreadProc);
    if (!awaitStep(m_bEraseDone) || !pause(m_waits.beforeWrite)) {
        return;
    }
    if (!StartWrite() || !awaitStep(m_bWriteDone)) {
        return;
    }
    if (m_abandon) {
        return;
    }
    platform::messageBox("Update Complete", platform::BoxButtons::Ok, platform::BoxIcon::None,
                         "Lumetra-A30 Updater");
    // The dialog ends on its own thread; its destruction waits for this thread.
    platform::postWork([dialog = QPointer<CControlEndpointDlg>(this)] {
        if (dialog) {
            dialog->done(QDialog::Accepted);
        }
    });
}

bool CControlEndpointDlg::readFirmware() {
    FirmwarePages::Error error = FirmwarePages::Error::None;
    m_pages = FirmwarePages::read(std::filesystem::path(m_firmwareToWrite), error);
    if (error == FirmwarePages::Error::Empty) {
        report("The firmware file is empty");
    } else if (!m_pages) {
        report("Unable to read the firmware file");
    }
    return m_pages.has_value();
}

void CControlEndpointDlg::awaitProgrammer(Clock::time_point loaded) {
    if (!pause(m_waits.afterLoad) || !m_downloadStarted) {
        return;
    }
    // The controller leaves the bus and comes back as the programmer; a download that failed
    // shows at the identification.
    const auto deadline = loaded + m_waits.programmerArrival;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(m_waitMutex);
            seen = m_busEvents;
        }
        if (m_abandon || programmerOnBus() || Clock::now() >= deadline) {
            return;
        }
        std::unique_lock lock(m_waitMutex);
        m_wake.wait_until(lock, deadline, [&] { return m_abandon || m_busEvents != seen; });
    }
}

bool CControlEndpointDlg::programmerOnBus() const {
    for (const usb::DeviceInfo& info : m_bus->devices()) {
        const auto entry = usb::DeviceIdTable::find(info.vendorId, info.productId);
        if (entry && entry->role == usb::DeviceIdTable::Role::Programmer) {
            return true;
        }
    }
    return false;
}

void CControlEndpointDlg::startStep(unsigned (*proc)(CControlEndpointDlg*)) {
    {
        std::lock_guard lock(m_waitMutex);
        m_stepEnded = false;
    }
    m_step = std::thread([this, proc] {
        lumetra::platform::nameThisThread("update-step");
        proc(this);
        {
            std::lock_guard lock(m_waitMutex);
            m_stepEnded = true;
        }
        m_wake.notify_all();
    });
}

bool CControlEndpointDlg::awaitStep(const std::atomic<int>& done) {
    // The done flag is looked at every doneLook, and at once when the step has ended: a step that
    // failed has shown its message and ends the update.
    for (;;) {
        if (done.load() != 0) {
            break;
        }
        std::unique_lock lock(m_waitMutex);
        if (m_stepEnded) {
            break;
        }
        m_wake.wait_for(lock, m_waits.doneLook, [this] { return m_stepEnded; });
    }
    if (m_step.joinable()) {
        m_step.join();
    }
    return done.load() != 0 && !m_abandon;
}

bool CControlEndpointDlg::pause(UpdateWaits::Duration duration) {
    std::unique_lock lock(m_waitMutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_abandon.load(); });
}

void CControlEndpointDlg::wakeWaiters() {
    { std::lock_guard lock(m_waitMutex); }
    m_wake.notify_all();
}

void CControlEndpointDlg::report(const std::string& text) {
    if (m_abandon) {
        return;
    }
    platform::messageBox(text, platform::BoxButtons::Ok, platform::BoxIcon::Warning, "Lumetra");
}

void CControlEndpointDlg::sendProgress(int percent) {
    platform::sendMessage(this, UM_UPDATE_PROGRESS, static_cast<std::uintptr_t>(percent), 0);
}

bool CControlEndpointDlg::openStepDevice(usb::KitDevice& device) {
    // Only one camera may be programmed at a time: which one index 0 is, nobody could tell.
    if (device.deviceCount() > 1) {
        report("More than one Lumetra-A30 connected");
        return false;
    }
    device.open(0);
    return true;
}

// ---------------------------------------------------------------- the steps

bool CControlEndpointDlg::LoadRam() {
    m_downloadStarted = false;
    if (!pause(m_waits.beforeLoad)) {
        return false;
    }
    usb::Fx3Device device(m_bus, false);
    if (m_strImagePath.empty()) {
        report("No image file selected");
        return false;
    }
    if (device.deviceCount() > 1) {
        report("More than one Lumetra-A30 connected");
        return false;
    }
    if (!device.open(0)) {
        report("Unable to connect the Lumetra-A30");
        return false;
    }
    if (!device.isBootLoaderRunning()) {
        report("Please, Disconnect and reconnect your Lumetra-A30");
        return false;
    }
    // The kit checks the whole image before it sends a byte; an image it refuses leaves the
    // boot loader running, and the identification reports it.
    m_downloadStarted =
        device.downloadFirmware(m_strImagePath) == usb::Fx3Device::DownloadResult::Success;
    return true;
}

bool CControlEndpointDlg::IdentifyProgrammer() {
    usb::KitDevice device(m_bus, false);
    if (!openStepDevice(device)) {
        return false;
    }
    CCyControlEndPoint* control = device.controlEndpoint();
    if (control == nullptr) {
        report("No Lumetra-A30 detected!");
        return false;
    }
    std::array<std::uint8_t, kIdentifyBytes> reply{};
    int length = kIdentifyBytes;
    const bool sent = vendorRequest(*control, Direction::In, kIdentify, 0, 0, reply.data(), length);
    if (!sent || !isProgrammerIdentification(reply)) {
        report("Bad Identifier");
        return false;
    }
    return true;
}

unsigned CControlEndpointDlg::EraseThreadProc(CControlEndpointDlg* pDlg) {
    usb::KitDevice device(pDlg->m_bus, false);
    if (!pDlg->openStepDevice(device)) {
        return 0;
    }
    CCyControlEndPoint* control = device.controlEndpoint();
    if (control == nullptr) {
        pDlg->report("No Lumetra-A30 connected!");
        return 0;
    }
    pDlg->m_bEraseDone = 0;
    for (int sector = 0; sector < FlashGeometry::kSectors; ++sector) {
        if (pDlg->m_abandon) {
            return 0;
        }
        if (!pDlg->eraseSector(*control, sector)) {
            pDlg->report(withIncompleteFirmware(numbered("Erase failed at sector %d", sector)));
            return 0;
        }
        pDlg->sendProgress(eraseProgress(sector));
    }
    pDlg->sendProgress(50);
    pDlg->m_bEraseDone = 1;
    return 0;
}

bool CControlEndpointDlg::eraseSector(CCyControlEndPoint& control, int sector) {
    int none = 0;
    if (!vendorRequest(control, Direction::Out, kErase, 1, static_cast<std::uint16_t>(sector),
                       nullptr, none)) {
        return false;
    }
    // The status reads non-zero while the sector is being erased.
    const auto deadline = Clock::now() + m_waits.eraseTimeout;
    for (;;) {
        std::uint8_t status = 0;
        int length = 1;
        if (!vendorRequest(control, Direction::In, kErase, 0, 0, &status, length) || length != 1) {
            return false;
        }
        if (status == 0) {
            return true;
        }
        if (m_abandon || Clock::now() >= deadline) {
            return false;
        }
    }
}

bool CControlEndpointDlg::StartWrite() {
    if (m_firmwareToWrite.empty()) {
        report("No firmware file selected");
        return false;
    }
    if (m_strImagePath.empty()) {
        report("No image file Selected");
        return false;
    }
    startStep(&CControlEndpointDlg::WriteThreadProc);
    return true;
}

unsigned CControlEndpointDlg::WriteThreadProc(CControlEndpointDlg* pDlg) {
    usb::KitDevice device(pDlg->m_bus, false);
    if (!pDlg->openStepDevice(device)) {
        return 0;
    }
    pDlg->m_bWriteDone = 0;
    CCyControlEndPoint* control = device.controlEndpoint();
    if (control == nullptr) {
        pDlg->report("No Lumetra-A30 detected!");
        return 0;
    }
    const FirmwarePages& pages = *pDlg->m_pages;
    std::array<std::uint8_t, FlashGeometry::kPageBytes> buffer{};
    for (int page = 0; page < FlashGeometry::kPages; ++page) {
        if (pDlg->m_abandon) {
            return 0;
        }
        const auto bytes = pages.page(page);
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        int length = static_cast<int>(buffer.size());
        if (!vendorRequest(*control, Direction::Out, kWritePage, 0,
                           static_cast<std::uint16_t>(page), buffer.data(), length) ||
            length != static_cast<int>(buffer.size())) {
            pDlg->report(withIncompleteFirmware(numbered("Write failed at page %d", page)));
            return 0;
        }
        pDlg->sendProgress(writeProgress(page));
    }
    pDlg->sendProgress(100);
    pDlg->m_bWriteDone = 1;
    return 0;
}

} // namespace lumetra::updater
