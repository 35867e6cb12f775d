/*
 * Finds, opens and resets the bus's accepted devices through libusb, and reports arrivals and
 * departures. devices(), open() and resetDevice() each take a fresh listing from candidates() and
 * drop the busy ones with isBusy(), so an index means the same to all three while the bus does not
 * change. open() shares one live connection per location. Events come from libusb's hot-plug
 * callback or from a polling thread, and both end in onDeviceEvent(). m_mutex guards the maps of
 * open connections and of probe results.
 */
#include "camera/usb/LibusbBackend.h"

#include "camera/usb/DeviceIdTable.h"
#include "camera/usb/LibusbContext.h"
#include "camera/usb/LibusbHandle.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <iostream>
#include <libusb.h>
#include <set>

namespace lumetra::usb {

namespace {

// How often the bus is listed where the platform has no hot-plug events.
constexpr auto kPollInterval = std::chrono::milliseconds(500);

LinkSpeed speedOf(libusb_device* device) {
    switch (libusb_get_device_speed(device)) {
    case LIBUSB_SPEED_LOW:
        return LinkSpeed::Low;
    case LIBUSB_SPEED_FULL:
        return LinkSpeed::Full;
    case LIBUSB_SPEED_HIGH:
        return LinkSpeed::High;
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS:
        return LinkSpeed::Super;
    default:
        return LinkSpeed::Unknown;
    }
}

// Names the physical port: bus 2, ports 1 and 4 give "2-1.4". The name survives a re-enumeration
// on the same port. A failed port query returns a negative count, so the loop adds nothing.
std::string locationOf(libusb_device* device) {
    std::uint8_t ports[8] = {};
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string location = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < count; ++i) {
        location += (i > 0 ? "." : "") + std::to_string(ports[i]);
    }
    return location;
}

// The device as the kit shows it, when the id table accepts it.
std::optional<DeviceInfo> describe(libusb_device* device) {
    // Nothing is opened here, so this also works inside the hot-plug callback and on a device held
    // by another program.
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) {
        return std::nullopt;
    }
    const auto entry = DeviceIdTable::find(descriptor.idVendor, descriptor.idProduct);
    if (!entry) {
        return std::nullopt;
    }
    DeviceInfo info;
    info.vendorId = descriptor.idVendor;
    info.productId = descriptor.idProduct;
    info.friendlyName = entry->friendlyName;
    info.speed = speedOf(device);
    info.location = locationOf(device);
    return info;
}

// Reads the first setting of interface 0, the interface that open() claims. An unreadable
// configuration gives an empty list, which streamsOn() refuses for a camera.
std::vector<EndpointDescriptor> endpointsOf(libusb_context* context, libusb_device* device) {
    std::vector<EndpointDescriptor> result;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
        return result;
    }
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& interface = config->interface[0].altsetting[0];
        for (int i = 0; i < interface.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = interface.endpoint[i];
            EndpointDescriptor descriptor;
            descriptor.address = ep.bEndpointAddress;
            switch (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) {
            case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
                descriptor.kind = EndpointKind::Isochronous;
                break;
            case LIBUSB_TRANSFER_TYPE_INTERRUPT:
                descriptor.kind = EndpointKind::Interrupt;
                break;
            case LIBUSB_TRANSFER_TYPE_CONTROL:
                descriptor.kind = EndpointKind::Control;
                break;
            default:
                descriptor.kind = EndpointKind::Bulk;
                break;
            }
            // High-bandwidth periodic endpoints carry extra transactions in bits 11-12.
            unsigned packet = ep.wMaxPacketSize & 0x7FF;
            // A field of 0x1400 means 1024 bytes with 2 extra transactions, so 3072 in all.
            packet *= 1 + ((ep.wMaxPacketSize >> 11) & 3);
            libusb_ss_endpoint_companion_descriptor* companion = nullptr;
            // The lookup succeeds for SuperSpeed endpoints, where the burst replaces the value
            // above: 1024 bytes with bMaxBurst 15 give 16384. Other endpoints keep the first
            // result.
            if (libusb_get_ss_endpoint_companion_descriptor(context, &ep, &companion) ==
                LIBUSB_SUCCESS) {
                packet = (ep.wMaxPacketSize & 0x7FF) * (1u + companion->bMaxBurst);
                libusb_free_ss_endpoint_companion_descriptor(companion);
            }
            // The cap keeps the cast from wrapping: 1024 bytes with a burst field of 63 make
            // 65536, which would become 0.
            descriptor.maxPacketSize = static_cast<std::uint16_t>(std::min(packet, 65535u));
            descriptor.wirePacketSize = static_cast<std::uint16_t>(ep.wMaxPacketSize & 0x7FF);
            result.push_back(descriptor);
        }
    }
    libusb_free_config_descriptor(config);
    return result;
}

