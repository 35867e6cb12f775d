#pragma once

#include <QString>

class QAction;
class QWidget;

// One element of the ribbon: a button, split or menu button, menu item, check box, edit, slider or
// label. Handlers find it by its command id and change its caption, enabled, check, text or
// position; the user's action on it reaches the frame as the command id.
class RibbonElement {
public:
    enum class Kind { Button, Split, Menu, Item, Check, Edit, Slider, Label };

    RibbonElement(int id, Kind kind, QString caption, QString toolTip);

    int id() const { return m_id; }
    Kind kind() const { return m_kind; }
    // The tool tip resource: "description\ntitle".
    const QString& toolTipResource() const { return m_toolTip; }
    QString toolTipTitle() const;
    QString toolTipDescription() const;

    QString caption() const;
    void setCaption(const QString& caption);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isChecked() const;
    void setChecked(bool checked);
    // Edits: the text; other kinds: the caption.
    QString text() const;
    void setText(const QString& text);
    // Sliders.
    int position() const;
    void setPosition(int position);
    int minimum() const;
    int maximum() const;

    // The widget on the ribbon (null for menu items) and the action (menu items, buttons).
    QWidget* widget() const { return m_widget; }
    QAction* action() const { return m_action; }
    RibbonElement* parent() const { return m_parent; }

    void attach(QWidget* widget, QAction* action, RibbonElement* parent);

    // The caption as the ribbon shows it: on two lines on a large button, on one elsewhere.
    static QString shownCaption(const QString& caption, bool large);

private:
    int m_id;
    Kind m_kind;
    QString m_caption;
    QString m_toolTip;
    QWidget* m_widget = nullptr;
    QAction* m_action = nullptr;
    RibbonElement* m_parent = nullptr;
};
