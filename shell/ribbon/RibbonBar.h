#pragma once

#include "shell/ribbon/RibbonElement.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QFrame;
class QGridLayout;
class QIODevice;
class QLabel;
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

    // How a panel is laid out: as described, with its large buttons made small, or as one
    // button that opens the panel below it. The ribbon chooses, from the right, the least
    // reduction that fits its width.
    enum class PanelLayout { Full, Compact, Collapsed };
    PanelLayout panelLayout(int category, int panel) const;
    // The panel button of a collapsed panel (null when the panel is not collapsed), and the
    // frame that a click on it opens.
    QToolButton* panelButton(int category, int panel) const;
    QWidget* panelPopup(int category, int panel) const;
    // Lays the panels out for the current width again (after captions changed their widths).
    void fitPanels();

signals:
    void commandTriggered(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Panel;
    void clear();
    void arrange(Panel& panel, PanelLayout layout);
    void openPopup(Panel& panel);
    void closePopup(Panel& panel);
    int categoryWidth(int category) const;
    int availableWidth() const;
    // What a fit depends on: the width and each category's width as laid out.
    std::vector<int> fitSignature() const;

    QToolButton* m_appButton;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    std::map<int, std::unique_ptr<RibbonElement>> m_elements;
    std::map<int, QString> m_iconNames;
    std::vector<std::unique_ptr<RibbonElement>> m_labels;
    std::vector<QStringList> m_panelNames;
    std::vector<std::vector<std::unique_ptr<Panel>>> m_panels;
    bool m_fitPending = false;
    std::vector<int> m_fitSignature;
    std::function<void(RibbonElement&)> m_updateHandler;
};
