/*
 * Turns camera frames into a height field and draws it as a coloured surface with fixed-function
 * OpenGL. A converter fills a back field under one mutex, swaps it to the front under a second and
 * signals the redraw event. The paint then builds vertices from the front field in a mapped GL
 * buffer and draws them strip by strip. Mouse and view commands only change the view transform and
 * signal the same event, so turning the surface needs no new upload. GL buffers belong to one
 * context and are rebuilt from the field whenever they have been dropped.
 */
#include "display/CPlot3D.h"

#include "camera/CImageRecord.h"
#include "display/DisplayHost.h"
#include "display/DisplayPalette.h"
#include "display/FileDrop.h"
#include "display/PixelConversion.h"
#include "display/SaveGlFrontBufferBmp.h"
#include "platform/NamedEvent.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <cmath>

using namespace lumetra::display;
using lumetra::platform::NamedEvent;
using namespace std::chrono_literals;

namespace {
// The constructor hands this name to the base class and the setters signal it, so both sides must
// keep using the same constant.
constexpr const char* kRedrawEvent = "Need3DRedraw";
constexpr float kBackground[3] = {222.0f / 255.0f, 226.0f / 255.0f, 232.0f / 255.0f};
} // namespace

CPlot3D::CPlot3D(QWidget* parent)
    : GlPlotView(parent, kRedrawEvent, 1000ms), m_palette(DisplayPalette::build3D()) {}

CPlot3D::~CPlot3D() {
    // The redraw thread stops first. The disconnect matters because the context may go while the
    // base class is destroyed, when this class's buffers and members are already gone.
    StopRedrawThread();
    disconnect(m_contextGone);
    releaseBuffersInContext();
}

void CPlot3D::SetImage(int width, int height, int bits, const std::int32_t* pixels, int peak,
                       bool notShown, bool fromProcessingThread) {
    // Only processing-thread frames for a page not shown are dropped here, and only while the
    // redraw thread is stopped; a frame from another caller is still converted.
    if (!m_redraw.running() && notShown && fromProcessingThread) {
        return;
    }
    // A shown page draws a live frame only now and then: the frames before the next draw are
    // left alone.
    if (fromProcessingThread && !notShown && !m_liveGate.mayConvert()) {
        return;
    }
    if (width <= 0 || height <= 0) {
        ClearImage();
        return;
    }
    {
        // Lock order is m_convertMutex, then m_mutex. The slow conversion runs under the first
        // alone, so a paint or mouse move needing m_mutex is not held up by it.
        std::lock_guard convert(m_convertMutex);
        const int step = PixelConversion::thinningStep(width, height);
        // Integer division drops the incomplete last column or row: a width of 1000 with a step of
        // 3 gives 333 vertices.
        const int w = width / step;
        const int h = height / step;
        // After a swap the back field is the former front one and may have another size, so it is
        // resized each time; frames of one size reuse its memory.
        m_backValues.resize(static_cast<std::size_t>(w) * h);
        PixelConversion::toHeights(pixels, width, height, step,
                                   PixelConversion::divisor(bits, m_normalise.load(), peak),
                                   m_backValues.data());

        std::lock_guard lock(m_mutex);
        // Swapping exchanges the storage instead of copying it, which keeps the time under m_mutex
        // short.
        m_values.swap(m_backValues);
        m_bits = bits;
        m_step = step;
        m_hasImage = true;
        m_frontFresh = true;
        m_liveGate.converted(!notShown);
        // The view is reset only when the field's size changes, so the user's rotation and zoom
        // survive a run of equal frames. After ClearImage the size is 0, so the next frame resets
        // the view too.
        if (w != m_width || h != m_height) {
            m_width = w;
            m_height = h;
            resetViewLocked();
        }
    }
    if (!notShown) {
        NamedEvent::signal(kRedrawEvent);
    }
}

void CPlot3D::SetImage(const CImageRecord& record, bool notShown, bool fromProcessingThread) {
    // A record whose pixel count does not match its size is passed on with a null pixel pointer,
    // so its short array is not read past the end. A 640 x 480 record must hold 307200 pixels.
    const bool complete =
        record.m_pixels.size() == static_cast<std::size_t>(record.m_width) * record.m_height;
    SetImage(record.m_width, record.m_height, record.m_bits,
             complete && !record.m_pixels.empty() ? record.m_pixels.data() : nullptr,
             record.m_peakValue, notShown, fromProcessingThread);
}

