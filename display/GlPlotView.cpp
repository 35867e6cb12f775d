#include "display/GlPlotView.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QWindow>

using namespace std::chrono_literals;

namespace {

QSurfaceFormat viewFormat() {
    QSurfaceFormat surface = QSurfaceFormat::defaultFormat();
    surface.setRenderableType(QSurfaceFormat::OpenGL);
    surface.setVersion(2, 1);
    surface.setProfile(QSurfaceFormat::CompatibilityProfile);
    surface.setDepthBufferSize(16);
    surface.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return surface;
}

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

// The native window the view draws on: it paints when exposed or asked to, and hands its input
// to the view (it lies at the view's origin, so positions need no mapping).
class GlPlotView::Surface : public QWindow {
public:
    explicit Surface(GlPlotView& view) : m_view(view) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(viewFormat());
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        if (isExposed()) {
            m_view.paintSurface();
        }
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            m_view.paintSurface();
            return true;
        }
        if (isInput(event->type())) {
            QCoreApplication::sendEvent(&m_view, event);
            return true;
        }
        return QWindow::event(event);
    }

private:
    GlPlotView& m_view;
};

GlPlotView::GlPlotView(QWidget* parent, const char* redrawEvent, std::chrono::milliseconds idleWait)
    : QWidget(parent), m_redraw(redrawEvent, idleWait, [this] { requestRenderFromThread(); }) {
    setObjectName("OpenGL");
    setAcceptDrops(true);
    m_surface = new Surface(*this);
    m_container = QWidget::createWindowContainer(m_surface, this);
    m_container->setObjectName("OpenGLSurface");
    // The surface's window lies inside the view's own native window, so that widgets stacked
    // over the view (the page's toolbar, native as well) stay above it.
    m_container->setAttribute(Qt::WA_NativeWindow);
    // Drops land on the view: the container takes none and hands them to its parent.
    m_container->setAcceptDrops(false);
    m_container->setGeometry(rect());
}

GlPlotView::~GlPlotView() {
    StopRedrawThread();
    if (m_context) {
        // The views let their GL objects go in their own destructors; nobody listens any more.
        m_context->blockSignals(true);
        if (m_context->makeCurrent(m_offscreen.get())) {
            m_context->doneCurrent();
        }
    }
}

QWindow* GlPlotView::surfaceWindow() const {
    return m_surface;
}

void GlPlotView::Render() {
    update();
}

void GlPlotView::update() {
    if (m_surface->isExposed()) {
        m_surface->requestUpdate();
    }
}

std::intptr_t GlPlotView::OnRender() {
    if (m_redraw.running()) {
        Render();
    }
    return 0;
}

void GlPlotView::makeCurrent() {
    if (!m_context && !m_contextFailed) {
        m_offscreen = std::make_unique<QOffscreenSurface>(nullptr, this);
        m_offscreen->setFormat(viewFormat());
        m_offscreen->create();
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(viewFormat());
        if (!context->create()) {
            qWarning("GL view: no OpenGL context");
            m_contextFailed = true;
            return;
        }
        m_context = std::move(context);
        if (!m_context->makeCurrent(m_surface->handle() != nullptr
                                        ? static_cast<QSurface*>(m_surface)
                                        : static_cast<QSurface*>(m_offscreen.get()))) {
            return;
        }
        initializeGL();
        return;
    }
    if (m_context) {
        m_context->makeCurrent(m_surface->handle() != nullptr
                                   ? static_cast<QSurface*>(m_surface)
                                   : static_cast<QSurface*>(m_offscreen.get()));
    }
}

void GlPlotView::doneCurrent() {
    if (m_context) {
        m_context->doneCurrent();
    }
}

void GlPlotView::followSize() {
    const QSize now(std::max(width(), 1), std::max(height(), 1));
    if (now != m_glSize) {
        m_glSize = now;
        resizeGL(now.width(), now.height());
    }
}

void GlPlotView::paintSurface() {
    if (!m_surface->isExposed()) {
        return;
    }
    // A live view asks for a render after every converted frame; a draw that holds the GUI
    // thread long must not be repeated so often that the frames' deliveries queue up behind it
    // and the processing thread waits for them.
    const auto start = std::chrono::steady_clock::now();
    makeCurrent();
    if (!m_context) {
        return;
    }
    followSize();
    paintGL();
    m_context->swapBuffers(m_surface);
    m_lastDrawCost = std::chrono::steady_clock::now() - start;
    m_redraw.setDelay(lumetra::display::RedrawThread::delayAfterDraw(m_lastDrawCost));
    emit frameSwapped();
}

void GlPlotView::drawOffscreen(const std::function<void()>& read) {
    if (!m_context) {
        return;
    }
    followSize();
    const qreal dpr = devicePixelRatioF();
    QOpenGLFramebufferObject target(
        QSize(static_cast<int>(m_glSize.width() * dpr), static_cast<int>(m_glSize.height() * dpr)),
        QOpenGLFramebufferObject::Depth);
    if (!target.isValid() || !target.bind()) {
        return;
    }
    paintGL();
    glFinish();
    read();
    target.release();
}

QImage GlPlotView::grabFramebuffer() {
    makeCurrent();
    QImage image;
    drawOffscreen([&] {
        const qreal dpr = devicePixelRatioF();
        image = QImage(static_cast<int>(m_glSize.width() * dpr),
                       static_cast<int>(m_glSize.height() * dpr), QImage::Format_RGBA8888);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        image = image.convertToFormat(QImage::Format_RGB32).mirrored();
    });
    doneCurrent();
    return image;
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

bool GlPlotView::event(QEvent* event) {
    // The surface's window shows the cursor the view's handlers set on the view.
    if (event->type() == QEvent::CursorChange) {
        if (testAttribute(Qt::WA_SetCursor)) {
            m_surface->setCursor(cursor());
        } else {
            m_surface->unsetCursor();
        }
    }
    return QWidget::event(event);
}

void GlPlotView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_container->setGeometry(0, 0, event->size().width(), event->size().height());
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
