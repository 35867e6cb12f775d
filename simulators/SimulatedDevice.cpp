/*
 * Plays a USB camera controller in memory. Host calls change the state under m_mutex on the
 * caller's thread, while one worker thread, begun by start(), does what depends on time: frames,
 * timed faults and re-enumeration. Replies queue in m_outgoing and waiting IN transfers in
 * m_pendingIn, and deliverLocked() matches the two. Methods ending in Locked need the mutex held.
 * Hotplug events are collected under the lock and handed to the sink after its release.
 */
#include "simulators/SimulatedDevice.h"

#include "camera/usb/DeviceIdTable.h"
#include "platform/ThreadName.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace lumetra::simulators {

namespace {

using usb::DeviceIdTable;
namespace error = usb::error;

// The status block a garbled reply carries instead of the real one.
constexpr std::size_t kBadStatusBytes = 64;

// One bulk packet on the bus at each speed.
std::uint16_t wirePacketSize(BusSpeed speed) {
    switch (speed) {
    case BusSpeed::Super:
        return 1024;
    case BusSpeed::High:
        return 512;
    case BusSpeed::Full:
        return 64;
    }
    return 512;
}

// The camera's SuperSpeed endpoints burst 16 packets; the kit reports that as the packet size.
constexpr std::uint16_t kSuperSpeedBurst = 16;

// At SuperSpeed this is 1024 * 16 = 16384, yet a message can still end at any multiple of 1024, so
// deliverLocked() counts in wire packets and not in these.
std::uint16_t reportedPacketSize(BusSpeed speed) {
    return speed == BusSpeed::Super ? wirePacketSize(speed) * kSuperSpeedBurst
                                    : wirePacketSize(speed);
}

usb::LinkSpeed linkSpeed(BusSpeed speed) {
    switch (speed) {
    case BusSpeed::Super:
        return usb::LinkSpeed::Super;
    case BusSpeed::High:
        return usb::LinkSpeed::High;
    case BusSpeed::Full:
        return usb::LinkSpeed::Full;
    }
    return usb::LinkSpeed::Unknown;
}

} // namespace

SimulatedDevice::SimulatedDevice(DeviceScenario scenario, int slot, EventSink sink)
    : m_scenario(std::move(scenario)), m_slot(slot), m_sink(std::move(sink)),
      m_state(m_scenario.state), m_camera(m_scenario), m_programmer(m_scenario.flashFile),
      m_renderer(m_scenario.beam.seed) {
    for (const FaultScenario& fault : m_scenario.faults) {
        m_faults.push_back({fault, false});
    }
}

SimulatedDevice::~SimulatedDevice() {
    // The worker has to be joined before the members it uses are destroyed.
    shutdown();
}

void SimulatedDevice::start() {
    // Faults without a trigger are there from the start, before anyone can open the device.
    Events events;
    {
        std::lock_guard lock(m_mutex);
        for (TimedFault& timed : m_faults) {
            if (!timed.fault.afterFrames && !timed.fault.afterMs && !timed.fault.afterPages) {
                timed.fired = true;
                fireLocked(timed.fault.kind, timed.fault.count, events);
            }
        }
    }
    // Sent before the worker exists, so these events reach the sink ahead of any the worker sends.
    emit(events);
    m_worker = std::jthread([this](std::stop_token stop) {
        lumetra::platform::nameThisThread("sim-camera");
        run(stop);
    });
}

void SimulatedDevice::shutdown() {
    // False before start() and after the first join, so a second call, such as the destructor's,
    // does nothing.
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_wake.notify_all();
        m_worker.join();
    }
}

// ---------------------------------------------------------------- identity and enumeration

std::uint16_t SimulatedDevice::productIdLocked() const {
    switch (m_state) {
    case DeviceState::Camera:
        return DeviceIdTable::kCameraProductId;
    case DeviceState::BootLoader:
        return DeviceIdTable::kBootLoaderProductId;
    case DeviceState::Programmer:
        return DeviceIdTable::kProgrammerProductId;
    }
    return 0;
}

usb::DeviceInfo SimulatedDevice::infoLocked() const {
    usb::DeviceInfo info;
    info.vendorId = DeviceIdTable::kVendorId;
    info.productId = productIdLocked();
    if (auto entry = DeviceIdTable::find(info.vendorId, info.productId)) {
        info.friendlyName = entry->friendlyName;
    }
    info.speed = linkSpeed(m_scenario.speed);
    info.location = "sim-" + std::to_string(m_slot);
    return info;
}

