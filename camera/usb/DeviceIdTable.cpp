/*
 * Keeps the list of accepted ids in one vector behind one mutex, both created on first use, and
 * answers lookups with copies so that callers hold no reference into the vector. The list starts
 * as defaults() until set() replaces it as a whole.
 */
#include "camera/usb/DeviceIdTable.h"

#include <mutex>

namespace lumetra::usb {

namespace {

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with tableMutex() held; the returned reference is not protected by itself.
std::vector<DeviceIdTable::Entry>& table() {
    static std::vector<DeviceIdTable::Entry> entries = DeviceIdTable::defaults();
    return entries;
}

} // namespace

std::vector<DeviceIdTable::Entry> DeviceIdTable::defaults() {
    return {
        {kVendorId, kBootLoaderProductId, "BootLoader", Role::BootLoader},
        {kVendorId, kCameraProductId, "BulkloopExample", Role::Camera},
        {kVendorId, kProgrammerProductId, "FlashProgrammer", Role::Programmer},
    };
}

std::vector<DeviceIdTable::Entry> DeviceIdTable::entries() {
    std::lock_guard lock(tableMutex());
    return table();
}

void DeviceIdTable::set(std::vector<Entry> entries) {
    std::lock_guard lock(tableMutex());
    table() = std::move(entries);
}

// Takes no lock here, because set() locks the same non-recursive mutex.
void DeviceIdTable::restoreDefaults() {
    set(defaults());
}

std::optional<DeviceIdTable::Entry> DeviceIdTable::find(std::uint16_t vendorId,
                                                        std::uint16_t productId) {
    std::lock_guard lock(tableMutex());
    for (const auto& entry : table()) {
        // If an id is listed twice, the first entry wins.
        if (entry.vendorId == vendorId && entry.productId == productId) {
            return entry;
        }
    }
    return std::nullopt;
}

bool DeviceIdTable::isBootLoader(std::uint16_t vendorId, std::uint16_t productId) {
    auto entry = find(vendorId, productId);
    return entry && entry->role == Role::BootLoader;
}

} // namespace lumetra::usb
