/*
 * Presents simulated devices as usbfs nodes on a umockdev testbed, so that a program issuing the
 * kernel's USB ioctls is answered by SimulatedDevice objects. Plug events from the models enter a
 * queue, and one thread takes them from there to add or remove nodes. Ioctls arrive through the
 * signals of a slot's handler, are matched to the state of the open that sent them, and are
 * answered from the model. An accepted URB stays in that state until it is reaped or the client
 * goes. m_mutex guards the shared lists and counters and is released while the bus changes.
 */
#include "simulators/UsbfsTestbed.h"

#include "camera/usb/DeviceIdTable.h"
#include "camera/usb/PendingTransfer.h"

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace lumetra::simulators {

namespace {

namespace error = usb::error;
using usb::DeviceIdTable;

constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// What the kernel's usbfs reports for the outcome the device model gives a transfer.
int statusOf(int code) {
    switch (code) {
    case error::kNone:
        return 0;
    case error::kStall:
        return -EPIPE;
    case error::kCancelled:
        return -ENOENT;
    case error::kNoDevice:
        return -ENODEV;
    case error::kOverflow:
        return -EOVERFLOW;
    case error::kTimeout:
        return -ETIMEDOUT;
    default:
        return -EPROTO; // a lost handshake or a CRC error on the wire
    }
}

// The errno an ioctl fails with for a code of the device model.
int errnoOf(int code) {
    switch (code) {
    case error::kNoDevice:
        return ENODEV;
    case error::kInvalidParameter:
        return EINVAL;
    case error::kStall:
        return EPIPE;
    case error::kBusy:
        return EBUSY;
    default:
        return EPROTO;
    }
}

// Low byte first, as USB descriptors require: 0x0320 is stored as 20 03.
void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::uint16_t productIdOf(DeviceState state) {
    switch (state) {
    case DeviceState::Camera:
        return DeviceIdTable::kCameraProductId;
    case DeviceState::BootLoader:
        return DeviceIdTable::kBootLoaderProductId;
    case DeviceState::Programmer:
        return DeviceIdTable::kProgrammerProductId;
    }
    return 0;
}

// The strings sysfs shows in a device's speed attribute, in Mbit/s.
const char* speedAttribute(BusSpeed speed) {
    switch (speed) {
    case BusSpeed::Super:
        return "5000";
    case BusSpeed::High:
        return "480";
    case BusSpeed::Full:
        return "12";
    }
    return "480";
}

} // namespace

// One URB the client submitted and has not reaped yet.
struct UsbfsTestbed::Urb {
    UMockdevIoctlData* data = nullptr;   // the client's struct usbdevfs_urb (a reference held)
    UMockdevIoctlData* buffer = nullptr; // its data buffer (a reference held)
    usb::TransferContext transfer;       // bulk: the model's transfer; control: none
    int status = 0;                      // control and refused URBs: the outcome at once
    int actual = 0;
    std::uint64_t order = 0;
    bool discarded = false;
    bool bulkIn = false;

    // An entry without a transfer counts as complete, so a control URB or an armed failure can be
    // reaped right after its submission.
    bool complete() const { return !transfer || transfer->isComplete(); }
};

// One open of a device node.
struct UsbfsTestbed::Client {
    std::size_t slot = 0;
    // The device's enumeration when the node was opened. It goes along with the requests to the
    // model, which can so tell an open made before a replug from a current one.
    std::uint64_t enumeration = 0;
    std::vector<Urb> urbs;
};

// Slots are held by unique_ptr, so a Slot reference used outside the lock stays valid while
// m_slots grows.
struct UsbfsTestbed::Slot {
    std::shared_ptr<SimulatedDevice> device;
    Descriptors descriptors = Descriptors::Normal;
    int port = 0;
    bool onBus = false;
    std::string syspath; // while on the bus
    // Keeps its value after an unplug and changes at the next plug-in; clientState() matches opens
    // against it.
    std::string devnode;
    UMockdevIoctlBase* handler = nullptr;
    // An entry holds the status to report and is used up by the next bulk or interrupt URB on its
    // endpoint.
    std::map<std::uint8_t, int> failures; // armed URB failures by endpoint
};

// ---------------------------------------------------------------- the preload library

bool UsbfsTestbed::preloaded() {
    // The memory map shows what the loader really mapped, whereas LD_PRELOAD shows just what was
    // asked for.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libumockdev-preload.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string UsbfsTestbed::preloadValue() {
    // A sanitizer runtime that this program loads as a library must stay the first one loaded.
    std::string runtime;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (runtime.empty() && std::getline(maps, line)) {
        for (const char* name : {"/libasan.so", "/libtsan.so"}) {
            const auto at = line.find(name);
            const auto start = line.find('/');
            if (at != std::string::npos && start != std::string::npos) {
                // The path runs from the first slash to the end of the map line. For
                // /usr/lib/libasan.so.8 the result is
                // "/usr/lib/libasan.so.8:libumockdev-preload.so.0", which the loader follows from
                // left to right.
                runtime = line.substr(start);
                break;
            }
        }
    }
    std::string value = runtime.empty() ? std::string() : runtime + ":";
    return value + kPreloadLibrary;
}

void UsbfsTestbed::reexecPreloaded() {
    // The environment variable marks the second run. Without it, a system where the library cannot
    // be loaded would make the program start itself again without end. After a successful execv
    // nothing here continues; after a failed one the caller goes on without the library, with both
    // variables set.
    if (preloaded() || std::getenv("LUMETRA_USBFS_REEXEC") != nullptr) {
        return;
    }
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    // The kernel ends each argument with a NUL, so splitting there keeps spaces and empty
    // arguments intact.
    while (std::getline(cmdline, argument, '\0')) {
        arguments.push_back(argument);
    }
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        // These pointers lead into the strings of `arguments`, which must stay unchanged until
        // execv; the array itself has to end with a null pointer.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ::setenv("LD_PRELOAD", preloadValue().c_str(), 1);
    ::setenv("LUMETRA_USBFS_REEXEC", "1", 1);
    ::execv("/proc/self/exe", argv.data());
}

// ---------------------------------------------------------------- descriptors

std::vector<std::uint8_t> UsbfsTestbed::descriptorsFor(DeviceState state, BusSpeed speed,
                                                       Descriptors descriptors) {
    // Builds what sysfs offers as the "descriptors" attribute: the 18-byte device descriptor, then
    // the configuration with its one interface and the endpoints.
    const bool super = speed == BusSpeed::Super;
    std::vector<std::uint8_t> bytes = {18, 1};
    put16(bytes, super ? 0x0320 : 0x0210);
    // The last byte is the packet size of endpoint 0. At SuperSpeed it is an exponent, so 9 means
    // 2^9 = 512 bytes; at the other speeds it is the size itself, 64.
    bytes.insert(bytes.end(), {0, 0, 0, static_cast<std::uint8_t>(super ? 9 : 64)});
    put16(bytes, DeviceIdTable::kVendorId);
    put16(bytes, productIdOf(state));
    // The device release 1.00; plugIn() writes the same value as "100" into the PRODUCT property,
    // so the two must change together.
    put16(bytes, 0x0100);
    // The three zeros say that there are no manufacturer, product or serial strings; the 1 is the
    // number of configurations.
    bytes.insert(bytes.end(), {0, 0, 0, 1});

    const std::uint16_t packet = super ? 1024 : speed == BusSpeed::High ? 512 : 64;
    std::vector<std::uint8_t> endpoints;
    int endpointCount = 0;
    // The boot loader and programmer states get an interface without endpoints, which leaves them
    // control transfers alone.
    if (state == DeviceState::Camera) {
        for (std::uint8_t address : {SimulatedDevice::kBulkOut, SimulatedDevice::kBulkIn}) {
            // A controller image without the streaming interface offers interrupt endpoints only.
            const std::uint8_t type = descriptors == Descriptors::NoBulkEndpoint ? 3 : 2;
            endpoints.insert(endpoints.end(), {7, 5, address, type});
            put16(endpoints, packet);
            // The polling interval: interrupt endpoints need at least 1, and bulk endpoints carry
            // 0 here.
            endpoints.push_back(type == 3 ? 1 : 0);
            // SuperSpeed requires this companion descriptor directly after its endpoint. Its burst
            // field counts the packets beyond the first, hence 15.
            if (super) {
                // The burst of 16 packets the camera's endpoints take.
                endpoints.insert(endpoints.end(), {6, 0x30, 15, 0, 0, 0});
            }
            ++endpointCount;
        }
    }
    // Bytes 2 and 3 are the total length, filled in once the interface and endpoints are appended.
    // The configuration value 1 matches the bConfigurationValue that plugIn() writes.
    std::vector<std::uint8_t> config = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    std::vector<std::uint8_t> interface = {9,    4, 0, 0, static_cast<std::uint8_t>(endpointCount),
                                           0xFF, 0, 0, 0};
    config.insert(config.end(), interface.begin(), interface.end());
    config.insert(config.end(), endpoints.begin(), endpoints.end());
    // A SuperSpeed camera gives 9 + 9 + 2 * (7 + 6) = 44 bytes, a high-speed one 9 + 9 + 2 * 7 =
    // 32. The length is stored before the cut below, so a truncated configuration still claims 44
    // while 14 bytes follow.
    const auto total = static_cast<std::uint16_t>(config.size());
    config[2] = static_cast<std::uint8_t>(total);
    config[3] = static_cast<std::uint8_t>(total >> 8);
    if (descriptors == Descriptors::TruncatedConfiguration) {
        // The configuration claims its whole length but breaks off inside the interface.
        config.resize(14);
    }
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

// ---------------------------------------------------------------- life

UsbfsTestbed::UsbfsTestbed() {
    // A new testbed points UMOCKDEV_DIR at its own root, so the value of an outer testbed has to
    // be read first; the destructor puts it back.
    if (const char* previous = std::getenv("UMOCKDEV_DIR")) {
        m_hadPreviousDir = true;
        m_previousDir = previous;
    }
    m_testbed = umockdev_testbed_new();
    // Started last, because plugLoop() works on m_testbed.
    m_plugThread = std::jthread([this](std::stop_token stop) { plugLoop(stop); });
}

UsbfsTestbed::~UsbfsTestbed() {
    // Lets the queued plug events finish before the thread is stopped. Once it has been joined,
    // nothing else changes onBus or the handlers, and the loops below can read them without the
    // lock.
    settle();
    m_plugThread.request_stop();
    m_changed.notify_all();
    m_plugThread.join();
    for (auto& slot : m_slots) {
        slot->device->shutdown();
    }
    for (auto& slot : m_slots) {
        if (slot->onBus) {
            umockdev_testbed_detach_ioctl(m_testbed, slot->devnode.c_str(), nullptr);
        }
        if (slot->handler != nullptr) {
            g_object_unref(slot->handler);
        }
    }
    {
        // URBs that were not reaped still hold two references each, taken in submitUrb(). They are
        // dropped after the handlers are detached.
        std::lock_guard lock(m_mutex);
        for (auto& [client, state] : m_clients) {
            for (Urb& urb : state->urbs) {
                g_object_unref(urb.buffer);
                g_object_unref(urb.data);
            }
        }
        m_clients.clear();
    }
    g_object_unref(m_testbed);
    if (m_hadPreviousDir) {
        ::setenv("UMOCKDEV_DIR", m_previousDir.c_str(), 1);
    }
}

std::string UsbfsTestbed::rootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    std::string result(root);
    g_free(root);
    return result;
}

// What a child process needs in its environment to see this testbed's devices: the root directory
// and the preload library.
std::vector<std::string> UsbfsTestbed::environment() const {
    return {"UMOCKDEV_DIR=" + rootDir(), "LD_PRELOAD=" + preloadValue()};
}

// Returns once the plug thread has dealt with the arrival, so the caller can look for the node at
// once. The device stays owned by its slot. start() and settle() run without m_mutex, since the
// device's callback and the plug thread both take it.
SimulatedDevice& UsbfsTestbed::addDevice(const DeviceScenario& scenario, Descriptors descriptors) {
    Slot* slot = nullptr;
    std::size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        index = m_slots.size();
        auto created = std::make_unique<Slot>();
        created->descriptors = descriptors;
        // Ports count from 1, so slot 0 appears as 1-1.
        created->port = static_cast<int>(index) + 1;
        created->device = std::make_shared<SimulatedDevice>(
            scenario, static_cast<int>(index),
            [this, index](const usb::HotplugEvent& event) { onDeviceEvent(index, event); });
        slot = created.get();
        m_slots.push_back(std::move(created));
        // Queued here whatever the model reports: a second arrival does no harm, as plugIn()
        // ignores a slot already on the bus.
        m_plugQueue.emplace_back(index, usb::HotplugEventKind::Arrived);
        m_changed.notify_all();
    }
    slot->device->start();
    settle();
    return *slot->device;
}