bool SimulatedDevice::isPlugged() const {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

usb::DeviceInfo SimulatedDevice::info() const {
    std::lock_guard lock(m_mutex);
    return infoLocked();
}

// A connection keeps the number it was opened with. plugLocked() raises the device's number, so
// after an unplug and replug the old connection stays refused although a device is there again.
bool SimulatedDevice::currentLocked(std::uint64_t enumeration) const {
    return m_plugged && enumeration == m_enumeration;
}

int SimulatedDevice::open(std::uint64_t& enumeration) {
    std::lock_guard lock(m_mutex);
    if (!m_plugged) {
        return error::kNoDevice;
    }
    // Each failed open uses up one: with two pending, the third open succeeds. An unplugged device
    // has already answered above and uses up none.
    if (m_openFailures > 0) {
        --m_openFailures;
        return error::kGeneralFailure;
    }
    enumeration = m_enumeration;
    return error::kNone;
}

bool SimulatedDevice::isPresent(std::uint64_t enumeration) const {
    std::lock_guard lock(m_mutex);
    return currentLocked(enumeration);
}

std::vector<usb::EndpointDescriptor> SimulatedDevice::endpoints(std::uint64_t enumeration) const {
    std::lock_guard lock(m_mutex);
    if (!currentLocked(enumeration) || m_state != DeviceState::Camera) {
        return {}; // the boot loader and the programmer speak on endpoint 0 only
    }
    const std::uint16_t packet = reportedPacketSize(m_scenario.speed);
    const std::uint16_t wire = wirePacketSize(m_scenario.speed);
    return {{kBulkOut, usb::EndpointKind::Bulk, packet, wire},
            {kBulkIn, usb::EndpointKind::Bulk, packet, wire}};
}

// ---------------------------------------------------------------- transfers

void SimulatedDevice::completeLocked(const usb::TransferContext& transfer, int code,
                                     std::size_t actual) {
    TransferLog::Entry entry;
    entry.time = Clock::now();
    entry.kind = code == error::kCancelled ? TransferLog::Kind::Cancelled
                 : transfer->isIn()        ? TransferLog::Kind::BulkIn
                                           : TransferLog::Kind::BulkOut;
    entry.endpoint = transfer->endpointAddress();
    entry.requested = static_cast<std::uint32_t>(transfer->requestedLength());
    entry.actual = static_cast<std::uint32_t>(actual);
    entry.error = code;
    // Logged before complete(), so whoever the completion wakes finds the entry in place. The
    // mutex is held here and is not recursive: nothing that complete() runs on this thread may
    // call a method of this device that locks.
    m_log.add(entry);
    transfer->complete(code, actual);
}

// An error returned here means that the transfer was not taken and gets no completion. Once it is
// taken the result is kNone, and later failures, a stall included, arrive through its completion.
int SimulatedDevice::submit(std::uint64_t enumeration, const usb::TransferContext& transfer) {
    std::unique_lock lock(m_mutex);
    if (!currentLocked(enumeration)) {
        return error::kNoDevice;
    }
    if (m_state != DeviceState::Camera) {
        return error::kInvalidParameter;
    }
    if (transfer->endpointAddress() == kBulkOut) {
        onBulkOutLocked(transfer);
        return error::kNone;
    }
    if (transfer->endpointAddress() != kBulkIn) {
        return error::kInvalidParameter;
    }
    // fireLocked() empties m_pendingIn when it halts the endpoint and this branch keeps new
    // transfers out, so none is waiting while m_halted is set.
    if (m_halted) {
        completeLocked(transfer, error::kStall, 0);
        return error::kNone;
    }
    m_pendingIn.push_back({transfer, 0});
    deliverLocked();
    return error::kNone;
}

void SimulatedDevice::onBulkOutLocked(const usb::TransferContext& transfer) {
    const std::size_t length = transfer->requestedLength();
    const auto effects =
        m_camera.onControlBlock(std::span<const std::uint8_t>(transfer->data(), length));
    if (effects.accepted) {
        m_log.addControlBlock(m_camera.controlBlock());
    }
    int code = error::kNone;
    // Only the transfer reports the failure. The camera has already taken the block, and the frame
    // is scheduled below all the same.
    if (effects.frameRequested && m_frameRequestFailures > 0) {
        --m_frameRequestFailures;
        code = error::kGeneralFailure;
    }
    // Completed before any reply is queued, so the log shows the OUT transfer ahead of the IN
    // transfer that its status block completes.
    completeLocked(transfer, code, code == error::kNone ? length : 0);
    // A stopped frame can be in three places: still scheduled, being rendered, or queued. The flag
    // covers the first, the raised m_frameCancels makes renderFrame() discard the second, and
    // dropFrameDataLocked() removes the third.
    if (effects.stopRequested) {
        m_frameScheduled = false;
        ++m_frameCancels;
        dropFrameDataLocked();
    }
    if (effects.frameRequested) {
        const auto exposure = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(m_camera.exposureMs()));
        // The frame period 1/max_fps runs from one exposure's start to the next, the exposure
        // inside it: a long exposure does not add to the period.
        auto frameStart = Clock::now();
        if (m_scenario.maxFps > 0) {
            const auto interval = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / m_scenario.maxFps));
            // At 10 frames per second with a 30 ms exposure and the last start at 0, a request at
            // 40 ms starts at 100 ms and is due at 130 ms; a request at 250 ms starts at once and
            // is due at 280 ms.
            frameStart = std::max(frameStart, m_lastFrameStart + interval);
        }
        m_frameScheduled = true;
        m_frameDue = frameStart + exposure;
        m_lastFrameStart = frameStart;
        // The new number is part of the worker's wait condition, so it wakes the worker, and it
        // makes renderFrame() discard a frame still being drawn for an earlier request.
        ++m_frameRequestId;
        m_wake.notify_all();
    }
    if (effects.statusRequested) {
        queueStatusLocked();
    }
}

