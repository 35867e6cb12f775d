#pragma once

#include "m2/CM2Graph.h"
#include "shell/CColoredDialog.h"

#include <QPoint>
#include <QString>

#include <map>

class CColoredToolBar;
class M2PageHost;
class QAction;
class QTimer;

// The "Curve Display" page of the accessory M2 modes (dialog 381): the caustic graph with its
// legend and axes, a rubber-band zoom, and the toolbar that picks the view (both axes after the
// lens; X or Y before it, once calibrated), the zoom and the picture. The frame owns it.
class CTabM2Curve : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 381;
    static constexpr int kToolbarId = 335;
    static constexpr int kYBeforeLens = 32837;
    static constexpr int kXBeforeLens = 32838;
    static constexpr int kBothAxes = 32839;
    static constexpr int kZoom = 32840;
    static constexpr int kPicture = 32841;

    CTabM2Curve(M2PageHost& host, int sensorHeight, QWidget* parent = nullptr);

    CM2Graph& graph() { return m_graph; }
    // The toolbar's pictures for the state (only while shown); the toolbar corner repaints
    // unless told not to.
    void UpdateCurve(bool noRepaint = false);
    // The graph area repaints (below the toolbar band).
    void repaintGraph();
    QAction* toolbarAction(int command) const;
    bool zoomMode() const { return m_zoomMode; }
    QString picturePath() const { return m_picturePath; }

public slots:
    void OnBothAxes();
    void OnXBeforeLens();
    void OnYBeforeLens();
    void OnZoomMode();
    void OnSavePicture();

signals:
    // The picture asked for was written (or could not be).
    void pictureWritten(const QString& path, bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPoint clampToGraph(const QPoint& point) const;
    void placeToolbar();
    void writePicture();

    M2PageHost& m_host;
    CM2Graph m_graph;
    CColoredToolBar* m_toolbar = nullptr;
    std::map<int, QAction*> m_actions;
    QTimer* m_pictureTimer = nullptr;
    QString m_picturePath;
    bool m_visible = false;
    bool m_painting = false;
    bool m_zoomMode = false;
    bool m_banding = false;
    QPoint m_bandStart;
    QPoint m_bandEnd;
    QPoint m_lastMouse;
};
