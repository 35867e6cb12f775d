#include "display/GlPlotView.h"

#include <QSurfaceFormat>

using namespace std::chrono_literals;

GlPlotView::GlPlotView(QWidget* parent, const char* redrawEvent, std::chrono::milliseconds idleWait)
    : QOpenGLWidget(parent),
      m_redraw(redrawEvent, idleWait, [this] { requestRenderFromThread(); }) {
    setObjectName("OpenGL");
    QSurfaceFormat surface = format();
    surface.setVersion(2, 1);
    surface.setProfile(QSurfaceFormat::CompatibilityProfile);
    surface.setDepthBufferSize(16);
    setFormat(surface);
    setAcceptDrops(true);
}

GlPlotView::~GlPlotView() {
    StopRedrawThread();
}

void GlPlotView::Render() {
    update();
}

std::intptr_t GlPlotView::OnRender() {
    if (m_redraw.running()) {
        Render();
    }
    return 0;
}

void GlPlotView::paintEvent(QPaintEvent* event) {
    // A live view asks for a render after every converted frame; a draw that holds the GUI
    // thread long must not be repeated so often that the frames' deliveries queue up behind it
    // and the processing thread waits for them.
    const auto start = std::chrono::steady_clock::now();
    QOpenGLWidget::paintEvent(event);
    m_lastDrawCost = std::chrono::steady_clock::now() - start;
    m_redraw.setDelay(lumetra::display::RedrawThread::delayAfterDraw(m_lastDrawCost));
}

void GlPlotView::letRendererForget() {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // A triangle of one point covers no pixel.
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        glVertex2f(0.0f, 0.0f);
    }
    glEnd();
    glFinish();
}

void GlPlotView::StartRedrawThread() {
    m_redraw.setDelay(100ms);
    m_redraw.start();
}

void GlPlotView::StopRedrawThread() {
    m_redraw.stop();
}

void GlPlotView::requestRenderFromThread() {
    // Requests arriving while a render waits are the same redraw. The call is posted by name so
    // that Qt builds the event itself.
    if (!m_renderQueued.exchange(true)) {
        QMetaObject::invokeMethod(this, "onRenderRequested", Qt::QueuedConnection);
    }
}

void GlPlotView::onRenderRequested() {
    m_renderQueued.store(false);
    OnRender();
}
