// Starting, pausing and stopping the checker, and the start-up wiring.
#include "Kernel/pxKernel.h"
#include "Materials/OSGMaterialGroup.h"
#include "pool/pxReferencePool.h"
#include "pxCheckerTestSupport.h"
#include "pxNoNewThreads.h"

namespace reftest {
namespace {

using CheckerLifecycleTest = CheckerTest;

// Pauses are counted: the checker runs again once each pause has had its resume, and a resume with
// nothing to undo is dropped, not owed. Each case is played from a count of zero through the
// service's own switch, and its end state is compared.
TEST_F(CheckerLifecycleTest, PausesNest) {
    struct Case {
        const char* steps; // P pause, R resume
        bool paused;
    };
    // PPR counts 1, 2, 1 and ends paused. PRRP counts 1, 0, 0, 1 and ends paused too; if its
    // surplus resume were kept as -1, the last pause would only reach 0 and the checker would
    // count as running.
    const Case cases[] = {
        {"P", true},  {"PR", false},   {"PPR", true},  {"PPRR", false},  {"R", false},
        {"RP", true}, {"RRPR", false}, {"PRRP", true}, {"PRRPR", false}, {"PPRRR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // All cases share one service, so pauses left by the case before must go first; PPR, for
        // one, leaves a single pause. Eight resumes are more than a case here can leave, and the
        // surplus ones rely on the count stopping at zero.
        for (int i = 0; i < 8; ++i)
            service->setUpdateCheckerPaused(false);
        ASSERT_FALSE(service->isUpdateCheckerPaused());
        for (const char* s = c.steps; *s; ++s)
            service->setUpdateCheckerPaused(*s == 'P');
        EXPECT_EQ(service->isUpdateCheckerPaused(), c.paused);
    }
}

TEST_F(CheckerLifecycleTest, HostFileActionsPauseAndResume) {
    std::vector<std::string> seen;
    // Takes the pause state at the moment the signal arrives, not after the call returns. The
    // strings so pin an order as well: the service must have paused or resumed before this slot
    // runs.
    auto note = [&](const char* what) {
        seen.push_back(std::string(what) + (service->isUpdateCheckerPaused() ? "=paused" : "=running"));
    };
    QObject::connect(fileIO, &pxFileIOService::projectSave, &context, [&] { note("save"); });
    QObject::connect(fileIO, &pxFileIOService::projectSaved, &context, [&] { note("saved"); });
    QObject::connect(fileIO, &pxFileIOService::projectLoad, &context, [&] { note("load"); });
    QObject::connect(fileIO, &pxFileIOService::projectLoadFinished, &context, [&] { note("loadFinished"); });
    QObject::connect(service, &pxReferenceService::referencesChanged, &context,
                     [&](const QList<pxdReferenceNode>& nodes) {
                         // Lists with nodes are left out; the test follows just the empty
                         // announcement that an import's end brings.
                         if (nodes.isEmpty())
                             note("announced");
                     });

    // Each call must give its start and its end signal before it returns, since the list is
    // compared at once, with no turn of the event loop between.
    fileIO->announceProjectSave("/tmp/p.xpb");
    fileIO->announceProjectLoad("/tmp/p.xpb", false);
    EXPECT_EQ(seen, std::vector<std::string>(
                        {"save=paused", "saved=running", "load=paused", "loadFinished=running"}));

    // Two nested imports: checks stay off until the second ends; the empty
    // announcement after an import comes once the checker is resumed.
    seen.clear();
    // The two begins bring the count to 1 and 2. Ending import 2 leaves 1, so its announcement is
    // noted as paused; ending import 1 leaves 0, so the second is noted as running.
    fileIO->beginImport(1, 1);
    fileIO->beginImport(2, 1);
    fileIO->endImport(2, 0.1);
    EXPECT_TRUE(service->isUpdateCheckerPaused());
    fileIO->endImport(1, 0.1);
    EXPECT_FALSE(service->isUpdateCheckerPaused());
    EXPECT_EQ(seen, std::vector<std::string>({"announced=paused", "announced=running"}));
    fileIO->endImport(3, 0.1); // an extra end
    fileIO->beginImport(4, 1);
    EXPECT_TRUE(service->isUpdateCheckerPaused()) << "the extra end must not leave the count below 0";
    fileIO->endImport(4, 0.1);
    EXPECT_FALSE(service->isUpdateCheckerPaused());
}

TEST_F(CheckerLifecycleTest, MonitoringOnTwiceStartsOneThread) {
    // Without a reference in the pool, monitoring would start no thread and there would be nothing
    // to count.
    NodePtr node = addReference(root, "Part", files.write("part.xpb", "p"));
    EXPECT_TRUE(checkerStopped()) << "monitoring is off";
    service->setUpdateMonitoringEnabled(true);
    EXPECT_TRUE(checkerRuns());
    service->setUpdateMonitoringEnabled(true);
    // Gives a wrongly started second thread time to show up before the threads are counted again.
    spinFor(200);
    EXPECT_TRUE(checkerRuns()) << "still exactly one checker thread";
    {
        Watchdog watchdog("stopping the checker", 10);
        service->setUpdateMonitoringEnabled(false);
    }
    EXPECT_TRUE(waitFor([&] { return checkerStopped(); }, 5000));
    EXPECT_FALSE(service->getUpdateMonitoringEnabled());
    // Every call is announced, also the second one, which changes nothing: three calls, three
    // entries.
    EXPECT_EQ(monitoringEvents, std::vector<bool>({true, true, false}));
}

TEST_F(CheckerLifecycleTest, AStartWithoutAThreadLeavesTheHostRunningAndALaterStartWorks) {
    NodePtr node = addReference(root, "Part", files.write("part.xpb", "p"));
    {
        // No thread can start while the guard lives, and the block ends it before the next
        // attempt. The setting stays on although the start failed: it tells what was asked for,
        // not whether a thread runs.
        pxNoNewThreads guard;
        ASSERT_TRUE(guard.isValid()) << "the test cannot keep threads from starting";
        service->setUpdateMonitoringEnabled(true);
        EXPECT_TRUE(checkerStopped()) << "no thread, and none pretended";
        EXPECT_TRUE(service->getUpdateMonitoringEnabled());
    }
    // The setting is still on from the failed start, so it goes off first; the next call is then a
    // real change from off to on.
    service->setUpdateMonitoringEnabled(false);
    service->setUpdateMonitoringEnabled(true);
    EXPECT_TRUE(checkerRuns());
    {
        Watchdog watchdog("stopping the checker", 10);
        service->setUpdateMonitoringEnabled(false);
    }
    EXPECT_TRUE(waitFor([&] { return checkerStopped(); }, 5000));
}

TEST_F(CheckerLifecycleTest, SwitchingOffIsAnnouncedAlsoWithoutThread) {
    // Monitoring is off already, yet the call is announced; it gives the leading false in the list
    // below.
    service->setUpdateMonitoringEnabled(false);
    service->setUpdateMonitoringEnabled(true); // no references: no thread
    spinFor(100);
    EXPECT_TRUE(checkerStopped());
    service->setUpdateMonitoringEnabled(false);
    EXPECT_EQ(monitoringEvents, std::vector<bool>({false, true, false}));
    EXPECT_TRUE(checkerStopped());
}

TEST_F(CheckerLifecycleTest, TheFirstReferenceStartsAndTheLastStopsTheChecker) {
    service->setUpdateMonitoringEnabled(true);
    spinFor(100);
    EXPECT_TRUE(checkerStopped());
    NodePtr a = addReference(root, "A", files.write("a.xpb", "a"));
    EXPECT_TRUE(checkerRuns());
    NodePtr b = addReference(root, "B", files.write("b.xpb", "b"));
    pxScenegraph::deleteNode(a, true);
    // The handle must go too: a node held by the test keeps its core alive, and the core would
    // keep its place in the pool after the delete.
    a = osg::NullFC;
    EXPECT_TRUE(checkerRuns());
    pxScenegraph::deleteNode(b, true);
    b = osg::NullFC;
    EXPECT_TRUE(waitFor([&] { return checkerStopped(); }, 5000));
    // Scene events mark the step from no reference to some and back, so adding B and deleting A
    // leave no entry.
    EXPECT_EQ(sceneEvents, std::vector<bool>({true, false}));
}

TEST_F(CheckerLifecycleTest, WithMonitoringOffReferencesStartNoThread) {
    NodePtr a = addReference(root, "A", files.write("a.xpb", "a"));
    // Whether the scene has references is announced independently of monitoring.
    EXPECT_EQ(sceneEvents, std::vector<bool>({true}));
    spinFor(100);
    EXPECT_TRUE(checkerStopped());
    pxScenegraph::deleteNode(a, true);
    a = osg::NullFC;
    EXPECT_EQ(sceneEvents, std::vector<bool>({true, false}));
}

TEST_F(CheckerLifecycleTest, TheStopMessageStopsTheCheckerAndLeavesMonitoringOff) {
    NodePtr a = addReference(root, "A", files.write("a.xpb", "a"));
    service->setUpdateMonitoringEnabled(true);
    ASSERT_TRUE(checkerRuns());
    // Drops the entry made by switching on, so that the list checked below holds only what the
    // message causes.
    monitoringEvents.clear();
    {
        Watchdog watchdog("the stop message", 10);
        pxKernel::sendMessage(pxMessage(0x4000));
    }
    EXPECT_TRUE(waitFor([&] { return checkerStopped(); }, 5000));
    EXPECT_FALSE(service->getUpdateMonitoringEnabled());
    EXPECT_EQ(monitoringEvents, std::vector<bool>({false}));
    // A new reference does not bring it back.
    NodePtr b = addReference(root, "B", files.write("b.xpb", "b"));
    spinFor(100);
    EXPECT_TRUE(checkerStopped());
}

TEST_F(CheckerLifecycleTest, TheResetMessageClearsEveryModifiedMark) {
    pxReferencePool& pool = pxReferencePool::instance();
    pxKernel::sendMessage(pxMessage(0x1000000000ULL)); // an empty pool: nothing to do
    EXPECT_EQ(pool.countChangedSmartReferences(), 0u);

    std::vector<NodePtr> refs, children;
    for (int i = 0; i < 3; ++i) {
        refs.push_back(addReference(root, "R" + std::to_string(i),
                                    files.write("r" + std::to_string(i) + ".xpb", "r"), std::string(), 2));
        children.push_back(addNode(refs.back(), osg::Group::create(), "Child"));
        // Clears any mark left by building the scene; the count of 3 below then comes from the
        // name edits alone. The edit is made on the child, and must mark the reference above it.
        pool.resetChanged(coreOf(refs.back()));
        osg::beginEditCP(children.back(), osg::Node::NameFieldMask);
        children.back()->setName("Edited");
        osg::endEditCP(children.back(), osg::Node::NameFieldMask);
    }
    ASSERT_EQ(pool.countChangedSmartReferences(), 3u);
    pxKernel::sendMessage(pxMessage(0x1000000000ULL));
    EXPECT_EQ(pool.countChangedSmartReferences(), 0u);
    for (const NodePtr& r : refs)
        EXPECT_FALSE(pool.isChanged(coreOf(r)));
}

// The last reference goes while the checker may be in the middle of a check
// (or waiting for the pool's lock): the stop must not hang.
TEST_F(CheckerLifecycleTest, RemovingTheLastReferenceDuringACheckDoesNotHang) {
    std::vector<std::string> paths;
    for (int i = 0; i < 150; ++i)
        paths.push_back(files.write("f" + std::to_string(i) + ".osb", std::string(4096, 'a' + i % 26)));
    // A fixed seed gives the same waits in each run, while the spread of 0 to 1100 ms lets the
    // removal fall at different points of a check.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, 1100);
    service->setUpdateMonitoringEnabled(true);
    // Content and file time both move on with the round: round 3 writes "round 3" at time
    // 1600000003. With an unchanged time the checker would not look at the new content.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        {
            // The block lets go of the test's handles, so the scene alone holds the references and
            // clearing it really removes the last one.
            std::vector<NodePtr> nodes;
            for (const std::string& p : paths)
                nodes.push_back(addReference(root, "N", p));
        }
        ASSERT_TRUE(checkerRuns());
        // Every file changes, so each check does real work on every reference.
        for (std::size_t i = 0; i < paths.size(); ++i)
            files.write("f" + std::to_string(i) + ".osb", "round " + std::to_string(round),
                        osg::UInt64(1600000000 + round));
        spinFor(delay(random));
        {
            Watchdog watchdog("removing the last reference during a check", 20);
            pxScenegraph::clear();
        }
        EXPECT_TRUE(waitFor([&] { return checkerStopped(); }, 5000));
    }
}

TEST_F(CheckerLifecycleTest, ShuttingTheServiceDownEndsTheChecker) {
    // Held here, so that the shutdown's closing of the scene leaves the pool
    // with content and the checker running until the service ends.
    NodePtr a = addReference(root, "A", files.write("a.xpb", "a"));
    service->setUpdateMonitoringEnabled(true);
    ASSERT_TRUE(checkerRuns());
    // The recorders are connected anew to the next service.
    QObject::disconnect(service, nullptr, &context, nullptr);
    QObject::disconnect(pxec::notification::NotificationManager::getInstance(), nullptr, &context, nullptr);
    {
        Watchdog watchdog("shutting down", 20);
        pxKernel::shutdown();
    }
    EXPECT_TRUE(waitFor([&] { return checkerStopped(); }, 5000));
    // The shutdown took the pool's callbacks away; the core this test still
    // holds would otherwise stay pooled for ever.
    pxReferencePool::instance().removeFromPool(coreOf(a));
    // With the pool entry taken out by hand, the last handle can go; the next service must start
    // from an empty pool, or the old core would count among its references.
    a = osg::NullFC;
    ASSERT_TRUE(pxReferencePool::instance().isEmpty());

    // A new start gives a new service that works as the first did.
    pxKernel::start();
    // The pointers from before belong to the service that was shut down, so both are fetched again
    // before the recorders are connected and the settings made.
    service = pxKernelServiceFactory::the().get<pxReferenceService>();
    fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    ASSERT_TRUE(service && fileIO);
    connectRecorders();
    service->setUpdateInterval(0);
    service->setNotificationMode(pxReferenceTypes::ShowNotifications);
    const std::string path = files.write("b.xpb", "b");
    NodePtr b = addReference(root, "B", path);
    service->setUpdateMonitoringEnabled(true);
    EXPECT_TRUE(checkerRuns());
    // The missing file is a change that has to pass through the whole new chain: the checker
    // thread finds it, the service announces it, and the reconnected recorder receives it.
    TempFiles::remove(path);
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_EQ(lastAnnouncedNodes(), std::vector<NodePtr>({b}));
}

} // namespace
} // namespace reftest
