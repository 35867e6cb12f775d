/*
 * Connects the shared option page to a DivergenceModel it owns: control states are read from the
 * model, and typed or finished text is handed to it.
 */
#pragma once

#include "analysis/COptionPage.h"
#include "analysis/DivergenceModel.h"

// The "Divergence" page (dialog 393): the focal-plane divergence of the beam. The rules live in
// DivergenceModel.
class CTabDivergence : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = lumetra::analysis::divergence::kDialogId;

    explicit CTabDivergence(lumetra::analysis::OptionPageHost& host, QWidget* parent = nullptr);

    bool OnInitDialog() override;

    void UpdateDivergence();
    void ApplyFocalLength();
    void SetFocalLength(float mm);
    void Serialize(lumetra::platform::Archive& archive);

    lumetra::analysis::DivergenceModel& model() { return m_model; }
    const lumetra::analysis::DivergenceModel& model() const { return m_model; }

protected:
    const lumetra::analysis::PageControl& pageControl(int id) const override {
        return m_model.control(id);
    }
    // The page adds no buttons, so no click reaches this.
    void onClicked(int) override {}
    // How the edit ended is dropped: Enter, Tab and a lost focus are handled alike.
    void onEditFinished(int id, const std::string& text, bool) override {
        m_model.editFinished(id, text);
    }
    void onEditTyped(int id, const std::string& text) override { m_model.setEditText(id, text); }

private:
    lumetra::analysis::DivergenceModel m_model;
};
