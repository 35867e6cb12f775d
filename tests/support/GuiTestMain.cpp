#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>

#include "support/SanitizerDefaults.h"

// GUI tests run on a real X server (xvfb-run in CI): QOpenGLWidget needs one.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