std::size_t UsbfsTestbed::slotCount() const {
    std::lock_guard lock(m_mutex);
    return m_slots.size();
}

SimulatedDevice& UsbfsTestbed::device(std::size_t slot) {
    std::lock_guard lock(m_mutex);
    return *m_slots.at(slot)->device;
}

// The status is given as the URB will report it, such as -EPIPE, not as a code of the device
// model. Arming an endpoint again replaces the earlier status. Control URBs do not use these
// entries.
void UsbfsTestbed::failNextUrb(std::size_t slot, std::uint8_t endpoint, int status) {
    std::lock_guard lock(m_mutex);
    m_slots.at(slot)->failures[endpoint] = status;
}

UsbfsTestbed::Requests UsbfsTestbed::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// An empty queue is not enough, because the thread takes an event off before acting on it;
// m_plugBusy covers that gap. Calling this on the plug thread while it handles an event would wait
// forever.
void UsbfsTestbed::settle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_plugQueue.empty() && !m_plugBusy; });
}

// ---------------------------------------------------------------- plugging

void UsbfsTestbed::onDeviceEvent(std::size_t slot, const usb::HotplugEvent& event) {
    // From the model's worker or from a request being answered: the emulated bus changes on the
    // testbed's own thread, never under the handler that asked.
    std::lock_guard lock(m_mutex);
    m_plugQueue.emplace_back(slot, event.kind);
    m_changed.notify_all();
}

