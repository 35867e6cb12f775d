#pragma once

#include "analysis/OptionPageHost.h"
#include "m2/CM2CalibrationSettings.h"

#include <string>

class M2PageHost;

// The step-by-step calibration of the M2 accessory as the "Calibration" page (Moving Stage
// calibration: wavelength, focal length, lens-sensor distance, ten Measure 1 samples of the waist
// positions, the camera moved back, ten Measure 2 samples, Calibrate) and the "Parameters" page
// (Real Time and Calibration At Lens: the three values, Calibrate) walk it, with the .m2 file's
// Save and Load. The pages show the controls' states and route the user's input here.
class M2CalibrationPageModel {
public:
    enum class Kind { Calibration, Parameters };

    M2CalibrationPageModel(Kind kind, M2PageHost& host);

    Kind kind() const { return m_kind; }
    const lumetra::analysis::PageControl& control(int id) const { return m_controls.at(id); }

    // Dialog initialisation: the first step may run, the page starts reset.
    void InitDialog();
    // Focus left a step edit, or Enter or Tab was pressed in it.
    void editFinished(int id, const std::string& text);
    void setEditText(int id, const std::string& text) { m_controls[id].text = text; }
    void clicked(int id);

    void OnBnClickedMeasure1();
    void OnBnClickedMeasure2();
    void OnBnClickedCalibrate();
    void OnBnClickedReset();
    void OnBnClickedSave();
    void OnBnClickedLoad();

    float m_wavelength = 532.0f;         // nm
    float m_focalLength = 200.0f;        // mm
    float m_lensSensorDistance = 190.0f; // mm
    double m_moveDistance = 10.0;        // mm (calibration page)
    CM2CalibrationSettings m_settings;
    int m_calibrated = 0;
    int m_firstStep = 0;
    // Measure 1 and 2: the sums of the samples, their averages once ten are in.
    double m_waist1X = 0, m_waist1Y = 0, m_waist2X = 0, m_waist2Y = 0;
    double m_reference = 0;
    int m_count1 = 0, m_count2 = 0;
    // The reference position of the calibration in force (sensor um).
    double m_referencePosition = 0;

private:
    // The edit's value: a finite number above 0, else 1 (the edit then shows "1").
    float stepValue(int id, const std::string& text);
    void enable(std::initializer_list<int> ids, bool on);
    void showValues();
    // Save and Load's dialogs: the .m2 filter, asking before replacing.
    static const char* fileFilter();

    Kind m_kind;
    M2PageHost& m_host;
    lumetra::analysis::PageControls m_controls;
};
