#pragma once

#include <QColor>
#include <QGroupBox>
#include <QIcon>

// A group box drawn by the program: a frame (or a header line) with a caption that may carry an
// icon, its own text, background and frame colours, and a grey look while disabled. Each paint is
// built off-screen and reaches the window in one transfer, so it does not flicker while pages are
// redrawn during acquisition. It holds a layout like any group box.
class CXGroupBox : public QGroupBox {
    Q_OBJECT
public:
    enum ControlStyle { GroupBox = 0, Header = 1 };
    enum BorderStyle { Flat = 0, Etched = 1 };
    enum Alignment { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };

    explicit CXGroupBox(const QString& caption = {}, QWidget* parent = nullptr);

    CXGroupBox& SetBorderColor(const QColor& colour);
    CXGroupBox& SetBackgroundColor(const QColor& colour);
    CXGroupBox& SetTextColor(const QColor& colour);
    // Loads a 32 x 32 icon (the size is fixed at 32); a null icon leaves none.
    CXGroupBox& SetIcon(const QIcon& icon);
    CXGroupBox& SetControlStyle(ControlStyle style);
    CXGroupBox& SetBorderStyle(BorderStyle style);
    CXGroupBox& SetIconAlignment(Alignment alignment);
    CXGroupBox& SetTextAlignment(Alignment alignment);

    QColor textColor() const { return m_textColor; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor borderColor() const { return m_borderColor; }
    int iconSize() const { return m_iconSize; }
    // Where the caption was drawn last (for tests and hit checks).
    QRect captionRect() const { return m_captionRect; }

    static constexpr int kIconSize = 32;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();

    QColor m_textColor;
    QColor m_backgroundColor;
    QColor m_borderColor; // invalid: the system shadow colour
    int m_xMargin = 8;
    int m_yMargin = 0;
    int m_iconSpacing = 8;
    QIcon m_icon;
    int m_iconSize = 0;
    ControlStyle m_controlStyle = GroupBox;
    BorderStyle m_borderStyle = Etched;
    Alignment m_iconAlignment = AlignLeft;
    Alignment m_textAlignment = AlignLeft;
    QRect m_captionRect;
};

// The group box every page of the program creates; the pages give it the program's colours.
class CColoredGroupBox : public CXGroupBox {
    Q_OBJECT
public:
    explicit CColoredGroupBox(const QString& caption = {}, QWidget* parent = nullptr);
    // Border and text RGB(0,79,121) on RGB(222,226,232), as every settings page sets them.
    CColoredGroupBox& applyPageColours();
};
