/*
 * Picks one USB bus for the whole process and passes its hot-plug events to subscribers. The first
 * call of active() chooses the bus and keeps it until setActive() replaces it; a set-up that fails
 * leaves an empty simulated bus and an error text. subscribe() hands back an object that holds the
 * bus weakly and removes its listener when it is reset or destroyed, so a subscription may outlive
 * its bus.
 */
#include "camera/usb/UsbBackend.h"

#include "camera/usb/LibusbBackend.h"
#include "simulators/SimulatedBus.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace lumetra::usb {

HotplugSubscription::HotplugSubscription(std::weak_ptr<UsbBackend> backend, int id)
    : m_backend(std::move(backend)), m_id(id) {}

HotplugSubscription::HotplugSubscription(HotplugSubscription&& other) noexcept
    : m_backend(std::move(other.m_backend)), m_id(other.m_id) {
    // Id 0 means "no subscription" (ids start at 1), so the moved-from object's destructor
    // unsubscribes nothing.
    other.m_id = 0;
}

HotplugSubscription& HotplugSubscription::operator=(HotplugSubscription&& other) noexcept {
    if (this != &other) {
        // The old subscription must end before its id is overwritten, or its callback would stay
        // registered.
        reset();
        m_backend = std::move(other.m_backend);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

HotplugSubscription::~HotplugSubscription() {
    reset();
}

void HotplugSubscription::reset() {
    if (m_id != 0) {
        if (auto backend = m_backend.lock()) {
            backend->unsubscribe(m_id);
        }
    }
    m_id = 0;
    m_backend.reset();
}

UsbBackend::~UsbBackend() = default;

HotplugSubscription UsbBackend::subscribe(HotplugCallback callback) {
    std::lock_guard lock(m_listenersMutex);
    const int id = m_nextListenerId++;
    m_listeners.push_back({id, std::make_shared<HotplugCallback>(std::move(callback))});
    // weak_from_this() is empty unless a shared_ptr owns the bus, and reset() could then not find
    // it.
    return HotplugSubscription(weak_from_this(), id);
}

void UsbBackend::unsubscribe(int id) {
    // Waits for a dispatch running on another thread, so no callback runs after this returns.
    std::lock_guard lock(m_listenersMutex);
    std::erase_if(m_listeners, [id](const Listener& listener) { return listener.id == id; });
}

void UsbBackend::notifyHotplug(const HotplugEvent& event) {
    std::lock_guard lock(m_listenersMutex);
    // The mutex is recursive, so a callback may subscribe or unsubscribe during the loop. The copy
    // keeps the iteration valid and its shared_ptr keeps a running callback alive; the check below
    // skips a listener that an earlier callback removed.
    const auto listeners = m_listeners;
    for (const Listener& listener : listeners) {
        const bool stillSubscribed =
            std::any_of(m_listeners.begin(), m_listeners.end(),
                        [&](const Listener& l) { return l.id == listener.id; });
        if (stillSubscribed) {
            (*listener.callback)(event);
        }
    }
}

namespace {

struct ActiveBackend {
    std::mutex mutex;
    std::shared_ptr<UsbBackend> backend;
    std::string error;
};

ActiveBackend& activeState() {
    static ActiveBackend state;
    return state;
}

std::shared_ptr<UsbBackend> chooseBackend(std::string& error) {
    const char* simulate = std::getenv("LUMETRA_SIMULATE");
    if (simulate != nullptr && *simulate != '\0') {
        const std::string value(simulate);
        if (value == "1") {
            return simulators::SimulatedBus::createDefault();
        }
        auto bus = simulators::SimulatedBus::createFromScenarioFile(value, error);
        if (!bus) {
            std::cerr << "LUMETRA_SIMULATE: " << error << '\n';
            return simulators::SimulatedBus::createEmpty();
        }
        return bus;
    }
    auto libusb = LibusbBackend::create(error);
    if (!libusb) {
        std::cerr << "USB: " << error << '\n';
        return simulators::SimulatedBus::createEmpty();
    }
    return libusb;
}

} // namespace

std::shared_ptr<UsbBackend> UsbBackend::active() {
    auto& state = activeState();
    std::lock_guard lock(state.mutex);
    if (!state.backend) {
        // A fallback bus is kept like any other, so a failed set-up is not tried again.
        state.backend = chooseBackend(state.error);
    }
    return state.backend;
}

void UsbBackend::setActive(std::shared_ptr<UsbBackend> backend) {
    auto& state = activeState();
    std::lock_guard lock(state.mutex);
    state.backend = std::move(backend);
    state.error.clear();
}

std::string UsbBackend::startupError() {
    auto& state = activeState();
    std::lock_guard lock(state.mutex);
    return state.error;
}

} // namespace lumetra::usb