void UsbfsTestbed::plugLoop(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (m_plugQueue.empty()) {
            m_changed.wait(lock, [&] { return stop.stop_requested() || !m_plugQueue.empty(); });
            continue;
        }
        const auto [index, kind] = m_plugQueue.front();
        m_plugQueue.pop_front();
        // Set under the same lock as the pop, so settle() cannot find the queue empty and the
        // thread idle while an event is still being handled.
        m_plugBusy = true;
        Slot& slot = *m_slots[index];
        // plugIn() takes m_mutex itself, and requests from clients need it while the bus changes.
        lock.unlock();
        if (kind == usb::HotplugEventKind::Arrived) {
            plugIn(slot);
        } else {
            pullOut(slot);
        }
        lock.lock();
        m_plugBusy = false;
        m_changed.notify_all();
    }
}

void UsbfsTestbed::plugIn(Slot& slot) {
    // Events are handled later than they happen. A device pulled out again in the meantime is not
    // put on the bus, and a repeated arrival changes nothing.
    if (slot.onBus || !slot.device->isPlugged()) {
        return;
    }
    int number = 0;
    {
        std::lock_guard lock(m_mutex);
        // Counted on at each plug-in, so a replugged device appears under a new node, as on a real
        // bus: number 7 gives /dev/bus/usb/001/007.
        number = m_nextDeviceNumber++;
    }
    char devnum[4];
    std::snprintf(devnum, sizeof devnum, "%03d", number);
    const std::string devnode = std::string("/dev/bus/usb/001/") + devnum;
    {
        std::lock_guard lock(m_mutex);
        // Stored before the handler is attached, so that clientState() can match the first open.
        // The lock is needed because it compares the names while answering other clients.
        slot.devnode = devnode;
    }
    // Made at the first plug-in and kept for later ones, so the signals are connected once for
    // each slot.
    if (slot.handler == nullptr) {
        slot.handler = umockdev_ioctl_base_new();
        g_signal_connect_after(slot.handler, "handle-ioctl", G_CALLBACK(&UsbfsTestbed::onIoctl),
                               this);
        g_signal_connect(slot.handler, "client-connected",
                         G_CALLBACK(&UsbfsTestbed::onClientConnected), this);
        g_signal_connect(slot.handler, "client-vanished",
                         G_CALLBACK(&UsbfsTestbed::onClientVanished), this);
    }
    // The handler first, so that a program that sees the uevent can open the node at once.
    umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), slot.handler, nullptr);

    const DeviceState state = slot.device->state();
    const BusSpeed speed = slot.device->scenario().speed;
    const std::string port = std::to_string(slot.port);
    char ids[32];
    // The kernel's PRODUCT form is vendor, product and release in hex without leading zeros,
    // unlike the four-digit idVendor and idProduct attributes below.
    std::snprintf(ids, sizeof ids, "%x/%x/100", DeviceIdTable::kVendorId, productIdOf(state));
    char vendor[8];
    char product[8];
    std::snprintf(vendor, sizeof vendor, "%04x", DeviceIdTable::kVendorId);
    std::snprintf(product, sizeof product, "%04x", productIdOf(state));
    // umockdev's device description: P is the sysfs path, N the node, E a uevent property, A a
    // text attribute and H a binary attribute in hex. The escaped \\n reaches umockdev as
    // backslash and n, which it turns into the newline that ends a sysfs attribute.
    const std::string text =
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + port + "\n" + "N: bus/usb/001/" + devnum +
        "\n" +
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\n"
        "E: DEVNUM=" +
        devnum + "\nE: DEVNAME=" + devnode + "\nE: PRODUCT=" + ids + "\n" +
        "A: busnum=1\\n\nA: devnum=" + std::to_string(number) + "\\n\nA: devpath=" + port +
        "\\n\nA: speed=" + speedAttribute(speed) +
        "\\n\nA: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nA: idVendor=" + vendor +
        "\\n\nA: idProduct=" + product +
        "\\n\nH: descriptors=" + hex(descriptorsFor(state, speed, slot.descriptors)) + "\n";
    GError* failure = nullptr;
    umockdev_testbed_add_from_string(m_testbed, text.c_str(), &failure);
    // After a failure onBus stays false, so pullOut() does not try to remove a device that was not
    // added.
    if (failure != nullptr) {
        std::fprintf(stderr, "usbfs testbed: cannot add the device: %s\n", failure->message);
        g_error_free(failure);
        return;
    }
    slot.syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + port;
    slot.onBus = true;
}