// Whether a device the kit opens has what its role needs: a camera streams on a bulk IN and a bulk
// OUT endpoint; the boot loader and the programmer speak on endpoint 0 only.
bool streamsOn(const DeviceInfo& info, const std::vector<EndpointDescriptor>& endpoints) {
    const auto entry = DeviceIdTable::find(info.vendorId, info.productId);
    if (!entry || entry->role != DeviceIdTable::Role::Camera) {
        return true;
    }
    auto has = [&](bool in) {
        return std::any_of(endpoints.begin(), endpoints.end(), [&](const EndpointDescriptor& e) {
            return e.kind == EndpointKind::Bulk && ((e.address & 0x80) != 0) == in;
        });
    };
    return has(true) && has(false);
}

int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                          void* user) {
    if (auto info = describe(device)) {
        static_cast<LibusbBackend*>(user)->onDeviceEvent(
            event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? HotplugEventKind::Arrived
                                                         : HotplugEventKind::Left,
            *info);
    }
    // Zero keeps the callback registered; a return of 1 would remove it.
    return 0;
}

} // namespace

// One accepted device of a listing. It has no destructor, so whoever calls candidates() must drop
// each device reference with libusb_unref_device().
struct LibusbBackend::Candidate {
    libusb_device* device = nullptr; // referenced while the candidate lives
    DeviceInfo info;
    std::string key; // location and address: a re-enumerated device is a new one
};

std::shared_ptr<LibusbBackend> LibusbBackend::create(std::string& error) {
    auto context = LibusbContext::create(error);
    if (!context) {
        return nullptr;
    }
    auto backend = std::make_shared<LibusbBackend>(std::move(context));
    // Separate from the constructor, as events call back into the object, which must be complete
    // by then.
    backend->startHotplug();
    return backend;
}

LibusbBackend::LibusbBackend(std::shared_ptr<LibusbContext> context)
    : m_context(std::move(context)) {}

// Both event sources hold a bare pointer to this object, so they are stopped before any member is
// destroyed. The stop request also ends the poll loop's sleep, so the join does not wait out the
// interval.
LibusbBackend::~LibusbBackend() {
    if (m_hotplugRegistered) {
        libusb_hotplug_deregister_callback(m_context->get(), m_hotplugHandle);
    }
    if (m_pollThread.joinable()) {
        m_pollThread.request_stop();
        m_pollThread.join();
    }
}

// Falls back to polling both when the platform lacks hot-plug support and when registration fails.
void LibusbBackend::startHotplug() {
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        libusb_hotplug_callback_handle handle = 0;
        const int result = libusb_hotplug_register_callback(
            m_context->get(),
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, onHotplug, this, &handle);
        if (result == LIBUSB_SUCCESS) {
            m_hotplugHandle = handle;
            m_hotplugRegistered = true;
            return;
        }
    }
    m_pollThread = std::jthread([this](std::stop_token stop) {
        lumetra::platform::nameThisThread("usb-hotplug");
        pollLoop(stop);
    });
}

