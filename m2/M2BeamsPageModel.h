#pragma once

#include "analysis/OptionPageHost.h"

#include <string>

class M2PageHost;

// The M2 "Beams" page without its widgets: how the step takes its beams (detected, the listed
// areas, or one listed area per image with its own exposure), the list's visibility, and the
// detection area's four edits with their clamps. The list's rows are the frame's.
class M2BeamsPageModel {
public:
    explicit M2BeamsPageModel(M2PageHost& host);

    const lumetra::analysis::PageControl& control(int id) const { return m_controls.at(id); }
    bool listShown() const { return m_listShown; }

    // Dialog initialisation: the list hidden, the area the whole image of the current camera.
    void InitDialog();
    // Check box 1164 as the user left it (`checked`), or with m_restore set the stored state.
    void OnBnClickedMultipleExposure(bool checked);
    // The calibration pages' reset: multiple exposure off as if restored to 0.
    void SwitchMultipleExposureOff();
    void OnBnClickedManualAreas(bool checked);
    // A double click in the list: whether the row's values may be edited (the page then asks and
    // stores them); the step runs again and the 2D view redraws afterwards either way.
    bool DoubleClickEditsRow() const { return m_manualAreasOff == 0; }
    void AfterDoubleClick();
    // A row of the list selected: the frame displays the frames of its exposure entry.
    void SelectRow(int row);
    void setEditText(int id, const std::string& text) { m_controls[id].text = text; }
    // An area edit finished: its value read and clamped, the area handed to the 2D view.
    void editFinished(int id, const std::string& text);
    // The area as the 2D view drew it (rows from the image's top).
    void SetDetectionArea(int top, int bottom, int left, int right);

    int m_multipleExposure = 0;
    int m_restore = 0;
    int m_manualAreasOff = 1;
    int m_selectedRow = 0;
    int m_left = 0, m_top = 0, m_bottom = 0, m_right = 0;

private:
    void recomputeUnlessBusy();
    void showArea();

    M2PageHost& m_host;
    lumetra::analysis::PageControls m_controls;
    bool m_listShown = false;
};
