/*
 * Reads the current OpenGL context's viewport back into memory and passes the bytes to BmpWriter,
 * which lays out and writes the picture. The context must already be current on the calling
 * thread, since none is made current here. Whatever fails before the final write returns 0 with
 * the path untouched.
 */
#include "display/SaveGlFrontBufferBmp.h"

#include "display/BmpWriter.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <new>
#include <vector>

using lumetra::display::BmpWriter;

int SaveGlFrontBufferBmp(const std::string& path) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) {
        return 0;
    }
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context);
    if (gl == nullptr) {
        return 0;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    const BmpWriter::Layout layout = BmpWriter::viewportLayout(viewport[2], viewport[3]);
    if (layout.width <= 0 || layout.height <= 0) {
        return 0;
    }
    std::vector<std::uint8_t> pixels;
    try {
        // Three bytes per pixel without row gaps; the pack settings below must match this size or
        // glReadPixels would write past the end.
        pixels.resize(static_cast<std::size_t>(layout.width) * layout.height * 3);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Errors left by earlier GL calls are drained first, as the check after the read would
    // otherwise take them for its own.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl->glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // A widget's context draws into its framebuffer object, whose colour attachment holds the
    // last finished frame; a plain window's last frame is its front buffer.
    GLint framebuffer = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    GLint readBuffer = 0;
    gl->glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    gl->glReadBuffer(framebuffer != 0 ? GL_COLOR_ATTACHMENT0 : GL_FRONT);
    gl->glReadPixels(viewport[0], viewport[1], layout.width, layout.height, GL_BGR,
                     GL_UNSIGNED_BYTE, pixels.data());
    const bool readOk = gl->glGetError() == GL_NO_ERROR;
    // Put back before the result is tested, so a failed read also leaves the context's read buffer
    // as it was.
    gl->glReadBuffer(static_cast<GLenum>(readBuffer));
    if (!readOk) {
        return 0;
    }
    return BmpWriter::write(path, layout, pixels.data()) ? 1 : 0;
}
