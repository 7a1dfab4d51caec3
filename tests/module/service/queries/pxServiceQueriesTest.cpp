/*
 * Checks how pxReferenceService lists references, hands a reimport to the host, reloads smart
 * references and announces changes of the pool. Every test starts from one small scene with nested
 * references, three clones on one core and a node without core. One derived fixture registers a
 * host handler that answers as the test says, another records progress events and calls on the
 * reference data objects. Handlers, observers and registered implementations outlive a test, so
 * each TearDown has to remove them before the next test. Results are compared as node ids, sorted
 * where order is not checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "DataObjects/pxdObjectManager.h"
#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/QPXSubProgress.h"
#include "dataobject/pxdReferenceNodeImpl.h"
#include "pool/pxReferencePool.h"
#include "pxRecordingReferenceNode.h"
#include "pxTestSupport.h"

namespace {

// Runs during static initialization, so the environment is registered before the tests start;
// googletest owns the object from then on.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

ExtReferencePtr smartCore(const std::string& path) {
    ExtReferencePtr core = ExtReference::create();
    FileReferencePtr smart = FileReference::create();
    smart->setPath(path);
    // In an edit, so that the reference pool learns of the file.
    osg::beginEditCP(core, ExtReference::SmartFileFieldMask);
    core->setSmartFile(smart);
    osg::endEditCP(core, ExtReference::SmartFileFieldMask);
    return core;
}

// Keeps order and duplicates, so comparing two id lists also compares sequence and count.
template <class List> std::vector<quint32> idsOf(const List& objects) {
    std::vector<quint32> ids;
    for (const auto& o : objects)
        ids.push_back(o.getId());
    return ids;
}

// A braced list cannot be deduced by the template above, hence this overload. A null node becomes
// 0, which lets an expected list name a null entry.
std::vector<quint32> idsOf(std::initializer_list<NodePtr> nodes) {
    std::vector<quint32> ids;
    for (const NodePtr& n : nodes)
        ids.push_back(n == osg::NullFC ? 0 : n->getId());
    return ids;
}

// Works on its own copy and drops no duplicates: a reference listed twice still makes the
// comparison fail.
std::vector<quint32> sorted(std::vector<quint32> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

pxdReferenceNode handleOf(const NodePtr& node) {
    return pxdReferenceNode(pxTypeConverter::convertNode(node));
}

// root
//   R (smart)          r1, S (smart) > s1
//   G                  C1, C2, H > C3       (C1..C3 share one core)
//   X (no core)        T (smart)
//   P (plain group)
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
        r = addNode(root, smartCore("/refs/r.xpb"), "R");
        addNode(r, osg::Group::create(), "r1");
        s = addNode(r, smartCore("/refs/s.osb"), "S");
        addNode(s, osg::Group::create(), "s1");
        g = addNode(root, osg::Group::create(), "G");
        // One core under three nodes at two depths. This lets the tests tell a query that lists
        // cores (one entry) from one that lists nodes (three entries).
        ExtReferencePtr shared = smartCore("/refs/c.xpb");
        c1 = addNode(g, shared, "C1");
        c2 = addNode(g, shared, "C2");
        NodePtr h = addNode(g, osg::Group::create(), "H");
        c3 = addNode(h, shared, "C3");
        x = addNode(root, osg::NodeCorePtr(), "X");
        t = addNode(x, smartCore("/refs/t.xpb"), "T");
        p = addNode(root, osg::Group::create(), "P");
    }
    void TearDown() override {
        // One test turns the root's core into an ExtReference. It is turned back here, so that the
        // next test finds a plain group as root again.
        if (root->getCore()->getType().getName() != "Group")
            pxScenegraph::convertCore(root, "Group");
        pxScenegraph::clear();
    }

    pxReferenceService* service = nullptr;
    NodePtr root = pxScenegraph::getRoot();
    NodePtr r, s, g, c1, c2, c3, x, t, p;
};

} // namespace

TEST_F(Queries, AllReferencesOfASubTreeListEachCoreOnceByItsLastNode) {
    const QList<pxdReferenceNode> all = service->getReferences(pxTypeConverter::convertNode(root));
    // A node without core closes its sub-tree; of three clones the last one in walk order stands.
    EXPECT_EQ(sorted(idsOf(all)), sorted(idsOf({r, s, c3})));
    for (const pxdReferenceNode& reference : all)
        EXPECT_TRUE(reference.is<pxdReferenceNode>());

    // A reference as start node is one of its own references.
    EXPECT_EQ(sorted(idsOf(service->getReferences(pxTypeConverter::convertNode(r)))), sorted(idsOf({r, s})));
    // C1, C2 and C3 are met in this order on the same core, so a single id is left and no sorting
    // is needed.
    EXPECT_EQ(idsOf(service->getReferences(pxTypeConverter::convertNode(g))), idsOf({c3}));
    EXPECT_TRUE(service->getReferences(pxTypeConverter::convertNode(p)).isEmpty());
    EXPECT_TRUE(service->getReferences(pxdNode()).isEmpty());
}

// Unlike getReferences, this query lists nodes, not cores. From the root it takes R without
// entering it, so S is left out; it then finds C1 and C2 under G, C3 through H, and T through X,
// which makes five entries.
TEST_F(Queries, ChildReferencesAreTheNearestOnesInWalkOrder) {
    struct Case {
        const char* start;
        NodePtr node;
        std::vector<quint32> expected;
    } cases[] = {
        // The walk goes on through the node without core, but never into a reference.
        {"root", root, idsOf({r, c1, c2, c3, t})},
        {"R", r, idsOf({s})},
        {"S", s, {}},
        {"G", g, idsOf({c1, c2, c3})},
        {"X", x, idsOf({t})},
        {"P", p, {}},
        {"null", NodePtr(), {}},
    };
    // The ids are compared unsorted, because the walk order is part of the result; the start name
    // tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(service->getChildReferences(pxTypeConverter::convertNode(c.node))), c.expected)
            << c.start;
}

TEST_F(Queries, TheSceneListPutsAReferenceRootFirstAndOnce) {
    EXPECT_EQ(sorted(idsOf(service->getSceneReferences())), sorted(idsOf({r, s, c3})));

    // The root is now a reference too, and could be listed both for itself and as the start of the
    // walk. The count of 1 below rules that out.
    ASSERT_TRUE(pxScenegraph::convertCore(root, "ExtReference"));
    const QList<pxdReferenceNode> scene = service->getSceneReferences();
    ASSERT_FALSE(scene.isEmpty());
    EXPECT_EQ(scene.first().getId(), root->getId());
    const std::vector<quint32> ids = idsOf(scene);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), root->getId()), 1);
    EXPECT_EQ(sorted(idsOf(scene)), sorted(idsOf({root, r, s, c3})));
}

TEST_F(Queries, TheSuffixesAreThoseOfTheSceneFilesEachOnce) {
    auto suffixes = [this] {
        QStringList list = service->getReferencedFileSuffixes();
        list.sort();
        return list;
    };
    // Four different smart files give two suffixes: r, c and t share xpb, s alone has osb. The
    // lambda sorts because the order is not part of the check.
    EXPECT_EQ(suffixes(), QStringList({"osb", "xpb"}));
    pxScenegraph::deleteNode(s, true);
    s = osg::NullFC; // the last hold on its core
    EXPECT_EQ(suffixes(), QStringList({"xpb"})) << "the only .osb reference left";
}

// A host handler of the reimport that records what it was asked and answers
// with what the test says.
class Reimport : public Queries {
protected:
    void SetUp() override {
        Queries::SetUp();
        // The handler captures the fixture, so it must be unregistered before the fixture object
        // goes away.
        pxController::registerHandler("reloadNodesFromFile", [this](pxMessage& message) {
            ++calls;
            // Only the latest request is kept, while calls goes on counting over all of them.
            asked.clear();
            std::vector<NodePtr> nodes;
            // The result of get tells a message with an empty node list from one that has no such
            // entry.
            askedHadNodes = message.get("nodes", nodes);
            for (const NodePtr& n : nodes)
                asked.push_back(n == osg::NullFC ? 0 : n->getId());
            if (answerWithWrongType)
                message.set("reloadedNodes", boost::any(std::string("not nodes")), true);
            else
                message.set("reloadedNodes", boost::any(answer), true);
            return handled;
        });
    }
    void TearDown() override {
        // Also runs after a test that has already unregistered the handler itself.
        pxController::unregisterHandler("reloadNodesFromFile");
        Queries::TearDown();
    }

    int calls = 0;
    bool askedHadNodes = false;
    std::vector<quint32> asked;
    // Sent back as it is, whatever nodes were asked for, so a test can report nodes the service
    // never requested.
    std::vector<NodePtr> answer;
    bool answerWithWrongType = false;
    // What the handler returns to the controller, independent of the answer it puts into the
    // message.
    bool handled = true;
};

// All three handles are locked, R and C1 by themselves and S through its parent. The host is still
// called once, with a node list that is present but empty, and the C2 it reports is returned and
// marked loaded although nobody asked for it.
TEST_F(Reimport, OnlyLockedNodesStillAskTheHost) {
    pxNodeUtils::setUserLock(r, true); // S is locked through R
    pxNodeUtils::setUserLock(c1, true);
    answer = {c2};
    const QList<pxdReferenceNode> result =
        service->reimportReferences({handleOf(r), handleOf(s), handleOf(c1)});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(askedHadNodes);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(idsOf(result), idsOf({c2}));
    EXPECT_EQ(ExtReferencePtr::dcast(c2->getCore())->getState(), osg::UInt32(pxReferenceTypes::Loaded));
}

TEST_F(Reimport, WhatTheHostReportsIsMarkedLoadedAndReturned) {
    pxNodeUtils::setUserLock(c1, true);
    // Differs from the request on purpose: the order is turned round and P, a plain group, is
    // added. The result has to follow this list and not the one passed in.
    answer = {s, p, r};
    handled = false; // the handler's answer counts, not its result
    const QList<pxdReferenceNode> result =
        service->reimportReferences({handleOf(r), handleOf(c1), handleOf(s)});
    EXPECT_EQ(asked, idsOf({r, s}));
    // A reloaded node that is no reference comes back as a null entry.
    EXPECT_EQ(idsOf(result), idsOf({s, NodePtr(), r}));
    EXPECT_EQ(ExtReferencePtr::dcast(r->getCore())->getState(), osg::UInt32(pxReferenceTypes::Loaded));
    EXPECT_EQ(ExtReferencePtr::dcast(s->getCore())->getState(), osg::UInt32(pxReferenceTypes::Loaded));
    // C1 was locked and so neither asked for nor reported; its state must not change.
    EXPECT_EQ(ExtReferencePtr::dcast(c1->getCore())->getState(), pxReferenceTypes::Unclassified);
}

// Two ways to get no usable answer are tried in turn: an entry of the wrong type, then no handler
// at all. In both cases the result is empty and R keeps its state.
TEST_F(Reimport, NoUsableAnswerMeansNothingWasReloaded) {
    answerWithWrongType = true;
    LogCapture log;
    EXPECT_TRUE(service->reimportReferences({handleOf(r)}).isEmpty());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ExtReferencePtr::dcast(r->getCore())->getState(), pxReferenceTypes::Unclassified);

    pxController::unregisterHandler("reloadNodesFromFile");
    EXPECT_TRUE(service->reimportReferences({handleOf(r)}).isEmpty());
    // Still 1 from the first half, as the second request reached no handler.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ExtReferencePtr::dcast(r->getCore())->getState(), pxReferenceTypes::Unclassified);
}

// Records every progress event and stands the recording data object in for the module's.
class Reload : public Queries {
protected:
    using Event = std::tuple<QPXSubProgress::Event, std::string, int, int>; // event, text, steps, current

    void SetUp() override {
        Queries::SetUp();
        // Only a reference whose smart file is on disk is reloaded.
        ASSERT_TRUE(files.isValid());
        // C2 and C3 need no file of their own, as they share C1's core and with it C1.xpb. The
        // files stay empty: it is enough that they exist, since the recording object takes the
        // place of a real load.
        for (const NodePtr& node : {r, s, c1, t}) {
            const QString file = files.filePath(QString::fromStdString(node->getName()) + ".xpb");
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            FileReferencePtr smart = ExtReferencePtr::dcast(node->getCore())->getSmartFile();
            osg::beginEditCP(smart, FileReference::PathFieldMask);
            smart->setPath(file.toStdString());
            osg::endEditCP(smart, FileReference::PathFieldMask);
        }
        // Both records are static and would otherwise carry over from the test before.
        RecordingReferenceNode::calls().clear();
        RecordingReferenceNode::failingNode().clear();
        pxdObjectManager::registerImplementation(std::make_shared<RecordingReferenceNode>());
        QPXSubProgress::setObserver([this](const QPXSubProgress& progress, QPXSubProgress::Event event) {
            events.emplace_back(event, progress.getText().toStdString(), progress.getSteps(),
                                progress.getCurrent());
        });
    }
    void TearDown() override {
        // The observer captures this fixture, so it is taken away first, before the scene is
        // cleared.
        QPXSubProgress::setObserver(nullptr);
        // Puts the module's own implementation back for whatever runs later in the same program.
        pxdObjectManager::registerImplementation(std::make_shared<pxdReferenceNodeImpl>());
        Queries::TearDown();
    }
    // The fixed 4 is the number of handles that the tests pass in; only the current step differs
    // between the expected events.
    static Event event(QPXSubProgress::Event e, int current) {
        return Event(e, "Loading smart references ...", 4, current);
    }

    std::vector<Event> events;
    QTemporaryDir files;
};

TEST_F(Reload, AnEmptyListShowsNoProgress) {
    service->reloadSmartReferences({});
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(RecordingReferenceNode::calls().empty());
}

TEST_F(Reload, EachUnlockedNodeIsUnloadedLoadedAndCounted) {
    pxNodeUtils::setUserLock(s, true);
    service->reloadSmartReferences({handleOf(r), handleOf(s), handleOf(c1), handleOf(t)});
    using E = QPXSubProgress::Event;
    // The locked S counts among the 4 steps but does not advance them: R, C1 and T bring the
    // progress to 3, and it is removed there.
    EXPECT_EQ(events, (std::vector<Event>{event(E::Added, 0), event(E::Advanced, 1), event(E::Advanced, 2),
                                          event(E::Advanced, 3), event(E::Removed, 3)}));
    EXPECT_EQ(RecordingReferenceNode::calls(),
              (std::vector<std::string>{"unload R", "load R", "unload C1", "load C1", "unload T", "load T"}));
    EXPECT_TRUE(pxFileIO::getAdvancedProgresses().isEmpty());
}

TEST_F(Reload, TheProgressEndsAlsoWhenALoadThrows) {
    RecordingReferenceNode::failingNode() = "C1";
    EXPECT_THROW(service->reloadSmartReferences({handleOf(r), handleOf(c1), handleOf(c2), handleOf(t)}),
                 std::runtime_error);
    // R is finished and counts as step 1. The load of C1 is recorded and then throws, so the
    // progress is removed at 1, and C2 and T are never reached.
    EXPECT_EQ(RecordingReferenceNode::calls(),
              (std::vector<std::string>{"unload R", "load R", "unload C1", "load C1"}));
    using E = QPXSubProgress::Event;
    EXPECT_EQ(events, (std::vector<Event>{event(E::Added, 0), event(E::Advanced, 1), event(E::Removed, 1)}));
    EXPECT_TRUE(pxFileIO::getAdvancedProgresses().isEmpty());
}

TEST_F(Queries, ManyModifiedStateSignalsInOneTurnGiveOneAnnouncement) {
    QSignalSpy spy(service, &pxReferenceService::referencesChanged);
    for (int i = 0; i < 5; ++i)
        emit pxReferencePool::instance().modifiedStateChanged();
    EXPECT_EQ(spy.count(), 0); // deferred to the event loop
    QCoreApplication::processEvents();
    // A second turn, to show that the five signals leave no further announcement behind.
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    // Every node of every scene reference core: all three clones.
    const auto nodes = spy.at(0).at(0).value<QList<pxdReferenceNode>>();
    // Six ids against the three of getSceneReferences: clones are listed one by one, and T under
    // the node without core is included.
    EXPECT_EQ(sorted(idsOf(nodes)), sorted(idsOf({r, s, c1, c2, c3, t})));

    // The next turn announces anew.
    QMetaObject::invokeMethod(service, "updateModifiedState", Qt::DirectConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
}

// The service must stop treating a request as pending before it announces. Otherwise the signal
// sent from inside the first announcement would be swallowed and the count would stay at 1.
TEST_F(Queries, ASignalDuringTheAnnouncementQueuesAnother) {
    int announcements = 0;
    auto connection = QObject::connect(service, &pxReferenceService::referencesChanged, [&announcements]() {
        if (++announcements == 1)
            emit pxReferencePool::instance().modifiedStateChanged();
    });
    emit pxReferencePool::instance().modifiedStateChanged();
    // More turns than two announcements need, so that a third one would show as well.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    // The lambda refers to a local variable and must not be called after this test returns.
    QObject::disconnect(connection);
    EXPECT_EQ(announcements, 2);
}

TEST_F(Queries, TheAnnouncementIsMadeAlsoWithoutReferences) {
    // The fixture still holds R, S and the others, so their cores live on outside the scene; the
    // empty list below shows that they are not announced.
    pxScenegraph::clear();
    QSignalSpy spy(service, &pxReferenceService::referencesChanged);
    emit pxReferencePool::instance().modifiedStateChanged();
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).value<QList<pxdReferenceNode>>().isEmpty());
}
