#include <QCoreApplication>

#include <gtest/gtest.h>

// A real application object, so that queued signals and single-shot timers
// run as they do in the host.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
