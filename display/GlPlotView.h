#pragma once

#include "display/RedrawThread.h"

#include <QOpenGLFunctions_2_1>
#include <QOpenGLWidget>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lumetra::display {
class DisplayHost;
}

// What the 2D and 3D views share: a compatibility-profile GL widget (the views draw with the
// fixed-function pipeline) and a redraw thread that wakes on the view's named event and hands
// each render to the GUI thread, one queued render at a time.
class GlPlotView : public QOpenGLWidget, protected QOpenGLFunctions_2_1 {
    Q_OBJECT
public:
    GlPlotView(QWidget* parent, const char* redrawEvent, std::chrono::milliseconds idleWait);
    ~GlPlotView() override;

    void setHost(lumetra::display::DisplayHost* host) { m_host = host; }

    // Schedules a paint on the GUI thread.
    void Render();
    // The redraw thread's request: renders while the thread runs.
    virtual std::intptr_t OnRender();

    virtual void StartRedrawThread();
    void StopRedrawThread();
    // The page has been hidden and the redraw thread stopped: what only drawing needs may go,
    // as long as the next draw after showing brings the same picture back.
    virtual void releaseWhileHidden() {}
    bool redrawRunning() const { return m_redraw.running(); }

    virtual bool OnMouseWheel(unsigned flags, int delta, QPoint point) = 0;
    const std::string& redrawEventName() const { return m_redraw.eventName(); }

    // How long the redraw thread lets requests gather before it asks for the next render.
    std::chrono::milliseconds redrawDelay() const { return m_redraw.delay(); }
    // How long the last paint kept the GUI thread.
    std::chrono::steady_clock::duration lastDrawCost() const { return m_lastDrawCost; }

protected:
    // Times each paint and paces the redraw thread by it (see RedrawThread::delayAfterDraw).
    void paintEvent(QPaintEvent* event) override;
    // With the context current, after textures or buffers were deleted: a software renderer
    // keeps the stores of those its last draw used until another draw binds others, so a view
    // that stops drawing when hidden kept its last image's 16 MB. One empty draw with neither,
    // waited for, lets them go; it leaves the view's framebuffer as it was.
    void letRendererForget();

    lumetra::display::DisplayHost* m_host = nullptr;
    lumetra::display::RedrawThread m_redraw;

private slots:
    void onRenderRequested();

private:
    void requestRenderFromThread();

    std::atomic<bool> m_renderQueued{false};
    std::chrono::steady_clock::duration m_lastDrawCost{};
};