void SimulatedDevice::queueStatusLocked() {
    // Tested before the garbled reply is taken, so a silent camera does not use it up.
    if (m_silent) {
        return;
    }
    // One reply per request: a repeated request while the last reply is unread adds none.
    for (const Message& message : m_outgoing) {
        if (!message.frame) {
            return;
        }
    }
    std::vector<std::uint8_t> bytes;
    if (m_badStatusArmed) {
        m_badStatusArmed = false;
        bytes.assign(kBadStatusBytes, 0xA5);
    } else {
        const auto status = m_camera.statusBlock();
        bytes.assign(status.begin(), status.end());
    }
    const std::size_t length = bytes.size();
    m_outgoing.push_back(
        {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), 0, length, false});
    deliverLocked();
}

// The device's messages leave as packets of wirePacketSize, as a host controller sees them: a
// transfer takes whole packets until its buffer is full, and a short packet (the end of a message
// that is not a whole number of packets) ends it early. A message that ends on a packet boundary
// leaves the transfer waiting for the next one. A full packet that does not fit in what is left
// of the buffer overflows it, as on the bus.
void SimulatedDevice::deliverLocked() {
    const std::size_t packet = wirePacketSize(m_scenario.speed);
    while (!m_pendingIn.empty() && !m_outgoing.empty()) {
        Message& message = m_outgoing.front();
        // Data moves one transfer at a time, so the pause begins at the first transfer boundary at
        // or past the middle: an 8 MiB frame read in 3 MiB transfers pauses after 6 MiB.
        if (message.frame && m_pauseArmed && message.offset >= message.length / 2) {
            m_pausedUntil = Clock::now() + *m_pauseArmed;
            m_pauseArmed.reset();
            m_wake.notify_all();
        }
        // Leaving the loop also holds back a status block queued behind the frame, which keeps the
        // messages in order.
        if (message.frame && m_pausedUntil) {
            break; // the worker resumes the frame when the pause is over
        }
        InTransfer& in = m_pendingIn.front();
        const std::size_t space = in.transfer->bufferLength() - in.filled;
        const std::size_t remaining = message.length - message.offset;
        bool done = false;
        int code = error::kNone;
        std::size_t n = 0;
        // The rest of the message fits. With 512-byte packets, a 256-byte status block ends in a
        // short packet and completes the transfer. A rest of 1024 bytes in a 4096-byte buffer does
        // not: the transfer keeps them and waits for the next message.
        if (remaining <= space) {
            n = remaining;
            done = remaining % packet != 0 || n == space;
        } else {
            // Takes the whole packets that fit. With 512-byte packets and 2048 bytes to go, a
            // 1024-byte buffer takes 1024 and completes, and the next transfer gets the rest. A
            // 256-byte buffer cannot take one packet, so 512 bytes are dropped and the transfer
            // overflows.
            n = space / packet * packet;
            done = true;
            if (n == 0) {
                n = std::min(packet, remaining);
                code = error::kOverflow; // the packet is dropped with the transfer
            }
        }
        if (m_transferErrorArmed) {
            // These packets are lost on the wire, and the transfer with them.
            m_transferErrorArmed = false;
            code = error::kGeneralFailure;
            done = true;
        }
        if (code == error::kNone) {
            std::memcpy(in.transfer->data() + in.filled, message.data->data() + message.offset, n);
            in.filled += n;
        }
        // Advances even when nothing was copied: lost or overflowing packets are not sent again.
        // In that case in.filled stays behind, and the transfer reports only what it took earlier.
        message.offset += n;
        if (done) {
            // A copy, because in refers to the element that pop_front() destroys.
            const InTransfer finished = in;
            m_pendingIn.pop_front();
            completeLocked(finished.transfer, code, finished.filled);
        }
        if (message.offset >= message.length) {
            const bool frame = message.frame;
            m_outgoing.pop_front();
            if (frame) {
                // A frame counts once its last byte has left the queue, even if a transfer error
                // lost some of it on the way.
                ++m_framesSent;
                checkFrameFaultsLocked();
                m_wake.notify_all();
            }
        }
    }
}

void SimulatedDevice::dropFrameDataLocked() {
    // Status blocks stay queued. The pause goes with the frame it belonged to, or it would hold up
    // the next one.
    std::erase_if(m_outgoing, [](const Message& message) { return message.frame; });
    m_pausedUntil.reset();
}

