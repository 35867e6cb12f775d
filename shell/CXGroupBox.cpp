/*
 * Paints a group box by hand in place of the Qt style. The setters store one property, ask for a
 * repaint and return the object, so calls can be chained. paintEvent derives all geometry from the
 * current title, font, icon and alignments on each run, in a fixed order: background, frame or
 * header line, a cleared caption band over that line, then icon and text. The band's rectangle is
 * kept for captionRect, which therefore reflects the last paint and not a property set since.
 */
#include "shell/CXGroupBox.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

CXGroupBox::CXGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    const QPalette pal = QApplication::palette();
    m_textColor = pal.color(QPalette::ButtonText);
    m_backgroundColor = pal.color(QPalette::Button);
    // Room for the caption band above the content.
    setContentsMargins(6, kIconSize / 2 + 6, 6, 6);
}

void CXGroupBox::redraw() {
    // update() only schedules a paint, and Qt merges several requests, so a chain of setters costs
    // one repaint.
    update();
}

CXGroupBox& CXGroupBox::SetBorderColor(const QColor& colour) {
    m_borderColor = colour;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetBackgroundColor(const QColor& colour) {
    m_backgroundColor = colour;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetTextColor(const QColor& colour) {
    m_textColor = colour;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetIcon(const QIcon& icon) {
    m_icon = icon;
    // A size of 0 stands for no icon; the layout and drawing code test this number and not the
    // icon itself.
    m_iconSize = icon.isNull() ? 0 : kIconSize;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetControlStyle(ControlStyle style) {
    m_controlStyle = style;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetBorderStyle(BorderStyle style) {
    m_borderStyle = style;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetIconAlignment(Alignment alignment) {
    m_iconAlignment = alignment;
    redraw();
    return *this;
}

CXGroupBox& CXGroupBox::SetTextAlignment(Alignment alignment) {
    m_textAlignment = alignment;
    redraw();
    return *this;
}

void CXGroupBox::paintEvent(QPaintEvent* event) {
    const QRect r = rect();
    if (r.width() <= 0 || r.height() <= 0) {
        return;
    }
    const bool disabledLook = !isEnabled();
    const QPalette sys = QApplication::palette();
    const QColor shadow = sys.color(QPalette::Dark);
    const QColor highlight = sys.color(QPalette::Light);

    const QFontMetrics fm(font());
    const QString text = title();
    const QSize textSize(text.isEmpty() ? 0 : fm.horizontalAdvance(text), fm.height());
    // The band is as high as the taller of icon and text, plus one pixel. With a 32 pixel icon and
    // 16 pixel text h is 33, and without the icon 17.
    const int h = std::max(m_iconSize, text.isEmpty() ? 0 : textSize.height()) + 1;
    // Lowers the top edge by half the band, so the line runs through the middle of the caption: 16
    // pixels down for h = 33.
    QRect frame = r.adjusted(0, h / 2, 0, 0);

    // Straight onto the widget: its window's backing store already buffers the paint, and the
    // paint event's clip keeps a repaint of a part (a child's area) to that part.
    QPainter p(this);
    p.fillRect(event->rect(), m_backgroundColor);

    // A disabled box falls back to the system shadow colour even if a border colour was set.
    const QColor border = (!m_borderColor.isValid() || disabledLook) ? shadow : m_borderColor;
    if (m_controlStyle == Header) {
        p.setPen(border);
        p.drawLine(frame.left(), frame.top(), frame.right(), frame.top());
        if (m_borderStyle == Etched) {
            p.setPen(highlight);
            p.drawLine(frame.left(), frame.top() + 1, frame.right(), frame.top() + 1);
        }
    } else {
        // The two pixel highlight goes first and the one pixel border then covers its outer half,
        // which leaves a light line just inside the frame.
        if (m_borderStyle == Etched) {
            p.setPen(QPen(highlight, 2));
            p.drawRect(frame.adjusted(1, 1, -1, -1));
        }
        p.setPen(QPen(border, 1));
        // QPainter draws a rectangle outline one pixel wider and higher than its size, so the size
        // is cut by one to keep the right and bottom edges inside the widget.
        p.drawRect(frame.adjusted(0, 0, -1, -1));
    }

    // Caption band.
    int contentWidth = m_iconSize + textSize.width();
    // The gap counts only when both icon and text are there: a 32 pixel icon, 8 of spacing and 60
    // of text make 100.
    if (m_iconSize > 0 && !text.isEmpty()) {
        contentWidth += m_iconSpacing;
    }
    int w;
    int left;
    if (m_controlStyle == GroupBox) {
        // Three pixels of padding on either side. In a box 300 wide, content of 100 gives w = 106,
        // so left is 8, 97 or 186 for left, centre and right alignment.
        w = contentWidth + 6;
        switch (m_textAlignment) {
        case AlignCenter:
            left = r.left() + (r.width() - w) / 2;
            break;
        case AlignRight:
            // QRect::right() is the last pixel inside, hence the + 1 to get the outer edge.
            left = r.right() + 1 - m_xMargin - w;
            break;
        default:
            left = r.left() + m_xMargin;
        }
    } else {
        // A header has no side margin; it is padded on both sides when centred, and otherwise only
        // on the side facing the line.
        w = contentWidth + (m_textAlignment == AlignCenter ? 6 : 3);
        switch (m_textAlignment) {
        case AlignCenter:
            left = r.left() + (r.width() - w) / 2;
            break;
        case AlignRight:
            left = r.right() + 1 - w;
            break;
        default:
            left = r.left();
        }
    }
    const QRect caption(left, r.top() + m_yMargin, w, h);
    m_captionRect = caption;
    // Erases the stretch of line behind the caption, so this must come after the frame and before
    // icon and text.
    p.fillRect(caption, m_backgroundColor);

    int x = caption.left() + ((m_controlStyle == GroupBox || m_textAlignment != AlignLeft) ? 3 : 0);
    const int iconTop = frame.top() - m_iconSize / 2;
    const QIcon::Mode mode = disabledLook ? QIcon::Disabled : QIcon::Normal;
    // Both lambdas draw at x and move it on, so the order of the two calls decides which stands on
    // the left.
    auto drawIcon = [&] {
        if (m_iconSize > 0) {
            p.drawPixmap(x, iconTop, m_icon.pixmap(m_iconSize, m_iconSize, mode));
            x += m_iconSize + (text.isEmpty() ? 0 : m_iconSpacing);
        }
    };
    auto drawText = [&] {
        if (!text.isEmpty()) {
            p.setPen(disabledLook ? sys.color(QPalette::Disabled, QPalette::WindowText)
                                  : m_textColor);
            p.drawText(QRect(x, caption.top(), textSize.width() + 1, h), Qt::AlignVCenter, text);
            x += textSize.width() + m_iconSpacing;
        }
    };
    // This alignment only chooses the side of the text the icon is on; the place of the whole
    // caption follows the text alignment.
    if (m_iconAlignment == AlignRight) {
        drawText();
        drawIcon();
    } else {
        drawIcon();
        drawText();
    }
    p.end();
}

CColoredGroupBox::CColoredGroupBox(const QString& caption, QWidget* parent)
    : CXGroupBox(caption, parent) {}

CColoredGroupBox& CColoredGroupBox::applyPageColours() {
    SetBorderColor(QColor(0, 79, 121));
    SetBackgroundColor(QColor(222, 226, 232));
    SetTextColor(QColor(0, 79, 121));
    return *this;
}
