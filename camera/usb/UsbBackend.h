#pragma once

#include "camera/usb/DeviceConnection.h"
#include "camera/usb/UsbTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::usb {

class UsbBackend;

// Keeps a hot-plug callback registered for its lifetime.
class HotplugSubscription {
public:
    HotplugSubscription() = default;
    HotplugSubscription(std::weak_ptr<UsbBackend> backend, int id);
    HotplugSubscription(HotplugSubscription&& other) noexcept;
    HotplugSubscription& operator=(HotplugSubscription&& other) noexcept;
    ~HotplugSubscription();
    void reset();

private:
    std::weak_ptr<UsbBackend> m_backend;
    int m_id = 0;
};

// A USB bus: the real one over libusb, or the simulated one. The kit's devices are views of it.
// The devices listed are those of the id table (DeviceIdTable) that are not busy, in bus order;
// index n of the kit is entry n of devices(). Thread-safe.
class UsbBackend : public std::enable_shared_from_this<UsbBackend> {
public:
    using HotplugCallback = std::function<void(const HotplugEvent&)>;

    virtual ~UsbBackend();

    virtual std::vector<DeviceInfo> devices() = 0;
    // Opens device number index; null with error set when it cannot be opened. Several opens of
    // one device may share one claim of it.
    virtual std::shared_ptr<DeviceConnection> open(std::size_t index, int& error) = 0;
    // Resets device number index without keeping it open.
    virtual int resetDevice(std::size_t index) = 0;

    // Calls back on every device arrival and departure, from a thread of the back end. The
    // callback must return quickly and must not wait for the kit; it may drop its subscription.
    HotplugSubscription subscribe(HotplugCallback callback);

    // The bus of this run, chosen on first use: the simulated bus when LUMETRA_SIMULATE is set
    // ("1" for one default camera, else the path of a scenario file), libusb otherwise.
    static std::shared_ptr<UsbBackend> active();
    // Replaces the bus of this run (tests, or a program that chooses its own).
    static void setActive(std::shared_ptr<UsbBackend> backend);
    // Why the chosen bus could not be set up as asked (a bad scenario file, no libusb); empty
    // when all went well. The bus is then empty but usable.
    static std::string startupError();

protected:
    void notifyHotplug(const HotplugEvent& event);

private:
    friend class HotplugSubscription;
    void unsubscribe(int id);

    struct Listener {
        int id;
        std::shared_ptr<HotplugCallback> callback;
    };
    std::recursive_mutex m_listenersMutex;
    std::vector<Listener> m_listeners;
    int m_nextListenerId = 1;
};

} // namespace lumetra::usb