// Compares each listing with the previous one by key. The first round starts with nothing known,
// so devices already on the bus are reported as arrived.
void LibusbBackend::pollLoop(std::stop_token stop) {
    std::map<std::string, DeviceInfo> known;
    std::mutex sleepMutex;
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        std::map<std::string, DeviceInfo> now;
        for (auto& candidate : candidates()) {
            now.emplace(candidate.key, candidate.info);
            libusb_unref_device(candidate.device);
        }
        // Departures go first. A device that changes from "2-1@5" to "2-1@6" between two rounds
        // shows up as both, and handling its departure last could mark a connection just opened on
        // that port as gone.
        for (const auto& [key, info] : known) {
            if (!now.contains(key)) {
                onDeviceEvent(HotplugEventKind::Left, info);
            }
        }
        for (const auto& [key, info] : now) {
            if (!known.contains(key)) {
                onDeviceEvent(HotplugEventKind::Arrived, info);
            }
        }
        known = std::move(now);
        std::unique_lock lock(sleepMutex);
        // Nothing notifies this condition and the predicate stays false, so the wait ends after
        // the interval or on a stop request.
        sleeper.wait_for(lock, stop, kPollInterval, [] { return false; });
    }
}

void LibusbBackend::onDeviceEvent(HotplugEventKind kind, const DeviceInfo& info) {
    if (kind == HotplugEventKind::Left) {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(info.location); it != m_open.end()) {
            if (auto handle = it->second.lock()) {
                handle->markGone();
            }
            m_open.erase(it);
        }
    }
    // Called after the lock is released, since a listener that calls devices() or open() takes the
    // same mutex.
    notifyHotplug(HotplugEvent{kind, info});
}

std::vector<LibusbBackend::Candidate> LibusbBackend::candidates() {
    std::vector<Candidate> result;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context->get(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        if (auto info = describe(list[i])) {
            Candidate candidate;
            // Takes a reference of our own, because freeing the list below drops the list's
            // references.
            candidate.device = libusb_ref_device(list[i]);
            candidate.info = *info;
            candidate.key =
                info->location + "@" + std::to_string(libusb_get_device_address(list[i]));
            result.push_back(std::move(candidate));
        }
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    return result;
}

bool LibusbBackend::isBusy(const Candidate& candidate) {
    {
        std::lock_guard lock(m_mutex);
        // A device this back end has open counts as free, so that open() can share the connection.
        // Probing it would run into our own claim and report it busy.
        if (auto it = m_open.find(candidate.info.location);
            it != m_open.end() && !it->second.expired()) {
            return false; // ours
        }
        // A known answer is kept until devices() finds the key missing from the bus; a new address
        // makes a new key and is probed afresh.
        if (auto it = m_busy.find(candidate.key); it != m_busy.end()) {
            return it->second;
        }
    }
    // Probe once per enumeration of the device: does another program or driver hold it? Only a
    // refusal that says so counts; a claim that fails for another reason (a device that did not
    // answer) leaves the device listed, so that the camera code's reset and retry can reach it.
    bool busy = true;
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(candidate.device, &handle);
    if (opened == LIBUSB_SUCCESS) {
        libusb_set_auto_detach_kernel_driver(handle, 1);
        const int claimed = libusb_claim_interface(handle, 0);
        if (claimed == LIBUSB_SUCCESS) {
            libusb_release_interface(handle, 0);
        }
        busy = claimed == LIBUSB_ERROR_BUSY || claimed == LIBUSB_ERROR_ACCESS;
        libusb_close(handle);
    } else {
        busy = opened == LIBUSB_ERROR_BUSY || opened == LIBUSB_ERROR_ACCESS;
    }
    std::lock_guard lock(m_mutex);
    m_busy[candidate.key] = busy;
    return busy;
}

std::vector<DeviceInfo> LibusbBackend::devices() {
    std::vector<DeviceInfo> result;
    auto list = candidates();
    std::set<std::string> present;
    for (auto& candidate : list) {
        // Busy devices are recorded too, so their stored probe results survive the clean-up below.
        present.insert(candidate.key);
        if (!isBusy(candidate)) {
            result.push_back(candidate.info);
        }
        libusb_unref_device(candidate.device);
    }
    std::lock_guard lock(m_mutex);
    // Without this the map would grow as devices re-enumerate, and a reused address would get the
    // old device's answer.
    std::erase_if(m_busy, [&](const auto& entry) { return !present.contains(entry.first); });
    return result;
}

std::shared_ptr<DeviceConnection> LibusbBackend::open(std::size_t index, int& error) {
    auto list = candidates();
    std::vector<Candidate*> usable;
    for (auto& candidate : list) {
        if (!isBusy(candidate)) {
            usable.push_back(&candidate);
        }
    }
    std::shared_ptr<DeviceConnection> result;
    error = error::kNoDevice;
    if (index < usable.size()) {
        Candidate& candidate = *usable[index];
        // isBusy() takes this mutex itself, so it has to be finished by now. Held to the end of
        // the block, the lock keeps two callers from opening the same device twice.
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(candidate.info.location); it != m_open.end()) {
            // A connection whose device has gone is not shared; a new one takes its place in the
            // map.
            if (auto shared = it->second.lock(); shared && shared->isPresent()) {
                result = shared;
                error = error::kNone;
            }
        }
        if (!result) {
            libusb_device_handle* handle = nullptr;
            int status = libusb_open(candidate.device, &handle);
            if (status == LIBUSB_SUCCESS) {
                libusb_set_auto_detach_kernel_driver(handle, 1);
                status = libusb_claim_interface(handle, 0);
                if (status != LIBUSB_SUCCESS) {
                    libusb_close(handle);
                }
            }
            auto endpoints = status == LIBUSB_SUCCESS
                                 ? endpointsOf(m_context->get(), candidate.device)
                                 : std::vector<EndpointDescriptor>{};
            if (status == LIBUSB_SUCCESS && !streamsOn(candidate.info, endpoints)) {
                // A camera must stream on a bulk pair: one that describes none (a bad controller
                // image, a configuration cut short) is refused rather than driven.
                std::cerr << "USB: the " << candidate.info.friendlyName << " at "
                          << candidate.info.location
                          << " describes no bulk IN and OUT endpoints; it is not used\n";
                libusb_release_interface(handle, 0);
                libusb_close(handle);
                // This status marks the refusal, so that the branch below does not overwrite
                // kInvalidParameter with a translated code.
                status = LIBUSB_ERROR_NOT_SUPPORTED;
                error = error::kInvalidParameter;
            }
            if (status == LIBUSB_SUCCESS) {
                auto shared = std::make_shared<LibusbHandle>(m_context, handle, candidate.info,
                                                             std::move(endpoints));
                // The map holds a weak reference: once the last user drops the connection, the
                // entry expires and the next open() makes a new one.
                m_open[candidate.info.location] = shared;
                result = shared;
                error = error::kNone;
            } else if (status != LIBUSB_ERROR_NOT_SUPPORTED) {
                error = LibusbHandle::translate(status);
            }
        }
    }
    // An opened handle keeps its own reference to the device, so all of the listing's can go.
    for (auto& candidate : list) {
        libusb_unref_device(candidate.device);
    }
    return result;
}

