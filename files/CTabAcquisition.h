#pragma once

#include "files/AcquisitionPageModel.h"
#include "shell/CColoredDialog.h"

#include <map>

class QLineEdit;
class QRadioButton;
class QPushButton;
class QScrollArea;

// The "Data Acquisition" page of the view (dialog 394): the logging mode, durations, sampling and
// file name. The widgets mirror the model; leaving an edit (focus, Enter, Tab) runs its check.
class CTabAcquisition : public CColoredDialog {
    Q_OBJECT
public:
    explicit CTabAcquisition(QWidget* parent = nullptr);

    lumetra::files::AcquisitionPageModel& model() { return m_model; }
    const lumetra::files::AcquisitionPageModel& model() const { return m_model; }

    bool OnInitDialog() override;
    void EnableControls(bool running) { m_model.EnableControls(running); }
    void Serialize(lumetra::platform::Archive& archive) { m_model.Serialize(archive); }
    void OnBrowseFile();
    // The model's state into the widgets.
    void syncControls();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void leaveEdit(int id);

    lumetra::files::AcquisitionPageModel m_model;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QRadioButton*> m_radios;
    QPushButton* m_browse = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_syncing = false;
};
