#pragma once

#include "camera/usb/UsbBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumetra::usb {

class LibusbContext;
class LibusbHandle;

// The real bus over libusb-1.0: one context with its own event thread, asynchronous transfers,
// hot-plug notification (or polling where the platform has none). Devices another program or
// driver holds are left out of the list. With no camera attached the list is simply empty.
class LibusbBackend : public UsbBackend {
public:
    // Null with error set when libusb cannot be initialised.
    static std::shared_ptr<LibusbBackend> create(std::string& error);
    explicit LibusbBackend(std::shared_ptr<LibusbContext> context);
    ~LibusbBackend() override;

    std::vector<DeviceInfo> devices() override;
    std::shared_ptr<DeviceConnection> open(std::size_t index, int& error) override;
    int resetDevice(std::size_t index) override;

    // From the event thread (hot-plug) or the polling thread.
    void onDeviceEvent(HotplugEventKind kind, const DeviceInfo& info);

private:
    struct Candidate;
    std::vector<Candidate> candidates();
    bool isBusy(const Candidate& candidate);
    void startHotplug();
    void pollLoop(std::stop_token stop);

    std::shared_ptr<LibusbContext> m_context;
    std::mutex m_mutex;
    std::map<std::string, bool> m_busy;                        // by location and address
    std::map<std::string, std::weak_ptr<LibusbHandle>> m_open; // shared claims by location
    int m_hotplugHandle = 0;
    bool m_hotplugRegistered = false;
    std::jthread m_pollThread;
};

} // namespace lumetra::usb
