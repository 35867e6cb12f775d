#pragma once

#include "camera/CameraControlBlock.h"
#include "camera/CameraIdentity.h"
#include "camera/CameraStatusBlock.h"
#include "camera/PixelRunSummary.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CImageRecord;

namespace lumetra::usb {
class KitDevice;
class CCyUSBEndPoint;
struct Overlapped;
class PendingTransfer;
} // namespace lumetra::usb

// The sensor geometry in use: 2048 x 2048 when set, else 2048 x 1088. Set when a camera is
// opened or connected; every size computation reads it.
extern std::atomic<bool> g_fourMegapixelSensor;
// A status read has been started and has not yet succeeded.
extern std::atomic<bool> g_statusReadPending;

// Sensor height of the geometry in use.
int SensorHeight();

// An active area in sensor pixels; right and bottom are exclusive.
struct CameraRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const CameraRect&, const CameraRect&) = default;
};

// One USB camera: its kit device and bulk endpoints, identity, control and status blocks, the
// acquisition settings, the frame buffers and transfer slots of the grab thread, and the flags
// through which the GUI, grab and processing threads hand work to each other.
//
// Thread context: settings are written by the GUI thread; the grab thread assembles frames; the
// processing thread converts them and requests the next. Flags that cross threads are atomics,
// set only after the data they announce is in place. The control block is guarded by a per-camera
// lock, so block changes and writes from different threads never interleave.
class CCameraDevice {
public:
    static constexpr int kSlotCount = 16;
    static constexpr int kSensorWidth = 2048;
    // Delays the firmware wants between two commands (kept; every other wait of the frame's road
    // ends on an event): the arm pulse of a frame request, the frame request to the stop that
    // follows its frame, and an exposure write to the frame request after it.
    static constexpr std::chrono::milliseconds kArmPulse{1};
    static constexpr std::chrono::milliseconds kRequestToStop{5};
    static constexpr std::chrono::milliseconds kExposureToRequest{1};

    CCameraDevice();
    ~CCameraDevice();
    CCameraDevice(const CCameraDevice&) = delete;
    CCameraDevice& operator=(const CCameraDevice&) = delete;

    // --- Device (open, buffers, blocks) -------------------------------------------------------
    bool Open(int index, bool quick);
    // Allocates whole-sensor frame buffers and the transfer slots; returns the IN packet size.
    int AllocateBuffers(int width, int height);
    // Whether this camera's device is still present (true while the camera was never opened).
    bool IsConnected();
    // Whether an opened USB device stands behind this object (never for the stand-by camera).
    bool HasOpenDevice() const;
    bool SendRegisters();
    // The camera's firmware wants some time between two commands: waits until `gap` has passed
    // since the last control-block write, which other work has usually taken already.
    void SpaceCommand(std::chrono::milliseconds gap) const;
    // Control blocks written so far (any thread); tells whether a step wrote to the camera.
    std::uint64_t WritesSent() const { return m_writesSent.load(); }
    bool ReadStatus();
    std::string GetSerialNumber() const;
    void SetRegionOfInterest(int top, int left, int bottom, int right);
    void ApplyBinningMode();
    void ApplyBitDepthPreset();
    bool StartAcquisition(bool force);
    bool StopAcquisition();
    bool RestartCommunication();

    // Writes m_identity to the camera's EEPROM: identity into the block, store request raised,
    // written, held for waitMs, lowered, written, held again. True when both writes went out.
    bool StoreIdentity(int waitMs = 4000);
    // Erases the camera's EEPROM the same way.
    bool EraseEeprom(int waitMs = 4000);

    // Capture start of this camera: sets m_running and starts the status thread while a status
    // read is pending, else the grab thread. False when one still runs.
    bool StartCaptureThread();
    // Waits for the grab or status thread to end (it ends on m_grabStopRequest).
    void JoinCaptureThread();
    // Whether no grab or status thread runs any more (its last step done, not yet joined): a GUI
    // thread waits for this while it serves the thread's calls, then joins.
    bool CaptureThreadEnded() const { return m_captureThreadEnded.load(); }