void SimulatedDevice::cancel(const usb::TransferContext& transfer) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_pendingIn.begin(), m_pendingIn.end(),
                           [&](const InTransfer& in) { return in.transfer == transfer; });
    // A transfer that has already completed is no longer queued, so a late cancel does nothing and
    // completes nothing twice.
    if (it != m_pendingIn.end()) {
        const std::size_t filled = it->filled;
        m_pendingIn.erase(it);
        completeLocked(transfer, error::kCancelled, filled);
    }
}

std::size_t SimulatedDevice::abort(std::uint8_t endpointAddress) {
    std::lock_guard lock(m_mutex);
    if (endpointAddress != kBulkIn) {
        return 0; // OUT transfers complete at once
    }
    const std::size_t count = m_pendingIn.size();
    failPendingLocked(error::kCancelled);
    return count;
}

int SimulatedDevice::clearHalt(std::uint64_t enumeration, std::uint8_t) {
    std::lock_guard lock(m_mutex);
    if (!currentLocked(enumeration)) {
        return error::kNoDevice;
    }
    m_halted = false;
    return error::kNone;
}

int SimulatedDevice::control(std::uint64_t enumeration, const usb::ControlSetup& setup,
                             std::uint8_t* data, std::size_t& length) {
    Events events;
    int result = error::kStall;
    {
        std::lock_guard lock(m_mutex);
        if (!currentLocked(enumeration)) {
            length = 0;
            return error::kNoDevice;
        }
        // length holds the room offered on entry and the bytes moved on return, so the log needs
        // the first value saved before a handler can change it.
        const std::size_t requested = length;
        switch (m_state) {
        case DeviceState::BootLoader: {
            const auto outcome = m_bootLoader.onControl(setup, data, length);
            result = outcome.error;
            // Once the boot loader reports a start, the device leaves the bus, and the worker
            // plugs it in again in the new state after the delay. This request still returns its
            // own result; the connection's next one gets kNoDevice.
            if (outcome.startedAs) {
                unplugLocked(events);
                m_reenumerateAs = outcome.startedAs;
                m_reenumerateAt = Clock::now() + m_reenumerationDelay;
                m_wake.notify_all();
            }
            break;
        }
        case DeviceState::Programmer:
            if (m_transferErrorArmed) {
                // The request is lost on the wire: the programmer never sees it.
                m_transferErrorArmed = false;
                length = 0;
                result = error::kGeneralFailure;
                break;
            }
            result = m_programmer.onControl(setup, data, length);
            if (result == error::kNone) {
                firePageFaultsLocked(events);
            }
            break;
        case DeviceState::Camera:
            // In camera state each control request stalls: its traffic runs over the two bulk
            // endpoints.
            length = 0;
            result = error::kStall;
            break;
        }
        TransferLog::Entry entry;
        entry.time = Clock::now();
        entry.kind = (setup.requestType & 0x80) != 0 ? TransferLog::Kind::ControlIn
                                                     : TransferLog::Kind::ControlOut;
        entry.request = setup.request;
        entry.value = setup.value;
        entry.index = setup.index;
        entry.requested = static_cast<std::uint32_t>(requested);
        entry.actual = static_cast<std::uint32_t>(length);
        entry.error = result;
        m_log.add(entry);
    }
    emit(events);
    return result;
}

int SimulatedDevice::reset(std::uint64_t enumeration) {
    std::lock_guard lock(m_mutex);
    if (!currentLocked(enumeration)) {
        return error::kNoDevice;
    }
    // Unlike an unplug, a reset leaves the enumeration number alone, so the connection stays
    // usable afterwards. Raising m_frameCancels is what voids a frame the worker is drawing at
    // this moment.
    failAllLocked(error::kCancelled);
    m_halted = false;
    m_frameScheduled = false;
    ++m_frameCancels;
    m_camera.powerOn();
    return error::kNone;
}

void SimulatedDevice::failPendingLocked(int code) {
    // What a transfer already took stays with it, as a cancelled transfer reports on the bus.
    auto pending = std::move(m_pendingIn);
    // The content of a moved-from container is unspecified; clear() makes sure that it is empty.
    m_pendingIn.clear();
    for (const InTransfer& in : pending) {
        completeLocked(in.transfer, code, in.filled);
    }
}

void SimulatedDevice::failAllLocked(int code) {
    failPendingLocked(code);
    m_outgoing.clear();
}

// ---------------------------------------------------------------- plugging and faults

void SimulatedDevice::unplugLocked(Events& events) {
    // A second unplug sends no second Left event.
    if (!m_plugged) {
        return;
    }
    const usb::DeviceInfo info = infoLocked();
    m_plugged = false;
    m_frameScheduled = false;
    failAllLocked(error::kNoDevice);
    events.push_back({usb::HotplugEventKind::Left, info});
    m_wake.notify_all();
}

// The working state starts afresh at each arrival. Leftover trigger pulses are cleared so that
// they cannot release a frame in the new enumeration.
void SimulatedDevice::enterStateLocked(DeviceState state) {
    m_state = state;
    m_camera.powerOn();
    m_bootLoader.powerOn();
    m_halted = false;
    m_triggerPulses = 0;
}

