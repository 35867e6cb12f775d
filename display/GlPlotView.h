#pragma once

#include "display/RedrawThread.h"

#include <QImage>
#include <QOpenGLFunctions_2_1>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QWindow;

namespace lumetra::display {
class DisplayHost;
}

// What the 2D and 3D views share: a compatibility-profile GL surface (the views draw with the
// fixed-function pipeline) and a redraw thread that wakes on the view's named event and hands
// each render to the GUI thread, one queued render at a time.
//
// The surface is a native window of its own inside the view, drawn and swapped by itself: a GL
// widget drawn into a framebuffer object would put the whole top-level window on the compositing
// road, and every repaint of any widget of the window (the results table changes with every frame)
// would then copy and compose the whole window. Input that reaches the surface's window is handed
// to the view, so the view's event handlers see it as they would on a plain widget.
class GlPlotView : public QWidget, protected QOpenGLFunctions_2_1 {
    Q_OBJECT
public:
    GlPlotView(QWidget* parent, const char* redrawEvent, std::chrono::milliseconds idleWait);
    ~GlPlotView() override;

    void setHost(lumetra::display::DisplayHost* host) { m_host = host; }

    // Schedules a paint on the GUI thread.
    void Render();
    // Asks for a draw of the surface (in place of a widget's repaint).
    void update();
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

    // The view's context, made current on the surface (or, before the surface exists, on an
    // offscreen one); the first call builds it and runs initializeGL. context() is null until
    // then, or when the context could not be made.
    void makeCurrent();
    void doneCurrent();
    QOpenGLContext* context() const { return m_context.get(); }
    // A fresh draw of the view at its size, read back.
    QImage grabFramebuffer();
    // The native window the view draws on (tests look at its placement).
    QWindow* surfaceWindow() const;

signals:
    // A draw reached the screen.
    void frameSwapped();

protected:
    virtual void initializeGL() = 0;
    virtual void resizeGL(int w, int h) = 0;
    virtual void paintGL() = 0;

    // With the context current: a fresh draw into a framebuffer object of the view's size, then
    // `read` with that framebuffer bound (what a picture of the view reads).
    void drawOffscreen(const std::function<void()>& read);

    // With the context current, after textures or buffers were deleted: a software renderer
    // keeps the stores of those its last draw used until another draw binds others, so a view
    // that stops drawing when hidden kept its last image's 16 MB. One empty draw with neither,
    // waited for, lets them go; it leaves the view's framebuffer as it was.
    void letRendererForget();

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    lumetra::display::DisplayHost* m_host = nullptr;
    lumetra::display::RedrawThread m_redraw;

private slots:
    void onRenderRequested();

private:
    class Surface;
    friend class Surface;

    void requestRenderFromThread();
    // Draws the surface and swaps it to the screen, when it is exposed.
    void paintSurface();
    // Before a draw: resizeGL when the view's size changed since the last one.
    void followSize();

    Surface* m_surface = nullptr;   // owned by the container
    QWidget* m_container = nullptr; // a child of the view, filling it
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_offscreen;
    bool m_contextFailed = false;
    QSize m_glSize;
    std::atomic<bool> m_renderQueued{false};
    std::chrono::steady_clock::duration m_lastDrawCost{};
};
