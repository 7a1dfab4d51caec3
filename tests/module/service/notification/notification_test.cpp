// Which references the update checker's notification speaks of.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <ctime>
#include <utime.h>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/pxNotificationManager.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "pxTestSupport.h"

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// A reference that left the scene but is still alive (an undo step, a
// monitor or a caller holds its node) is not what the user is told about:
// its file going missing shows no notification, while a change of a file in
// the scene still does.
TEST(Notification, OnlyReferencesInTheSceneCount) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    ASSERT_NE(service, nullptr);
    QStringList shown;
    QObject context;
    QObject::connect(pxec::notification::NotificationManager::getInstance(),
                     &pxec::notification::NotificationManager::notificationCreated, &context,
                     [&](quint64, const QString&, const QString& text) { shown << text; });
    auto reference = [&](const QString& name) {
        const QString file = dir.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write("content") == 7);
        out.close();
        NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        osg::FileReferencePtr smart = osg::ExtReferencePtr::dcast(node->getCore())->getSmartFile();
        osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
        smart->setPath(file.toStdString());
        osg::endEditCP(smart, osg::FileReference::PathFieldMask);
        pxReferenceNode(node).stampSmartFile();
        return node;
    };
    NodePtr inScene = reference("kept.xpb");
    NodePtr gone = reference("gone.xpb"); // this pointer keeps the node alive
    pxUndoStack::get(0).clear();
    ASSERT_TRUE(pxScenegraph::deleteNode(gone, true));

    service->setNotificationMode(pxReferenceTypes::ShowNotifications);
    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    ASSERT_TRUE(QFile::remove(dir.filePath("gone.xpb")));
    ASSERT_EQ(osg::ExtReferencePtr::dcast(gone->getCore())->getSmartFile()->getState(),
              pxReferenceTypes::UpToDate);
    // The checker sees the removed file; the node outside the scene takes the state.
    EXPECT_TRUE(waitFor(
        [&] {
            return osg::ExtReferencePtr::dcast(gone->getCore())->getSmartFile()->getState() ==
                   pxReferenceTypes::Missing;
        },
        10000));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("; ").toStdString();

    QFile changed(dir.filePath("kept.xpb"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Append) && changed.write(" and more") == 9);
    changed.close();
    const struct utimbuf later { std::time(nullptr) + 100, std::time(nullptr) + 100 };
    ASSERT_EQ(::utime(QFile::encodeName(dir.filePath("kept.xpb")).constData(), &later), 0);
    EXPECT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, QStringList{"Reference update(s) available, see Reference Editor."});

    service->setUpdateMonitoringEnabled(false);
    service->setNotificationMode(pxReferenceTypes::NoNotifications);
    pxScenegraph::clear();
    (void)inScene;
}

} // namespace
