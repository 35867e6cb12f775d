#pragma once

#include "simulators/SimulatedDevice.h"
#include "simulators/SimulatorScenario.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace lumetra::simulators {

// Linux's usbfs, emulated below an unmodified libusb: the devices of the simulated bus appear as
// USB devices in an emulated sysfs and /dev/bus/usb, and the usbfs requests libusb sends to their
// nodes are answered by the same device models the simulated bus uses (SimulatedDevice with its
// faults and transfer log). A program that runs with the emulation's preload library and this
// testbed's UMOCKDEV_DIR (this process, or a child started with environment()) sees the devices
// as a real bus. Plugging and unplugging add and remove the device with its uevent.
class UsbfsTestbed {
public:
    // How a device describes itself: as the real one, or with one of the faults a bad controller
    // image or a broken cable gives.
    enum class Descriptors { Normal, NoBulkEndpoint, TruncatedConfiguration };

    UsbfsTestbed();
    ~UsbfsTestbed();
    UsbfsTestbed(const UsbfsTestbed&) = delete;
    UsbfsTestbed& operator=(const UsbfsTestbed&) = delete;

    // Whether this process runs with the emulation's preload library.
    static bool preloaded();
    // The LD_PRELOAD value that loads the emulation into a program built like this one: after
    // the sanitizer runtime this program carries, which must stay first.
    static std::string preloadValue();
    // Runs this program again, with its own arguments, with the preload library when it lacks
    // it; returns only when the program already has it (or when it cannot be started again).
    static void reexecPreloaded();

    // The root folder of the emulated sysfs and device nodes (the child's UMOCKDEV_DIR).
    std::string rootDir() const;
    // The environment variables a child program needs, "NAME=value" each.
    std::vector<std::string> environment() const;

    // Plugs in a device on a port of its own; slots count from 0 in the order of addition.
    SimulatedDevice& addDevice(const DeviceScenario& scenario,
                               Descriptors descriptors = Descriptors::Normal);
    std::size_t slotCount() const;
    SimulatedDevice& device(std::size_t slot);
    // The next URB submitted on this endpoint of the device fails with this status (a negative
    // errno, as the kernel reports a failure on the wire or of the host controller) without
    // reaching the device.
    void failNextUrb(std::size_t slot, std::uint8_t endpoint, int status);
    // The usbfs requests answered so far: URBs submitted, reaped, and reaps that found none
    // finished (libusb asks again at its next wake).
    struct Requests {
        std::uint64_t submitted = 0;
        std::uint64_t reaped = 0;
        std::uint64_t emptyReaps = 0;
        std::uint64_t urbBytesCopied = 0; // URB buffers read from and written back to the client
        std::size_t mostBulkInQueued = 0; // bulk IN URBs one client had submitted and not reaped
    };
    Requests requests() const;
    // Waits until the emulated bus shows what the models last reported (plug changes are applied
    // by a thread of the testbed).
    void settle();

    // The bytes the device's sysfs "descriptors" file holds in its present state.
    static std::vector<std::uint8_t> descriptorsFor(DeviceState state, BusSpeed speed,
                                                    Descriptors descriptors);

private:
    struct Urb;
    struct Client;
    struct Slot;

    static int onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    static void onClientConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client,
                                  void* self);
    static void onClientVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client,
                                 void* self);
    std::shared_ptr<Client> clientState(UMockdevIoctlClient* client);
    bool handleIoctl(UMockdevIoctlClient* client);
    void submitUrb(UMockdevIoctlClient* client, Slot& slot, Client& state);
    void reapUrb(UMockdevIoctlClient* client, Client& state);
    void discardUrb(UMockdevIoctlClient* client, Client& state);

    void onDeviceEvent(std::size_t slot, const usb::HotplugEvent& event);
    void plugLoop(std::stop_token stop);
    void plugIn(Slot& slot);
    void pullOut(Slot& slot);

    UMockdevTestbed* m_testbed = nullptr;
    std::string m_previousDir;
    bool m_hadPreviousDir = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::map<UMockdevIoctlClient*, std::shared_ptr<Client>> m_clients;
    std::deque<std::pair<std::size_t, usb::HotplugEventKind>> m_plugQueue;
    bool m_plugBusy = false;
    int m_nextDeviceNumber = 2;
    Requests m_requests;
    std::jthread m_plugThread;
};

} // namespace lumetra::simulators
