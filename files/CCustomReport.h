#pragma once

#include "files/CustomReportOptions.h"
#include "shell/CColoredDialog.h"

#include <functional>

class QCheckBox;

// "Custom Print Report": which lines and pictures the next beam report carries. Modeless, made
// once; "Print" hands the choice to the frame, closing the window withdraws the custom request.
class CCustomReport : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 454;

    CCustomReport();

    bool OnInitDialog() override;
    void OnCheckAll();
    void OnUncheckAll();
    void OnPrint();
    void SetAllOptions(bool state);
    void ClearAllOptions();

    const lumetra::files::CustomReportOptions& options() const { return m_options; }
    bool isChecked(int id) const { return m_options.checked(id); }

    // "Print" (the frame sends itself UM_PRINT_PREPARE) and a close without it.
    std::function<void()> onPrint;
    std::function<void()> onClosed;

private:
    void showOptions();
    lumetra::files::CustomReportOptions m_options;
};
