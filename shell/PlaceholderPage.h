#pragma once

#include "shell/CColoredDialog.h"

// Stands in for a page whose own class is not part of the program yet, keeping the slot's dialog
// id and caption so the real page can take its place: a dark display page in the outlook pane or
// a light settings page in the view.
class PlaceholderPage : public CColoredDialog {
    Q_OBJECT
public:
    enum class Look { Display, Settings };
    PlaceholderPage(int templateId, const QString& caption, Look look, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    Look m_look;
};