void CPlot3D::ClearImage() {
    {
        std::lock_guard lock(m_mutex);
        m_values.clear();
        m_width = m_height = 0;
        m_hasImage = false;
    }
    NamedEvent::signal(kRedrawEvent);
}

bool CPlot3D::hasImage() const {
    std::lock_guard lock(m_mutex);
    return m_hasImage;
}

View3DTransform CPlot3D::transform() const {
    std::lock_guard lock(m_mutex);
    return m_view;
}

CPlot3D::Field CPlot3D::field() const {
    // Returns a copy made under the lock, so the caller can read it while new frames arrive.
    std::lock_guard lock(m_mutex);
    return {m_width, m_height, m_step, m_values};
}

// The caller must hold m_mutex, which is not recursive. The window size is atomic because resizeGL
// stores it without that lock.
void CPlot3D::resetViewLocked() {
    m_view =
        View3DGeometry::defaultView(m_windowWidth.load(), m_windowHeight.load(), m_width, m_height);
}

void CPlot3D::ResetView() {
    {
        std::lock_guard lock(m_mutex);
        resetViewLocked();
    }
    NamedEvent::signal(kRedrawEvent);
}

void CPlot3D::TopView() {
    {
        std::lock_guard lock(m_mutex);
        m_view = View3DGeometry::topView(m_width, m_height);
    }
    NamedEvent::signal(kRedrawEvent);
}

std::intptr_t CPlot3D::OnRender() {
    if (m_redraw.running()) {
        // The exchange takes the opened-file flag once and turns it into one skipped mouse move.
        // While the redraw thread is stopped the flag stays pending.
        if (m_openedFile.exchange(false)) {
            m_skipNextMove = true;
        }
        Render();
    }
    return 0;
}

void CPlot3D::StartRedrawThread() {
    GlPlotView::StartRedrawThread();
    // Asks for a draw at once, so the view does not wait for the next frame or mouse action.
    NamedEvent::signal(kRedrawEvent);
}

namespace {
// Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
template <typename T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}
template <typename T>
std::size_t bytesOf(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}
} // namespace

void CPlot3D::releaseWhileHidden() {
    {
        // Waits for a running conversion to finish before its scratch field goes. The two locks
        // are taken one after the other, not nested.
        std::lock_guard convert(m_convertMutex);
        release(m_backValues);
    }
    {
        // Only the field stays: the first draw after showing builds the buffers again.
        std::lock_guard lock(m_mutex);
        // Marks the kept field as not yet drawn, so the next paint uploads it again.
        m_frontFresh = m_hasImage;
    }
    if (m_glReady && context() != nullptr) {
        makeCurrent();
        releaseBuffers();
        letRendererForget();
        doneCurrent();
    }
}

std::size_t CPlot3D::surfaceBytes() const {
    std::lock_guard lock(m_mutex);
    return bytesOf(m_values) + bytesOf(m_backValues) + m_vertexBytes + m_indexBytes;
}

void CPlot3D::releaseBuffersInContext() {
    // Deleting buffers needs their context current. Without a context there is nothing to make
    // current, and the call does nothing.
    if (m_glReady && context() != nullptr) {
        makeCurrent();
        releaseBuffers();
        doneCurrent();
    }
}

void CPlot3D::releaseBuffers() {
    if (m_vertexBuffer != 0) {
        glDeleteBuffers(1, &m_vertexBuffer);
    }
    if (m_indexBuffer != 0) {
        glDeleteBuffers(1, &m_indexBuffer);
    }
    forgetBuffers();
}

// The sizes must be cleared with the names: a stale index size would make uploadSurface skip
// filling a newly generated index buffer.
void CPlot3D::forgetBuffers() {
    m_vertexBuffer = m_indexBuffer = 0;
    m_vertexBytes = m_indexBytes = 0;
    m_drawWidth = m_drawHeight = m_indexWidth = m_indexHeight = 0;
}

void CPlot3D::initializeGL() {
    m_glReady = initializeOpenGLFunctions();
    if (!m_glReady) {
        return;
    }
    // A reparented widget gets a new context; the buffers die with the old one, and the next
    // draw builds them from the field again.
    forgetBuffers();
    // Drops the link to the previous context, so only the present one triggers the release. The
    // signal comes while that context can still be made current.
    disconnect(m_contextGone);
    m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                            &CPlot3D::releaseBuffersInContext);
}

