#include <QApplication>

#include <gtest/gtest.h>

// The editor's tests need widgets, so their application object is a
// QApplication (on the offscreen platform that the test run sets).
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