void SimulatedDevice::plugLocked(DeviceState state, Events& events) {
    if (m_plugged) {
        return;
    }
    // The state is entered first, because the product id in the Arrived event is derived from it.
    // The number rises on arrival and not on departure: in between, m_plugged alone refuses the
    // old connections.
    enterStateLocked(state);
    ++m_enumeration;
    m_plugged = true;
    events.push_back({usb::HotplugEventKind::Arrived, infoLocked()});
    m_wake.notify_all();
}

// count matters only to OpenFail, where it adds to what is pending. The armed kinds are plain
// flags, so firing one twice before it is used has the effect of firing it once.
void SimulatedDevice::fireLocked(FaultKind kind, std::uint32_t count, Events& events) {
    switch (kind) {
    case FaultKind::OpenFail:
        m_openFailures += count;
        break;
    case FaultKind::Stall:
        m_halted = true;
        // m_outgoing is kept: after clearHalt(), the next transfer submitted continues the message
        // where delivery stopped.
        failPendingLocked(error::kStall);
        break;
    case FaultKind::TransferError:
        m_transferErrorArmed = true;
        break;
    case FaultKind::ShortFrame:
        m_shortFrameArmed = true;
        break;
    case FaultKind::BadStatus:
        m_badStatusArmed = true;
        m_programmer.setStatusStuck(true);
        break;
    case FaultKind::Unplug:
        // Without this, a re-enumeration already under way would bring the device back by itself.
        m_reenumerateAs.reset();
        unplugLocked(events);
        break;
    case FaultKind::Replug:
        // Power returns: the controller starts over in the state the scenario gave it.
        m_reenumerateAs.reset();
        plugLocked(m_scenario.state, events);
        break;
    case FaultKind::BeamOff:
        m_beamOn = false;
        break;
    case FaultKind::BeamOn:
        m_beamOn = true;
        break;
    }
}

// Page triggers fire as the page that reaches them is written, so that they take effect from the
// very next request.
void SimulatedDevice::firePageFaultsLocked(Events& events) {
    const auto pages = static_cast<std::uint64_t>(m_programmer.pagesWritten());
    for (TimedFault& timed : m_faults) {
        if (!timed.fired && timed.fault.afterPages && pages >= *timed.fault.afterPages) {
            timed.fired = true;
            fireLocked(timed.fault.kind, timed.fault.count, events);
        }
    }
}

// Raises a flag and leaves the firing to the worker. deliverLocked() calls this in the middle of
// its loop and has no event list, and a fault such as Unplug would empty the very queues it is
// walking through.
void SimulatedDevice::checkFrameFaultsLocked() {
    for (const TimedFault& fault : m_faults) {
        if (!fault.fired && fault.fault.afterFrames && m_framesSent >= *fault.fault.afterFrames) {
            m_frameFaultsDue = true;
        }
    }
}

// Call this without the mutex: a sink that calls back into the device would otherwise block on a
// lock its own thread holds. The sink may be empty, and then the events are dropped.
void SimulatedDevice::emit(const Events& events) {
    if (m_sink) {
        for (const auto& event : events) {
            m_sink(event);
        }
    }
}

// Fires on the caller's thread, so the fault is in force and its events have been sent when this
// returns. Faults listed in the scenario keep their own triggers and are not marked as fired.
void SimulatedDevice::injectFault(FaultKind kind, std::uint32_t count) {
    Events events;
    {
        std::lock_guard lock(m_mutex);
        fireLocked(kind, count, events);
    }
    emit(events);
}

void SimulatedDevice::unplug() {
    injectFault(FaultKind::Unplug);
}

void SimulatedDevice::replug() {
    injectFault(FaultKind::Replug);
}

void SimulatedDevice::setBeamOn(bool on) {
    injectFault(on ? FaultKind::BeamOn : FaultKind::BeamOff);
}

// A silent camera still takes control blocks and completes their transfers, but
// queueStatusLocked() and renderFrame() produce nothing. What is already queued still goes out.
void SimulatedDevice::setSilent(bool silent) {
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void SimulatedDevice::setEepromWriteProtected(bool on) {
    std::lock_guard lock(m_mutex);
    m_camera.setEepromWriteProtected(on);
}

void SimulatedDevice::setBeamCentre(double x, double y) {
    std::lock_guard lock(m_mutex);
    // Takes precedence over the scenario's position and path from the next frame rendered, and
    // stays until it is set again.
    m_beamCentre = BeamScenario::Centre{x, y};
}

void SimulatedDevice::setM2CameraOffset(double mm) {
    std::lock_guard lock(m_mutex);
    m_m2Offset = mm;
}

bool SimulatedDevice::beamOn() const {
    std::lock_guard lock(m_mutex);
    return m_beamOn;
}

void SimulatedDevice::pulseTrigger() {
    std::lock_guard lock(m_mutex);
    // Pulses add up and each triggered frame uses one, so a pulse given before the frame is
    // requested still counts.
    ++m_triggerPulses;
    m_wake.notify_all();
}

void SimulatedDevice::failFrameRequests(std::uint32_t count) {
    std::lock_guard lock(m_mutex);
    // Replaces the number still pending, where OpenFail adds to its own.
    m_frameRequestFailures = count;
}

void SimulatedDevice::pauseNextFrame(std::chrono::milliseconds pause) {
    std::lock_guard lock(m_mutex);
    // Stays armed until a frame is halfway out, where deliverLocked() turns it into a point in
    // time and uses it up.
    m_pauseArmed = std::chrono::duration_cast<Clock::duration>(pause);
}

void SimulatedDevice::setReadoutHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_readoutHook = std::move(hook);
}