void CPlot3D::resizeGL(int w, int h) {
    // Empty sizes are ignored, so the default view is computed from the last usable window size.
    if (w > 0 && h > 0) {
        m_windowWidth.store(w);
        m_windowHeight.store(h);
    }
}

bool CPlot3D::uploadSurface(int width, int height) {
    // Called under m_mutex with the context current: the field's vertices go straight into the
    // vertex buffer, positions (3 ints each) then colours (3 floats each).
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (m_vertexBuffer == 0) {
        glGenBuffers(1, &m_vertexBuffer);
    }
    if (m_indexBuffer == 0) {
        glGenBuffers(1, &m_indexBuffer);
    }
    // The field must hold a value for each vertex, since buildVertices is given only the data
    // pointer and the size.
    if (m_vertexBuffer == 0 || m_indexBuffer == 0 || m_values.size() < count) {
        return false;
    }
    // A 512 x 512 field has 262144 vertices: 3145728 bytes of positions, then as many of colours,
    // 6291456 in all.
    const std::size_t positionBytes = count * 3 * sizeof(std::int32_t);
    const std::size_t bytes = positionBytes + count * 3 * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Fields of one size are built into the same store: the last draw has been shown by now,
    // so mapping it waits for nothing, and a new store for every field kept the heap growing.
    if (m_vertexBytes != bytes) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        m_vertexBytes = bytes;
    }
    auto* mapped = static_cast<unsigned char*>(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    bool built = false;
    if (mapped != nullptr) {
        View3DGeometry::buildVertices(m_values.data(), width, height, m_palette.data(),
                                      reinterpret_cast<std::int32_t*>(mapped),
                                      reinterpret_cast<float*>(mapped + positionBytes));
        // Unmapping can report that the store's contents were lost while mapped; the surface then
        // counts as not built.
        built = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!built) {
        // A zero draw size never matches a real field, so the next paint tries the upload again.
        m_drawWidth = m_drawHeight = 0;
        return false;
    }
    m_drawWidth = width;
    m_drawHeight = height;
    // The indices depend only on the field's size, so a new frame of the same size replaces only
    // the vertices.
    if (m_indexWidth != width || m_indexHeight != height) {
        const auto indices = View3DGeometry::stripIndices(width, height);
        m_indexBytes = indices.size() * sizeof(std::uint32_t);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_indexBytes), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        m_indexWidth = width;
        m_indexHeight = height;
    }
    return true;
}

void CPlot3D::paintGL() {
    if (!m_glReady) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    // The viewport is in device pixels, while the widget's size is in logical ones.
    glViewport(0, 0, static_cast<GLsizei>(w * dpr), static_cast<GLsizei>(h * dpr));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = static_cast<double>(w) / h;
    // The height always spans 400 units and the width follows the aspect: an 800 x 400 window
    // shows -400 to 400 across, so the surface is not stretched.
    glOrtho(-200.0 * aspect, 200.0 * aspect, -200.0, 200.0, -1200.0, 1200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glClearColor(kBackground[0], kBackground[1], kBackground[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    View3DTransform v;
    int rows = 0;
    int length = 0;
    {
        std::lock_guard lock(m_mutex);
        // Reported before the early returns below, so an empty view or a failed upload also counts
        // as a draw for the gate.
        m_liveGate.drawn();
        if (!m_hasImage || m_width <= 0 || m_height <= 0) {
            unsetCursor();
            return;
        }
        // The upload runs only if the field is fresh, its size differs from the built one or the
        // buffer is gone. If it fails, the cleared background stays and m_frontFresh remains set
        // for the next paint.
        if ((m_frontFresh || m_drawWidth != m_width || m_drawHeight != m_height ||
             m_vertexBuffer == 0) &&
            !uploadSurface(m_width, m_height)) {
            return;
        }
        m_frontFresh = false;
        // The view and sizes are copied so that drawing runs without the lock; a converter may
        // swap in a new field meanwhile, as the strips read only the GL buffers.
        v = m_view;
        rows = m_height;
        length = View3DGeometry::stripLength(m_width);
    }
    // The last call acts on a vertex first: it is moved, turned about z, y and x, then scaled.
    glScalef(v.scale, v.scale, v.scale);
    glRotatef(v.rotateX, 1, 0, 0);
    glRotatef(v.rotateY, 0, 1, 0);
    glRotatef(v.rotateZ, 0, 0, 1);
    glTranslatef(v.translateX, v.translateY, v.translateZ);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const std::size_t count = static_cast<std::size_t>(m_drawWidth) * m_drawHeight;
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_INT, 0, nullptr);
    // With a buffer bound, the pointer is a byte offset: the colours start behind count positions
    // of 12 bytes each.
    glColorPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(count * 3 * sizeof(std::int32_t)));
    // A software renderer bins every triangle it is given before it rasterises any: the whole
    // 512 x 512 surface at once held some hundred MB. A flush every few strips bounds that, and
    // its threads rasterise one batch while the next is binned. Waiting for them after every
    // second batch keeps the batches in flight to two: with only flushes the binning ran ahead
    // of the rasteriser threads and their queued batches held some 25 MB more.
    constexpr int kStripsPerBatch = 16;
    // Each strip joins two neighbouring rows, so there is one strip fewer than rows and a single
    // row draws nothing. With a length of 1024, strip 2 starts at byte 8192 of the indices.
    for (int strip = 0; strip + 1 < rows; ++strip) {
        glDrawElements(GL_QUAD_STRIP, length, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::size_t>(strip) * length *
                                                     sizeof(std::uint32_t)));
        // The finish is tested first because every multiple of 32 is also one of 16: strip 16
        // flushes, strip 32 finishes, strip 48 flushes.
        if ((strip + 1) % (2 * kStripsPerBatch) == 0) {
            glFinish();
        } else if ((strip + 1) % kStripsPerBatch == 0) {
            glFlush();
        }
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_DEPTH_TEST);
}

