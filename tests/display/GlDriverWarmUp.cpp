#include <QOpenGLWidget>
#include <QTest>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The first OpenGL window of a process loads and sets up the GL driver, which keeps two small
// blocks for the rest of the run that LeakSanitizer cannot attribute to a library (the driver
// has no frame pointers). A plain widget is shown once, with leak tracking paused, before any
// test runs; everything the tests themselves allocate is tracked as usual.
struct GlDriverWarmUp : ::testing::Environment {
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        {
            QOpenGLWidget widget;
            widget.resize(64, 64);
            widget.show();
            if (QTest::qWaitForWindowExposed(&widget)) {
                widget.grabFramebuffer();
            }
        }
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

[[maybe_unused]] const ::testing::Environment* const kWarmUp =
    ::testing::AddGlobalTestEnvironment(new GlDriverWarmUp);

} // namespace
