#pragma once

#include "shell/CColoredDialog.h"

#include <QSize>

class CImageRecord;
class M2PageHost;
class M2ResultsModel;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

// The M2 "Results" page (dialog 382): the beam before and after the lens per axis, BPP, M2 and
// the astigmatism. The texts and the rules are M2ResultsModel's (the frame's, which the fits
// fill); the page shows them and repaints whenever they change. Enter and Escape never close it.
class CTabM2Measure : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 382;
    // Inner group boxes: Before Lens and After Lens of the X, Y and astigmatism columns.
    static constexpr int kGroupXBefore = 1424, kGroupXAfter = 1425;
    static constexpr int kGroupYBefore = 1426, kGroupYAfter = 1427;
    static constexpr int kGroupAstigBefore = 1431, kGroupAstigAfter = 1433;
    static constexpr int kPictureId = 1455;

    explicit CTabM2Measure(M2PageHost& host, QWidget* parent = nullptr);
    ~CTabM2Measure() override;

    bool OnInitDialog() override;

    // Every text again from the current results (and the derived astigmatism stored).
    void UpdateResults();
    // UpdateResults, then the results into `image`'s M2 block; the page repaints.
    void GetResults(CImageRecord& image);
    // `image`'s M2 block shown, its lens calibration back in force on the frame (Show Saved).
    void SetResults(const CImageRecord& image);

    M2ResultsModel& model() { return m_model; }
    // Set by the shell: the M2 tools (list and stage) are open.
    int m_listAndStage = 0;

public slots:
    // OnOK and OnCancel: a page of the view is never closed.
    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshTexts();
    QGridLayout* addGroup(QGridLayout* parent, int row, int column, int id, const char* caption,
                          int iconId);
    void addRow(QGridLayout* grid, int row, const char* label, int id, const char* unit);
    QLineEdit* addM2Box(QGridLayout* grid, int row, int labelId, int valueId);

    M2PageHost& m_host;
    M2ResultsModel& m_model;
    // The X, Y and astigmatism columns side by side as far as the page's width allows, the
    // others below them: none is out of sight to the right.
    void placeColumns();

    QScrollArea* m_scroll = nullptr;
    QGridLayout* m_columns = nullptr;
    QWidget* m_axisGroups[2] = {};
    QWidget* m_astigmatism = nullptr;
    int m_columnCount = 3;
};
