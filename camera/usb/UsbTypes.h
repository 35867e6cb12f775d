#pragma once

#include <cstdint>
#include <string>

namespace lumetra::usb {

// Error codes reported by lastError() of the kit. They keep the values of the platform the
// camera code was first written for, so that its checks (997 "still queued") read the same.
namespace error {
inline constexpr int kNone = 0;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kTimeout = 121;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kCancelled = 995;
inline constexpr int kIoPending = 997;
inline constexpr int kNoDevice = 1167;
inline constexpr int kStall = 1168;
inline constexpr int kOverflow = 1169;
inline constexpr int kBusy = 170;
inline constexpr int kNotOpen = 6;
} // namespace error

enum class LinkSpeed { Unknown, Low, Full, High, Super };

enum class EndpointKind { Control, Isochronous, Bulk, Interrupt };

// One endpoint as the device describes it. For SuperSpeed bulk endpoints maxPacketSize counts
// the burst (packet size x burst length): the camera code sizes its requests on it and tells the
// link speed by it. wirePacketSize is one packet on the bus (wMaxPacketSize): a transfer ends on
// a packet shorter than it, and IN buffers are whole multiples of it.
struct EndpointDescriptor {
    std::uint8_t address = 0; // bit 7 set for IN
    EndpointKind kind = EndpointKind::Bulk;
    std::uint16_t maxPacketSize = 0;
    std::uint16_t wirePacketSize = 0; // 0: the same as maxPacketSize
};

// A device the back end can see on the bus, in bus order.
struct DeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string friendlyName; // the name the id table gives this vendor and product id
    LinkSpeed speed = LinkSpeed::Unknown;
    std::string
        location; // bus and port path (libusb) or the simulator's slot; stable while plugged
};

enum class HotplugEventKind { Arrived, Left };

struct HotplugEvent {
    HotplugEventKind kind = HotplugEventKind::Arrived;
    DeviceInfo device;
};

} // namespace lumetra::usb
