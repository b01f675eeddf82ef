// main() for GoogleTest programs that build widgets: a QApplication lives for the whole run. Tests run with the
// offscreen platform plugin (QT_QPA_PLATFORM=offscreen), so no display is needed.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
