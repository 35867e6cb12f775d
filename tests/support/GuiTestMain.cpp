#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>

#include "support/NullFrameHosts.h"
#include "support/OwnDisplay.h"

// GUI tests run on a real X server (QOpenGLWidget needs one): DISPLAY's, or a virtual one of the
// program's own. The frame's hosts do nothing until a test installs its own or the program's.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const lumetra::test::OwnDisplay display;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    lumetra::test::installNullFrameHosts();
    return RUN_ALL_TESTS();
}
