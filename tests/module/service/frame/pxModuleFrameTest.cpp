/*
 * Checks how the reference module behaves inside the host's kernel, from its registration to the
 * signals it sends. The Frame tests get the services from the kernel's factory, trigger an event
 * on the host side or call the reference service, and read the outcome from signal spies, getters
 * or the captured log. The Interface tests skip the service and call the interface object or a
 * derived one directly, and the last test converts scene nodes to data objects. The services, the
 * settings and the module's handlers outlive a single test, so a test that changes them puts them
 * back.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <stdexcept>

#include "Ext/ExtReference.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "Kernel/pxTreeService.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "interface/pxReferenceInterfaceImpl.h"
#include "model/pxReferenceSettings.h"
#include "pxTestSupport.h"
#include "service/pxReferenceServiceImpl.h"
#include "service/pxReferenceServiceMB.h"

using osg::NodePtr;

namespace {

// Initialising this constant registers the environment before main starts the tests; gtest takes
// ownership of the object, and the pointer itself is not needed again.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
        tree = pxKernelServiceFactory::the().get<pxTreeService>();
        ASSERT_NE(service, nullptr);
        ASSERT_NE(fileIO, nullptr);
        ASSERT_NE(tree, nullptr);
    }
    // The scene graph is shared by the process, so nodes added by one test must not reach the
    // next.
    void TearDown() override { pxScenegraph::clear(); }

    pxReferenceService* service = nullptr;
    pxFileIOService* fileIO = nullptr;
    pxTreeService* tree = nullptr;
};

} // namespace

TEST_F(Frame, TheRegistrarRegisteredTheServiceAndInitMadeTheKernelModule) {
    EXPECT_NE(dynamic_cast<pxReferenceServiceImpl*>(service), nullptr);
    pxReferenceServiceMB* module = pxReferenceServiceMB::instance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getName(), "pxReferenceServiceMB");
    EXPECT_EQ(module->getGroup(), "Scene");
    // The low sixteen bits of the mask are 0xE130, which contain both 0x20 and 0x8000, the two ids
    // the message test below sends.
    EXPECT_EQ(module->getMessageMask(), 0x108080E130ULL);
    // The cast to the base class makes the two pointers comparable; they must be one object, so
    // that the module and callers of the factory share the same state.
    EXPECT_EQ(static_cast<pxReferenceService*>(module->getService()), service);
}

TEST_F(Frame, HostEventsAnnounceThatAnyReferenceMayHaveChanged) {
    struct Case {
        const char* event;
        std::function<void()> emitIt;
    };
    // Each action must lead to exactly one signal. The import case calls begin and end together,
    // so the pair announces once, not twice.
    std::vector<Case> cases = {
        {"new scene", [&] { fileIO->announceNewScene(); }},
        {"project loaded", [&] { fileIO->announceProjectLoad("/proj/car.xpb", true); }},
        {"import finished", [&] { fileIO->beginImport(7, 1), fileIO->endImport(7, 0.5); }},
        {"geometry saved", [&] { fileIO->announceSavedGeometry("/out/car.jt"); }},
        {"scene graph changed", [&] { tree->announceScenegraphChanged(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        QSignalSpy spy(service, &pxReferenceService::referencesChanged);
        c.emitIt();
        ASSERT_EQ(spy.count(), 1);
        // The empty list is the form in which the service says that any reference may be affected,
        // instead of naming some.
        EXPECT_TRUE(spy.at(0).at(0).value<QList<pxdReferenceNode>>().isEmpty());
    }
    // A load that fails announces nothing.
    QSignalSpy spy(service, &pxReferenceService::referencesChanged);
    fileIO->announceProjectLoad("/proj/broken.xpb", false);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Frame, SelectionForwardsOnlyTheReferenceNodes) {
    NodePtr root = pxScenegraph::getRoot();
    NodePtr group = addNode(root, osg::Group::create(), "Group");
    NodePtr ref = addNode(group, osg::ExtReference::create(), "Ref");
    NodePtr transform = addNode(group, osg::Transform3D::create(), "Transform");

    struct Case {
        const char* what;
        QList<unsigned int> ids;
        QList<unsigned int> expected;
    };
    // An empty result is still a result: the signal must come once even if no reference is
    // selected, so that listeners can drop their earlier selection. An id without a node is left
    // out and does not spoil the rest of the list.
    std::vector<Case> cases = {
        {"three nodes, one reference", {group->getId(), ref->getId(), transform->getId()}, {ref->getId()}},
        {"no reference", {group->getId(), transform->getId()}, {}},
        {"empty", {}, {}},
        {"unknown id", {0xFFFFFFF0u, ref->getId()}, {ref->getId()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy spy(service, &pxReferenceService::sceneSelectionChanged);
        tree->select(c.ids);
        // This has to be fatal, because the loop below reads the first recorded signal.
        ASSERT_EQ(spy.count(), 1);
        QList<unsigned int> got;
        for (const pxdReferenceNode& n : spy.at(0).at(0).value<QList<pxdReferenceNode>>())
            got << n.getId();
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Frame, MessagesWithoutHandlerDoNothingAndThrowingHandlersAreContained) {
    pxReferenceServiceMB* module = pxReferenceServiceMB::instance();
    ASSERT_NE(module, nullptr);
    LogCapture log;
    // The id 0x20 is in the module's mask but has no handler, so the message returns 0 and leaves
    // no log entry.
    EXPECT_EQ(module->receivedMessage(pxMessage(0x20)), 0);
    EXPECT_TRUE(log.texts().empty());

    const quint64 testId = 0x8000; // a bit of the mask that no handler uses
    module->setHandler(testId, [](const pxMessage&) { throw std::runtime_error("boom"); });
    EXPECT_EQ(module->receivedMessage(pxMessage(testId)), 0);
    pxKernel::sendMessage(pxMessage(testId)); // the host's route reaches it as well
    // The module is a single shared object, so the throwing handler must be taken out before other
    // tests send messages.
    module->setHandler(testId, nullptr);
    // Two entries are expected, one for the direct call and one for the message sent through the
    // kernel. The text is the same fixed one for a std::runtime_error, and its "boom" does not
    // appear.
    EXPECT_EQ(log.texts(pxLog::Level::Error),
              (std::vector<std::string>(
                  2, "pxReferenceServiceMB::receivedMessage : An unknown exception occurred!")));
}

TEST_F(Frame, SettingsPassThroughTheService) {
    // The spies watch the settings object while the calls go to the service, which shows that the
    // service passes each value on.
    pxReferenceSettings& settings = pxReferenceSettings::instance();
    QSignalSpy locations(&settings, &pxReferenceSettings::exportLocationChanged);
    QSignalSpy paths(&settings, &pxReferenceSettings::customExportPathChanged);
    QSignalSpy modes(&settings, &pxReferenceSettings::notificationModeChanged);
    QSignalSpy loads(&settings, &pxReferenceSettings::loadModeChanged);

    service->setExportLocation(pxReferenceTypes::CustomExportFolder);
    service->setExportLocation(pxReferenceTypes::CustomExportFolder);
    EXPECT_EQ(locations.count(), 2); // also when the value did not change
    EXPECT_EQ(service->getExportLocation(), pxReferenceTypes::CustomExportFolder);

    // The path must come back exactly as given, with its outer spaces and its backslash; nothing
    // trims or normalises it on the way.
    service->setCustomExportPath(" /exports\\a ");
    ASSERT_EQ(paths.count(), 1);
    EXPECT_EQ(paths.at(0).at(0).toString(), " /exports\\a ");
    EXPECT_EQ(service->getCustomExportPath(), " /exports\\a ");

    // The number 7 is returned as it was set, so neither the service nor the settings replace it
    // with another mode.
    service->setNotificationMode(pxReferenceTypes::NotificationMode(7));
    EXPECT_EQ(modes.count(), 1);
    EXPECT_EQ(service->getNotificationMode(), pxReferenceTypes::NotificationMode(7));
    service->setLoadMode(pxReferenceTypes::LoadMode(3));
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(service->getLoadMode(), pxReferenceTypes::LoadMode(3));

    service->setServiceFlag(true);
    EXPECT_TRUE(service->getServiceFlag());
    EXPECT_TRUE(settings.getServiceFlag());

    // Start-up switched every kind of log output on.
    EXPECT_EQ(settings.getLogLevel(), pxReferenceSettings::VerboseLog);

    // The settings object lives on after this test, so the changed values are set back for
    // whatever runs next.
    service->setExportLocation(pxReferenceTypes::NextToSource);
    service->setCustomExportPath(QString());
    service->setNotificationMode(pxReferenceTypes::NoNotifications);
    service->setLoadMode(pxReferenceTypes::DefaultLoadMode);
    service->setServiceFlag(false);
}

// A derived implementation that overrides one operation, to show that the
// interface's own operations call each other through the interface.
class PickyInterface : public pxReferenceInterfaceImpl {
public:
    // Answers true without looking at the paths, so a caller that gets true for different files
    // must have come through here.
    bool isSamePath(std::string const&, std::string const&) override {
        ++calls;
        return true;
    }
    // Overriding one getExtReference hides the base class's other overloads, hence the using
    // declaration below.
    ExtReferencePtr getExtReference(NodePtr const&) override {
        ++calls;
        return osg::NullFC;
    }
    using pxReferenceInterfaceImpl::getExtReference;
    int calls = 0;
};

TEST(Interface, OneObjectIsFoundByEveryLookUp) {
    pxReferenceInterface* first = referenceInterface();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, referenceInterface());
    EXPECT_EQ(first, pxInterfaceFactory::the().get(typeid(pxReferenceInterface)));
    EXPECT_EQ(first->getInterfaceType(), std::type_index(typeid(pxReferenceInterface)));
    EXPECT_STREQ(first->getInterfaceName(), "pxReferenceInterface");
}

TEST(Interface, OperationsReachOverridesOfADerivedImplementation) {
    PickyInterface picky;
    osg::ExtReferencePtr a = osg::ExtReference::create(), b = osg::ExtReference::create();
    // The two references get separate file objects with different paths, so only the overridden
    // path comparison can call them the same.
    for (auto& core : {a, b}) {
        osg::FileReferencePtr f = osg::FileReference::create();
        f->setPath(core == a ? "/refs/a.xpb" : "/refs/b.xpb");
        core->setSmartFile(f);
    }
    EXPECT_TRUE(picky.isSameSmartFile(a, b)); // the override says every path is the same
    NodePtr n = osg::Node::create();
    n->setCore(a);
    EXPECT_FALSE(picky.isReferenceNode(n)); // the override finds no core
    // One call comes from isSameSmartFile and one from isReferenceNode; each result above could
    // only come from its override.
    EXPECT_EQ(picky.calls, 2);
    // The plain implementation gives the opposite answers for the same objects, which rules out
    // the test data as the cause.
    pxReferenceInterfaceImpl plain;
    EXPECT_FALSE(plain.isSameSmartFile(a, b));
    EXPECT_TRUE(plain.isReferenceNode(n));
}

TEST(Interface, SameSmartFileAndSamePathRules) {
    pxReferenceInterface* ri = referenceInterface();
    osg::ExtReferencePtr bare1 = osg::ExtReference::create(), bare2 = osg::ExtReference::create();
    EXPECT_TRUE(ri->isSameSmartFile(bare1, bare1));
    // Two references that were given no file do not count as sharing one; only the identical
    // reference matches itself.
    EXPECT_FALSE(ri->isSameSmartFile(bare1, bare2));
    EXPECT_FALSE(ri->isSameSmartFile(bare1, osg::NullFC));
    // A "." step in a path makes no difference, but upper and lower case do.
    EXPECT_TRUE(ri->isSamePath("/refs/a.xpb", "/refs/./a.xpb"));
    EXPECT_FALSE(ri->isSamePath("/refs/a.xpb", "/refs/A.xpb"));
}

TEST(DataObjects, ReferenceNodesConvertAndOthersGiveNullHandles) {
    NodePtr ref = osg::Node::create();
    ref->setCore(osg::ExtReference::create());
    NodePtr group = osg::Node::create();
    group->setCore(osg::Group::create());
    EXPECT_FALSE(pxdReferenceNode(pxTypeConverter::convertNode(ref)).isNull());
    EXPECT_TRUE(pxdReferenceNode(pxTypeConverter::convertNode(group)).isNull());
    EXPECT_TRUE(pxdReferenceNode(pxTypeConverter::convertNode(NodePtr())).isNull());
    QList<pxdReferenceNode> list;
    list.append(pxdReferenceNode(pxTypeConverter::convertNode(ref)));
    // The round trip through QVariant is the same one the spies above rely on when they read node
    // lists from a signal.
    QVariant v = QVariant::fromValue(list);
    EXPECT_EQ(v.value<QList<pxdReferenceNode>>().first().getId(), ref->getId());
}