    // --- Exposure -----------------------------------------------------------------------------
    void ApplyExposure(float milliseconds);
    bool UpdateAutoExposure();

    // --- Conversion ---------------------------------------------------------------------------
    // Converts the completed frame into `record`, first given the camera's image size (zeroed
    // when it changes) and settings. False, pixels untouched, when there is no new frame.
    bool ConvertFrame(CImageRecord& record);
    enum class WholeFrame { Converted, NoFrame, Partial };
    // Converts only when a new frame is there and writes every pixel of the camera's image
    // size, so that a record holding an earlier, processed image can take it directly. Anything
    // else leaves the record and the frame as they are: NoFrame, or Partial (the row window or
    // the stream does not cover the image; ConvertFrame into a record of its own then serves).
    WholeFrame ConvertWholeFrame(CImageRecord& record);
    // Drops a completed frame that was not converted, releasing a grab thread that waits to
    // hand over the next one (the start of processing).
    void ResetFrameHandOff();
    // True when it replaced the image (a rotation or flip it applies); false when it left it.
    bool OrientImage(CImageRecord& record) const;
    // The same, writing through `scratch`, which then holds the record's old array: a caller
    // that passes the same vector for every frame allocates nothing.
    bool OrientImage(CImageRecord& record, std::vector<std::int32_t>& scratch) const;
    // The ten highest pixels in row-major order (ties kept by the first); the record's peak is
    // the smallest of them. `asConverted` says that the record holds the pixels of the last
    // whole-frame conversion unchanged: the peak that conversion tracked while it wrote them is
    // taken instead of reading the frame again (the same figures). The dark test always reads
    // the pixels.
    void TrackPeak(CImageRecord& record, bool asConverted = false);
    // The row runs of the last whole-frame conversion (see PixelRunSummary) when it made them
    // and they describe the record's pixels; null otherwise. The caller says the record holds
    // them unchanged (`asConverted` as for TrackPeak): a changed array has no summary.
    PixelRunSummary* ConvertedRuns(const CImageRecord& record, bool asConverted);
    void ComputeDarkStatistics();

    // --- Register file and script -------------------------------------------------------------
    void SaveRegisterFile(const std::filesystem::path& path) const;
    void LoadRegisterFile(const std::filesystem::path& path);
    void LoadRegisterScript(const std::filesystem::path& path);

    // Lock of the control block for callers that change several bytes and send them as one step.
    std::unique_lock<std::recursive_mutex> LockRegisters() const {
        return std::unique_lock(m_registersMutex);
    }

    // Frame capacity C of the sensor geometry in use, in bytes.
    static std::size_t FrameCapacity();
    // Bytes of one frame for the lines read: rows x 4096 / f^2.
    std::size_t FrameLength() const;
    // Transfer length of the grab thread: the IN packet size, a sixteenth of it on a SuperSpeed
    // link without turbo.
    std::size_t TransferLength() const;