void UsbfsTestbed::pullOut(Slot& slot) {
    if (!slot.onBus) {
        return;
    }
    // The remove event goes out while the sysfs entry still exists, because umockdev needs the
    // device to send one for it.
    umockdev_testbed_uevent(m_testbed, slot.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, slot.syspath.c_str());
    umockdev_testbed_detach_ioctl(m_testbed, slot.devnode.c_str(), nullptr);
    slot.onBus = false;
}

// ---------------------------------------------------------------- usbfs requests

int UsbfsTestbed::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    // TRUE means the client has been answered; FALSE leaves the request unhandled.
    return static_cast<UsbfsTestbed*>(self)->handleIoctl(client) ? TRUE : FALSE;
}

void UsbfsTestbed::onClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    // A new open of a node: a client object may take the address of one that has gone, so
    // whatever is kept under that address is dropped first.
    onClientVanished(nullptr, client, self);
    static_cast<UsbfsTestbed*>(self)->clientState(client);
}

void UsbfsTestbed::onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* testbed = static_cast<UsbfsTestbed*>(self);
    std::shared_ptr<Client> state;
    std::shared_ptr<SimulatedDevice> device;
    {
        std::lock_guard lock(testbed->m_mutex);
        auto it = testbed->m_clients.find(client);
        // Normal for a first open, since onClientConnected() calls this before it creates the
        // state.
        if (it == testbed->m_clients.end()) {
            return;
        }
        state = it->second;
        device = testbed->m_slots[state->slot]->device;
        // Off the map first, so new requests cannot find the state. The local shared_ptr keeps it
        // alive while the transfers are cancelled without m_mutex held.
        testbed->m_clients.erase(it);
    }
    // A closed node cancels what it had queued, as the kernel does.
    for (Urb& urb : state->urbs) {
        if (urb.transfer && !urb.transfer->isComplete()) {
            device->cancel(urb.transfer);
        }
        g_object_unref(urb.buffer);
        g_object_unref(urb.data);
    }
}

