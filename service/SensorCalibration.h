#pragma once

#include "service/CalibrationHost.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lumetra::service {

// The statistics a calibration leaves for the report, in percent of full scale, and its pixel
// counters; index 0 is 10 bit, 1 is 12 bit. The values are those of a dialog that has not
// calibrated yet.
struct CalibrationStatistics {
    std::array<float, 2> noiseAverage{100, 100};
    std::array<float, 2> noiseMaximum{0, 0}; // without hot pixels
    std::array<float, 2> noiseMinimum{100, 100};
    std::array<float, 2> nonUniformity{100, 100};
    std::array<float, 2> saturationAverage{0, 0};
    std::array<float, 2> saturationMaximum{0, 0};
    std::array<float, 2> saturationMinimum{50, 50};
    std::array<int, 2> hotPixels{0, 0};
    std::array<int, 2> dustPixels{0, 0};
};

// The seven register values of one laser attempt: registers 98, 99, 100, 101, 102, 103, 121.
using AttemptRecord = std::array<int, 7>;

// The sensor calibration with the test jig: seven registers per bit depth are chosen so that a
// dark frame sits just above zero with even columns and a lit frame reaches full scale, by the
// diode-laser method (a fixed grid of register values) or the diffuse-lamp method (each register
// stepped towards its target). It runs on one worker thread of its own, reaches the camera,
// the jig and the user only through its host, and shows its boxes with platform::messageBox.
class SensorCalibration {
public:
    explicit SensorCalibration(CalibrationHost& host, CalibrationWaits waits = {});
    ~SensorCalibration();
    SensorCalibration(const SensorCalibration&) = delete;
    SensorCalibration& operator=(const SensorCalibration&) = delete;

    enum class Method { DiodeLaser, DiffuseLamp };

    // --- the worker
    // The two questions of the "Calibration " button: false when the box is not over the set-up.
    bool askForMethod(Method& method);
    // Starts the method on the worker thread; false while one still runs.
    bool start(Method method, std::function<void(int result)> finished = {});
    bool running() const { return m_running.load(); }
    // Asks a running calibration to stop at its next wait, without waiting for it.
    void requestStop();
    // Asks a running calibration to stop and joins it.
    void stop();
    // Joins a calibration that ended on its own.
    void join();

    // --- the methods: 0 after success, 1 otherwise
    int CalibrateWithLaserThread();
    int CalibrateWithDiffuseLampThread();

    // --- common steps
    bool PreChecks();
    bool StartCaptureForCalibration();
    void SetInitialRegisters(int bits);
    void WaitForSettledFrames();
    // The calibration's own exposure change: automatic exposure off, at once or pending.
    void SetExposure(double milliseconds, bool now);
    bool StampAndStoreCalibration();
    bool StoreIdentityInEeprom();
    void DarkStatistics(int bits);

    // --- diode laser
    void SearchDarkRegisters(int bits, std::array<AttemptRecord, 32>& records);
    bool SelectSaturationSetting(int bits, const std::array<AttemptRecord, 32>& records,
                                 AttemptRecord& chosen);
    void WriteRecord(int bits, const AttemptRecord& record);
    AttemptRecord ReadRecord(int bits);

    // --- diffuse lamp
    bool RunLampAttempt(int bits);
    bool SetMinimumSignal();
    bool SetUniformities();
    void SetExposureTime();
    bool SetMaxGain();
    void SendJigDarkAndWait();

    // --- registers of a bit depth (98..103, 121) in the identity block
    int reg(int bits, int sensorRegister);
    void setReg(int bits, int sensorRegister, int value);

    // Flags of the dialog.
    int m_v3 = 1;           // "V3 Sensor"
    int m_method = 1;       // 1 diffuse lamp, 0 diode laser
    int m_ir = 0;           // IR camera
    int m_attemptCount = 0; // laser: attempts of the last dark search
    CalibrationStatistics statistics() const;

    // Lamp bookkeeping, readable once a run has ended.
    int m_errorCode = 0;
    std::array<int, 2> m_lampAttempts{0, 0};    // attempts each bit depth needed
    double m_lampExposureMs = 0;                // exposure the last exposure step chose
    std::array<int, 2> m_lastDarkLevel{-1, -1}; // dark level the offset step saw last

    static constexpr const char* kCaption = "Calibration";

private:
    struct Stopped {};
    struct Failed {
        std::string message;
    };
    void checkStop() const;
    void wait(std::chrono::milliseconds duration);
    void message(const std::string& text) const;
    // Sends a command of the run to the jig; a command the port does not take ends the run.
    void jig(char command);
    static int index(int bits) { return bits == 10 ? 0 : 1; }
    int fullScale() const { return 1 << m_bits; }
    // Closing steps after a failure that ends a run midway.
    void failureCleanup();
    int runGuarded(int (SensorCalibration::*method)());
    int laser();
    int lamp();
    bool lampBitDepth(int bits, int base);
    void saturationStatistics(int bits, double average);
    void resetVramp();

    CalibrationHost& m_host;
    const CalibrationWaits m_waits;
    std::atomic<bool> m_stop{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    std::atomic<bool> m_running{false};
    std::jthread m_worker;

    mutable std::mutex m_statsMutex;
    CalibrationStatistics m_stats; // guarded by m_statsMutex

    // State of the running lamp attempt.
    int m_bits = 10;
    int m_base = 0;
    int m_direction = 2;
    bool m_restart = false;
    double m_best = 0;
    int m_offsetSteps = 0;
    int m_lampAttempt = 0;
};

} // namespace lumetra::service
