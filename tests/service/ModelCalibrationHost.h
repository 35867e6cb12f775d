/*
 * Answers the calibration's calls from a sensor model and records what was asked of it. Register
 * writes change the working identity, the bit depth selects which block of it applies, and jig
 * commands switch the lamp; frameSettled then draws a frame from that state and copyFrame hands it
 * out. Storing copies the working identity to a separate EEPROM image, so a test can tell written
 * registers from stored ones. Faults are set through public fields before the run. Nothing is
 * locked, so a test that calibrates on another thread must join it before reading the results.
 */
#pragma once

#include "camera/CCameraDevice.h"
#include "camera/CImageRecord.h"
#include "camera/CameraIdentity.h"
#include "service/CalibrationHost.h"
#include "simulators/JigSensorModel.h"

#include <algorithm>
#include <string>
#include <vector>

// The calibration's host on the jig's sensor model, headless: no USB, no waits. Every settled
// frame is drawn at once from the registers of the current bit depth, the exposure and the
// jig's last command; the camera object only lends its per-frame peak and dark levels.
class ModelCalibrationHost : public lumetra::service::CalibrationHost {
public:
    using Model = lumetra::simulators::JigSensorModel;

    explicit ModelCalibrationHost(Model::Constants constants = Model::Constants{}, int width = 512,
                                  int sensorHeight = 1088)
        : m_model(constants), m_width(width), m_sensorHeight(sensorHeight) {
        // This is set once for the host's lifetime, because setCalibrationFlag only records its
        // argument and does not reach the camera.
        m_camera.m_darkTest = 1;
        m_eeprom = m_identity;
    }

    bool checkProductionShare() override { return shareReachable; }
    bool checkExistingReport() override { return false; }
    JigScan findJig() override {
        jig += 'P';
        // Listed answers are used up in order, and after the last one each search succeeds: with
        // one entry, the second call returns Found. The P is logged whatever the answer.
        return jigAnswers.empty() ? JigScan::Found : takeJigAnswer();
    }
    bool sendJig(char command) override {
        // With a limit of 2, two commands pass and the third fails without being logged or
        // changing the lamp. The P of findJig does not count towards the limit.
        if (jigLinkLostAfter >= 0 && commandsSent >= jigLinkLostAfter) {
            return false;
        }
        ++commandsSent;
        jig += command;
        if (command == 'J') {
            m_lit = true;
        } else if (command == 'G') {
            m_lit = false;
        }
        return true;
    }
    void closeJig() override { ++jigCloses; }
    void finishCalibrationReport() override { ++reports; }

    void startAcquisition() override { m_acquiring = true; }
    void stopAcquisition() override { m_acquiring = false; }
    bool isAcquiring() override { return m_acquiring; }
    double frameRate() override { return m_acquiring && framesComing ? 30 : 0; }
    void useCalibrationProcessing() override { neutral = true; }
    void restoreUserProcessing() override {
        neutral = false;
        ++restores;
    }
    // There is no stale frame to wait out, since each settled frame is drawn from the state at the
    // time of the call.
    void clearSettleFlags() override {}
    // Each successful call draws a new frame, so polling twice raises framesDrawn by two. On false
    // the previous frame stays in place.
    bool frameSettled() override {
        if (!framesComing) {
            return false;
        }
        render();
        return true;
    }
    // The reference is to the host's one frame, which the next successful frameSettled overwrites;
    // a caller that needs the old pixels must copy them first.
    const CImageRecord& copyFrame() override { return m_frame; }

    int bitDepth() override { return m_bits; }
    void setBitDepth(int bits) override { m_bits = bits; }
    std::uint8_t identityByte(std::size_t index) override { return m_identity[index]; }
    void setIdentityByte(std::size_t index, std::uint8_t value) override {
        m_identity[index] = value;
    }
    void setAutoExposure(bool on) override { autoExposure = on; }
    void setExposureNow(double milliseconds) override { m_exposureMs = milliseconds; }
    void setExposurePending(double milliseconds) override {
        // Only the pending path limits the exposure: 500 becomes 200 and 0.01 becomes 0.06, while
        // setExposureNow keeps the value as given.
        m_exposureMs = std::clamp(milliseconds, 0.06, 200.0);
    }
    void setCalibrationFlag(bool on) override { calibrationFlag = on; }
    bool storeIdentityInEeprom(std::chrono::milliseconds) override {
        ++eepromWrites;
        // The version byte is set in the working identity even when the EEPROM is broken. The
        // result is a comparison of the two images, so a broken EEPROM fails as soon as any byte
        // differs.
        m_identity[0] = 1;
        if (!eepromBroken) {
            m_eeprom = m_identity;
        }
        return m_eeprom == m_identity;
    }

