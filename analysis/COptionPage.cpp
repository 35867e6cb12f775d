/*
 * Builds settings pages out of numbered controls and keeps them equal to the control states that a
 * derived page supplies through pageControl. The builder methods create a control, connect its
 * input and file its id in m_ids, apart from the picture and texts without an id. Clicks and
 * finished edits go through clicked or finishEdit to the derived page's handlers, and refresh then
 * writes the resulting state back. A derived constructor adds its groups first and calls
 * finishLayout last.
 */
#include "analysis/COptionPage.h"

#include "shell/CXGroupBox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Marks the lines made by edit(), so that eventFilter finishes those and no other watched object.
constexpr const char* kEditProperty = "lumetraPageEdit";
}

COptionPage::COptionPage(int templateId, int templateWidth, int templateHeight, int minimumRight,
                         QWidget* parent)
    : CColoredDialog(templateId, parent), m_minimumRight(minimumRight) {
    // A dialog is a window of its own even with a parent; this flag makes it an embedded child.
    setWindowFlags(Qt::Widget);
    m_column = makeScrollingPage(templateWidth, templateHeight, &m_scroll);
}

QGridLayout* COptionPage::addGroup(int id, const char* caption, int iconId) {
    auto* box = addPageGroup(id, caption, iconId);
    // The box follows the view's width but its right edge never comes left of the page's own.
    box->setMinimumWidth(m_minimumRight - 20);
    m_column->addWidget(box);
    m_ids.push_back(id);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(12, 40, 12, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    return grid;
}

QWidget* COptionPage::radio(int id, const char* label) {
    auto* b = addItem(id, new QRadioButton(QString::fromUtf8(label)));
    // Qt would keep one radio of a group checked and refuse to uncheck it, so refresh could not
    // show every state of the model; exclusivity is left to the model.
    b->setAutoExclusive(false);
    connect(b, &QAbstractButton::clicked, this, [this, id] { clicked(id); });
    m_ids.push_back(id);
    return b;
}

QWidget* COptionPage::check(int id, const char* label) {
    auto* b = addItem(id, new QCheckBox(QString::fromUtf8(label)));
    connect(b, &QAbstractButton::clicked, this, [this, id] { clicked(id); });
    m_ids.push_back(id);
    return b;
}

QWidget* COptionPage::button(int id, const char* label) {
    auto* b = addItem(id, new QPushButton(QString::fromUtf8(label)));
    // An auto-default button would answer Enter, the key that finishes an edit.
    b->setAutoDefault(false);
    connect(b, &QAbstractButton::clicked, this, [this, id] { clicked(id); });
    m_ids.push_back(id);
    return b;
}

QLineEdit* COptionPage::edit(int id, int width) {
    auto* line = addItem(id, new QLineEdit);
    line->setMaximumWidth(width);
    line->setProperty(kEditProperty, true);
    line->installEventFilter(this);
    // textEdited comes only from typing, so the setText calls in refresh and refreshTexts do not
    // reach onEditTyped.
    connect(line, &QLineEdit::textEdited, this,
            [this, id](const QString& t) { onEditTyped(id, t.toStdString()); });
    connect(line, &QLineEdit::returnPressed, this, [this, id] { finishEdit(id, true); });
    m_ids.push_back(id);
    return line;
}

QLineEdit* COptionPage::resultBox(int id, int width) {
    auto* line = addItem(id, new QLineEdit);
    line->setMaximumWidth(width);
    line->setReadOnly(true);
    m_ids.push_back(id);
    return line;
}

QLabel* COptionPage::text(const char* label, int id) {
    auto* l = new QLabel(QString::fromUtf8(label));
    l->setWordWrap(true);
    // Id 0 marks a fixed caption, which refresh does not visit.
    if (id > 0) {
        addItem(id, l);
        m_ids.push_back(id);
    }
    return l;
}

// The frame's centre is (75, 55) and the moved origin (105, 35), 30 right and 20 up. The id stays
// out of m_ids, so refresh leaves the picture alone.
QLabel* COptionPage::picture(int id) {
    QPixmap pixmap(150, 110);
    pixmap.fill(kBackground);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 79, 121), 1));
    p.drawRect(5, 5, 140, 100);
    p.drawLine(75, 5, 75, 105);
    p.drawLine(5, 55, 145, 55);
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawLine(105, 15, 105, 55);
    p.drawLine(85, 35, 125, 35);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(QPointF(105, 35), 3, 3);
    p.setPen(QPen(QColor(0, 79, 121), 1, Qt::DashLine));
    p.drawLine(75, 55, 105, 35);
    p.end();
    auto* l = addItem(id, new QLabel);
    l->setPixmap(pixmap);
    return l;
}

void COptionPage::finishLayout() {
    // The stretch takes the spare height and keeps the groups at the top; a group added later
    // would land below it.
    m_column->addStretch(1);
}

void COptionPage::refresh() {
    for (int id : m_ids) {
        QWidget* widget = item(id);
        if (widget == nullptr) {
            continue;
        }
        const auto& state = pageControl(id);
        widget->setEnabled(state.enabled);
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            // Push buttons carry no checked state to mirror.
            if (qobject_cast<QPushButton*>(widget) == nullptr) {
                const QSignalBlocker blocker(b);
                b->setChecked(state.checked);
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // An empty model text keeps the label's built-in wording.
            if (!state.text.empty()) {
                label->setText(QString::fromStdString(state.text));
            }
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            const QString t = QString::fromStdString(state.text);
            // setText moves the cursor to the end, so an unchanged text is left alone.
            if (line->text() != t) {
                const QSignalBlocker blocker(line);
                line->setText(t);
            }
        }
    }
    refreshColours();
}

void COptionPage::refreshTexts(std::initializer_list<int> ids) {
    for (int id : ids) {
        const QString t = QString::fromStdString(pageControl(id).text);
        if (auto* line = itemAs<QLineEdit>(id)) {
            if (line->text() != t) {
                line->setText(t);
            }
        } else if (auto* label = itemAs<QLabel>(id)) {
            if (label->text() != t && !t.isEmpty()) {
                label->setText(t);
            }
        }
    }
}

void COptionPage::clicked(int id) {
    if (m_handling) {
        return;
    }
    // Drops clicks and edit finishes that arrive while the handler runs; refresh follows once the
    // model has settled.
    m_handling = true;
    onClicked(id);
    m_handling = false;
    refresh();
}

void COptionPage::finishEdit(int id, bool byKey) {
    // A message box raised while handling takes the focus and would finish the edit again.
    if (m_handling) {
        return;
    }
    auto* line = itemAs<QLineEdit>(id);
    if (line == nullptr) {
        return;
    }
    m_handling = true;
    onEditFinished(id, line->text().toStdString(), byKey);
    m_handling = false;
    refresh();
}

bool COptionPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched->property(kEditProperty).toBool()) {
        // refresh may disable the line that has the focus, which sends a FocusOut too; the
        // isEnabled test keeps that from finishing the edit.
        auto* line = static_cast<QLineEdit*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup (a menu, a box of our own) takes the focus only for a moment.
        if (reason != Qt::PopupFocusReason && line->isEnabled()) {
            // Tab and Shift+Tab count as a key, like Enter; a mouse click elsewhere gives byKey
            // false.
            finishEdit(itemId(line),
                       reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        }
    }
    return CColoredDialog::eventFilter(watched, event);
}

void COptionPage::keyPressEvent(QKeyEvent* event) {
    pageKeyPressEvent(event);
}
