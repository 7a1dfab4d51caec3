/*
 * Tests the reference module at the stages around startup: its settings object alone, a service
 * that never sees the host's init signal, and a service deleted while the host services live on.
 * The host services are locals of the tests, entered in the kernel service factory under their
 * type hash before the reference service is built. Emitting init then connects the service to host
 * events and brings up pxReferenceServiceMB. Tests that fill the factory empty it again, as it is
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <typeinfo>

#include "pxBaseService.h"
#include "pxFileIOService.h"
#include "pxKernelServiceFactory.h"
#include "pxReferenceServiceImpl.h"
#include "pxReferenceServiceMB.h"
#include "pxReferenceSettings.h"
#include "pxTreeService.h"

TEST(Settings, AFreshObjectHasTheDefaults) {
    // The first use in this process makes the object.
    pxReferenceSettings& s = pxReferenceSettings::instance();
    EXPECT_TRUE(s.getUpdateMonitoringEnabled());
    EXPECT_FALSE(s.getServiceFlag());
    EXPECT_EQ(s.getLogLevel(), 0u);
    EXPECT_TRUE(s.getCustomExportPath().isEmpty());
    EXPECT_TRUE(s.getSearchPaths().isEmpty());
    EXPECT_EQ(s.getLoadMode(), pxReferenceTypes::LoadMode(0));
    EXPECT_EQ(s.getExportLocation(), pxReferenceTypes::ExportLocation(0));
    EXPECT_EQ(s.getNotificationMode(), pxReferenceTypes::NotificationMode(0));
    EXPECT_EQ(&s, &pxReferenceSettings::instance());
}

TEST(Settings, OnlyValuesWithANotifySignalAnnounceTheirChange) {
    pxReferenceSettings& s = pxReferenceSettings::instance();
    QSignalSpy monitoring(&s, &pxReferenceSettings::updateMonitoringEnabledChanged);
    int total = 0;
    // A string-based connect looks the signature up at run time and returns a false connection
    // when there is no match, so total counts the failures and must stay 0. deleteLater takes no
    // arguments and therefore fits signals of any signature.
    for (const char* sig :
         {SIGNAL(updateMonitoringEnabledChanged(bool)),
          SIGNAL(exportLocationChanged(pxReferenceTypes::ExportLocation)),
          SIGNAL(notificationModeChanged(pxReferenceTypes::NotificationMode)),
          SIGNAL(customExportPathChanged(QString)), SIGNAL(loadModeChanged(pxReferenceTypes::LoadMode))})
        total += QObject::connect(&s, sig, &s, SLOT(deleteLater())) ? 0 : 1; // all five exist
    EXPECT_EQ(total, 0);
    // Must come before the first setter call: with these connections in place, a change would
    // schedule the shared settings object for deletion. Only connections received by the object
    // itself go, so the monitoring spy keeps counting.
    QObject::disconnect(&s, nullptr, &s, nullptr);

    QSignalSpy any(&s, &pxReferenceSettings::loadModeChanged);
    s.setServiceFlag(true);
    s.setLogLevel(3);
    EXPECT_EQ(monitoring.count(), 0);
    EXPECT_EQ(any.count(), 0);
    s.setUpdateMonitoringEnabled(false);
    // Setting the value already held is announced too, so two calls give two signals. at(1).at(0)
    // is the argument of the second one.
    s.setUpdateMonitoringEnabled(false);
    ASSERT_EQ(monitoring.count(), 2);
    EXPECT_FALSE(monitoring.at(1).at(0).toBool());
    // The object outlives this test, so the defaults that AFreshObjectHasTheDefaults expects are
    // put back.
    s.setUpdateMonitoringEnabled(true);
    s.setServiceFlag(false);
    s.setLogLevel(0);
}

// This executable never starts the kernel: the host does not emit init here.
TEST(WithoutInit, TheServiceAnswersButHandlesNoHostEvents) {
    pxBaseService base;
    pxFileIOService fileIO;
    pxKernelServiceFactory::the().set(typeid(pxBaseService).hash_code(), &base);
    pxKernelServiceFactory::the().set(typeid(pxFileIOService).hash_code(), &fileIO);
    {
        pxReferenceServiceImpl service;
        QSignalSpy changed(&service, &pxReferenceService::referencesChanged);
        // Without init this call leads to no signal; the same call after init, in the AfterInit
        // test, gives exactly one.
        fileIO.announceNewScene();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(pxReferenceServiceMB::instance(), nullptr);

        service.setExportLocation(pxReferenceTypes::CustomExportFolder);
        EXPECT_EQ(service.getExportLocation(), pxReferenceTypes::CustomExportFolder);
        EXPECT_EQ(service.getUpdateInterval(), 5000);
        EXPECT_FALSE(service.isUpdateCheckerPaused());
        EXPECT_TRUE(service.getSceneReferences().isEmpty());
    }
    // The factory holds addresses of this test's locals, so it is emptied before they go out of
    // scope.
    pxKernelServiceFactory::the().clear();
}

TEST(WithoutInit, FailedLookUpsSayWhy) {
    pxKernelServiceFactory::the().clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pxKernelServiceFactory::the().get<pxFileIOService>(), nullptr);
    // An entry holding null is a different case from no entry. Both look-ups return null, and only
    // the text on stderr tells them apart.
    pxKernelServiceFactory::the().set(typeid(pxFileIOService).hash_code(), nullptr);
    EXPECT_EQ(pxKernelServiceFactory::the().get<pxFileIOService>(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "pxKernelServiceFactory: couldn't find class 'pxFileIOService'!\n"
                   "pxKernelServiceFactory: service 'pxFileIOService' is NULL!\n");
    pxKernelServiceFactory::the().clear();
}

TEST(AfterInit, HostServicesThatOutliveTheReferenceServiceDoNotReachIt) {
    pxBaseService base;
    pxFileIOService fileIO;
    pxTreeService tree;
    pxKernelServiceFactory::the().set(typeid(pxBaseService).hash_code(), &base);
    pxKernelServiceFactory::the().set(typeid(pxFileIOService).hash_code(), &fileIO);
    pxKernelServiceFactory::the().set(typeid(pxTreeService).hash_code(), &tree);
    auto* service = new pxReferenceServiceImpl;
    emit base.init();
    ASSERT_NE(pxReferenceServiceMB::instance(), nullptr);
    {
        QSignalSpy changed(service, &pxReferenceService::referencesChanged);
        fileIO.announceNewScene();
        EXPECT_EQ(changed.count(), 1);
    }
    // The host services are still alive and registered here. The calls that follow have no
    // expectations: the test passes if none of them runs into the deleted object.
    delete service;
    // Each of these reached the service while it lived.
    fileIO.announceNewScene();
    fileIO.announceProjectLoad("/proj/a.xpb", true);
    fileIO.beginImport(1, 1);
    fileIO.endImport(1, 0.1);
    fileIO.announceProjectSave("/proj/a.xpb");
    tree.announceScenegraphChanged();
    tree.select({1, 2, 3});
    delete pxReferenceServiceMB::instance();
    pxKernelServiceFactory::the().clear();
}
