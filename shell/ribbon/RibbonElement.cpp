/*
 * Gives callers one interface to a ribbon element whatever Qt object stands behind it. The
 * constructor keeps the id, kind and raw caption; attach then supplies the widget, the action or
 * both, and the setters write to whichever are present. The getters try the widget first, casting
 * it to the Qt class they need, and fall back to the action, the stored caption or zero. Until
 * attach has run, a caption change is only stored and the enabled and checked states read as
 * false.
 */
#include "shell/ribbon/RibbonElement.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>

#include <cstdlib>

RibbonElement::RibbonElement(int id, Kind kind, QString caption, QString toolTip)
    : m_id(id), m_kind(kind), m_caption(std::move(caption)), m_toolTip(std::move(toolTip)) {}

namespace {

// A caption broken at the blank nearest its middle.
QString breakNearMiddle(const QString& text) {
    int best = -1;
    for (int i = 0; i < text.size(); ++i) {
        // The strict comparison keeps the earlier blank on a tie: "a b c" has its middle at 2 and
        // blanks at 1 and 3, so it breaks after "a".
        if (text[i] == QLatin1Char(' ') &&
            (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2))) {
            best = i;
        }
    }
    if (best < 0) {
        return text;
    }
    return text.left(best) + QLatin1Char('\n') + text.mid(best + 1);
}

} // namespace

QString RibbonElement::shownCaption(const QString& caption, bool large) {
    // A tab in a caption separates its two halves ("Streaming \t 123456"): the two lines of a
    // large button, one blank anywhere else. Qt would draw it as a wide gap, or as the shortcut
    // column of a menu.
    const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
    if (tab < 0) {
        return large ? breakNearMiddle(caption.simplified()) : caption;
    }
    const QString first = caption.left(tab).simplified();
    const QString second = caption.mid(tab + 1).simplified();
    // With one half empty there is nothing to separate, so no stray blank or empty second line
    // appears.
    if (first.isEmpty() || second.isEmpty()) {
        return first + second;
    }
    return first + (large ? QLatin1Char('\n') : QLatin1Char(' ')) + second;
}

QString RibbonElement::toolTipTitle() const {
    const int at = m_toolTip.indexOf(QLatin1Char('\n'));
    return at < 0 ? QString() : m_toolTip.mid(at + 1).trimmed();
}

QString RibbonElement::toolTipDescription() const {
    const int at = m_toolTip.indexOf(QLatin1Char('\n'));
    return (at < 0 ? m_toolTip : m_toolTip.left(at)).trimmed();
}

void RibbonElement::attach(QWidget* widget, QAction* action, RibbonElement* parent) {
    // These are plain pointers: the objects must outlive their use here. The stored caption is not
    // pushed to them.
    m_widget = widget;
    m_action = action;
    m_parent = parent;
}

QString RibbonElement::caption() const {
    return m_caption;
}

void RibbonElement::setCaption(const QString& caption) {
    if (caption == m_caption) {
        return;
    }
    m_caption = caption;
    // The action goes first: where it is a tool button's default action, its change resets the
    // button's text, and the two-line form set below has to win.
    if (m_action != nullptr) {
        m_action->setText(shownCaption(caption, false));
    }
    // QToolButton derives from QAbstractButton, so it must be tested first or large buttons would
    // lose their line break.
    if (auto* tool = qobject_cast<QToolButton*>(m_widget)) {
        tool->setText(
            shownCaption(caption, tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon));
    } else if (auto* button = qobject_cast<QAbstractButton*>(m_widget)) {
        button->setText(shownCaption(caption, false));
    } else if (auto* label = qobject_cast<QLabel*>(m_widget)) {
        label->setText(shownCaption(caption, false));
    }
}

bool RibbonElement::isEnabled() const {
    if (m_widget != nullptr) {
        return m_widget->isEnabled();
    }
    return m_action != nullptr && m_action->isEnabled();
}

void RibbonElement::setEnabled(bool enabled) {
    if (m_action != nullptr) {
        m_action->setEnabled(enabled);
    }
    if (m_widget != nullptr) {
        m_widget->setEnabled(enabled);
    }
}

bool RibbonElement::isChecked() const {
    if (auto* button = qobject_cast<QAbstractButton*>(m_widget)) {
        return button->isChecked();
    }
    return m_action != nullptr && m_action->isChecked();
}

void RibbonElement::setChecked(bool checked) {
    if (m_action != nullptr) {
        // Qt ignores setChecked on an action that is not checkable.
        m_action->setCheckable(true);
        m_action->setChecked(checked);
    }
    if (auto* box = qobject_cast<QCheckBox*>(m_widget)) {
        // Keeps a check set by the program from reaching the box's listeners as if the user had
        // clicked.
        const QSignalBlocker block(box);
        box->setChecked(checked);
    } else if (auto* button = qobject_cast<QToolButton*>(m_widget)) {
        button->setCheckable(true);
        button->setChecked(checked);
    }
}

QString RibbonElement::text() const {
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget)) {
        return edit->text();
    }
    return m_caption;
}

void RibbonElement::setText(const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget)) {
        // Setting the same text again would still move the cursor and drop the undo history.
        if (edit->text() != text) {
            edit->setText(text);
        }
        return;
    }
    setCaption(text);
}

int RibbonElement::position() const {
    auto* slider = qobject_cast<QSlider*>(m_widget);
    return slider != nullptr ? slider->value() : 0;
}

void RibbonElement::setPosition(int position) {
    if (auto* slider = qobject_cast<QSlider*>(m_widget)) {
        // Without the block, valueChanged would report a position set by the program like a user's
        // move. Qt clamps the value to the slider's range.
        const QSignalBlocker block(slider);
        slider->setValue(position);
    }
}

int RibbonElement::minimum() const {
    auto* slider = qobject_cast<QSlider*>(m_widget);
    return slider != nullptr ? slider->minimum() : 0;
}

int RibbonElement::maximum() const {
    auto* slider = qobject_cast<QSlider*>(m_widget);
    return slider != nullptr ? slider->maximum() : 0;
}
