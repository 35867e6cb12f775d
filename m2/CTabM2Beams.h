#pragma once

#include "analysis/COptionPage.h"
#include "m2/M2BeamsPageModel.h"

class M2PageHost;
class QTableWidget;

// The M2 "Beams" page (dialog 441): the spots' rectangles with their check boxes, how the step
// takes its beams, and the detection area. The rules live in M2BeamsPageModel; the rows are the
// frame's beams list, shown again whenever a step has been handed on.
class CTabM2Beams : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 441;

    // `fourMegapixel` bounds the values of the row editor.
    CTabM2Beams(M2PageHost& host, bool fourMegapixel, QWidget* parent = nullptr);

    bool OnInitDialog() override;

    // The rows of the frame's list into the list control.
    void RefreshList();
    // A checked row appended (the automatic detection's).
    void AddActiveArea(int top, int left, int bottom, int right);
    // 0 when the row's check box is clear (outputs untouched), else its four bounds and 1.
    int GetActiveArea(int row, int& top, int& left, int& bottom, int& right) const;
    void SetDetectionArea(int top, int bottom, int left, int right);
    // Check box 1164's handler; the calibration pages' reset switches it off.
    void OnBnClickedMultipleExposure();
    void SwitchMultipleExposureOff();
    // A double click on `row` (-1: none selected).
    void OnDoubleClickList(int row);

    M2BeamsPageModel& model() { return m_model; }
    QTableWidget* list() const { return m_list; }

protected:
    const lumetra::analysis::PageControl& pageControl(int id) const override {
        return m_model.control(id);
    }
    void onClicked(int id) override;
    void onEditFinished(int id, const std::string& text, bool) override {
        m_model.editFinished(id, text);
    }
    void onEditTyped(int id, const std::string& text) override { m_model.setEditText(id, text); }
    void resizeEvent(QResizeEvent* event) override;

private:
    void showListState();
    void sizeColumns();

    M2PageHost& m_host;
    bool m_fourMegapixel;
    M2BeamsPageModel m_model;
    QTableWidget* m_list = nullptr;
    bool m_filling = false;
};
