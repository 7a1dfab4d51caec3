#include <gtest/gtest.h>

#include <QSignalSpy>
#include <typeinfo>

#include "Kernel/pxBaseService.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "Kernel/pxTreeService.h"
#include "model/pxReferenceSettings.h"
#include "service/pxReferenceServiceImpl.h"
#include "service/pxReferenceServiceMB.h"

TEST(Settings, AFreshObjectHasTheDefaults) {
    // The first use in this process makes the object.
    pxReferenceSettings& s = pxReferenceSettings::instance();
    EXPECT_TRUE(s.getUpdateMonitoringEnabled());
    EXPECT_FALSE(s.getServiceFlag());
    EXPECT_EQ(s.getLogLevel(), pxReferenceSettings::NoLog);
    EXPECT_TRUE(s.getCustomExportPath().isEmpty());
    EXPECT_TRUE(s.getSearchPaths().isEmpty());
    // The casts compare with the enumerator of value zero, whatever its name, so renumbering an
    // enum can change what this expects.
    EXPECT_EQ(s.getLoadMode(), pxReferenceTypes::LoadMode(0));
    EXPECT_EQ(s.getExportLocation(), pxReferenceTypes::ExportLocation(0));
    EXPECT_EQ(s.getNotificationMode(), pxReferenceTypes::NotificationMode(0));
    EXPECT_EQ(&s, &pxReferenceSettings::instance());
}

TEST(Settings, OnlyValuesWithANotifySignalAnnounceTheirChange) {
    pxReferenceSettings& s = pxReferenceSettings::instance();
    QSignalSpy monitoring(&s, &pxReferenceSettings::updateMonitoringEnabledChanged);
    int total = 0;
    // A connect by signature text fails at run time, not at compile time, so total counts the
    // signatures that did not resolve. The slot takes no arguments and therefore fits all five
    // signals.
    for (const char* sig :
         {SIGNAL(updateMonitoringEnabledChanged(bool)),
          SIGNAL(exportLocationChanged(pxReferenceTypes::ExportLocation)),
          SIGNAL(notificationModeChanged(pxReferenceTypes::NotificationMode)),
          SIGNAL(customExportPathChanged(QString)), SIGNAL(loadModeChanged(pxReferenceTypes::LoadMode))})
        total += QObject::connect(&s, sig, &s, SLOT(deleteLater())) ? 0 : 1; // all five exist
    EXPECT_EQ(total, 0);
    // This has to come before the setters below: an emission through one of these connections
    // would schedule the singleton for deletion. Only connections with the settings object as
    // receiver go, so the spy above keeps counting.
    QObject::disconnect(&s, nullptr, &s, nullptr);

    QSignalSpy any(&s, &pxReferenceSettings::loadModeChanged);
    s.setServiceFlag(true);
    s.setLogLevel(pxReferenceSettings::InfoLog);
    EXPECT_EQ(monitoring.count(), 0);
    EXPECT_EQ(any.count(), 0);
    // The second call changes nothing and is still announced, hence a count of 2: the setter does
    // not compare old and new values.
    s.setUpdateMonitoringEnabled(false);
    s.setUpdateMonitoringEnabled(false);
    // An assertion, because at(1) below would be out of range with fewer than two emissions.
    ASSERT_EQ(monitoring.count(), 2);
    EXPECT_FALSE(monitoring.at(1).at(0).toBool());
    s.setUpdateMonitoringEnabled(true);
    s.setServiceFlag(false);
    s.setLogLevel(pxReferenceSettings::NoLog);
}

