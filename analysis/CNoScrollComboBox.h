#pragma once

#include <QComboBox>
#include <QWheelEvent>

// A list whose selection the mouse wheel never changes: turning the wheel over a page scrolls the
// page, not the option under the pointer.
class CNoScrollComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};