int LibusbBackend::resetDevice(std::size_t index) {
    // A reset needs the device opened, not claimed: it must reach a device whose claim fails,
    // which is what the camera code resets it for.
    auto list = candidates();
    std::vector<Candidate*> usable;
    for (auto& candidate : list) {
        if (!isBusy(candidate)) {
            usable.push_back(&candidate);
        }
    }
    int result = error::kNoDevice;
    if (index < usable.size()) {
        Candidate& candidate = *usable[index];
        std::shared_ptr<LibusbHandle> ours;
        {
            // The lock covers the lookup and not the reset: a device that leaves the bus on reset
            // raises an event that needs the same mutex.
            std::lock_guard lock(m_mutex);
            if (auto it = m_open.find(candidate.info.location); it != m_open.end()) {
                ours = it->second.lock();
            }
        }
        if (ours && ours->isPresent()) {
            result = ours->reset();
        } else {
            libusb_device_handle* handle = nullptr;
            // handle stays null when the open fails, and the translated code is then the result.
            result = LibusbHandle::translate(libusb_open(candidate.device, &handle));
            if (handle != nullptr) {
                const int reset = libusb_reset_device(handle);
                // NOT_FOUND: the device re-enumerates under a new address.
                result =
                    reset == LIBUSB_ERROR_NOT_FOUND ? error::kNone : LibusbHandle::translate(reset);
                // Needed after NOT_FOUND too, as libusb leaves the stale handle for the caller to
                // close.
                libusb_close(handle);
            }
        }
    }
    for (auto& candidate : list) {
        libusb_unref_device(candidate.device);
    }
    return result;
}

} // namespace lumetra::usb