    // --- Members ------------------------------------------------------------------------------
    CameraIdentity m_identity;
    std::atomic<int> m_registersApplied{0};
    std::atomic<int> m_settleFirst{0};
    std::atomic<int> m_settleSecond{0};
    // The calibration flag: while set, each frame's dark level is recorded.
    std::atomic<int> m_darkTest{0};
    int m_width = kSensorWidth;
    int m_height;
    // Set by the set-up page on the GUI thread (the M2 tools change the pixel factor while
    // capturing) and read into every frame's record on the processing thread.
    std::atomic<float> m_pixelSize{5.5f};
    // Written again by a restart on the grab thread while the set-up page's timer reads it.
    std::atomic<bool> m_superSpeed{false};
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_running{false};
    // Changed by the set-up page and the calibration while the processing thread converts.
    std::atomic<int> m_bits{12};
    std::atomic<float> m_exposure{0.2f};
    // The exposure (s) the last frame request went out with, and the one the frame handed over
    // last was taken with (0 before the first). The next frame is requested, often with a new
    // exposure, before the last one is converted.
    std::atomic<float> m_requestExposure{0.0f};
    std::atomic<float> m_frameExposure{0.0f};
    float m_aeLevel = -1.0f;
    int m_rotation = 0;
    int m_addressingMode = 0;
    int m_requestedAddressingMode = 0;
    std::atomic<int> m_pixelFactor{1};
    int m_requestedPixelFactor = 1;
    std::atomic<bool> m_autoExposure{true};
    std::atomic<int> m_peakLevel{0};
    int m_flip = 0;
    int m_averaging = 0;
    std::atomic<bool> m_areaChanged{false};
    std::atomic<bool> m_frameRequested{false};
    std::atomic<bool> m_converting{false};
    bool m_irCorrection = false;
    std::atomic<bool> m_exposurePending{false};
    std::atomic<float> m_requestedExposureMs{100.0f};
    bool m_areaActive = false;
    CameraRect m_area;
    float m_gain = 1.0f;
    std::array<int, 10> m_topValues{};
    std::array<int, 10> m_topIndices{};
    std::array<int, 10> m_lowValues{};
    std::atomic<int> m_darkMean{0};
    std::atomic<double> m_darkSigma{0.0};
    double m_darkWeight = 1.0;
    std::unique_ptr<lumetra::usb::KitDevice> m_device;
    lumetra::usb::CCyUSBEndPoint* m_outEndpoint = nullptr;
    lumetra::usb::CCyUSBEndPoint* m_inEndpoint = nullptr;

    struct TransferSlot {
        std::vector<std::uint8_t> buffer;
        std::shared_ptr<lumetra::usb::PendingTransfer> context;
        std::unique_ptr<lumetra::usb::Overlapped> overlapped;
    };
    std::array<TransferSlot, kSlotCount> m_transfers;

    CameraStatusBlock m_statusBlock;
    CameraControlBlock m_lpszRegisters;
    std::vector<std::uint8_t> m_rawFrame;
    std::vector<std::uint8_t> m_completedFrame;
    std::atomic<bool> m_settingsDirty{true};
    std::atomic<bool> m_newFrame{false};
    std::atomic<bool> m_externalTrigger{false};
    std::atomic<bool> m_turbo{true};
    std::atomic<int> m_bytesAssembled{0};
    std::atomic<int> m_bytesConverted{0};
    std::atomic<int> m_rows;
    std::atomic<int> m_firstRow{0};
    int m_deviceIndex = 0;
    std::atomic<bool> m_grabStopRequest{false};
    CameraRect m_pendingArea;
    std::atomic<bool> m_loadingFirmware{false};
    std::atomic<bool> m_commError{false};
    std::atomic<bool> m_restarting{false};
    // Waits of the grab thread for a transfer that timed out; lets a test await the time-out
    // itself rather than guess how long the thread takes to reach it.
    std::atomic<int> m_transferWaitsTimedOut{0};
    // Partial frames dropped because the camera stalled in the middle of them.
    std::atomic<int> m_framesDropped{0};
    // A consumer that stopped taking frames must not hold the grab thread for ever: after this
    // long the unconverted frame is replaced. Set before capture starts.
    std::chrono::milliseconds m_handOverLimit{2000};
    bool m_fourMegapixel = false;

private:
    // The image rows a conversion writes, [first, end); whole when they are every row and a
    // stream row is an image row.
    struct FrameRows {
        int first = 0;
        int end = 0;
        bool whole = false;
    };
    FrameRows frameRows() const;
    // The ten highest values of the last whole-frame conversion, tracked as TrackPeak does while
    // the rows were written; valid only for the array and size it wrote.
    struct ConvertedPeak {
        std::array<int, 10> top{};
        std::array<int, 10> index{};
        int slot = 0;
        const std::int32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool valid = false;
    };
    ConvertedPeak m_convertedPeak;
    // The rows of the same conversion, when every row was written by the plain four-tap road.
    PixelRunSummary m_convertedRuns;
    void copyFrameSettings(CImageRecord& record) const;
    // Holds m_frameMutex through `lock`, and releases it once the frame is taken.
    void convertLocked(CImageRecord& record, const FrameRows& rows,
                       std::unique_lock<std::mutex>& lock);
    friend int CameraGrabThreadProc(CCameraDevice* camera);
    friend int CameraStatusThreadProc(CCameraDevice* camera);

