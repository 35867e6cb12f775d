#pragma once

#include "analysis/COptionPage.h"
#include "m2/M2CalibrationPageModel.h"

class M2PageHost;

// The M2 accessory's calibration page, of one of two kinds told apart by the model's Kind: the
// "Calibration" page (dialog 390) of the Moving Stage calibration mode, its steps one after the
// other with Measure 1 and 2; and the "Parameters" page (dialog 439) of the Real Time and
// Calibration At Lens modes, the wavelength, focal length and lens-sensor distance. Both end with
// Calibrate, Reset and the .m2 file. The rules live in M2CalibrationPageModel.
class CTabM2Calibration : public COptionPage {
    Q_OBJECT
public:
    using Kind = M2CalibrationPageModel::Kind;
    static constexpr int kCalibrationTemplateId = 390;
    static constexpr int kParametersTemplateId = 439;

    CTabM2Calibration(Kind kind, M2PageHost& host, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnBnClickedReset();

    M2CalibrationPageModel& model() { return m_model; }

protected:
    const lumetra::analysis::PageControl& pageControl(int id) const override {
        return m_model.control(id);
    }
    void onClicked(int id) override { m_model.clicked(id); }
    void onEditFinished(int id, const std::string& text, bool) override {
        m_model.editFinished(id, text);
    }
    void onEditTyped(int id, const std::string& text) override { m_model.setEditText(id, text); }

private:
    void addCalibrationSteps();
    void addParametersSteps();

    M2CalibrationPageModel m_model;
};