std::shared_ptr<UsbfsTestbed::Client> UsbfsTestbed::clientState(UMockdevIoctlClient* client) {
    std::lock_guard lock(m_mutex);
    auto it = m_clients.find(client);
    if (it != m_clients.end()) {
        return it->second;
    }
    // The node belongs to the device's present enumeration: one opened before an unplug keeps
    // the old one and fails from then on, as a real node of a device that has gone.
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i]->devnode == devnode) {
            auto created = std::make_shared<Client>();
            created->slot = i;
            // This number is compared at every claim and passed with each transfer. A client that
            // opened the node at enumeration 1 is thus told apart from one that opened it after a
            // replug.
            created->enumeration = m_slots[i]->device->enumerations();
            m_clients.emplace(client, created);
            return created;
        }
    }
    // No slot uses this node name at present, for instance because a replug gave the device
    // another one. handleIoctl() then leaves the request unhandled.
    return nullptr;
}

// Returns true when the client was answered here, with success or an errno. The shared_ptr keeps
// the client's state alive through the request even if it is taken off the map meanwhile.
bool UsbfsTestbed::handleIoctl(UMockdevIoctlClient* client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::shared_ptr<Client> state = clientState(client);
    if (!state) {
        return false;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard lock(m_mutex);
        slot = m_slots[state->slot].get();
    }
    SimulatedDevice& device = *slot->device;
    auto finish = [client](int code) {
        if (code == error::kNone) {
            umockdev_ioctl_client_complete(client, 0, 0);
        } else {
            umockdev_ioctl_client_complete(client, -1, errnoOf(code));
        }
    };
    // The argument is a pointer in the client's memory. Resolving it fetches the integer behind it
    // and returns a reference that has to be dropped; without data the result is 0.
    auto number = [arg]() {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        const unsigned int value = d != nullptr ? *reinterpret_cast<unsigned int*>(d->data) : 0;
        if (d != nullptr) {
            g_object_unref(d);
        }
        return value;
    };

    switch (request) {
    // Scatter-gather is not among the capabilities offered: submitUrb() takes the data of a URB as
    // one plain buffer.
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32*>(d->data) = USBDEVFS_CAP_BULK_CONTINUATION |
                                               USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                               USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        g_object_unref(d);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        // No kernel driver holds the interface.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return true;
    case USBDEVFS_CLAIMINTERFACE: {
        // The descriptors offer interface 0 alone.
        if (number() != 0) {
            finish(error::kInvalidParameter);
            return true;
        }
        std::uint64_t enumeration = 0;
        int code = device.open(enumeration);
        // open() reports the present enumeration. A node opened at enumeration 1 gets ENODEV once
        // the device is at 2, although the device itself is there.
        if (code == error::kNone && enumeration != state->enumeration) {
            code = error::kNoDevice;
        }
        finish(code);
        return true;
    }
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
        // These requests change nothing in the model; the answer tells whether the device seen at
        // the open is still present.
        finish(device.isPresent(state->enumeration) ? error::kNone : error::kNoDevice);
        return true;
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        finish(device.clearHalt(state->enumeration, static_cast<std::uint8_t>(number())));
        return true;
    case USBDEVFS_RESET:
        finish(device.reset(state->enumeration));
        return true;
    case USBDEVFS_SUBMITURB:
        submitUrb(client, *slot, *state);
        return true;
    // Both forms are answered at once: with nothing complete, either gets EAGAIN.
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        reapUrb(client, *state);
        return true;
    case USBDEVFS_DISCARDURB:
        discardUrb(client, *state);
        return true;
    default:
        return false;
    }
}

