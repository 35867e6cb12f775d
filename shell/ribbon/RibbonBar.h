#pragma once

#include "shell/ribbon/RibbonElement.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QIODevice;
class QStackedWidget;
class QTabBar;
class QToolButton;

// The main window's ribbon, built from the ribbon description (resources/ribbon.xml): tabs of
// categories, each a row of captioned panels of elements. Every user action sends the element's
// command id through commandTriggered; edits send it when Enter is pressed or the focus leaves a
// changed text, sliders when the position changes.
class RibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr);
    ~RibbonBar() override;

    // Builds the ribbon from a description; false with `error` set when it cannot be read, in
    // which case the ribbon stays empty.
    bool load(QIODevice& description, QString* error = nullptr);
    // The built-in description (the program's resource).
    bool loadDefault(QString* error = nullptr);

    RibbonElement* element(int id) const;
    std::vector<int> commandIds() const;
    QStringList categories() const;
    QStringList panels(int category) const;
    int currentCategory() const;
    void setCurrentCategory(int index);

    // Runs `handler` on every element with a command id (the frame's command-state refresh).
    void setUpdateHandler(std::function<void(RibbonElement&)> handler);
    void refreshStates();

    // Gives a button one of the ribbon's named images ("capture", "stop", ...); false when the
    // element or the image is unknown.
    bool setIcon(int id, const QString& name);

    // Runs the element's command as a user action would (menu items and buttons alike).
    bool trigger(int id);

signals:
    void commandTriggered(int id);

private:
    void clear();

    QToolButton* m_appButton;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    std::map<int, std::unique_ptr<RibbonElement>> m_elements;
    std::map<int, QString> m_iconNames;
    std::vector<std::unique_ptr<RibbonElement>> m_labels;
    std::vector<QStringList> m_panelNames;
    std::function<void(RibbonElement&)> m_updateHandler;
};