bool CPlot3D::OnMouseWheel(unsigned flags, int delta, QPoint point) {
    if (!hasImage() || !m_redraw.running()) {
        return true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_view.scale = View3DGeometry::wheelScale(m_view.scale, delta);
    }
    // The constructor passes 1000 ms; a wheel turn sets the delay to 100 ms so the view follows
    // the hand.
    m_redraw.setDelay(100ms);
    NamedEvent::signal(kRedrawEvent);
    return true;
}

void CPlot3D::OnMouseMove(unsigned flags, QPoint point) {
    // The position is recorded before any early return, so a skipped move does not turn up later
    // as a jump. Fractions are cut towards zero: from a press at 10.6 to 12 counts as 1.
    const int dx = static_cast<int>(std::trunc(point.x() - m_last.x()));
    const int dy = static_cast<int>(std::trunc(point.y() - m_last.y()));
    m_last = point;
    if (m_skipNextMove) {
        m_skipNextMove = false;
        return;
    }
    if (!hasImage() || !m_redraw.running()) {
        return;
    }
    bool changed = false;
    {
        // hasImage has released the lock by now; holding it across that call would deadlock.
        std::lock_guard lock(m_mutex);
        changed = View3DGeometry::applyDrag(
            m_view, dx, dy,
            {(flags & kLeftButton) != 0, (flags & kShift) != 0, (flags & kControl) != 0});
    }
    if (changed) {
        m_redraw.setDelay(100ms);
        NamedEvent::signal(kRedrawEvent);
    }
}

int CPlot3D::SaveFrontBufferBmp(const std::string& path) {
    makeCurrent();
    int result = 0;
    // The result stays 0 unless the callback runs and the writer reports otherwise.
    drawOffscreen([&] { result = SaveGlFrontBufferBmp(path); });
    doneCurrent();
    return result;
}

namespace {
unsigned mouseFlags(const QMouseEvent* event) {
    unsigned flags = 0;
    // Uses the buttons held down, since a move event names no single button that caused it.
    if (event->buttons() & Qt::LeftButton) {
        flags |= CPlot3D::kLeftButton;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        flags |= CPlot3D::kShift;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        flags |= CPlot3D::kControl;
    }
    return flags;
}
} // namespace

void CPlot3D::mousePressEvent(QMouseEvent* event) {
    // The drag starts where the button went down, not at the last hover position.
    m_last = event->position();
}

void CPlot3D::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(mouseFlags(event), event->position().toPoint());
}

void CPlot3D::wheelEvent(QWheelEvent* event) {
    // Qt gives the wheel angle in eighths of a degree, so a usual notch arrives as 120 or -120.
    OnMouseWheel(0, event->angleDelta().y(), event->position().toPoint());
    event->accept();
}

void CPlot3D::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CPlot3D::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        paths.push_back(url.toLocalFile().toStdString());
    }
    // Without a host the dropped paths are ignored, though the drop is still accepted.
    if (m_host != nullptr) {
        FileDrop::handle(paths, *m_host);
    }
    event->acceptProposedAction();
}