void SimulatedDevice::setReenumerationDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    // Read at the moment the boot loader reports a start; a re-enumeration already timed keeps its
    // moment.
    m_reenumerationDelay = delay;
}

// ---------------------------------------------------------------- the worker

std::shared_ptr<std::vector<std::uint8_t>> SimulatedDevice::spareFrameBuffer(std::size_t bytes) {
    for (auto& buffer : m_frameBuffers) {
        // A count of 1 means that only m_frameBuffers holds the buffer: a queued message or a
        // frame being drawn would hold a second reference. resize() keeps old bytes, so whoever
        // draws into it has to write the whole frame.
        if (buffer.use_count() == 1) {
            buffer->resize(bytes);
            return buffer;
        }
    }
    m_frameBuffers.push_back(std::make_shared<std::vector<std::uint8_t>>(bytes));
    return m_frameBuffers.back();
}

void SimulatedDevice::renderFrame(std::unique_lock<std::mutex>& lock) {
    // The lock is released while the frame is drawn, so that host calls are not held up. Settings
    // that other threads can change are therefore copied first, and these three numbers are
    // compared afterwards to tell whether the frame is still wanted.
    const std::uint64_t request = m_frameRequestId;
    const std::uint64_t cancels = m_frameCancels;
    const std::uint64_t enumeration = m_enumeration;
    const FrameGeometry geometry = m_camera.geometry();
    const double exposureMs = m_camera.exposureMs();
    const bool beamOn = m_beamOn;
    m_frameScheduled = false;
    // The request is used up here without a frame, and m_readoutsEnded does not count it.
    if (geometry.rows <= 0 || m_silent) {
        return;
    }
    BeamScenario beam = m_scenario.beam;
    const std::vector<BeamScenario::Centre>& path = m_scenario.beam.path;
    if (m_beamCentre) {
        beam.x = m_beamCentre->x;
        beam.y = m_beamCentre->y;
    } else if (!path.empty()) {
        // With three centres, frame 4 (counted from 0) takes index 1. Frames discarded after
        // drawing have raised the count too, so they use up a step of the path.
        const auto& centre = path[m_framesRendered % path.size()];
        beam.x = centre.x;
        beam.y = centre.y;
    }
    ++m_framesRendered;
    const double m2Offset = m_m2Offset;
    auto buffer = spareFrameBuffer(geometry.bytes());
    const bool jig = !m_scenario.jigFile.empty();
    JigSensorModel::Readout readout;
    if (jig) {
        // Needs the lock, because setJigConstants() writes m_jigConstants from other threads. The
        // model itself is kept from frame to frame and built again only when new constants have
        // come in.
        if (m_jigConstants || !m_jigModel) {
            m_jigModel = std::make_unique<JigSensorModel>(
                m_jigConstants.value_or(JigSensorModel::Constants{.seed = m_scenario.beam.seed}));
            m_jigConstants.reset();
        }
        readout = JigSensorModel::readoutFromBlock(m_camera.controlBlock(), geometry.bits);
    }
    // A copy, so that setReadoutHook() can replace the original during the call. It runs unlocked
    // and may call the device, for instance to stop the frame in the middle of its readout.
    const std::function<void()> hook = m_readoutHook;
    lock.unlock();
    if (hook) {
        hook();
    }
    if (jig) {
        readout.exposureMs = exposureMs;
        readout.lit = JigSensorModel::readJigLit(m_scenario.jigFile);
        renderJig(geometry, readout, buffer->data());
    } else {
        // applyCaustic() stands first so that the bench is read even while the beam is switched
        // off. It writes the spot size into this frame's own copy of the beam.
        const bool drawn = beam.caustic ? applyCaustic(beam) && beamOn : beamOn;
        m_renderer.render(geometry, beam, drawn, exposureMs, buffer->data(),
                          m_scenario.m2 ? &*m_scenario.m2 : nullptr, m2Offset);
    }
    lock.lock();
    // Counted before the frame may be discarded, so waitForReadouts() also sees the end of a
    // readout whose frame is not sent.
    ++m_readoutsEnded;
    m_wake.notify_all();
    if (request != m_frameRequestId || cancels != m_frameCancels || enumeration != m_enumeration ||
        !m_plugged || m_frameScheduled) {
        // Stopped, reset, unplugged or asked again meanwhile: sent late, the frame would take
        // the place of the next status block or frame.
        return;
    }
    std::size_t length = buffer->size();
    if (m_shortFrameArmed) {
        m_shortFrameArmed = false;
        // Half of the frame is queued as if it were the whole message; the rest does not follow
        // later.
        length /= 2;
    }
    m_outgoing.push_back({buffer, 0, length, true});
    deliverLocked();
}

