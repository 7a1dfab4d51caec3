#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The editor's tests need widgets, so their application object is a
// QApplication (on the offscreen platform that the test run sets). The
// window keeps its geometry in the application's settings: the tests keep
// theirs in a folder of their own, never in the user's.
int main(int argc, char** argv) {
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", settingsFolder.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("pxhost-editor-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("editor-tests"));
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsFolder.path());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
