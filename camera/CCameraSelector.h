#pragma once

#include "shell/CColoredDialog.h"

#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QPushButton;

// "Lumetra Selector" (dialog 397): the cameras found, one line each, for the user to choose.
// GUI thread only.
class CCameraSelector : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 397;
    static constexpr int kListId = 1163;
    static constexpr int kMultipleTextId = 1207;
    static constexpr int kChooseTextId = 1208;
    static constexpr int kRescanId = 1209;

    struct Line {
        QString text;
        int data; // the camera's index in the list
    };
    // The lines for these serial numbers (cameras without one are left out) and the line to
    // select for `selected`.
    static std::vector<Line> linesFor(const std::vector<std::string>& serials);
    static int lineToSelect(int selected, int cameraCount);

    explicit CCameraSelector(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void FillList();
    void OnOK();
    void OnRescan();

    // Set by the caller before the dialog opens; the chosen camera's index after OK.
    int m_selected = 0;

private:
    QListWidget* m_list = nullptr;
};