// Returns whether the bench has the beam lit; on false the frame is drawn without it. The worker
// calls this with the mutex released, so neither the file access nor the sleep holds up a host
// call.
bool SimulatedDevice::applyCaustic(BeamScenario& beam) {
    const BeamScenario::Caustic& caustic = *beam.caustic;
    // The bench is replaced by rename, so a read sees a whole file or the old one; a file that
    // does not parse keeps the last position.
    std::ifstream in(caustic.bench);
    if (in) {
        try {
            const nlohmann::json bench = nlohmann::json::parse(in);
            const double distance = bench.at("distance_mm").get<double>();
            const bool on = bench.value("beam_on", true);
            if (std::isfinite(distance)) {
                // The first position read causes no wait, as there is no earlier one to have moved
                // from.
                if (caustic.lateAfterMoveMs > 0 && m_bench && m_bench->distanceMm != distance) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(caustic.lateAfterMoveMs));
                }
                m_bench = Bench{distance, on};
            }
        } catch (const std::exception&) {
        }
    }
    if (!m_bench || !m_bench->beamOn) {
        return false;
    }
    constexpr double kPixelUm = 5.5;
    const double dx = caustic.diameter(caustic.x, m_bench->distanceMm);
    const double dy = caustic.diameter(caustic.y, m_bench->distanceMm);
    // From micrometres to pixels: a 110 um diameter becomes 20 pixels.
    beam.major = dx / kPixelUm;
    beam.minor = dy / kPixelUm;
    // Spreads the same light over a larger spot: with 50 um waists and 100 um diameters the level
    // falls to 50 * 50 / (100 * 100), a quarter. As beam is a fresh copy for each frame, the
    // factor does not build up.
    beam.countsPerMs *= caustic.x.waistUm * caustic.y.waistUm / (dx * dy);
    return true;
}

void SimulatedDevice::renderJig(const FrameGeometry& geometry, JigSensorModel::Readout readout,
                                std::uint8_t* out) {
    // The jig's sensor is drawn at full resolution; a 2 x 2 mode keeps every other pixel.
    readout.width = 2048;
    readout.sensorHeight = geometry.sensorHeight;
    readout.firstRow = geometry.factor == 1 ? geometry.firstRow : 0;
    // At factor 2, 1024 output rows need 2048 sensor rows drawn, since the loop below takes every
    // other one.
    readout.rows = geometry.factor == 1 ? geometry.rows : geometry.rows * 2;
    m_jigImage.resize(static_cast<std::size_t>(readout.rows) * 2048);
    m_jigModel->render(readout, m_jigImage);
    const int width = geometry.width();
    // The sensor column of each stream value, the same for every row of the frame.
    m_jigColumns.resize(static_cast<std::size_t>(width));
    for (int s = 0; s < width; ++s) {
        // At factor 2, image column 5 comes from sensor column 10, just as output row 10 comes
        // from sensor row 20 below.
        m_jigColumns[static_cast<std::size_t>(s)] =
            BeamRenderer::columnOfStreamIndex(geometry, s) * geometry.factor;
    }
    for (int r = 0; r < geometry.rows; ++r) {
        const std::uint16_t* row =
            m_jigImage.data() + static_cast<std::size_t>(r * geometry.factor) * 2048;
        std::uint8_t* line = out + static_cast<std::size_t>(r) * width * 2;
        for (int s = 0; s < width; ++s) {
            const std::uint16_t value = row[m_jigColumns[static_cast<std::size_t>(s)]];
            // 0x0ABC goes out as 0x0A, 0xBC.
            line[2 * s] = static_cast<std::uint8_t>(value >> 8); // high byte first
            line[2 * s + 1] = static_cast<std::uint8_t>(value);
        }
    }
}

void SimulatedDevice::setJigConstants(const JigSensorModel::Constants& constants) {
    std::lock_guard lock(m_mutex);
    // Only stored here. The worker draws with the model while the mutex is released, so it alone
    // may replace it, which it does at the next jig frame.
    m_jigConstants = constants;
}

