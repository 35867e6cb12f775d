#pragma once

#include "analysis/COptionPage.h"
#include "m2/M2CalibrationPageModel.h"

class M2PageHost;

// The M2 "Calibration" page (dialog 390) of the Moving Stage calibration mode: the calibration
// steps one after the other, Measure 1 and 2, Calibrate, Reset, and the .m2 file. The rules live
// in M2CalibrationPageModel.
class CTabM2Calibration : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 390;

    explicit CTabM2Calibration(M2PageHost& host, QWidget* parent = nullptr);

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