// Hands a client's URB to the model. A refusal fails the ioctl and keeps nothing; otherwise the
// URB waits in the client's list, even when its outcome is already a failure, and reapUrb()
// delivers that outcome.
void UsbfsTestbed::submitUrb(UMockdevIoctlClient* client, Slot& slot, Client& state) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
    const int length = std::max(0, urb->buffer_length);
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
        data, G_STRUCT_OFFSET(usbdevfs_urb, buffer), static_cast<gsize>(length), nullptr);
    if (buffer == nullptr) {
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    SimulatedDevice& device = *slot.device;
    Urb entry;
    entry.data = data;
    entry.buffer = buffer;
    // An errno for the submission itself, as opposed to entry.status, which the client sees on
    // reaping. A stalled control request is submitted with success and reaped with -EPIPE; one to
    // a device that has gone fails here with ENODEV.
    int refused = 0;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // A control buffer begins with the 8-byte setup packet, and the data follows it.
        if (length < 8) {
            refused = EINVAL;
        } else {
            const std::uint8_t* setup = buffer->data;
            usb::ControlSetup control;
            control.requestType = setup[0];
            control.request = setup[1];
            control.value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
            control.index = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
            // The length field of the setup packet, limited to the room behind it: a request for
            // 64 bytes in a 40-byte buffer moves at most 32. The actual length reported later
            // leaves out the 8 setup bytes as well.
            std::size_t moved =
                std::min<std::size_t>(static_cast<std::size_t>(setup[6] | setup[7] << 8),
                                      static_cast<std::size_t>(length - 8));
            const int code = device.control(state.enumeration, control, buffer->data + 8, moved);
            if (code == error::kNoDevice) {
                refused = ENODEV;
            }
            entry.status = statusOf(code);
            entry.actual = code == error::kNone ? static_cast<int>(moved) : 0;
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK || urb->type == USBDEVFS_URB_TYPE_INTERRUPT) {
        std::optional<int> failure;
        {
            std::lock_guard lock(m_mutex);
            // Taken and erased under one lock, so one armed failure hits one URB. With a non-zero
            // status that URB does not reach the model.
            if (auto it = slot.failures.find(urb->endpoint); it != slot.failures.end()) {
                failure = it->second;
                slot.failures.erase(it);
            }
        }
        if (failure) {
            entry.status = *failure;
            entry.actual = 0;
        }
    }
    if (entry.status != 0 || refused != 0 || urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // Decided already.
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK || urb->type == USBDEVFS_URB_TYPE_INTERRUPT) {
        auto transfer =
            std::make_shared<usb::PendingTransfer>(urb->endpoint, static_cast<std::size_t>(length),
                                                   static_cast<std::size_t>(length), nullptr);
        // Bit 7 of the endpoint address marks IN. OUT data is copied now; IN data goes the other
        // way in reapUrb().
        if ((urb->endpoint & 0x80) == 0 && length > 0) {
            std::memcpy(transfer->data(), buffer->data, static_cast<std::size_t>(length));
        }
        const int code = device.submit(state.enumeration, transfer);
        if (code != error::kNone) {
            // A transfer the model refuses is not kept, so nothing remains to be reaped for it.
            refused = errnoOf(code);
        } else {
            entry.transfer = std::move(transfer);
        }
    } else {
        refused = EINVAL; // the camera has no isochronous endpoints
    }
    if (refused != 0) {
        g_object_unref(buffer);
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, -1, refused);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        static std::uint64_t order = 0;
        entry.order = ++order;
        entry.bulkIn = urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80) != 0;
        // Listed before the ioctl is answered, so that a reap or discard following it finds the
        // URB.
        state.urbs.push_back(entry);
        ++m_requests.submitted;
        // The full buffer length counts here and again when reaped, however little was moved: a
        // 16384-byte URB adds 32768 in all.
        m_requests.urbBytesCopied += static_cast<std::uint64_t>(length);
        // Counts completed URBs that have not been reaped as well, as they are still in the list.
        const auto queued = static_cast<std::size_t>(std::count_if(
            state.urbs.begin(), state.urbs.end(), [](const Urb& u) { return u.bulkIn; }));
        m_requests.mostBulkInQueued = std::max(m_requests.mostBulkInQueued, queued);
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void UsbfsTestbed::reapUrb(UMockdevIoctlClient* client, Client& state) {
    Urb reaped;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        // Completions leave in the order they happened, as the kernel's list of done URBs.
        auto best = state.urbs.end();
        for (auto it = state.urbs.begin(); it != state.urbs.end(); ++it) {
            if (!it->complete()) {
                continue;
            }
            // Of two transfers finished at 20 and 10 ms, the one at 10 goes first; equal times
            // keep the order of submission. An entry without a transfer has no time to compare, so
            // against it the one found earlier stays chosen.
            if (best == state.urbs.end() ||
                (it->transfer && best->transfer &&
                 it->transfer->completedAt() < best->transfer->completedAt())) {
                best = it;
            }
        }
        if (best != state.urbs.end()) {
            // Copied and erased under one lock, so two reaps cannot return the same URB. The two
            // references now belong to this call.
            reaped = *best;
            state.urbs.erase(best);
            found = true;
            ++m_requests.reaped;
            m_requests.urbBytesCopied += static_cast<std::uint64_t>(
                reinterpret_cast<usbdevfs_urb*>(reaped.data->data)->buffer_length);
        } else {
            ++m_requests.emptyReaps;
        }
    }
    if (!found) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(reaped.data->data);
    if (reaped.transfer) {
        int code = error::kNone;
        std::size_t actual = 0;
        reaped.transfer->outcome(code, actual);
        // Keeps the copy below within the buffer, which submitUrb() made as long as the client's
        // own.
        actual = std::min(actual, reaped.transfer->bufferLength());
        urb->status = statusOf(code);
        urb->actual_length = static_cast<int>(actual);
        if ((urb->endpoint & 0x80) != 0 && actual > 0) {
            std::memcpy(reaped.buffer->data, reaped.transfer->data(), actual);
        }
    } else {
        urb->status = reaped.status;
        urb->actual_length = reaped.actual;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
    // The client passed the address of a pointer. This fills it with the address of its own URB
    // structure, by which it recognises the transfer.
    umockdev_ioctl_data_set_ptr(pointer, 0, reaped.data);
    g_object_unref(pointer);
    umockdev_ioctl_client_complete(client, 0, 0);
    // Ends the references taken in submitUrb(), after the answer has been given.
    g_object_unref(reaped.buffer);
    g_object_unref(reaped.data);
}

void UsbfsTestbed::discardUrb(UMockdevIoctlClient* client, Client& state) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The argument is the URB's address in the client's memory. It serves as a key to compare with
    // client_addr and must not be dereferenced here.
    const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
    usb::TransferContext transfer;
    std::shared_ptr<SimulatedDevice> device;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(state.urbs.begin(), state.urbs.end(),
                               [&](const Urb& urb) { return urb.data->client_addr == address; });
        if (it == state.urbs.end() || it->complete()) {
            // Done already: it is reaped with its own outcome.
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        // Not null, because an entry without a transfer counts as complete and was turned away
        // above. Both pointers are copied so that cancel() can run without m_mutex.
        transfer = it->transfer;
        device = m_slots[state.slot]->device;
    }
    device->cancel(transfer);
    if (!transfer->isComplete()) {
        // Not queued in the model (an OUT transfer being taken): it completes as cancelled.
        transfer->complete(error::kCancelled, 0);
    }
    // The URB stays in the list: the client still has to reap it, and a cancelled one then reports
    // -ENOENT.
    umockdev_ioctl_client_complete(client, 0, 0);
}

} // namespace lumetra::simulators