// This executable never starts the kernel: the host does not emit init here.
TEST(WithoutInit, TheServiceAnswersButHandlesNoHostEvents) {
    pxBaseService base;
    pxFileIOService fileIO;
    // The key is the hash of the static type's typeid, the same one get<T>() is expected to look
    // up.
    pxKernelServiceFactory::the().set(typeid(pxBaseService).hash_code(), &base);
    pxKernelServiceFactory::the().set(typeid(pxFileIOService).hash_code(), &fileIO);
    {
        // The inner block ends the service's life while the host services and their factory
        // entries still exist.
        pxReferenceServiceImpl service;
        QSignalSpy changed(&service, &pxReferenceService::referencesChanged);
        fileIO.announceNewScene();
        // Without init the announcement is not passed on; the test after init gets a count of 1
        // from the same call.
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(pxReferenceServiceMB::instance(), nullptr);

        service.setExportLocation(pxReferenceTypes::CustomExportFolder);
        EXPECT_EQ(service.getExportLocation(), pxReferenceTypes::CustomExportFolder);
        EXPECT_EQ(service.getUpdateInterval(), 5000);
        EXPECT_FALSE(service.isUpdateCheckerPaused());
        EXPECT_TRUE(service.getSceneReferences().isEmpty());
    }
    // The entries point at objects on this stack frame, so they go before the frame does.
    pxKernelServiceFactory::the().clear();
}

TEST(WithoutInit, FailedLookUpsSayWhy) {
    pxKernelServiceFactory::the().clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pxKernelServiceFactory::the().get<pxFileIOService>(), nullptr);
    // A key registered with a null pointer is a different case from an absent key: both give
    // nullptr, but each has its own message.
    pxKernelServiceFactory::the().set(typeid(pxFileIOService).hash_code(), nullptr);
    EXPECT_EQ(pxKernelServiceFactory::the().get<pxFileIOService>(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "pxKernelServiceFactory: couldn't find class 'pxFileIOService'!\n"
                   "pxKernelServiceFactory: service 'pxFileIOService' is NULL!\n");
    pxKernelServiceFactory::the().clear();
}

TEST(AfterInit, HostServicesThatOutliveTheReferenceServiceDoNotReachIt) {
    constexpr quint64 stopMonitoringMessage = 0x4000;
    pxBaseService base;
    pxFileIOService fileIO;
    pxTreeService tree;
    pxKernelServiceFactory::the().set(typeid(pxBaseService).hash_code(), &base);
    pxKernelServiceFactory::the().set(typeid(pxFileIOService).hash_code(), &fileIO);
    pxKernelServiceFactory::the().set(typeid(pxTreeService).hash_code(), &tree);
    pxReferenceSettings& settings = pxReferenceSettings::instance();
    // On the heap, so that it can be destroyed before the host services and the module.
    auto* service = new pxReferenceServiceImpl;
    // The service has to exist before this, as it is the one to react to init; the module instance
    // is there afterwards.
    emit base.init();
    pxReferenceServiceMB* module = pxReferenceServiceMB::instance();
    ASSERT_NE(module, nullptr);
    {
        // Each of these reaches the service while it lives.
        QSignalSpy changed(service, &pxReferenceService::referencesChanged);
        fileIO.announceNewScene();
        EXPECT_EQ(changed.count(), 1);
        fileIO.beginImport(1, 1);
        EXPECT_TRUE(service->isUpdateCheckerPaused());
        fileIO.endImport(1, 0.1);
        EXPECT_FALSE(service->isUpdateCheckerPaused());
        // Switched on first, so that the false read below can only come from the message.
        settings.setUpdateMonitoringEnabled(true);
        module->receivedMessage(pxMessage(stopMonitoringMessage));
        EXPECT_FALSE(settings.getUpdateMonitoringEnabled());
    }
    delete service;
    // Back on, so that a late reaction to the second message would show as false at the end.
    settings.setUpdateMonitoringEnabled(true);
    // The same events once it is gone: a connection that still reached it
    // would touch freed memory (AddressSanitizer) or switch monitoring off.
    fileIO.announceNewScene();
    fileIO.announceProjectLoad("/proj/a.xpb", true);
    fileIO.beginImport(1, 1);
    fileIO.endImport(1, 0.1);
    fileIO.announceProjectSave("/proj/a.xpb");
    tree.announceScenegraphChanged();
    tree.select({1, 2, 3});
    module->receivedMessage(pxMessage(stopMonitoringMessage));
    EXPECT_TRUE(settings.getUpdateMonitoringEnabled());
    // The module outlives the service, as the message above needs, so the test deletes it itself.
    delete module;
    pxKernelServiceFactory::the().clear();
}
