#pragma once

#include "camera/usb/DeviceConnection.h"
#include "camera/usb/UsbTypes.h"
#include "simulators/BeamRenderer.h"
#include "simulators/JigSensorModel.h"
#include "simulators/SimulatedBootLoader.h"
#include "simulators/SimulatedCamera.h"
#include "simulators/SimulatedProgrammer.h"
#include "simulators/SimulatorScenario.h"
#include "simulators/TransferLog.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumetra::simulators {

// One device of the simulated bus: a camera, a controller in its boot loader or a flash
// programmer, as its scenario says. It owns the device side of the endpoints (the queued IN
// transfers and what the device has to send), a worker thread that exposes and renders frames
// and fires the timed faults, and the log of every transfer.
//
// Each plug-in is one enumeration; a connection opened on an earlier one fails with
// error::kNoDevice. Thread-safe.
class SimulatedDevice {
public:
    using Clock = std::chrono::steady_clock;
    using EventSink = std::function<void(const usb::HotplugEvent&)>;

    SimulatedDevice(DeviceScenario scenario, int slot, EventSink sink);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Starts the worker; stops it (after which no frame or timed fault comes).
    void start();
    void shutdown();
    // Whether the caller is this device's own worker thread (which reports hot-plug events).
    bool onWorkerThread() const { return std::this_thread::get_id() == m_worker.get_id(); }

    // --- the bus's side
    bool isPlugged() const;
    usb::DeviceInfo info() const;
    // Opens the current enumeration; error::kGeneralFailure while open failures are armed.
    int open(std::uint64_t& enumeration);
    bool isPresent(std::uint64_t enumeration) const;
    std::vector<usb::EndpointDescriptor> endpoints(std::uint64_t enumeration) const;
    int submit(std::uint64_t enumeration, const usb::TransferContext& transfer);
    void cancel(const usb::TransferContext& transfer);
    std::size_t abort(std::uint8_t endpointAddress);
    int clearHalt(std::uint64_t enumeration, std::uint8_t endpointAddress);
    int control(std::uint64_t enumeration, const usb::ControlSetup& setup, std::uint8_t* data,
                std::size_t& length);
    int reset(std::uint64_t enumeration);

    // --- the test's side
    DeviceState state() const;
    const DeviceScenario& scenario() const { return m_scenario; }
    std::uint64_t framesSent() const;
    std::uint64_t enumerations() const;
    void setBeamOn(bool on);
    bool beamOn() const;
    // Moves the beam's centre (sensor pixels) for the frames rendered from now on; it replaces
    // the scenario's centre and path.
    void setBeamCentre(double x, double y);
    // Moves the camera back along the M2 accessory's beam by `mm` (added to the scenario's
    // camera offset) for the frames rendered from now on.
    void setM2CameraOffset(double mm);
    // Fires a fault now, as a scenario trigger would.
    void injectFault(FaultKind kind, std::uint32_t count = 1);
    void unplug();
    void replug();
    // One pulse on the external trigger input.
    void pulseTrigger();
    // The next `count` blocks that ask for a frame are taken by the camera, which sends the
    // frame, but their transfers report a failure, as when the handshake is lost on the wire.
    void failFrameRequests(std::uint32_t count);
    // The next frame stops halfway through its delivery for this long, as a camera whose link
    // stalls in the middle of a frame; a stop request ends the frame as usual.
    void pauseNextFrame(std::chrono::milliseconds pause);
    // Runs `hook` on the worker while it draws each frame, outside the device's lock, as a
    // readout that takes that long (null: none). A test holds a frame in its readout with it.
    void setReadoutHook(std::function<void()> hook);
    void setReenumerationDelay(std::chrono::milliseconds delay);
    // A silent camera takes every block but sends nothing back, neither status nor frame, as
    // one whose controller has hung.
    void setSilent(bool silent);
    // A camera whose EEPROM no longer takes writes: store and erase requests change nothing.
    void setEepromWriteProtected(bool on);
    // The constants of the sensor under the jig (a scenario with "jig"), for frames from now on.
    void setJigConstants(const JigSensorModel::Constants& constants);
    // Waits until this many frames have been sent in all; false on the time-out.
    bool waitForFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const;
    // Waits until the worker has ended this many readouts in all, a frame sent or not.
    bool waitForReadouts(std::uint64_t readouts, std::chrono::milliseconds timeout) const;
    // Waits until the device is on the bus in this state.
    bool waitForState(DeviceState state, std::chrono::milliseconds timeout) const;

