/*
 * Gives dialogs and settings pages one palette, finds their controls by a number stored on each
 * widget, and runs their set-up once. DoModal, Create and the show event all go through
 * ensureInitialised, so whichever comes first triggers OnInitDialog. refreshColours works out the
 * colours afresh from the controls' present state and the dialogs host, and it has to run again
 * after either changes.
 */
#include "shell/CColoredDialog.h"

#include "resources/GroupIcons.h"
#include "shell/CXGroupBox.h"
#include "shell/FrameHosts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// setItemId writes the id under this property name and itemId reads it back, so both must use the
// same one.
constexpr const char* kIdProperty = "lumetraResourceId";

bool isResultId(int id) {
    for (int r : CColoredDialog::kResultIds) {
        if (r == id) {
            return true;
        }
    }
    return false;
}

} // namespace

CColoredDialog::CColoredDialog(int templateId, QWidget* parent)
    : QDialog(parent), m_templateId(templateId) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kText);
    pal.setColor(QPalette::Button, kBackground);
    setPalette(pal);
    // A dialog embedded as a child page would not fill its own background without this.
    setAutoFillBackground(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// An object name set earlier is kept; otherwise id 351 gives the name "id351".
void CColoredDialog::setItemId(QWidget* control, int id) {
    control->setProperty(kIdProperty, id);
    if (control->objectName().isEmpty()) {
        control->setObjectName(QStringLiteral("id%1").arg(id));
    }
}

// 0 stands for a control without an id, so 0 cannot serve as a real one.
int CColoredDialog::itemId(const QWidget* control) {
    const QVariant v = control->property(kIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* CColoredDialog::item(int id) const {
    // A control found before is taken while it lives, keeps its id and is still ours.
    if (const auto found = m_items.constFind(id); found != m_items.constEnd()) {
        // The QPointer reads as null once the control has been destroyed.
        QWidget* known = found->data();
        if (known != nullptr && itemId(known) == id && isAncestorOf(known)) {
            return known;
        }
    }
    // With duplicate ids the first child found wins. A miss is not remembered, so asking for an
    // absent id walks the whole widget tree each time.
    const auto children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (itemId(child) == id) {
            m_items.insert(id, child);
            return child;
        }
    }
    return nullptr;
}

int CColoredDialog::DoModal() {
    ensureInitialised();
    return exec();
}

void CColoredDialog::Create() {
    ensureInitialised();
    show();
}

bool CColoredDialog::OnInitDialog() {
    refreshColours();
    update();
    return true;
}

void CColoredDialog::ensureInitialised() {
    if (!m_initialised) {
        // Set before the call, so that an OnInitDialog which shows the dialog does not start
        // itself again.
        m_initialised = true;
        OnInitDialog();
    }
}

void CColoredDialog::showEvent(QShowEvent* event) {
    ensureInitialised();
    // Repeated on each show, because read-only states or the red flag may have changed while the
    // dialog was hidden.
    refreshColours();
    QDialog::showEvent(event);
}

// Reacts to the dialog's own enabled state. A change to a single control is reported to that
// control, so the caller must then run refreshColours.
void CColoredDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        refreshColours();
    }
    QDialog::changeEvent(event);
}

void CColoredDialog::refreshColours() {
    const bool redResults = lumetra::shell::frameHosts().dialogs().resultsInRed();
    // The normal edit background comes from the application palette, since the control's own may
    // still hold the flat colour of an earlier run.
    const QPalette base = QApplication::palette();
    for (QWidget* child : findChildren<QWidget*>()) {
        QPalette pal = child->palette();
        bool changed = false;
        // Edit boxes that cannot be typed into take the dialog's colours, like static texts.
        if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            const bool flat = edit->isReadOnly() || !edit->isEnabled();
            pal.setColor(QPalette::Base, flat ? kBackground : base.color(QPalette::Base));
            changed = true;
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(child)) {
            const bool flat = text->isReadOnly() || !text->isEnabled();
            pal.setColor(QPalette::Base, flat ? kBackground : base.color(QPalette::Base));
            changed = true;
        }
        // Applied on top of the edit rule: a read-only line edit with id 1032 gets the dialog's
        // background and, with the flag set, red text. Black is set explicitly otherwise, which
        // undoes an earlier red.
        if (isResultId(itemId(child))) {
            const QColor colour = redResults ? QColor(255, 0, 0) : kText;
            pal.setColor(QPalette::Text, colour);
            pal.setColor(QPalette::WindowText, colour);
            pal.setColor(QPalette::ButtonText, colour);
            changed = true;
        }
        if (changed) {
            child->setPalette(pal);
        }
    }
}

// Hidden dialogs are included, as allWidgets does not look at visibility.
void CColoredDialog::refreshAllColours() {
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* dialog = qobject_cast<CColoredDialog*>(w)) {
            dialog->refreshColours();
        }
    }
}

QVBoxLayout* CColoredDialog::makeScrollingPage(int templateWidth, int templateHeight,
                                               QScrollArea** scroll) {
    // A widget takes only one layout, so call this once, on a page that has none yet.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    // The content grows with the area but not below its minimum size; when the area is smaller,
    // scroll bars appear.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    outer->addWidget(area);

    auto* content = new QWidget;
    content->setMinimumSize(templateWidth, templateHeight);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, kBackground);
    content->setPalette(pal);
    // The scroll area takes ownership of the content here.
    area->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    if (scroll != nullptr) {
        *scroll = area;
    }
    return column;
}

CColoredGroupBox* CColoredDialog::addPageGroup(int id, const char* caption, int iconId) {
    auto* group = addItem(id, new CColoredGroupBox(QString::fromUtf8(caption)));
    group->applyPageColours();
    group->SetIcon(lumetra::res::groupIcon(iconId));
    return group;
}

void CColoredDialog::pageKeyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (parentWidget() != nullptr) {
            // The queue owns the posted copy and delivers it later, after this handler has
            // returned. Passing Escape to QDialog instead would end in reject() and close the
            // page.
            QCoreApplication::postEvent(
                parentWidget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
