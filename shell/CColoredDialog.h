#pragma once

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QPointer>

#include <functional>

class CColoredGroupBox;
class QScrollArea;
class QKeyEvent;
class QVBoxLayout;

// Dialog results as the program's callers read them.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDCONTINUE = 4;

// Base of nearly every dialog and page: one flat look (RGB(222,226,232) behind the dialog and its
// static texts, black text), controls found by their resource id, and the program-wide rule that
// paints the four measure result boxes red while background subtraction is off.
class CColoredDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QColor kBackground{222, 226, 232};
    static inline const QColor kText{0, 0, 0};
    // Result boxes shown red while background subtraction is off.
    static constexpr int kResultIds[] = {1032, 1033, 1034, 1046};

    explicit CColoredDialog(int templateId, QWidget* parent = nullptr);

    int templateId() const { return m_templateId; }

    // Controls keep their resource ids: registered here, found with item().
    static void setItemId(QWidget* control, int id);
    static int itemId(const QWidget* control);
    template <class T>
    T* addItem(int id, T* control) {
        setItemId(control, id);
        return control;
    }
    QWidget* item(int id) const;
    template <class T>
    T* itemAs(int id) const {
        return qobject_cast<T*>(item(id));
    }

    // Runs the modal loop: IDOK, IDCANCEL (also for Escape) or the value given to EndDialog.
    int DoModal();
    void EndDialog(int result) { done(result); }
    // Shows the dialog modeless.
    void Create();

    // Runs once, before the dialog is first shown (derived classes call the base first).
    virtual bool OnInitDialog();
    // Runs OnInitDialog now unless it has run: a child page is set up when it is created, shown
    // or not, so that its timers and its share of the ribbon work from the start.
    void ensureInitialised();

    // Re-applies the colour rules (read-only boxes, result boxes) to the dialog's controls.
    void refreshColours();
    // The result boxes are red while the dialogs host says so (background subtraction off);
    // otherwise they keep their normal colour.
    // Re-applies the colour rules in every open dialog of this base.
    static void refreshAllColours();

public slots:
    void accept() override { done(IDOK); }
    void reject() override { done(IDCANCEL); }

protected:
    // A settings page larger than its tab scrolls: the page's controls go into the returned column,
    // laid on a content widget of the template's size in the page colour.
    QVBoxLayout* makeScrollingPage(int templateWidth, int templateHeight, QScrollArea** scroll);
    // A group box of a settings page with the page colours, its id and its icon.
    CColoredGroupBox* addPageGroup(int id, const char* caption, int iconId);
    // The keys of a settings page: Escape goes to the frame (the page must not close itself),
    // Enter finishes an edit and never presses a default button.
    void pageKeyPressEvent(QKeyEvent* event);

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_templateId;
    bool m_initialised = false;
    // Controls found by item(): a page's refresh asks for each of its controls on every frame.
    mutable QHash<int, QPointer<QWidget>> m_items;
};
