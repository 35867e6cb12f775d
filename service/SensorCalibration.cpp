/*
 * Calibrates a camera sensor by writing register values into the host's identity block, measuring
 * the resulting frames and storing the block in EEPROM. start() puts one method on the worker
 * thread, and runGuarded() wraps it so that a stop request or a fatal failure, both raised as
 * exceptions, ends in the same cleanup. The laser path measures a fixed grid in the dark, then
 * picks the brightest record under light. The lamp path repeats offset, uniformity, exposure and
 * gain steps, which talk to each other through m_direction, m_restart and m_errorCode. Both handle
 * 10 bit before 12 bit and finish in StampAndStoreCalibration().
 */
#include "service/SensorCalibration.h"

#include "camera/CImageRecord.h"
#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "service/CalibrationMeasurements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lumetra::service {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxIcon;

namespace {

constexpr const char* kNoCapture = "Calibration Error \nNo Capture \nCalibration interrupted!";
constexpr const char* kDone = "Calibration done successfully!";
constexpr const char* kEepromFailed =
    "Calibration Error \n EEPROM write failed \n Calibration interrupted!";
constexpr const char* kNoJig = "Calibration Error \n DOR 258 Not foud \n Calibration interrupted!";
constexpr const char* kJigLinkLost =
    "Calibration Error \n The serial link to the DOR 258 failed \n Calibration interrupted!";

// An offset that keeps moving by one unit per frame without reaching its window is a sensor
// that cannot be set; this many changes in one run of the offset step end it.
constexpr int kMaxOffsetSteps = 2048;

// The codes are the values the lamp steps leave in m_errorCode: 1 for too many passes or attempts,
// 2 from SetUniformities, 3 from SetMaxGain, 4 from SetMinimumSignal. Code 5, the peak check in
// RunLampAttempt, arrives through the default branch.
const char* lampErrorText(int code) {
    switch (code) {
    case 1:
        return "This sensor must be return to CMOSIS because it's not possible to get saturation "
               "and noise to 0 (LOOP ERROR)";
    case 2:
        return "This sensor must be return to CMOSIS because it's not possible to get no "
               "unifmorties (UNIFORMITIES ERROR)";
    case 3:
        return "This sensor must be return to CMOSIS because it's not possible to saturate (GAIN "
               "ERROR)";
    case 4:
        return "This sensor must be return to CMOSIS because it's not possible to set the noise "
               "to 0 (OFFSET ERROR)";
    default:
        return "This sensor must be return to CMOSIS because it's not possible to set the noise "
               "between 0 and 10% (NOISE ERROR)";
    }
}

// The result is cut to 255 characters, because snprintf ends the text inside the buffer. Arguments
// go through C varargs, so their types must match the pattern.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Identity bytes of the seven calibration registers of a bit depth.
std::size_t identityIndex(int bits, int sensorRegister) {
    // Registers 98 to 103 are contiguous: bytes 5 to 10 for 10 bit and 11 to 16 for 12 bit.
    // Register 102 at 12 bit is therefore 11 + 4 = byte 15. Register 121 sits apart, in byte 32 or
    // 33, and has to be handled before the clamp, which would turn it into 103.
    const std::size_t first = bits == 10 ? 5 : 11;
    if (sensorRegister == 121) {
        return bits == 10 ? 32 : 33;
    }
    return first + static_cast<std::size_t>(std::clamp(sensorRegister, 98, 103) - 98);
}

// This order is the layout of AttemptRecord: WriteRecord pairs the two by position and ReadRecord
// lists its values in the same sequence, so all three must change together.
constexpr int kRecordRegisters[7] = {98, 99, 100, 101, 102, 103, 121};

// Registers 101 and 100 are the high and low byte of one offset. The start is 63 * 256 + 139 =
// 16267 at 10 bit and 62 * 256 + 134 = 16006 at 12 bit.
int startValue(int bits, int sensorRegister) {
    switch (sensorRegister) {
    case 98:
    case 99:
        return bits == 10 ? 108 : 109;
    case 100:
        return bits == 10 ? 139 : 134;
    case 101:
        return bits == 10 ? 63 : 62;
    case 102:
        return 1;
    case 103:
        return 57;
    default:
        return 0;
    }
}

} // namespace