    const TransferLog& log() const { return m_log; }
    SimulatedCamera::Block controlBlock() const;
    SimulatedCamera::Identity identity() const;
    std::vector<std::uint8_t> flash() const;
    std::size_t bytesLoaded() const;

    static constexpr std::uint8_t kBulkOut = 0x01;
    static constexpr std::uint8_t kBulkIn = 0x81;

private:
    struct Message {
        std::shared_ptr<const std::vector<std::uint8_t>> data;
        std::size_t offset = 0;
        std::size_t length = 0;
        bool frame = false;
    };
    struct InTransfer {
        usb::TransferContext transfer;
        std::size_t filled = 0; // bytes of whole packets received so far
    };
    struct TimedFault {
        FaultScenario fault;
        bool fired = false;
    };
    using Events = std::vector<usb::HotplugEvent>;

    std::uint16_t productIdLocked() const;
    usb::DeviceInfo infoLocked() const;
    bool currentLocked(std::uint64_t enumeration) const;
    void onBulkOutLocked(const usb::TransferContext& transfer);
    void queueStatusLocked();
    void deliverLocked();
    void completeLocked(const usb::TransferContext& transfer, int error, std::size_t actual);
    void dropFrameDataLocked();
    void failPendingLocked(int error);
    void failAllLocked(int error);
    void fireLocked(FaultKind kind, std::uint32_t count, Events& events);
    void unplugLocked(Events& events);
    void plugLocked(DeviceState state, Events& events);
    void enterStateLocked(DeviceState state);
    void checkFrameFaultsLocked();
    void firePageFaultsLocked(Events& events);
    void emit(const Events& events);
    void run(std::stop_token stop);
    void renderFrame(std::unique_lock<std::mutex>& lock);
    void renderJig(const FrameGeometry& geometry, JigSensorModel::Readout readout,
                   std::uint8_t* out);
    std::shared_ptr<std::vector<std::uint8_t>> spareFrameBuffer(std::size_t bytes);

    const DeviceScenario m_scenario;
    const int m_slot;
    EventSink m_sink;
    const Clock::time_point m_created = Clock::now();
    TransferLog m_log;

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_wake;
    DeviceState m_state;
    bool m_plugged = true;
    std::uint64_t m_enumeration = 1;
    SimulatedCamera m_camera;
    SimulatedBootLoader m_bootLoader;
    SimulatedProgrammer m_programmer;
    std::deque<InTransfer> m_pendingIn;
    std::deque<Message> m_outgoing;
    bool m_halted = false;
    bool m_transferErrorArmed = false;
    bool m_shortFrameArmed = false;
    std::optional<Clock::duration> m_pauseArmed;
    std::optional<Clock::time_point> m_pausedUntil;
    bool m_badStatusArmed = false;
    std::uint32_t m_openFailures = 0;
    std::uint32_t m_frameRequestFailures = 0;
    bool m_beamOn = true;
    bool m_silent = false;
    std::optional<BeamScenario::Centre> m_beamCentre;
    double m_m2Offset = 0;
    std::uint64_t m_framesRendered = 0;
    std::uint64_t m_readoutsEnded = 0;
    std::uint64_t m_framesSent = 0;
    std::vector<TimedFault> m_faults;
    bool m_frameFaultsDue = false;

    // A frame asked for and not yet sent: when it may be sent (end of exposure, frame rate).
    bool m_frameScheduled = false;
    Clock::time_point m_frameDue{};
    Clock::time_point m_lastFrameStart{};
    std::uint32_t m_triggerPulses = 0;
    std::uint64_t m_frameRequestId = 0;
    // Counts stops and resets: a frame drawn across one of them is never sent.
    std::uint64_t m_frameCancels = 0;
    std::function<void()> m_readoutHook;

    std::optional<DeviceState> m_reenumerateAs;
    Clock::time_point m_reenumerateAt{};
    std::chrono::milliseconds m_reenumerationDelay{50};

    BeamRenderer m_renderer; // used by the worker only
    // The caustic's bench as last read (worker only); none before the first good read.
    struct Bench {
        double distanceMm = 0;
        bool beamOn = false;
    };
    std::optional<Bench> m_bench;
    // The beam of the caustic at the bench's distance; false while there is no beam to draw.
    bool applyCaustic(BeamScenario& beam);
    std::optional<JigSensorModel::Constants> m_jigConstants; // a change not yet taken
    std::unique_ptr<JigSensorModel> m_jigModel;              // used by the worker only
    std::vector<std::uint16_t> m_jigImage;                   // used by the worker only
    std::vector<int> m_jigColumns;                           // used by the worker only
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> m_frameBuffers;
    std::jthread m_worker;
};

} // namespace lumetra::simulators
