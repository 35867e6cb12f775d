#pragma once

#include "analysis/OptionPageHost.h"
#include "shell/CColoredDialog.h"

#include <QString>

#include <initializer_list>
#include <vector>

class CColoredGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The common window of the relative-position, fixed-crosshair, divergence and camera-lens pages:
// a settings page that scrolls when the view is smaller than its template, whose group boxes
// stretch with the view down to a right edge of their own, and whose controls mirror the page
// model's control states. Derived pages build their controls and route input to their model.
class COptionPage : public CColoredDialog {
    Q_OBJECT
public:
    COptionPage(int templateId, int templateWidth, int templateHeight, int minimumRight,
                QWidget* parent);

    // Every control to the model's state.
    void refresh();
    // Only the texts of these controls (the per-frame results), without touching the rest.
    void refreshTexts(std::initializer_list<int> ids);

protected:
    virtual const lumetra::analysis::PageControl& pageControl(int id) const = 0;
    virtual void onClicked(int id) = 0;
    // Focus lost (byKey false), or Enter or Tab (byKey true).
    virtual void onEditFinished(int id, const std::string& text, bool byKey) = 0;
    virtual void onEditTyped(int /*id*/, const std::string& /*text*/) {}

    QGridLayout* addGroup(int id, const char* caption, int iconId);
    QWidget* radio(int id, const char* text);
    QWidget* check(int id, const char* text);
    QWidget* button(int id, const char* text);
    QLineEdit* edit(int id, int width);
    // A read-only result box.
    QLineEdit* resultBox(int id, int width);
    QLabel* text(const char* text, int id = 0);
    // The page's picture of an origin moved from the sensor centre.
    QLabel* picture(int id);
    void finishLayout();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finishEdit(int id, bool byKey);
    void clicked(int id);

    QVBoxLayout* m_column = nullptr;
    QScrollArea* m_scroll = nullptr;
    int m_minimumRight = 0;
    std::vector<int> m_ids;
    bool m_handling = false;
};