    // Sensor-dependent defaults once the sensor is known (rows, active area, geometry).
    void ApplySensorDefaults();
    // Moves a pending active area into the active area.
    void TakePendingArea();
    // Hands the assembled frame to the converting side; waits while an unconverted frame is
    // still there (bounded, so a consumer that went away cannot hold the grab thread). The raw
    // frame it leaves behind is cleared by ClearRawFrame, once the consumer has been woken.
    void PublishFrame();
    void ClearRawFrame();
    // Sends one block: exclusive per camera, cancelled and reaped on a time-out.
    bool WriteBlock(const CameraControlBlock& block);
    // Status exchange of a successful read: identity, echo, sensor kind.
    void TakeStatus(const std::uint8_t* bytes);
    // Reads what the camera still sends on the IN endpoint after a failure; the last transfer is
    // cancelled and reaped, so nothing stays queued. The result joins every finish result.
    bool DrainInEndpoint();
    // Cancels and reaps whatever the slots still have queued, then queues all of them afresh.
    // Only the thread that owns the slots (the grab or status thread) calls it.
    void RequeueAllSlots(std::size_t length);
    bool QueueSlot(int slot, std::size_t length);
    // Cancels every queued IN transfer and forgets the slots' transfers.
    void CancelSlots();
    bool OwnsSlots() const;
    // The grab body once its first frame has been requested; shared with the status thread,
    // which hands over to it after a late successful status read.
    void RunGrabLoop();
    // The restart; `requeued` tells whether this call queued the slots again (only their
    // owner does; a caller that waited for another thread's restart did not).
    bool Restart(bool& requeued);
    // Sleeps unless the user cancelled the restart's progress window.
    static void RestartPause(int milliseconds);

    // The slots' owner (the grab or status thread) holds them for its whole run; a restart made
    // by another thread has them handed over: the owner cancels its transfers and waits, reading
    // neither the slots nor the raw frame, until the restart has ended, then queues afresh.
    class SlotOwnership;
    // Restart side: asks the owner, if there is one, to hand the slots over and waits until it
    // has (or has ended). Returns at once when nobody holds them.
    void TakeOverSlots();
    // Owner side: cancels the slots' transfers and waits while a restart runs (or one has asked
    // for them). True when it waited.
    bool HandOverSlots();
    // Ends a restart: clears m_restarting and gives the slots back to their owner.
    void EndRestart();

    std::atomic<std::thread::id> m_slotOwner{};
    std::atomic<bool> m_slotsWanted{false};
    std::mutex m_handOverMutex;
    std::condition_variable m_handOverChanged;
    bool m_slotsHandedOver = false; // guarded by m_handOverMutex
    std::jthread m_captureThread;
    std::atomic<bool> m_captureThreadEnded{true};
    mutable std::recursive_mutex m_registersMutex;
    std::mutex m_sendMutex;
    // The end of the last block write (steady clock, ns) and the writes made, for SpaceCommand.
    std::atomic<std::int64_t> m_lastWriteNs{0};
    std::atomic<std::uint64_t> m_writesSent{0};
    // Guards m_completedFrame and m_newFrame across the hand-over.
    std::mutex m_frameMutex;
    // The serial number every converted frame carries, taken from the identity whenever that is
    // read (the identity itself is rewritten by other threads while frames are converted).
    void takeRecordSerial();
    mutable std::mutex m_recordSerialMutex;
    std::string m_recordSerial;
    std::condition_variable m_frameTaken;
};

// Texts of the camera for the about box, reports and the pipe.
std::string GetCameraDescription();
std::string GetCameraModelName();
