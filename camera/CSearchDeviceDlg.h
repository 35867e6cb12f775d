/*
 * Declares a notice whose picture waits for two flags: m_ready, set by OnInitDialog, and
 * m_pictureSet, set by the first paint that finds the dialog ready.
 */
#pragma once

#include "shell/CColoredDialog.h"

class CColoredGroupBox;
class QLabel;

// The modeless "Searching Device" notice (dialog 435) shown while the camera search enumerates.
class CSearchDeviceDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 435;
    static constexpr int kGroupId = 1188;
    static constexpr int kPictureId = 1189;
    static constexpr int kWaitTextId = 1007;

    explicit CSearchDeviceDlg(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    bool ready() const { return m_ready; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CColoredGroupBox* m_group = nullptr;
    QLabel* m_picture = nullptr;
    bool m_ready = false;
    // Not reset anywhere, so the picture is drawn once per dialog object.
    bool m_pictureSet = false;
};
