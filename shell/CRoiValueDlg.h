#pragma once

#include "shell/CColoredDialog.h"

class QLineEdit;

// "Enter a new value": the four edges of one M2 detection area, checked against the sensor.
class CRoiValueDlg : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 446;
    static constexpr int kTopId = 1206;
    static constexpr int kLeftId = 1208;
    static constexpr int kRightId = 1210;
    static constexpr int kBottomId = 1209;

    // `fourMegapixel`: the 2048 x 2048 sensor (else 2048 x 1088) bounds the values.
    explicit CRoiValueDlg(bool fourMegapixel, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    // Reads and checks the four fields in the order top, left, right, bottom; the first that is
    // not a whole number or out of range is reported and gets the focus. True when all pass.
    bool DoDataExchange();

    int m_top = 0;
    int m_left = 0;
    int m_right = 0;
    int m_bottom = 0;

public slots:
    void accept() override;

private:
    bool m_fourMegapixel;
    QLineEdit* m_topEdit;
    QLineEdit* m_leftEdit;
    QLineEdit* m_rightEdit;
    QLineEdit* m_bottomEdit;
};