    void openProgress(const std::string& text) override { progress.push_back(text); }
    void setProgressText(const std::string& text) override { progress.push_back(text); }
    void setProgressBar(int position) override { bar.push_back(position); }
    void closeProgress() override {}
    void enableMainWindow(bool enable) override { mainWindowEnabled = enable; }

    // Registers of a bit depth as stored: 98, 99, 100, 101, 102, 103, 121.
    std::vector<int> stored(int bits) const {
        // The 10-bit block is bytes 5 to 10 and the 12-bit block bytes 11 to 16; the seventh value
        // lies apart, at 32 or 33.
        const std::size_t first = bits == 10 ? 5 : 11;
        std::vector<int> values;
        for (std::size_t k = 0; k < 6; ++k) {
            values.push_back(m_eeprom[first + k]);
        }
        values.push_back(m_eeprom[bits == 10 ? 32 : 33]);
        return values;
    }
    const CameraIdentity& eeprom() const { return m_eeprom; }
    const CameraIdentity& identity() const { return m_identity; }
    double exposureMs() const { return m_exposureMs; }
    int framesDrawn() const { return m_framesDrawn; }

    // Test settings and what the calibration did.
    bool shareReachable = true;
    // When false, no frame settles and the frame rate reads 0 even during acquisition.
    bool framesComing = true;
    bool eepromBroken = false;
    std::vector<JigScan> jigAnswers;
    // The jig link takes this many commands and then no more (-1: every one).
    int jigLinkLostAfter = -1;
    int commandsSent = 0;
    std::string jig;
    int jigCloses = 0;
    int reports = 0;
    int restores = 0;
    int eepromWrites = 0;
    bool neutral = false;
    bool autoExposure = true;
    bool calibrationFlag = false;
    bool mainWindowEnabled = true;
    std::vector<std::string> progress;
    std::vector<int> bar;

private:
    // The list must not be empty, which findJig checks before calling.
    JigScan takeJigAnswer() {
        const JigScan answer = jigAnswers.front();
        jigAnswers.erase(jigAnswers.begin());
        return answer;
    }

    void render() {
        const std::size_t first = m_bits == 10 ? 5 : 11;
        Model::Readout r;
        r.bits = m_bits;
        r.vramp = m_identity[first + 1];
        // The offset is stored low byte first: 52 followed by 62 gives 62 * 256 + 52 = 15924.
        r.offset = m_identity[first + 3] * 256 + m_identity[first + 2];
        r.pga = m_identity[first + 4];
        r.adc = m_identity[first + 5];
        r.exposureMs = m_exposureMs;
        r.lit = m_lit;
        r.width = m_width;
        r.sensorHeight = m_sensorHeight;
        r.rows = m_sensorHeight;
        // The buffer must have its full size before the model draws into it; the whole sensor
        // height is read out.
        m_image.resize(static_cast<std::size_t>(m_width) * m_sensorHeight);
        m_model.render(r, m_image);
        m_frame.m_width = m_width;
        m_frame.m_height = m_sensorHeight;
        m_frame.m_bits = m_bits;
        m_frame.m_pixels.assign(m_image.begin(), m_image.end());
        m_frame.m_pixelCount = static_cast<std::int32_t>(m_frame.m_pixels.size());
        // This comes after the pixels, size and depth are filled in, because it works on the
        // finished frame.
        m_camera.TrackPeak(m_frame);
        ++m_framesDrawn;
    }

    Model m_model;
    int m_width;
    int m_sensorHeight;
    CCameraDevice m_camera;
    CameraIdentity m_identity;
    CameraIdentity m_eeprom;
    CImageRecord m_frame;
    std::vector<std::uint16_t> m_image;
    int m_bits = 12;
    double m_exposureMs = 0.2;
    bool m_lit = false;
    bool m_acquiring = false;
    int m_framesDrawn = 0;
};