SensorCalibration::SensorCalibration(CalibrationHost& host, CalibrationWaits waits)
    : m_host(host), m_waits(waits) {}

// The explicit stop is needed although jthread joins by itself: its own stop request does not set
// m_stop, and members declared after m_worker, such as the statistics, would be destroyed before
// that join.
SensorCalibration::~SensorCalibration() {
    stop();
}

CalibrationStatistics SensorCalibration::statistics() const {
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

// ------------------------------------------------------------------------------ the worker

bool SensorCalibration::askForMethod(Method& method) {
    // Anything but Yes leaves `method` and m_method untouched. In the second question anything but
    // Yes selects the laser.
    if (platform::messageBox("Avez-vous mis la boîte sur le montage? \r\n \r\n Did you put a box "
                             "over your setup?",
                             BoxButtons::YesNo) != BoxAnswer::Yes) {
        return false;
    }
    const bool lamp = platform::messageBox("Calibration avec source diffuse? \r\n \r\n Calibration "
                                           "with a diffuse light source?",
                                           BoxButtons::YesNo) == BoxAnswer::Yes;
    m_method = lamp ? 1 : 0;
    method = lamp ? Method::DiffuseLamp : Method::DiodeLaser;
    return true;
}

bool SensorCalibration::start(Method method, std::function<void(int)> finished) {
    // The exchange both tests and claims the flag, so of two simultaneous callers only one goes
    // on.
    if (m_running.exchange(true)) {
        return false;
    }
    // m_running is cleared before the finished callback, so the previous thread may still be
    // inside it; joining lets that end. Only then is m_stop reset, so that an earlier stop request
    // does not end the new run.
    join();
    m_stop = false;
    m_method = method == Method::DiffuseLamp ? 1 : 0;
    // Linux gives a user's thread no higher priority than normal; the waits are on frames.
    m_worker = std::jthread([this, method, finished = std::move(finished)] {
        lumetra::platform::nameThisThread("calibration");
        const int result = method == Method::DiffuseLamp ? CalibrateWithDiffuseLampThread()
                                                         : CalibrateWithLaserThread();
        // Cleared before the callback so that running() is already false when the callback looks
        // at it.
        m_running = false;
        if (finished) {
            finished(result);
        }
    });
    return true;
}

void SensorCalibration::requestStop() {
    {
        // The flag changes under the mutex so that the worker cannot test it, miss the
        // notification and then sleep through its whole wait.
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopChanged.notify_all();
}

void SensorCalibration::stop() {
    requestStop();
    join();
}

void SensorCalibration::join() {
    // The thread id check lets the worker itself, for instance in its finished callback, call
    // stop() without trying to join itself.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

void SensorCalibration::checkStop() const {
    if (m_stop) {
        throw Stopped{};
    }
}

// Pauses the run, but wakes at once on a stop request and then throws Stopped. A zero duration
// skips the pause and still checks for the stop, so every call is a point where the run can end.
void SensorCalibration::wait(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        std::unique_lock lock(m_stopMutex);
        m_stopChanged.wait_for(lock, duration, [this] { return m_stop.load(); });
    }
    checkStop();
}

void SensorCalibration::message(const std::string& text) const {
    platform::messageBox(text, BoxButtons::Ok, BoxIcon::None, kCaption);
}

int SensorCalibration::CalibrateWithLaserThread() {
    return runGuarded(&SensorCalibration::laser);
}

int SensorCalibration::CalibrateWithDiffuseLampThread() {
    return runGuarded(&SensorCalibration::lamp);
}

// Runs one method between the switch to calibration processing and the return to the user's
// processing. A method that returns 1 has dealt with its own closing steps; one that throws Failed
// or Stopped gets failureCleanup() here, and the result keeps its initial 1. Only Failed shows a
// message, as a stop was asked for.
int SensorCalibration::runGuarded(int (SensorCalibration::*method)()) {
    {
        // Each run counts its own hot and dust pixels (summed over its attempts).
        std::lock_guard lock(m_statsMutex);
        // Only the pixel counters restart, because they are added to; the percentages are
        // overwritten when they are measured and until then keep the values of the run before.
        m_stats.hotPixels = {0, 0};
        m_stats.dustPixels = {0, 0};
    }
    m_errorCode = 0;
    m_lampAttempts = {0, 0};
    m_host.useCalibrationProcessing();
    int result = 1;
    try {
        result = (this->*method)();
    } catch (const Failed& failure) {
        message(failure.message);
        failureCleanup();
    } catch (const Stopped&) {
        failureCleanup();
    }
    m_host.restoreUserProcessing();
    return result;
}

void SensorCalibration::jig(char command) {
    // A jig that no longer takes its commands lights or darkens nothing: the frames that follow
    // would blame the sensor.
    if (!m_host.sendJig(command)) {
        throw Failed{kJigLinkLost};
    }
}

void SensorCalibration::failureCleanup() {
    // Uses the host directly instead of jig(): that would throw from inside the handler when the
    // link is already lost, and the remaining steps would be skipped.
    m_host.sendJig('G');
    m_host.closeJig();
    m_host.setCalibrationFlag(false);
    if (m_host.isAcquiring()) {
        m_host.stopAcquisition();
    }
    m_host.closeProgress();
    m_host.enableMainWindow(true);
}

// ------------------------------------------------------------------------------ common steps

int SensorCalibration::reg(int bits, int sensorRegister) {
    return m_host.identityByte(identityIndex(bits, sensorRegister));
}

void SensorCalibration::setReg(int bits, int sensorRegister, int value) {
    // The cast keeps the low eight bits, so callers have to pass 0 to 255; a wider value such as
    // the offset is split into two registers first.
    m_host.setIdentityByte(identityIndex(bits, sensorRegister), static_cast<std::uint8_t>(value));
}

// Scans for the jig again and again until the host reports it found or the scan is cancelled; a
// stop request is looked at before each scan.
bool SensorCalibration::PreChecks() {
    if (!m_host.checkProductionShare() || m_host.checkExistingReport()) {
        return false;
    }
    for (;;) {
        checkStop();
        const CalibrationHost::JigScan scan = m_host.findJig();
        if (scan == CalibrationHost::JigScan::Found) {
            return true;
        }
        if (scan == CalibrationHost::JigScan::Cancel) {
            message(kNoJig);
            return false;
        }
    }
}

bool SensorCalibration::StartCaptureForCalibration() {
    m_host.startAcquisition();
    wait(m_waits.captureStart);
    // A rate this close to zero counts as no capture. Acquisition and jig are closed here because
    // the callers simply return 1, which does not lead to failureCleanup().
    if (m_host.frameRate() < 0.01) {
        m_host.stopAcquisition();
        m_host.closeJig();
        message(kNoCapture);
        return false;
    }
    return true;
}

void SensorCalibration::SetInitialRegisters(int bits) {
    for (int r : kRecordRegisters) {
        setReg(bits, r, startValue(bits, r));
    }
    WaitForSettledFrames();
    wait(m_waits.initialRegisters);
}

// Blocks until the host reports a settled frame, so that the next measurement reflects the values
// just written. The flags are cleared after the first pause, which discards whatever settled
// during it. Reaching settleLimit throws Failed with the no-capture text, so callers need no
// result to check.
void SensorCalibration::WaitForSettledFrames() {
    wait(m_waits.settleStart);
    m_host.clearSettleFlags();
    const auto deadline = std::chrono::steady_clock::now() + m_waits.settleLimit;
    while (!m_host.frameSettled()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Failed{kNoCapture};
        }
        wait(m_waits.settlePoll);
    }
}

void SensorCalibration::SetExposure(double milliseconds, bool now) {
    m_host.setAutoExposure(false);
    // Without a running acquisition the change is made at once even when `now` is false. Only this
    // immediate path limits the value to 0.06 to 200 ms; a pending one is passed on as given.
    if (now || !m_host.isAcquiring()) {
        m_host.setExposureNow(std::clamp(milliseconds, 0.06, 200.0));
    } else {
        m_host.setExposurePending(milliseconds);
    }
}

bool SensorCalibration::StoreIdentityInEeprom() {
    return m_host.storeIdentityInEeprom(m_waits.eepromHold);
}

// Stamps the identity block with the time and writes it to EEPROM, with acquisition stopped before
// the write. Automatic exposure comes back on whether or not the write succeeded, and a failure is
// reported here, so callers only pass the result on.
bool SensorCalibration::StampAndStoreCalibration() {
    m_host.setBitDepth(12);
    wait(m_waits.bitDepthToStore);
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Seconds since the epoch go into bytes 24 to 31, lowest byte first: 0x01020304 puts 0x04 in
    // byte 24 and 0x03 in byte 25. The range ends just before byte 32, which holds register 121 of
    // the 10 bit set.
    for (std::size_t i = 0; i < 8; ++i) {
        m_host.setIdentityByte(
            24 + i, static_cast<std::uint8_t>(static_cast<std::uint64_t>(now) >> (8 * i)));
    }
    m_host.stopAcquisition();
    const bool stored = StoreIdentityInEeprom();
    m_host.setAutoExposure(true);
    if (!stored) {
        message(kEepromFailed);
    }
    return stored;
}

void SensorCalibration::DarkStatistics(int bits) {
    const CImageRecord& frame = m_host.copyFrame();
    const double average = InteriorMean(frame);
    const int minimum = MinimumLevel(frame);
    int hot = 0;
    const int maximum = MaximumLevel(frame, &hot);
    const double nonUniformity = SpatialNonUniformity(frame);
    // Locked only after the frame has been evaluated, so that statistics() is not held up by the
    // measurements.
    std::lock_guard lock(m_statsMutex);
    const int i = index(bits);
    m_stats.noiseAverage[i] = static_cast<float>(PercentOfFullScale(average, bits));
    m_stats.noiseMinimum[i] = static_cast<float>(PercentOfFullScale(minimum, bits));
    m_stats.noiseMaximum[i] = static_cast<float>(PercentOfFullScale(maximum, bits));
    m_stats.nonUniformity[i] = static_cast<float>(PercentOfFullScale(nonUniformity, bits));
    m_stats.hotPixels[i] += hot;
}

// `average` is only a selector and its value is never stored: negative, as the lamp method passes,
// takes the mean of the interior; zero or more, as the laser method passes, takes SaturatedMean
// with 0.9.
void SensorCalibration::saturationStatistics(int bits, double average) {
    const CImageRecord& frame = m_host.copyFrame();
    if (average < 0) {
        average = InteriorMean(frame);
    } else {
        average = SaturatedMean(frame, 0.9);
    }
    int dust = 0;
    const int minimum = MinimumLevel(frame, &dust);
    const int maximum = MaximumLevel(frame);
    std::lock_guard lock(m_statsMutex);
    const int i = index(bits);
    m_stats.saturationAverage[i] = static_cast<float>(PercentOfFullScale(average, bits));
    m_stats.saturationMinimum[i] = static_cast<float>(PercentOfFullScale(minimum, bits));
    m_stats.saturationMaximum[i] = static_cast<float>(PercentOfFullScale(maximum, bits));
    m_stats.dustPixels[i] += dust;
}

// ------------------------------------------------------------------------------ diode laser

AttemptRecord SensorCalibration::ReadRecord(int bits) {
    // The second field repeats register 98, which equals 99 in every attempt.
    return {reg(bits, 98),  reg(bits, 98),  reg(bits, 100), reg(bits, 101),
            reg(bits, 102), reg(bits, 103), reg(bits, 121)};
}

void SensorCalibration::WriteRecord(int bits, const AttemptRecord& record) {
    for (std::size_t k = 0; k < record.size(); ++k) {
        setReg(bits, kRecordRegisters[k], record[k]);
    }
}

// Searches both bit depths in the dark before the light goes on, then selects from the records
// under light. Each depth has its own registers, so the 12 bit search leaves the 10 bit values
// alone.
int SensorCalibration::laser() {
    if (!PreChecks()) {
        return 1;
    }
    jig('G');
    if (!StartCaptureForCalibration()) {
        return 1;
    }
    for (int bits : {10, 12}) {
        SetInitialRegisters(bits);
    }
    jig('G');
    std::array<AttemptRecord, 32> records10{};
    std::array<AttemptRecord, 32> records12{};
    SearchDarkRegisters(10, records10);
    SearchDarkRegisters(12, records12);
    jig('J');
    wait(m_waits.jigLitLaser);
    AttemptRecord chosen10{};
    AttemptRecord chosen12{};
    if (!SelectSaturationSetting(10, records10, chosen10) ||
        !SelectSaturationSetting(12, records12, chosen12)) {
        return 1;
    }
    WriteRecord(10, chosen10);
    WriteRecord(12, chosen12);
    // The dark statistics belong to the registers that are stored, not to the search's last try.
    jig('G');
    wait(m_waits.jigLitLaser);
    for (int bits : {10, 12}) {
        m_host.setBitDepth(bits);
        SetExposure(0.06, true);
        WaitForSettledFrames();
        DarkStatistics(bits);
    }
    m_host.closeJig();
    if (!StampAndStoreCalibration()) {
        return 1;
    }
    m_host.finishCalibrationReport();
    message(kDone);
    return 0;
}

// Fills all 32 records: 8 values of register 103 times 4 of register 102. For each pair it tries
// 13 values in registers 98 and 99, keeps the one with the lowest non-uniformity, and computes the
// offset from that frame's mean instead of searching for it.
void SensorCalibration::SearchDarkRegisters(int bits, std::array<AttemptRecord, 32>& records) {
    m_attemptCount = 0;
    SetExposure(0.06, true);
    m_host.setBitDepth(bits);
    wait(m_waits.bitDepthChange);
    const int fs = 1 << bits;
    const int startOffset = startValue(bits, 101) * 256 + startValue(bits, 100);
    // The wanted dark mean, cut to a whole level: with m_v3 set it is 5 of 1024 at 10 bit and 20
    // of 4096 at 12 bit, otherwise 20 and 81.
    const int target = static_cast<int>(fs * (m_v3 ? 0.005 : 0.02));
    for (int g = 54; g <= 61; ++g) {
        setReg(bits, 103, g);
        for (int p = 0; p <= 3; ++p) {
            // The offset goes back to its start for each pair, because the correction below is
            // computed relative to startOffset and darkMean must have been measured with it.
            setReg(bits, 100, startValue(bits, 100));
            setReg(bits, 101, startValue(bits, 101));
            double bestDifference = fs;
            int bestVramp = bits == 10 ? 108 : 109;
            int darkMean = 0;
            for (int v = 102; v <= 114; ++v) {
                setReg(bits, 98, v);
                setReg(bits, 99, v);
                setReg(bits, 102, p);
                setReg(bits, 121, 0);
                wait(m_waits.registerWrite);
                WaitForSettledFrames();
                const CImageRecord& frame = m_host.copyFrame();
                const double d = SpatialNonUniformity(frame);
                if (d < bestDifference) {
                    bestDifference = d;
                    bestVramp = v;
                    darkMean = static_cast<int>(InteriorMean(frame));
                }
            }
            setReg(bits, 98, bestVramp);
            setReg(bits, 99, bestVramp);
            setReg(bits, 102, p);
            setReg(bits, 121, 0);
            // Moves the offset by the distance between target and measured mean, one unit per
            // level. At 10 bit with target 5 and a dark mean of 12 it becomes 16267 + 5 - 12 =
            // 16260, stored as 63 in register 101 and 132 in register 100.
            const int offset = std::clamp(startOffset + target - darkMean, 0, 0xFFFF);
            setReg(bits, 101, offset >> 8);
            setReg(bits, 100, offset & 0xFF);
            records[static_cast<std::size_t>(m_attemptCount++)] = ReadRecord(bits);
        }
    }
}

// Writes each record back under light and keeps the one with the highest saturated mean; on a tie
// the earlier record stays. When no mean rises above 0, `chosen` is left as it was, and this
// method closes the jig and stops acquisition itself before returning false.
bool SensorCalibration::SelectSaturationSetting(int bits,
                                                const std::array<AttemptRecord, 32>& records,
                                                AttemptRecord& chosen) {
    m_host.setAutoExposure(false);
    m_host.setBitDepth(bits);
    SetExposure(15, true);
    wait(m_waits.bitDepthChange);
    double best = 0;
    for (const AttemptRecord& record : records) {
        WriteRecord(bits, record);
        WaitForSettledFrames();
        const double mean = SaturatedMean(m_host.copyFrame(), m_v3 ? 0.95 : 0.9);
        if (mean > best) {
            best = mean;
            chosen = record;
        }
    }
    if (best != 0) {
        // The statistics of the setting that is stored.
        WriteRecord(bits, chosen);
        WaitForSettledFrames();
        saturationStatistics(bits, 0);
        return true;
    }
    message(m_v3 ? "Calibration Error \n Sensor is not saturating over 95% \n Contact support"
                 : "Calibration Error \n Sensor is not saturating over 90% \n Contact support");
    m_host.sendJig('G');
    m_host.closeJig();
    m_host.setBitDepth(12);
    wait(m_waits.bitDepthToStore);
    m_host.stopAcquisition();
    message("Calibration Error \nLow Saturation \n Calibration interrupted!");
    return false;
}

// ------------------------------------------------------------------------------ diffuse lamp

void SensorCalibration::SendJigDarkAndWait() {
    jig('G');
    wait(m_waits.jigDark);
}

int SensorCalibration::lamp() {
    m_ir =
        platform::messageBox("Caméra IR? \r\n \r\n IR camera?", BoxButtons::YesNo) == BoxAnswer::Yes
            ? 1
            : 0;
    if (!PreChecks()) {
        return 1;
    }
    jig('G');
    SendJigDarkAndWait();
    if (!StartCaptureForCalibration()) {
        return 1;
    }
    SendJigDarkAndWait();
    m_host.setCalibrationFlag(true);
    m_host.enableMainWindow(false);
    m_host.openProgress("La calibration va débuter \r\n \r\n The calibration is about to start");
    m_host.setProgressBar(0);
    // The second argument is the start on the progress bar, so 10 bit fills 0 to 40 and 12 bit 50
    // to 90. A failed 10 bit part skips the 12 bit part, and lampBitDepth has then already shown
    // the reason.
    bool ok = lampBitDepth(10, 0) && lampBitDepth(12, 50);
    if (ok) {
        ok = StampAndStoreCalibration();
        if (ok) {
            m_host.finishCalibrationReport();
            message(kDone);
        }
        m_host.setCalibrationFlag(false);
    }
    m_host.closeProgress();
    m_host.enableMainWindow(true);
    m_host.closeJig();
    return ok ? 0 : 1;
}

bool SensorCalibration::lampBitDepth(int bits, int base) {
    m_bits = bits;
    m_base = base;
    m_host.setProgressBar(base);
    m_host.setProgressText(format("%d bits : Initial calibration setup", bits));
    SetExposure(0.06, true);
    m_host.setBitDepth(bits);
    WaitForSettledFrames();
    wait(m_waits.lampSetup);
    m_host.setProgressText("The calibration is about to start");
    SetInitialRegisters(bits);
    m_host.setProgressBar(base + 10);
    m_lampAttempt = 0;
    m_errorCode = 0;
    // A false result has two meanings: with an error code the calibration is over, without one the
    // gain was raised and the next attempt starts from the registers as they now stand.
    while (!RunLampAttempt(bits)) {
        if (m_errorCode != 0) {
            message(lampErrorText(m_errorCode));
            m_host.setCalibrationFlag(false);
            return false;
        }
    }
    m_lampAttempts[static_cast<std::size_t>(index(bits))] = m_lampAttempt + 1;
    return true;
}

// One attempt alternates the offset step at 0.06 ms and the uniformity step at 10.06 ms until a
// pass changes neither, then lights the jig and sets exposure and gain. Ten attempts, or ten
// passes within one, end it with error 1.
bool SensorCalibration::RunLampAttempt(int bits) {
    m_bits = bits;
    const int fs = 1 << bits;
    if (m_lampAttempt >= 10) {
        m_errorCode = 1;
        return false;
    }
    SendJigDarkAndWait();
    WaitForSettledFrames();
    wait(m_waits.lampSettle);
    // A tenth of full scale, three times that for an IR camera: 102 or 306 at 10 bit, 409 or 1227
    // at 12 bit.
    const int peakLimit = static_cast<int>(fs * 0.1) * (m_ir ? 3 : 1);
    for (int pass = 0;;) {
        if (pass >= 10) {
            m_errorCode = 1;
            return false;
        }
        // m_restart is raised by either step when its first measurement misses the goal, and asks
        // for another pass, since changing one setting can upset the other. Direction 2 makes a
        // step measure before it moves anything.
        m_restart = false;
        m_direction = 2;
        m_offsetSteps = 0;
        while (!SetMinimumSignal()) {
            if (m_errorCode != 0) {
                return false;
            }
        }
        // The offset step looks only at the dark minimum, so a frame can meet its window and still
        // have a peak that is too high.
        if (m_host.copyFrame().m_peakValue >= peakLimit) {
            m_errorCode = 5;
            return false;
        }
        SetExposure(10.06, false);
        WaitForSettledFrames();
        wait(m_waits.lampSettle);
        WaitForSettledFrames();
        m_direction = 2;
        m_best = fs;
        while (!SetUniformities()) {
            if (m_errorCode != 0) {
                return false;
            }
        }
        SetExposure(0.06, false);
        WaitForSettledFrames();
        wait(m_waits.lampSettle);
        WaitForSettledFrames();
        ++pass;
        if (!m_restart) {
            break;
        }
        if (pass >= 10) {
            m_errorCode = 1;
            return false;
        }
    }
    WaitForSettledFrames();
    DarkStatistics(bits);
    jig('J');
    wait(m_waits.jigLit);
    SetExposureTime();
    wait(m_waits.exposureFound);
    m_direction = 2;
    m_restart = false;
    while (!SetMaxGain()) {
        if (m_errorCode != 0) {
            return false;
        }
    }
    if (m_restart) {
        // A raised gain changes the dark frame: a new attempt redoes offset and vramp.
        ++m_lampAttempt;
        return false;
    }
    WaitForSettledFrames();
    saturationStatistics(bits, -1);
    SendJigDarkAndWait();
    return true;
}

// One step of the offset search, called until it returns true or sets an error. It moves the
// offset by one in the direction the previous call chose, then measures and chooses the next: 1 is
// up, 0 is down, 2 is no move yet.
bool SensorCalibration::SetMinimumSignal() {
    const int bits = m_bits;
    int offset = reg(bits, 101) * 256 + reg(bits, 100);
    m_host.setProgressText(
        format("%d bits : set minimum signal MSB(%d) LSB(%d)", bits, offset >> 8, offset & 0xFF));
    m_host.setProgressBar(m_base + 20);
    if (m_direction != 2) {
        offset += m_direction == 1 ? 1 : -1;
        // Working on the combined value carries between the bytes: 63 and 255 plus one becomes 64
        // and 0. The high byte must stay within 59 to 64 in the direction of travel, and a step
        // beyond that is not written.
        const int high = offset >> 8;
        if ((m_direction == 1 && high > 64) || (m_direction == 0 && high < 59) ||
            ++m_offsetSteps > kMaxOffsetSteps) {
            m_errorCode = 4;
            return false;
        }
        setReg(bits, 100, offset & 0xFF);
        setReg(bits, 101, high);
        WaitForSettledFrames();
    }
    const int fs = 1 << bits;
    const int limit = static_cast<int>(fs * (m_ir ? 0.015 : 0.005));
    const int d = m_host.copyFrame().m_darkTestMinimum;
    m_lastDarkLevel[static_cast<std::size_t>(index(bits))] = d;
    // Accepts levels from 2 up to the limit, which is 5 at 10 bit and 20 at 12 bit, or 15 and 61
    // for an IR camera. A level of 0 sends the offset up, and 9 at 10 bit without IR sends it
    // down.
    if (d < 2 || d > limit) {
        m_restart = true;
        m_direction = d < limit ? 1 : 0;
        return false;
    }
    return true;
}

void SensorCalibration::resetVramp() {
    setReg(m_bits, 98, 110);
    setReg(m_bits, 99, m_bits == 10 ? 109 : 110);
    WaitForSettledFrames();
}

// One step of the search over registers 98 and 99. It walks down first; when that gets clearly
// worse or passes the lower end, resetVramp() goes back near the middle and the walk continues
// upwards, where each step has to improve or error 2 ends the search.
bool SensorCalibration::SetUniformities() {
    const int bits = m_bits;
    const int fs = 1 << bits;
    const int v = reg(bits, 99);
    int value = v;
    if (m_direction == 1) {
        if (v > 115) {
            m_errorCode = 2;
            return false;
        }
        value = v + 1;
    } else if (m_direction == 0) {
        if (v < 102) {
            resetVramp();
            m_direction = 1;
            m_best = fs;
            return false;
        }
        value = v - 1;
    }
    if (value != v) {
        setReg(bits, 98, value);
        setReg(bits, 99, value);
        WaitForSettledFrames();
    }
    const double m = SpatialNonUniformity(m_host.copyFrame());
    m_host.setProgressText(
        format("%d bits : set uniformties vramp(%d) max diff(%.2f)", bits, value, m));
    m_host.setProgressBar(m_base + 30);
    const double t = m_ir ? 15.0 : 5.0;
    if (m <= t) {
        return true;
    }
    m_restart = true;
    // On the way down m_best is the last value, not the lowest, and a rise of less than 1.5 * t is
    // tolerated. With t = 5 and a last value of 20, a result of 27 continues and 28 turns the
    // search around.
    if (m < m_best + 1.5 * t && (m_direction == 0 || m_direction == 2)) {
        m_direction = 0;
        m_best = m;
    } else if (m >= m_best && m_direction == 0) {
        resetVramp();
        m_direction = 1;
        m_best = fs;
    } else if (m < m_best && m_direction == 1) {
        m_best = m;
    } else {
        m_errorCode = 2;
    }
    return false;
}

// Lengthens the exposure by 1 ms, or 2 ms for an IR camera, until one more step hardly brightens
// the frame. At 10 bit without IR the margin is 40 levels, so means of 900 and then 930 end the
// search at the later exposure.
void SensorCalibration::SetExposureTime() {
    const int fs = 1 << m_bits;
    const double increment = m_ir ? 2.0 : 1.0;
    const int ending = m_ir ? static_cast<int>(fs * 0.04 / 2) : static_cast<int>(fs * 0.04);
    int f = static_cast<int>(InteriorMean(m_host.copyFrame()));
    double exposure = 0.06;
    for (;;) {
        exposure += increment;
        SetExposure(exposure, false);
        WaitForSettledFrames();
        const int l = static_cast<int>(InteriorMean(m_host.copyFrame()));
        m_host.setProgressText(format("%d bits : set exposure time ET(%f)", m_bits, exposure));
        m_host.setProgressBar(m_base + 35);
        // Past the longest exposure the frame cannot brighten any more.
        if (std::abs(f - l) <= ending || exposure >= 200) {
            break;
        }
        f = l;
    }
    m_lampExposureMs = exposure;
}

// Raises the gain one step per call until the lit frame's mean exceeds 95% of full scale: above
// 971 at 10 bit, above 3890 at 12 bit. The first call only measures, so a gain that is already
// sufficient leaves m_restart false and the attempt succeeds.
bool SensorCalibration::SetMaxGain() {
    const int bits = m_bits;
    const int a = reg(bits, 103);
    const int p = reg(bits, 102);
    m_host.setProgressText(format("%d bits : set max gain ADC(%d) PGA(%d)", bits, a, p));
    m_host.setProgressBar(m_base + 40);
    if (m_direction != 2) {
        // The next gain is needed only when the frame asked for more.
        int nextA = a + 1;
        int nextP = p;
        // Register 103 counts up to 62, then returns to 54 while register 102 goes up by one: 62
        // with 1 is followed by 54 with 2. After 62 with 3 nothing is left, which is error 3.
        if (a >= 62) {
            nextA = 54;
            nextP = p + 1;
        }
        if (nextP >= 4) {
            m_errorCode = 3;
            return false;
        }
        m_restart = true;
        setReg(bits, 103, nextA);
        setReg(bits, 102, nextP);
        WaitForSettledFrames();
    }
    const int fs = 1 << bits;
    if (InteriorMean(m_host.copyFrame()) <= static_cast<int>((fs - 1) * 0.95)) {
        m_direction = 1;
        return false;
    }
    return true;
}

} // namespace lumetra::service
