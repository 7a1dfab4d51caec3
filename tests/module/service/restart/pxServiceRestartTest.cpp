// A reference service that starts after another one, while the scene already
// has references. The host services are made by hand, as no kernel runs here.
#include <QSignalSpy>
#include <typeinfo>

#include "Kernel/pxBaseService.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"
#include "Scene/pxTypeConverter.h"
#include "pool/pxReferencePool.h"
#include "pxReferenceTestSupport.h"
#include "service/pxReferenceServiceImpl.h"
#include "service/pxReferenceServiceMB.h"

namespace reftest {
namespace {

TEST(ServiceRestart, AServiceStartedWhileThePoolHasContentWatchesItsFiles) {
    pxKernel::start(); // the kernel's own reference service keeps monitoring off
    pxBaseService* base = pxKernelServiceFactory::the().get<pxBaseService>();
    ASSERT_NE(base, nullptr);
    pxReferencePool& pool = pxReferencePool::instance();
    TempFiles files;
    const std::string path = files.write("part.xpb", "version 1", 1600000000);
    NodePtr node = addReference(pxScenegraph::getRoot(), "Part", path);
    ASSERT_FALSE(pool.isEmpty());

    auto* second = new pxReferenceServiceImpl;
    emit base->init();
    emit base->init(); // a second init starts nothing twice
    QSignalSpy scene(second, &pxReferenceService::sceneHasReferences);
    std::vector<NodePtr> announced;
    QObject context;
    QObject::connect(second, &pxReferenceService::referencesChanged, &context,
                     [&](const QList<pxdReferenceNode>& nodes) {
                         for (const pxdReferenceNode& n : nodes)
                             announced.push_back(pxTypeConverter::convertNode(n));
                     });
    second->setUpdateInterval(0);
    second->setUpdateMonitoringEnabled(true);
    files.write("part.xpb", "version 2", 1600000010);
    EXPECT_TRUE(waitFor([&] { return !announced.empty(); }, 10000)) << "no checker runs";
    EXPECT_EQ(announced, std::vector<NodePtr>({node}));
    EXPECT_EQ(coreOf(node)->getSmartFile()->getState(), unsigned(pxReferenceTypes::Outdated));

    // The last reference leaves: the checker stops, and the scene is told once.
    {
        Watchdog watchdog("stopping the checker with the last reference", 10);
        pxScenegraph::deleteNode(node, true);
        node = osg::NullFC;
        announced.clear();
    }
    EXPECT_EQ(scene.count(), 1);
    second->setUpdateMonitoringEnabled(false);
    delete second;
    delete pxReferenceServiceMB::instance();

    // The pool lives on; what the services connected to it ends with them,
    // none of it is kept alive by the pool itself.
    EXPECT_FALSE(QObject::disconnect(&pool, &pxReferencePool::poolHasContent, &pool, nullptr));
    pxKernel::shutdown();
}

} // namespace
} // namespace reftest
