#pragma once

#include "analysis/COptionPage.h"
#include "m2/M2CalibrationPageModel.h"

class M2PageHost;

// The M2 "Parameters" page (dialog 439) of the Real Time and Calibration At Lens modes: the
// wavelength, focal length and lens-sensor distance one after the other, Calibrate, Reset and
// the .m2 file. The rules live in M2CalibrationPageModel.
class CTabM2Parameters : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 439;

    explicit CTabM2Parameters(M2PageHost& host, QWidget* parent = nullptr);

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
    M2CalibrationPageModel m_model;
};