// Each pass does the first work that is due and starts over, because that work may release the
// lock or change what the later steps test. Faults come first, so one that falls due together with
// a frame acts before the frame is rendered.
void SimulatedDevice::run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        const auto now = Clock::now();
        Events events;
        for (TimedFault& timed : m_faults) {
            const FaultScenario& fault = timed.fault;
            bool due = true;
            // A fault with several triggers obeys one: afterFrames goes before afterMs, and
            // afterMs before afterPages.
            if (fault.afterFrames) {
                due = m_framesSent >= *fault.afterFrames;
            } else if (fault.afterMs) {
                due = now >= m_created + std::chrono::milliseconds(*fault.afterMs);
            } else if (fault.afterPages) {
                due = static_cast<std::uint64_t>(m_programmer.pagesWritten()) >= *fault.afterPages;
            }
            if (!timed.fired && due) {
                timed.fired = true;
                fireLocked(fault.kind, fault.count, events);
            }
        }
        m_frameFaultsDue = false;
        if (m_reenumerateAs && now >= m_reenumerateAt) {
            const DeviceState state = *m_reenumerateAs;
            m_reenumerateAs.reset();
            plugLocked(state, events);
        }
        // While the sink runs unlocked, the host may change any of the state, so the pass begins
        // again with a new time.
        if (!events.empty()) {
            lock.unlock();
            emit(events);
            lock.lock();
            continue;
        }
        if (m_pausedUntil && now >= *m_pausedUntil) {
            m_pausedUntil.reset();
            deliverLocked();
            continue;
        }
        // With an external trigger a frame needs both a pulse and its due time; a pulse that comes
        // early waits for m_frameDue.
        const bool triggerReady = !m_camera.externalTrigger() || m_triggerPulses > 0;
        if (m_frameScheduled && triggerReady && now >= m_frameDue) {
            if (m_camera.externalTrigger()) {
                // Taken before renderFrame(), which releases the lock: a pulse arriving during the
                // drawing is then left for the next frame.
                --m_triggerPulses;
            }
            renderFrame(lock);
            continue;
        }
        auto wake = Clock::time_point::max();
        // A frame still waiting for its pulse must not set the wake time. Its due time may have
        // passed, and the wait would return at once again and again; pulseTrigger() ends the wait
        // instead.
        if (m_frameScheduled && triggerReady) {
            wake = std::min(wake, m_frameDue);
        }
        if (m_reenumerateAs) {
            wake = std::min(wake, m_reenumerateAt);
        }
        if (m_pausedUntil) {
            wake = std::min(wake, *m_pausedUntil);
        }
        for (const TimedFault& timed : m_faults) {
            if (!timed.fired && timed.fault.afterMs) {
                wake = std::min(wake, m_created + std::chrono::milliseconds(*timed.fault.afterMs));
            }
        }
        // Copies of what can call for an earlier wake-up. They are taken under the lock that the
        // wait releases, so no change slips in between. m_wake is also notified for the waitFor
        // methods, and this condition sends the worker back to sleep then. New work that host
        // calls can bring about needs a term here.
        const std::uint64_t request = m_frameRequestId;
        const std::uint32_t pulses = m_triggerPulses;
        const bool reenumerating = m_reenumerateAs.has_value();
        const bool paused = m_pausedUntil.has_value();
        auto woken = [&] {
            return m_frameFaultsDue || request != m_frameRequestId || pulses != m_triggerPulses ||
                   reenumerating != m_reenumerateAs.has_value() ||
                   paused != m_pausedUntil.has_value();
        };
        if (wake == Clock::time_point::max()) {
            m_wake.wait(lock, stop, woken);
        } else {
            m_wake.wait_until(lock, stop, wake, woken);
        }
    }
}

// ---------------------------------------------------------------- inspection

DeviceState SimulatedDevice::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::uint64_t SimulatedDevice::framesSent() const {
    std::lock_guard lock(m_mutex);
    return m_framesSent;
}

std::uint64_t SimulatedDevice::enumerations() const {
    std::lock_guard lock(m_mutex);
    return m_enumeration;
}

bool SimulatedDevice::waitForFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const {
    // Compares with the total since construction, not since this call: to await one more frame,
    // pass framesSent() + 1 as read before the request. Returns false on timeout.
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, timeout, [&] { return m_framesSent >= frames; });
}

bool SimulatedDevice::waitForReadouts(std::uint64_t readouts,
                                      std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, timeout, [&] { return m_readoutsEnded >= readouts; });
}

bool SimulatedDevice::waitForState(DeviceState state, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // m_state keeps its old value while the device is off the bus, so m_plugged is tested too;
    // otherwise a wait for the state just left would succeed during re-enumeration.
    return m_wake.wait_for(lock, timeout, [&] { return m_plugged && m_state == state; });
}

SimulatedCamera::Block SimulatedDevice::controlBlock() const {
    std::lock_guard lock(m_mutex);
    // Returned by value, so the caller holds no reference into the camera once the lock is
    // released.
    return m_camera.controlBlock();
}

SimulatedCamera::Identity SimulatedDevice::identity() const {
    std::lock_guard lock(m_mutex);
    return m_camera.identity();
}

std::vector<std::uint8_t> SimulatedDevice::flash() const {
    std::lock_guard lock(m_mutex);
    return m_programmer.flash();
}

std::size_t SimulatedDevice::bytesLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_bootLoader.bytesLoaded();
}

} // namespace lumetra::simulators
