#pragma once

#include "analysis/COptionPage.h"
#include "analysis/LensCalibrationModel.h"

// The "Camera Lens" page (dialog 436): the pixel multiplication factor from a known move of the
// beam. The rules live in LensCalibrationModel.
class CTabCLCalibration : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = lumetra::analysis::lenscal::kDialogId;

    explicit CTabCLCalibration(lumetra::analysis::OptionPageHost& host, QWidget* parent = nullptr);

    bool OnInitDialog() override;

    void OnBnClickedReset();
    void Serialize(lumetra::platform::Archive& archive);

    lumetra::analysis::LensCalibrationModel& model() { return m_model; }

protected:
    const lumetra::analysis::PageControl& pageControl(int id) const override {
        return m_model.control(id);
    }
    void onClicked(int id) override { m_model.click(id); }
    void onEditFinished(int id, const std::string& text, bool byKey) override {
        m_model.editFinished(id, text, byKey);
    }
    void onEditTyped(int id, const std::string& text) override { m_model.setEditText(id, text); }

private:
    lumetra::analysis::LensCalibrationModel m_model;
};
